/*
 * Sends polkit's CheckAuthorization call for a bus name and an action and turns the answer into
 * one bool for the callback. The constructor registers the D-Bus types, which has to happen before
 * the first call is built. The wait is asynchronous: a watcher owned by the PolkitAuthority object
 * receives the reply, and deleting that object drops pending checks without running their
 * callbacks.
 */
#include "polkitauthority.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>

namespace {

// polkit's subject, (sa{sv}): its kind and details.
struct PolkitSubject
{
    QString kind;
    QVariantMap details;
};

// A user may need time to type a password; past this the request counts as refused.
constexpr int authorizationTimeoutMs = 5 * 60 * 1000;
// Lets polkit ask the user to authenticate; without it, an action that needs a password would be
// refused straight away.
constexpr uint allowUserInteraction = 0x1;

} // namespace

Q_DECLARE_METATYPE(PolkitSubject)

QDBusArgument &operator<<(QDBusArgument &argument, const PolkitSubject &subject)
{
    // The order of the fields is the wire format and must match the reading operator below.
    argument.beginStructure();
    argument << subject.kind << subject.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PolkitSubject &subject)
{
    argument.beginStructure();
    argument >> subject.kind >> subject.details;
    argument.endStructure();
    return argument;
}

PolkitAuthority::PolkitAuthority(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    qDBusRegisterMetaType<PolkitSubject>();
    qDBusRegisterMetaType<QMap<QString, QString>>();
}

void PolkitAuthority::checkAuthorization(const QString &actionId, const QString &busName,
                                         std::function<void(bool)> done)
{
    // Without a sender there is no subject to ask about. Here done runs before the method returns,
    // while in the other cases it runs later from the event loop.
    if (busName.isEmpty()) {
        done(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.PolicyKit1"),
        QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), QStringLiteral("org.freedesktop.PolicyKit1.Authority"),
        QStringLiteral("CheckAuthorization"));
    PolkitSubject subject;
    subject.kind = QStringLiteral("system-bus-name");
    subject.details.insert(QStringLiteral("name"), busName);
    // The arguments must marshal as (sa{sv})sa{ss}us. That is why the empty details are a typed
    // string map and the flags a uint: another type would change the signature.
    call << QVariant::fromValue(subject) << actionId << QVariant::fromValue(QMap<QString, QString>())
         << allowUserInteraction << QString();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, authorizationTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, actionId, busName, done] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // Errors and time-outs arrive as an error message and not as a reply, and both end as a
        // refusal.
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qWarning() << "polkit check of" << actionId << "for" << busName << "failed:" << reply.errorMessage();
            done(false);
            return;
        }
        // (bba{ss}): is_authorized, is_challenge, details.
        bool authorized = false;
        // value(0) gives an invalid QVariant for a reply without arguments; the conversion test
        // then fails and authorized stays false.
        const QVariant result = reply.arguments().value(0);
        if (result.canConvert<QDBusArgument>()) {
            const QDBusArgument argument = result.value<QDBusArgument>();
            bool challenge = false;
            QMap<QString, QString> details;
            argument.beginStructure();
            // All three fields are read in their wire order, but only the first decides: a reply
            // that merely says a challenge is possible counts as refused.
            argument >> authorized >> challenge >> details;
            argument.endStructure();
        }
        qInfo() << "polkit:" << actionId << "for" << busName << (authorized ? "authorized" : "refused");
        done(authorized);
    });
}
