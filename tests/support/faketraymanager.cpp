/*
 * Publishes a list of window ids and a signal on the session bus, from a worker thread and a
 * connection of its own. The test's thread writes the list and the bus side reads it, both under
 * the object's mutex.
 */
#include "faketraymanager.h"

#include <QDBusMetaType>
#include <QMutexLocker>

namespace {
const QString kService = QStringLiteral("com.kavlin.qvo.TrayManager");
const QString kPath = QStringLiteral("/com/kavlin/qvo/TrayManager");
const QString kConnectionName = QStringLiteral("kwb-fake-tray-manager");
} // namespace

QList<uint> FakeTrayManagerObject::trayIcons() const
{
    ++reads;
    QMutexLocker locker(&lock);
    return icons;
}

FakeTrayManager::FakeTrayManager()
    : object(new FakeTrayManagerObject)
    , connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName))
{
    qDBusRegisterMetaType<QList<uint>>();
    object->moveToThread(&thread);
    thread.start();
}

FakeTrayManager::~FakeTrayManager()
{
    if (registered) {
        connection.unregisterObject(kPath);
        connection.unregisterService(kService);
    }
    QDBusConnection::disconnectFromBus(kConnectionName);
    // The thread has to end before the object goes, since a QObject must not be deleted while its
    // thread may still deliver calls to it.
    thread.quit();
    thread.wait();
    delete object;
}

bool FakeTrayManager::start()
{
    if (!connection.isConnected())
        return false;
    if (!connection.registerObject(kPath, object,
                                   QDBusConnection::ExportAllProperties
                                       | QDBusConnection::ExportAllSignals)) {
        return false;
    }
    // The name comes last, so a client that sees it appear already finds the object.
    registered = connection.registerService(kService);
    return registered;
}

void FakeTrayManager::setTrayIcons(const QList<uint> &ids)
{
    QMutexLocker locker(&object->lock);
    object->icons = ids;
}

void FakeTrayManager::add(uint winId)
{
    Q_EMIT object->Added(winId);
}
