/*
 * Carries bottle requests to the daemon over the session bus and turns its JSON text replies into
 * Qt values. Plain reads block in callWithin and give an empty value on failure, so callers cannot
 * tell a failed read from an empty answer. Most changes are sent without waiting;
 * removeExternalProgram blocks, because its cache step depends on the answer. failureOf is the
 * common test of whether the daemon accepted a change. Daemon signals are relayed by the base
 * class, while bottlesCreated and dependecyInstalled are emitted here with parsed objects.
 */
#include "bottlesconfig.h"

#include "backendservice.h"

#include <safefiles.h>

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDebug>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaMethod>

namespace {

const char *const objectPath = "/com/kavlin/Manager/Bottles";

// Text that is not JSON, or whose top level is not an object, gives an empty object, the same as
// "{}".
QJsonObject parseObject(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

BottlesConfig::BottlesConfig()
    : QDBusAbstractInterface(QString::fromLatin1(BackendService::serviceName),
                             QString::fromLatin1(objectPath), staticInterfaceName(),
                             QDBusConnection::sessionBus(), nullptr)
{
    // Covers calls made through asyncCall and asyncCallWithArgumentList; callWithin and listAsync
    // pass a limit of their own.
    setTimeout(BackendService::callTimeoutMs);
    // The daemon reports a finished dependency as text; pass it on parsed. Connecting
    // here subscribes the daemon's signal from the start.
    connect(this, &BottlesConfig::dependencySetupDone, this,
            [this](const QString &bottleName, const QString &dependencyName, const QString &result) {
                Q_EMIT dependecyInstalled(bottleName, dependencyName, parseObject(result));
            });
}

BottlesConfig::~BottlesConfig() = default;

// Builds its message from the fixed names rather than from the proxy's own service, path and
// connection, and returns without waiting. The text of the reply is what parseList reads.
QDBusPendingCall BottlesConfig::listAsync()
{
    const QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(BackendService::serviceName),
        QString::fromLatin1(objectPath), QString::fromLatin1(staticInterfaceName()),
        QStringLiteral("list"));
    return QDBusConnection::sessionBus().asyncCall(message, BackendService::callTimeoutMs);
}

// An empty result means success. The answer is judged in layers: a bus error, then no reply, then
// the JSON the daemon returned. For example {"ok":false,"error":"disk full"} gives "disk full" and
// {"ok":false} gives "refused".
QString BottlesConfig::failureOf(const QDBusMessage &reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    if (reply.type() != QDBusMessage::ReplyMessage)
        return QStringLiteral("no reply");
    // A reply without arguments gives an invalid variant here, so a method that returns nothing
    // counts as successful.
    const QVariant answer = reply.arguments().value(0);
    if (answer.type() != QVariant::String)
        return QString();
    const QJsonObject result = parseObject(answer.toString());
    // Only an object with an "ok" key can report a refusal; "{}" or text that is not JSON passes
    // as success. The value must be a real boolean: {"ok":1} reads as false and so as refused.
    if (!result.contains(QStringLiteral("ok")) || result.value(QStringLiteral("ok")).toBool())
        return QString();
    const QString why = result.value(QStringLiteral("error")).toString();
    return why.isEmpty() ? QStringLiteral("refused") : why;
}

// Qt calls this whenever something connects to a signal of the proxy, and the base class then
// subscribes to the bus signal of the same name. A further signal emitted only by the proxy
// belongs in this test and in the one in disconnectNotify.
void BottlesConfig::connectNotify(const QMetaMethod &signal)
{
    // The two signals the proxy emits itself carry parsed objects: there is no daemon
    // signal to relay for them.
    if (signal == QMetaMethod::fromSignal(&BottlesConfig::bottlesCreated)
        || signal == QMetaMethod::fromSignal(&BottlesConfig::dependecyInstalled))
        return;
    QDBusAbstractInterface::connectNotify(signal);
}

void BottlesConfig::disconnectNotify(const QMetaMethod &signal)
{
    // Leaves out the same signals as connectNotify, so the base class is not told of the end of a
    // subscription it never made.
    if (signal == QMetaMethod::fromSignal(&BottlesConfig::bottlesCreated)
        || signal == QMetaMethod::fromSignal(&BottlesConfig::dependecyInstalled))
        return;
    QDBusAbstractInterface::disconnectNotify(signal);
}

QJsonObject BottlesConfig::get(const QString &bottleName)
{
    const QDBusReply<QString> reply = callWithin(QStringLiteral("get"), {bottleName});
    // The reply is also invalid when it carries something other than a string, so a wrong reply
    // type ends here just like a bus error.
    if (!reply.isValid()) {
        qWarning() << "Failed to fetch bottles config.";
        return {};
    }
    return parseObject(reply.value());
}

QStringList BottlesConfig::list()
{
    const QDBusReply<QString> reply = callWithin(QStringLiteral("list"), {});
    if (!reply.isValid()) {
        qWarning() << "Failed to fetch bottles list.";
        return {};
    }
    return parseList(reply.value());
}

// Text that is not a JSON array gives an empty list. An element that is not a string becomes an
// empty name rather than being dropped, so the list keeps the array's length.
QStringList BottlesConfig::parseList(const QString &reply)
{
    QStringList names;
    const QJsonArray array = QJsonDocument::fromJson(reply.toUtf8()).array();
    for (const QJsonValue &value : array)
        names << value.toString();
    return names;
}

QJsonObject BottlesConfig::getInstallingComponents(const QString &bottleName,
                                                   const QString &componentType)
{
    const QDBusReply<QString> reply =
        callWithin(QStringLiteral("getInstallingComponents"), {bottleName, componentType});
    if (!reply.isValid()) {
        qWarning() << "Failed to fetch bottles config.";
        return {};
    }
    return parseObject(reply.value());
}

QString BottlesConfig::getInstallingDependency(const QString &bottleName)
{
    const QDBusReply<QString> reply =
        callWithin(QStringLiteral("getInstallingDependency"), {bottleName});
    // The text is handed on unparsed, and a failed call gives an empty string.
    const QString text = reply.isValid() ? reply.value() : QString();
    qDebug().noquote() << (reply.isValid() ? "true" : "false") << "::" << reply.error().message()
                       << "::" << text;
    return text;
}

EmulatorsInfo BottlesConfig::getEmulators(const QString &bottleName)
{
    const QDBusReply<QString> reply = callWithin(QStringLiteral("getEmulators"), {bottleName});
    if (!reply.isValid()) {
        qWarning() << "Failed to fetch emulators info.";
        return {};
    }
    // An emulator whose version is not a string stays in the map with an empty version, and using_
    // is empty when the reply names none.
    const QJsonObject object = parseObject(reply.value());
    EmulatorsInfo info;
    const QJsonObject installed = object.value(QStringLiteral("installed")).toObject();
    for (auto it = installed.begin(); it != installed.end(); ++it)
        info.installed.insert(it.key(), it.value().toString());
    info.using_ = object.value(QStringLiteral("using")).toString();
    return info;
}

// Returns at once; the outcome arrives later through bottlesCreated, for a failed call as well as
// for an answered one. The name is captured by value because the handler runs after this method
// has returned.
void BottlesConfig::createBottles(const QString &bottleName, const QString &runnerName)
{
    const QDBusPendingCall pending = asyncCall(QStringLiteral("createBottles"), bottleName, runnerName);
    auto *watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, bottleName](QDBusPendingCallWatcher *self) {
                const QDBusPendingReply<QString> reply = *self;
                if (reply.isError()) {
                    qWarning() << "reply is invalid:" << reply.error().message();
                    // A bus failure is given the same "ok" and "error" keys that failureOf reads
                    // in daemon answers, so listeners can handle both kinds of failure alike.
                    Q_EMIT bottlesCreated(bottleName, QJsonObject{{QStringLiteral("ok"), false},
                                                                  {QStringLiteral("error"), reply.error().message()}});
                } else {
                    const QJsonObject result = parseObject(reply.value());
                    qInfo() << "create bottles result: " << result;
                    Q_EMIT bottlesCreated(bottleName, result);
                }
                // The watcher is still emitting finished here, so it must not be deleted directly.
                self->deleteLater();
            });
}

QJsonArray BottlesConfig::scanApplicationLinks(const QString &bottleName, const QDateTime &since)
{
    // Whole seconds are sent and the fraction is cut off: 12900 ms becomes 12, which moves the
    // starting point slightly earlier, not later.
    const qint64 seconds = since.toMSecsSinceEpoch() / 1000;
    const QDBusPendingCall pending =
        asyncCall(QStringLiteral("scanApplicationLinks"), bottleName, seconds, true);
    auto *watcher = new QDBusPendingCallWatcher(pending, this);
    QJsonArray result;
    // The local loop keeps handling events while it waits, so other code, even another call of
    // this method, can run before it returns. The loop is declared after result and is the context
    // of the connection: it is destroyed first, which ends the connection before result goes away.
    QEventLoop loop;
    connect(watcher, &QDBusPendingCallWatcher::finished, &loop,
            [&result, &loop](QDBusPendingCallWatcher *self) {
                const QDBusPendingReply<QString> reply = *self;
                if (reply.isError() || !reply.isValid()) {
                    qWarning() << "DBUS call failed: " << reply.error().message();
                } else {
                    QJsonParseError error;
                    const QJsonDocument document = QJsonDocument::fromJson(reply.value().toUtf8(), &error);
                    if (error.error != QJsonParseError::NoError) {
                        qWarning() << "Failed to parse JSON: " << error.errorString();
                    } else {
                        // Valid JSON that is not an array leaves the result empty without a
                        // warning.
                        result = document.array();
                        qDebug() << "added lnks: " << result;
                    }
                }
                loop.quit();
                self->deleteLater();
            },
            Qt::DirectConnection);
    // A reply that came in before the loop starts is still delivered: the watcher emits
    // finished from the event loop.
    loop.exec();
    return result;
}

QString BottlesConfig::removeExternalProgram(const QString &bottleName, const QString &programUuid)
{
    const QString path = get(bottleName).value(QStringLiteral("Path")).toString();
    // The backend removes the program first: a removal it refused (a full disk, a busy
    // bottle) leaves the program's information in the cache as it was.
    const QString why = failureOf(callWithin(QStringLiteral("removeExternalProgram"), {bottleName, programUuid}));
    if (!why.isEmpty()) {
        qWarning().noquote() << "removeExternalProgram" << bottleName << programUuid << "failed:" << why;
        return why;
    }
    // An empty path, also after a failed read, does not hold back the removal; it only skips the
    // cache step.
    if (path.isEmpty())
        return QString();
    // The cache is a file of the bottle: read only as a regular file of this user (a few
    // short entries per program; a larger one is not read), and replaced, never written
    // through whatever may have been put in its place.
    const QString cacheName = QStringLiteral("fileinfo.cache");
    constexpr qint64 maxCacheBytes = 4 * 1048576;
    QByteArray text;
    const SafeFiles::Outcome outcome = SafeFiles::readBelow(path, cacheName, maxCacheBytes, &text);
    // A missing cache is made afresh; one that is not a JSON object, or anything else at
    // its name, is left alone rather than overwritten.
    bool readable = outcome == SafeFiles::Outcome::Missing;
    QJsonObject cache;
    if (outcome == SafeFiles::Outcome::Done) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text, &error);
        // Both tests are needed: "[]" parses without error but is not an object, and writing back
        // the empty object taken from it would destroy the file's content.
        readable = error.error == QJsonParseError::NoError && document.isObject();
        cache = document.object();
    }
    if (readable) {
        // Removing an id that is not there changes nothing, so for a missing cache an empty object
        // is written.
        cache.remove(programUuid);
        // The program is gone all the same: an entry left in the cache only costs the
        // next run of an executable of that id a fresh look at it.
        QString cacheWhy;
        if (!SafeFiles::writeFile(path, cacheName, QJsonDocument(cache).toJson(QJsonDocument::Compact), &cacheWhy))
            qWarning().noquote() << "the information cache is not written:" << cacheWhy;
    }
    // Success speaks for the backend's removal alone; trouble with the cache is logged but not
    // returned.
    return QString();
}

// Blocks the calling thread without handling events until the answer or the time limit. Failure is
// not reported separately: it comes back as an error message, which callers detect through
// QDBusReply or failureOf.
QDBusMessage BottlesConfig::callWithin(const QString &method, const QVariantList &args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service(), path(), interface(), method);
    message.setArguments(args);
    return connection().call(message, QDBus::Block, BackendService::answerTimeoutMs);
}

// Sends a change without waiting and calls failed with the reason only when failureOf finds one;
// success is silent.
void BottlesConfig::sendChange(const QString &method, const QVariantList &args, const QObject *context,
                               ChangeFailed failed)
{
    auto *watcher = new QDBusPendingCallWatcher(asyncCallWithArgumentList(method, args), this);
    // The deletion is deferred to the event loop, so the handler connected next can still read the
    // reply from the watcher, although this connection runs first.
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
    // The context bounds the life of the callback: if it is destroyed before the answer comes,
    // neither the warning nor failed runs, though the change itself is not withdrawn. Without a
    // context the watcher takes its place, so whatever failed captures must then outlive the call.
    connect(watcher, &QDBusPendingCallWatcher::finished, context ? context : watcher,
            [watcher, method, failed = std::move(failed)] {
                const QString why = failureOf(watcher->reply());
                if (why.isEmpty())
                    return;
                qWarning().noquote() << method << "failed:" << why;
                if (failed)
                    failed(why);
            });
}

void BottlesConfig::setRunner(const QString &bottleName, const QString &runnerName)
{
    // The pending call is dropped, so this returns once the request is sent and the answer is not
    // looked at; setDxvk and setVkD3D work the same way.
    asyncCall(QStringLiteral("setRunner"), bottleName, runnerName, true);
}

void BottlesConfig::setDxvk(const QString &bottleName, const QString &version)
{
    asyncCall(QStringLiteral("setDxvk"), bottleName, version, true);
}

void BottlesConfig::setVkD3D(const QString &bottleName, const QString &version)
{
    asyncCall(QStringLiteral("setVkD3D"), bottleName, version, true);
}

void BottlesConfig::installDependency(const QString &bottleName, const QString &dependencyName)
{
    // Returning does not mean the dependency is installed: the daemon reports the end through
    // dependencySetupDone, which the constructor passes on as dependecyInstalled.
    asyncCall(QStringLiteral("installDependency"), bottleName, dependencyName);
}

void BottlesConfig::reinstallDependency(const QString &bottleName, const QString &dependencyName)
{
    asyncCall(QStringLiteral("reinstallDependency"), bottleName, dependencyName);
}

// Unlike the other setters here, this one reads the answer, so a refusal reaches the caller
// through failed.
void BottlesConfig::setEmulator(const QString &bottleName, const QString &emulatorName, const QObject *context,
                                ChangeFailed failed)
{
    sendChange(QStringLiteral("setEmulator"), {bottleName, emulatorName}, context, std::move(failed));
}
