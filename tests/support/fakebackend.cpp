/*
 * Answers D-Bus method calls from a table of scripts and keeps a log of them. The test's thread
 * fills the table and reads the log, while a handler in a worker thread looks up replies and
 * appends calls, so both go through one mutex. start() has to succeed before calls arrive or
 * signals leave; stop() takes the connection and thread down but keeps the scripts and the log.
 */
#include "fakebackend.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutexLocker>
#include <QTest>
#include <QThread>

namespace {
const QString managerPath = QStringLiteral("/com/kavlin/Manager");
const QString managerInterface = QStringLiteral("com.kavlin.Manager");
const QString serviceName = QStringLiteral("com.kavlin.KavlinWineLauncher");

QString scriptKey(const QString &object, const QString &member)
{
    // Joins both names into one table key; for the manager itself the object is empty and the key
    // starts with the dot.
    return object + QLatin1Char('.') + member;
}

// "/com/kavlin/Manager/Bottles" -> "Bottles"; the manager itself -> "".
QString objectOfPath(const QString &path)
{
    if (path == managerPath)
        return {};
    // The extra 1 skips the slash after the manager path.
    return path.mid(managerPath.size() + 1);
}
} // namespace

// Lives in the worker thread: the bus connection delivers the calls to it there.
class FakeBackendHandler : public QDBusVirtualObject
{
public:
    FakeBackendHandler(FakeBackend *owner, const QString &connectionName)
        : m_owner(owner)
        , m_connectionName(connectionName)
    {
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Returning false tells the bus binding that the message was not handled here.
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        const QString object = objectOfPath(message.path());
        // Recorded before the reply is chosen and sent, so a caller that has its answer finds the
        // call in the log, even when that answer is an error.
        m_owner->record({object, message.member(), message.arguments()});
        FakeBackend::Script script;
        QDBusMessage reply;
        if (!m_owner->script(object, message.member(), &script)) {
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                             QStringLiteral("no script for ") + message.member());
        } else if (script.isError) {
            reply = message.createErrorReply(script.errorName, script.errorMessage);
        } else {
            reply = message.createReply(script.values);
        }
        // A caller that asked for no reply gets none, but its call has been recorded and counts as
        // handled.
        if (!message.isReplyRequired())
            return true;
        QDBusConnection(connection).send(reply);
        return true;
    }

private:
    FakeBackend *m_owner;
    QString m_connectionName;
};

// The object's address goes into the connection name, so two fakes alive at once do not share a
// connection.
FakeBackend::FakeBackend(QObject *parent)
    : QObject(parent)
    , m_connectionName(QStringLiteral("kwb-fakebackend-%1").arg(quintptr(this)))
{
}

FakeBackend::~FakeBackend()
{
    // Must run while the mutex and the tables still exist, because the worker thread may be using
    // them until stop() has joined it.
    stop();
}

bool FakeBackend::start()
{
    // A second start() on a running fake changes nothing and reports success.
    if (m_started)
        return true;
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!connection.isConnected())
        return false;
    m_thread = new QThread;
    m_thread->start();
    m_handler = new FakeBackendHandler(this, m_connectionName);
    m_handler->moveToThread(m_thread);
    // Registered from the worker thread, where the object lives.
    bool registered = false;
    // The blocking call returns only after the lambda has run, which is why it may write to the
    // local variable by reference. It relies on the worker's event loop running and on start()
    // being called from another thread.
    QMetaObject::invokeMethod(
        m_handler,
        [&] { registered = connection.registerVirtualObject(managerPath, m_handler, QDBusConnection::SubPath); },
        Qt::BlockingQueuedConnection);
    if (!registered) {
        stop();
        return false;
    }
    // The name is taken after the object is registered, so a client that sees the service appear
    // can already reach its objects. Without queueing, a name owned elsewhere gives an immediate
    // failure instead of a place in line.
    const auto reply = connection.interface()->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        stop();
        return false;
    }
    m_started = true;
    return true;
}

void FakeBackend::stop()
{
    // Also cleans up after a start() that failed halfway; when nothing was set up, only the flag
    // is reset.
    if (m_handler || m_thread) {
        {
            // The inner block ends this connection object's life before the named connection is
            // closed below.
            QDBusConnection connection(m_connectionName);
            if (connection.isConnected()) {
                connection.unregisterService(serviceName);
                connection.unregisterObject(managerPath, QDBusConnection::UnregisterTree);
            }
        }
        QDBusConnection::disconnectFromBus(m_connectionName);
        if (m_thread) {
            m_thread->quit();
            // Once the thread has finished, no call can still be running in the handler, so it can
            // be deleted from this thread.
            m_thread->wait();
        }
        delete m_handler;
        m_handler = nullptr;
        delete m_thread;
        m_thread = nullptr;
    }
    m_started = false;
}

void FakeBackend::setReply(const QString &object, const QString &member, const QVariantList &values)
{
    QMutexLocker locker(&m_mutex);
    Script script;
    script.values = values;
    // Replies and errors share one table, so the latest setReply() or setError() for a member
    // replaces whatever was scripted before.
    m_scripts.insert(scriptKey(object, member), script);
}

void FakeBackend::setError(const QString &object, const QString &member, const QString &errorName,
                           const QString &message)
{
    QMutexLocker locker(&m_mutex);
    Script script;
    script.isError = true;
    script.errorName = errorName;
    script.errorMessage = message;
    m_scripts.insert(scriptKey(object, member), script);
}

void FakeBackend::clearScripts()
{
    QMutexLocker locker(&m_mutex);
    m_scripts.clear();
}

// Copies the script out under the lock, so the handler can build its reply while the test changes
// the table. Without a script, the output is left untouched.
bool FakeBackend::script(const QString &object, const QString &member, Script *out) const
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_scripts.constFind(scriptKey(object, member));
    if (it == m_scripts.constEnd())
        return false;
    *out = it.value();
    return true;
}

void FakeBackend::record(const Call &call)
{
    QMutexLocker locker(&m_mutex);
    m_calls << call;
}

QList<FakeBackend::Call> FakeBackend::calls() const
{
    QMutexLocker locker(&m_mutex);
    // The caller gets a copy, which later calls do not change.
    return m_calls;
}

QList<FakeBackend::Call> FakeBackend::calls(const QString &object, const QString &member) const
{
    QMutexLocker locker(&m_mutex);
    QList<Call> result;
    for (const Call &call : m_calls) {
        if (call.object == object && call.member == member)
            result << call;
    }
    return result;
}

void FakeBackend::clearCalls()
{
    QMutexLocker locker(&m_mutex);
    m_calls.clear();
}

bool FakeBackend::waitForCalls(const QString &object, const QString &member, int count,
                               int timeoutMs) const
{
    // Each check takes the lock afresh through calls(), so the mutex must not be held here. Calls
    // already in the log count too: with one recorded and a count of 2, a single further call ends
    // the wait. On timeout the result is false.
    return QTest::qWaitFor([&] { return calls(object, member).size() >= count; }, timeoutMs);
}

void FakeBackend::emitSignal(const QString &object, const QString &member, const QVariantList &args)
{
    // For "Bottles" this gives the path "/com/kavlin/Manager/Bottles" and the interface
    // "com.kavlin.Manager.Bottles"; an empty object gives the bare manager names.
    const QString path = object.isEmpty() ? managerPath : managerPath + QLatin1Char('/') + object;
    const QString interface =
        object.isEmpty() ? managerInterface : managerInterface + QLatin1Char('.') + object;
    QDBusMessage message = QDBusMessage::createSignal(path, interface, member);
    message.setArguments(args);
    // Looks the connection up by name, so the signal reaches the bus only between start() and
    // stop(). It is sent from the calling thread, not through the worker.
    QDBusConnection(m_connectionName).send(message);
}
