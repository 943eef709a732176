#include "faketraymanager.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>

namespace {
const QString kService = QStringLiteral("com.kavlin.qvo.TrayManager");
const QString kPath = QStringLiteral("/com/kavlin/qvo/TrayManager");
const QString kConnectionName = QStringLiteral("kwb-fake-tray-manager");
} // namespace

FakeTrayManager::FakeTrayManager(QObject *parent)
    : QObject(parent)
    , connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName))
{
    qDBusRegisterMetaType<QList<uint>>();
}

FakeTrayManager::~FakeTrayManager()
{
    if (registered) {
        connection.unregisterObject(kPath);
        connection.unregisterService(kService);
    }
    QDBusConnection::disconnectFromBus(kConnectionName);
}

bool FakeTrayManager::start()
{
    if (!connection.isConnected())
        return false;
    if (!connection.registerObject(kPath, this,
                                   QDBusConnection::ExportAllProperties
                                       | QDBusConnection::ExportAllSignals)) {
        return false;
    }
    registered = connection.registerService(kService);
    return registered;
}

QList<uint> FakeTrayManager::trayIcons() const
{
    ++reads;
    return icons;
}

void FakeTrayManager::add(uint winId)
{
    Q_EMIT Added(winId);
}
