#include "daemonservice.h"

#include "manager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDebug>

DaemonService::DaemonService(QObject *parent)
    : QObject(parent)
    , m_manager(new Manager(this))
{
    connect(m_manager, &Manager::quitRequested, this, &DaemonService::quitRequested);
}

bool DaemonService::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qWarning() << "cannot connect to the session bus:" << bus.lastError().message();
        return false;
    }
    if (!bus.registerObject(QStringLiteral("/com/kavlin/Manager"), m_manager,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)) {
        qWarning() << "cannot register the manager object:" << bus.lastError().message();
        return false;
    }
    // A per-user daemon ends with its session: when the bus goes away, quit.
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
                SIGNAL(quitRequested()));
    // Objects first, name last: a caller activated by the name finds every object.
    if (!bus.registerService(QString::fromLatin1(serviceName))) {
        qWarning() << "cannot own" << serviceName << ":" << bus.lastError().message();
        return false;
    }
    return true;
}
