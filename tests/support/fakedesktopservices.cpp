/*
 * Puts up to three small service objects on the session bus and logs what is asked of them. The
 * objects live in one worker thread and write to a State owned by FakeDesktopServices, whose
 * getters hand copies to the test; the State's mutex guards both sides. The constructor starts the
 * thread, start() registers objects and names, and the destructor undoes this in an order that
 * leaves no call running when the objects are deleted.
 */
#include "fakedesktopservices.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QMutexLocker>

namespace {

// Logs notifications and answers them with an id or a scripted error. QDBusContext gives the slot
// access to the call being handled, which sendErrorReply() needs.
class FakeNotificationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit FakeNotificationServer(FakeDesktopServices::State *state) : m_state(state) {}

public slots:
    Q_SCRIPTABLE uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                             const QString &summary, const QString &body, const QStringList &actions,
                             const QVariantMap &hints, int expireTimeout)
    {
        QMutexLocker lock(&m_state->mutex);
        FakeDesktopServices::NotifyCall call;
        call.appName = appName;
        call.replacesId = replacesId;
        call.appIcon = appIcon;
        call.summary = summary;
        call.body = body;
        call.actions = actions;
        call.hints = hints;
        call.expireTimeout = expireTimeout;
        // Appended before the error check, so refused notifications are logged as well.
        m_state->notifications.append(call);
        if (!m_state->notifyErrorName.isEmpty()) {
            sendErrorReply(m_state->notifyErrorName, m_state->notifyErrorMessage);
            // The error has already been sent as the reply, so this value only satisfies the
            // signature and does not reach the caller.
            return 0;
        }
        // Ids count up from 1 over the life of the State. A refused call uses none up, and
        // replacesId is logged without influencing the id.
        return m_state->nextId++;
    }

    Q_SCRIPTABLE QStringList GetCapabilities()
    {
        QMutexLocker lock(&m_state->mutex);
        ++m_state->capabilityCalls;
        return m_state->capabilities;
    }

private:
    FakeDesktopServices::State *m_state;
};

// Logs the requests to show files and opens nothing. The entry is written before the slot returns,
// so a caller that waited for the reply finds it in shownItems().
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FakeFileManager(FakeDesktopServices::State *state) : m_state(state) {}

public slots:
    Q_SCRIPTABLE void ShowItems(const QStringList &uris, const QString &startupId)
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->shownItems.append({uris, startupId});
    }

private:
    FakeDesktopServices::State *m_state;
};

// Logs the requested manual pages in the same way, for manualCalls().
class FakeManual : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.kavlin.Manual.Open")

public:
    explicit FakeManual(FakeDesktopServices::State *state) : m_state(state) {}

public slots:
    Q_SCRIPTABLE void OpenTitle(const QString &appName, const QString &title)
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->manualCalls.append({appName, title});
    }

private:
    FakeDesktopServices::State *m_state;
};

} // namespace

QString FakeDesktopServices::NotifyCall::actionCommand(const QString &actionId) const
{
    // The id is appended unchanged, so "_open" reads the hint "x-kavlin-action-_open".
    return hints.value(QStringLiteral("x-kavlin-action-") + actionId).toString();
}

FakeDesktopServices::FakeDesktopServices()
{
    // Shared by all instances, so each gets a connection name of its own; connectToBus() would
    // otherwise hand back the existing connection of that name.
    static QAtomicInt counter;
    m_connectionName = QStringLiteral("kwb-fake-desktop-%1").arg(counter.fetchAndAddRelaxed(1));
    m_thread.setObjectName(QStringLiteral("fake desktop services"));
    m_thread.start();
}

FakeDesktopServices::~FakeDesktopServices()
{
    {
        QDBusConnection bus(m_connectionName);
        // Holds just the names that start() really obtained.
        for (const QString &service : qAsConst(m_services))
            bus.unregisterService(service);
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        bus.unregisterObject(QStringLiteral("/com/kavlin/Manual/Open"));
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    // The objects belong to this thread's event loop, so they are deleted only after it has ended.
    m_thread.wait();
    qDeleteAll(m_objects);
}

bool FakeDesktopServices::start(int services)
{
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!bus.isConnected())
        return false;

    struct Entry {
        int flag;
        QString service;
        QString path;
        QObject *object;
    };
    // All three objects are created up front, and the loop deletes those not asked for. With
    // Notifications and Manual the flags make 5, and 5 & 2 is 0, so the file manager is dropped.
    const QList<Entry> entries{
        {Notifications, QStringLiteral("org.freedesktop.Notifications"),
         QStringLiteral("/org/freedesktop/Notifications"), new FakeNotificationServer(&m_state)},
        {FileManager, QStringLiteral("org.freedesktop.FileManager1"),
         QStringLiteral("/org/freedesktop/FileManager1"), new FakeFileManager(&m_state)},
        {Manual, QStringLiteral("com.kavlin.Manual.Open"), QStringLiteral("/com/kavlin/Manual/Open"),
         new FakeManual(&m_state)},
    };
    bool ok = true;
    for (const Entry &entry : entries) {
        if (!(services & entry.flag)) {
            delete entry.object;
            continue;
        }
        // The calls are delivered in the object's thread, never in the test's main thread,
        // which may be blocked waiting for the reply.
        entry.object->moveToThread(&m_thread);
        m_objects.append(entry.object);
        // The registration stands left of the && so that it still runs after an earlier entry has
        // failed. The object is registered before its service name, so whoever sees the name can
        // already call it.
        ok = bus.registerObject(entry.path, entry.object, QDBusConnection::ExportScriptableSlots) && ok;
        if (bus.registerService(entry.service))
            m_services.append(entry.service);
        else
            ok = false;
    }
    // After a failure, the services that did register stay up until the destructor runs.
    return ok;
}

void FakeDesktopServices::setNotifyError(const QString &errorName, const QString &message)
{
    QMutexLocker lock(&m_state.mutex);
    // Takes the lock because Notify reads both strings in the worker thread; name and message
    // therefore change together.
    m_state.notifyErrorName = errorName;
    m_state.notifyErrorMessage = message;
}

void FakeDesktopServices::setCapabilities(const QStringList &capabilities)
{
    QMutexLocker lock(&m_state.mutex);
    m_state.capabilities = capabilities;
}

int FakeDesktopServices::capabilityCalls() const
{
    QMutexLocker lock(&m_state.mutex);
    return m_state.capabilityCalls;
}

QList<FakeDesktopServices::NotifyCall> FakeDesktopServices::notifications() const
{
    QMutexLocker lock(&m_state.mutex);
    // Returns a copy made under the lock, so a test can poll it while the worker thread appends.
    return m_state.notifications;
}

QList<FakeDesktopServices::ShowItemsCall> FakeDesktopServices::shownItems() const
{
    QMutexLocker lock(&m_state.mutex);
    return m_state.shownItems;
}

QList<FakeDesktopServices::ManualCall> FakeDesktopServices::manualCalls() const
{
    QMutexLocker lock(&m_state.mutex);
    return m_state.manualCalls;
}

// Empties the three call logs only: the capability count, the next notification id, the scripted
// error and the capabilities carry over.
void FakeDesktopServices::clear()
{
    QMutexLocker lock(&m_state.mutex);
    m_state.notifications.clear();
    m_state.shownItems.clear();
    m_state.manualCalls.clear();
}

#include "fakedesktopservices.moc"
