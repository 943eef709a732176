/*
 * Plays several D-Bus services from data the test sets. QtDBus hands each incoming call to
 * ScriptedObject::handleMessage() on m_thread, which records it and picks the reply from the
 * shared State; the test's thread changes and reads that State through the setters and getters,
 * under the same mutex. start() must have succeeded before the code under test calls. Job signals
 * are sent separately by emitJobChange(), over the same connection.
 */
#include "scriptedpackagemanager.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutexLocker>

namespace {

// A virtual object gets the raw messages for its path, so no interface has to be declared; the
// method name alone decides which answer is given.
class ScriptedObject : public QDBusVirtualObject
{
public:
    ScriptedObject(ScriptedPackageManager::State *state, const QString &service)
        : m_state(state)
        , m_service(service)
    {
    }

    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        QStringList arguments;
        const QVariantList args = message.arguments();
        for (const QVariant &argument : args)
            arguments << argument.toString();
        QMutexLocker lock(&m_state->mutex);
        m_state->calls.append({ m_service, message.member(), arguments });
        const QString method = message.member();
        QDBusMessage reply;
        if (method == QLatin1String("openBusinessUri")) {
            reply = message.createReply();
        } else if (method == QLatin1String("PackageInstallable")) {
            reply = message.createReply(m_state->installable.contains(arguments.value(0)));
        } else if (method == QLatin1String("UpdateSource") || method == QLatin1String("InstallPackage")) {
            // A scripted error is answered before a job is made, so it uses up no number and
            // leaves lastJobPath alone.
            const bool update = method == QLatin1String("UpdateSource");
            const QString errorName = update ? m_state->updateErrorName : m_state->installErrorName;
            const QString errorMessage = update ? m_state->updateErrorMessage : m_state->installErrorMessage;
            if (!errorName.isEmpty()) {
                reply = message.createErrorReply(errorName, errorMessage);
            } else {
                // The counter is shared by the services and both methods: a first job at
                // /com/kavlin/marlo is /com/kavlin/marlo/job1, and a next one at
                // /org/kavlin/qvo/Marlo1 ends in /job2.
                m_state->lastJobPath = message.path() + QStringLiteral("/job%1").arg(m_state->nextJob++);
                reply = message.createReply(QVariant::fromValue(QDBusObjectPath(m_state->lastJobPath)));
            }
        } else {
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), method);
        }
        connection.send(reply);
        return true;
    }

private:
    ScriptedPackageManager::State *m_state;
    QString m_service;
};

struct Endpoint
{
    const char *service;
    const char *path;
};

const Endpoint endpoints[] = {
    { "com.kavlin.marlo", "/com/kavlin/marlo" },
    { "org.kavlin.qvo.Marlo1", "/org/kavlin/qvo/Marlo1" },
    { "com.home.appstore.client", "/com/home/appstore/client" },
};

} // namespace

ScriptedPackageManager::ScriptedPackageManager()
{
    // QtDBus connection names are process-wide; a number of its own keeps a second instance from
    // getting the first one's connection.
    static QAtomicInt counter;
    m_connectionName = QStringLiteral("kwb-scripted-marlo-%1").arg(counter.fetchAndAddRelaxed(1));
    m_thread.setObjectName(QStringLiteral("scripted package manager"));
    m_thread.start();
}

// Calls must have stopped before the objects go: names and paths are released first, then the
// thread is ended and waited for, and only then are the objects deleted.
ScriptedPackageManager::~ScriptedPackageManager()
{
    {
        // Scoped so that this handle is gone before disconnectFromBus(); the connection stays open
        // while a handle to it exists.
        QDBusConnection bus(m_connectionName);
        for (const Endpoint &endpoint : endpoints) {
            bus.unregisterService(QString::fromLatin1(endpoint.service));
            bus.unregisterObject(QString::fromLatin1(endpoint.path), QDBusConnection::UnregisterTree);
        }
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    m_thread.wait();
    qDeleteAll(m_objects);
}

bool ScriptedPackageManager::start()
{
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!bus.isConnected())
        return false;
    bool ok = true;
    for (const Endpoint &endpoint : endpoints) {
        auto *object = new ScriptedObject(&m_state, QString::fromLatin1(endpoint.service));
        // QtDBus delivers calls in the object's thread, so a test thread blocked on a reply does
        // not hold it up.
        object->moveToThread(&m_thread);
        m_objects.append(object);
        // The call stands left of && so that it runs even after an earlier failure. Whoever sees
        // the name then finds its object already there.
        ok = bus.registerVirtualObject(QString::fromLatin1(endpoint.path), object) && ok;
        ok = bus.registerService(QString::fromLatin1(endpoint.service)) && ok;
    }
    return ok;
}

void ScriptedPackageManager::setInstallable(const QStringList &packages)
{
    QMutexLocker lock(&m_state.mutex);
    m_state.installable = QSet<QString>(packages.begin(), packages.end());
}

// An empty name ends the error: InstallPackage gives out job paths again.
void ScriptedPackageManager::setInstallError(const QString &name, const QString &message)
{
    QMutexLocker lock(&m_state.mutex);
    m_state.installErrorName = name;
    m_state.installErrorMessage = message;
}

void ScriptedPackageManager::setUpdateError(const QString &name, const QString &message)
{
    QMutexLocker lock(&m_state.mutex);
    m_state.updateErrorName = name;
    m_state.updateErrorMessage = message;
}

QList<ScriptedPackageManager::Call> ScriptedPackageManager::calls() const
{
    QMutexLocker lock(&m_state.mutex);
    return m_state.calls;
}

// Takes no lock itself, since calls() does and QMutex is not recursive. An empty argument still
// adds its blank: "InstallPackage", "", "a" becomes "InstallPackage  a".
QStringList ScriptedPackageManager::managerCalls() const
{
    QStringList result;
    const QList<Call> all = calls();
    for (const Call &call : all) {
        if (call.method != QLatin1String("openBusinessUri") && call.method != QLatin1String("Introspect"))
            result << (QStringList{ call.method } + call.arguments).join(QLatin1Char(' '));
    }
    return result;
}

QStringList ScriptedPackageManager::storeRequests() const
{
    QStringList result;
    const QList<Call> all = calls();
    for (const Call &call : all) {
        if (call.method == QLatin1String("openBusinessUri"))
            result << call.arguments.value(0);
    }
    return result;
}

QString ScriptedPackageManager::lastJobPath() const
{
    QMutexLocker lock(&m_state.mutex);
    return m_state.lastJobPath;
}

// Forgets only the recorded calls; the scripted answers and the job counter stay, so later job
// numbers do not repeat earlier ones.
void ScriptedPackageManager::clear()
{
    QMutexLocker lock(&m_state.mutex);
    m_state.calls.clear();
}

void ScriptedPackageManager::emitJobChange(const QString &jobPath, const QVariantMap &changed, bool threeArguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(jobPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    QVariantList arguments{ QStringLiteral("com.kavlin.marlo.Job"), changed };
    // The third argument is the list of invalidated properties, empty here.
    if (threeArguments)
        arguments << QStringList();
    signal.setArguments(arguments);
    QDBusConnection(m_connectionName).send(signal);
}
