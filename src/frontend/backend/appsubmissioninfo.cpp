/*
 * Turns each question about a program's submission state into one blocking D-Bus call and converts
 * the answer to a plain C++ value. The public methods share one path: callAndWait sends the call
 * and logs a failure, firstValue takes the first argument out of the reply, and toBool or toObject
 * converts it. A failed call yields an invalid value, which the converters turn into false or an
 * empty object, so callers need no error branch. Details travel as JSON text in both directions.
 */
#include "appsubmissioninfo.h"

#include "backendservice.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDebug>
#include <QJsonDocument>

namespace {

// Sends the call, waits for it without processing events, and returns the reply; logs
// the warning of a failed call under the name given.
QDBusMessage callAndWait(QDBusAbstractInterface *proxy, const char *logName, const QString &member,
                         const QVariantList &args)
{
    // The call is sent asynchronously and then waited for, so the pending call still holds the
    // error text when the reply turns out not to be a normal one.
    QDBusPendingCall pending = proxy->asyncCallWithArgumentList(member, args);
    pending.waitForFinished();
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning().noquote() << QStringLiteral("AppSubmissionInfo::%1 error:").arg(QLatin1String(logName))
                             << pending.error().message();
    }
    return reply;
}

QVariant firstValue(const QDBusMessage &reply)
{
    // An error reply can carry arguments too, so its type is checked first; otherwise an error
    // text could be taken for the answer.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    QVariant value = reply.arguments().constFirst();
    // A variant or other wrapped value arrives as a D-Bus argument: unwrap it.
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

bool toBool(const QVariant &value)
{
    // A value Qt has not demarshalled is still a QDBusArgument, which QVariant::toBool cannot
    // convert. A basic value is extracted first; an array, map or structure counts as false.
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentType() == QDBusArgument::BasicType) {
            QVariant inner;
            argument >> inner;
            return inner.toBool();
        }
        return false;
    }
    return value.toBool();
}

QJsonObject toObject(const QVariant &value)
{
    // Text that is not JSON, or whose top level is an array, gives an empty object, just as an
    // invalid value does.
    return QJsonDocument::fromJson(value.toString().toUtf8()).object();
}

QString indented(const QJsonObject &details)
{
    return QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Indented));
}

} // namespace

AppSubmissionInfo::AppSubmissionInfo()
    : QDBusAbstractInterface(QString::fromLatin1(BackendService::serviceName),
                             QStringLiteral("/com/kavlin/Manager/AppSubmissionInfo"),
                             staticInterfaceName(), QDBusConnection::sessionBus(), nullptr)
{
}

AppSubmissionInfo::~AppSubmissionInfo() = default;

bool AppSubmissionInfo::shouldShowTipsDialog(const QString &programUuid)
{
    return toBool(firstValue(callAndWait(this, "shouldShowTipsDialog",
                                         QStringLiteral("shouldShowTipsDialog"), {programUuid})));
}

bool AppSubmissionInfo::appSubmissionEntryVisible(const QString &programUuid)
{
    return toBool(firstValue(callAndWait(this, "appsubmissionEntryVisible",
                                         QStringLiteral("appSubmissionEntryVisible"), {programUuid})));
}

void AppSubmissionInfo::setTipsLevel(const QString &programUuid, int level)
{
    // The reply is not examined here, so a level that was not stored shows up only as a warning in
    // the log.
    callAndWait(this, "setTipsLevel", QStringLiteral("setTipsLevel"), {programUuid, level});
}

bool AppSubmissionInfo::getCanAppSubmit(const QString &programUuid)
{
    return toBool(firstValue(
        callAndWait(this, "getCanAppSubmit", QStringLiteral("getCanAppSubmit"), {programUuid})));
}

void AppSubmissionInfo::setHasAppSubmited(const QString &programUuid)
{
    callAndWait(this, "setHasAppSubmited", QStringLiteral("setHasAppSubmited"), {programUuid});
}

bool AppSubmissionInfo::hasAppSubmited(const QString &programUuid)
{
    return toBool(firstValue(
        callAndWait(this, "hasAppSubmited", QStringLiteral("hasAppSubmited"), {programUuid})));
}

void AppSubmissionInfo::saveSubmitInfo(const QString &programUuid, const QJsonObject &details)
{
    callAndWait(this, "saveSubmitInfo", QStringLiteral("saveSubmitInfo"),
                {programUuid, indented(details)});
}

QJsonObject AppSubmissionInfo::loadSubmitInfo(const QString &programUuid, bool *ok)
{
    const QDBusMessage reply = callAndWait(this, "loadSubmitInfo", QStringLiteral("loadSubmitInfo"), {programUuid});
    // Tells only that a normal reply came: an answer that does not parse still sets true and
    // returns an empty object.
    if (ok)
        *ok = reply.type() == QDBusMessage::ReplyMessage;
    return toObject(firstValue(reply));
}

void AppSubmissionInfo::saveWishInfo(const QString &key, const QJsonObject &details)
{
    callAndWait(this, "saveWishInfo", QStringLiteral("saveWishInfo"), {key, indented(details)});
}

QJsonObject AppSubmissionInfo::loadWishInfo(const QString &key)
{
    return toObject(
        firstValue(callAndWait(this, "loadWishInfo", QStringLiteral("loadWishInfo"), {key})));
}
