#include "daemonservice.h"

#include "appsubmissioninfo.h"
#include "bottles.h"
#include "bottlestore.h"
#include "components.h"
#include "installscripts.h"
#include "jobqueue.h"
#include "manager.h"
#include "manageradaptor.h"
#include "offlinecomponents.h"
#include "prefixtools.h"
#include "winerunner.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDebug>
#include <QTimer>

DaemonService::DaemonService(QObject *parent)
    : QObject(parent)
    , m_manager(new Manager(this))
    , m_jobs(new JobQueue(this))
    , m_components(new Components(m_jobs, this))
    , m_bottles(new Bottles(m_jobs, m_components, this))
    , m_submission(new AppSubmissionInfo(this))
    , m_installer(new InstallScripts(m_jobs, m_bottles, this))
    , m_offline(new OfflineComponents(m_jobs, m_bottles, this))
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
    // Through its adaptor only, made from the contract: "quitRequested" is internal, the
    // manager object has no D-Bus signals.
    new ManagerAdaptor(m_manager);
    if (!bus.registerObject(QStringLiteral("/com/kavlin/Manager"), m_manager, QDBusConnection::ExportAdaptors)) {
        qWarning() << "cannot register the manager object:" << bus.lastError().message();
        return false;
    }
    // What a killed daemon left behind goes first, so that every query sees whole bottles.
    WineRunner::registerSystemRunners();
    // A killed daemon's children (a copy of a prefix template, Wine processes of a prefix
    // being made) may still write into its folders: they are ended first, and whatever
    // still could not be removed is tried again later.
    const auto stopPrefix = [](const QString &prefix) {
        WineRunner::server(QString::fromLatin1(WineRunner::defaultRunner), prefix, {QStringLiteral("-k")}, 30000);
        PrefixTools::endProcessesUsing(prefix);
    };
    const QStringList left = BottleStore::cleanLeftovers(stopPrefix);
    for (const QString &bottle : BottleStore::list())
        WineRunner::removeRegistryLeftovers(BottleStore::bottlePath(bottle));
    if (!left.isEmpty()) {
        for (int seconds : {30, 300}) {
            QTimer::singleShot(seconds * 1000, this, [left, stopPrefix] { BottleStore::cleanFolders(left, stopPrefix); });
        }
    }
    const QList<DBusObject *> objects{m_bottles->object(), m_components->object(), m_submission->object(),
                                      m_installer->object(), m_offline->object()};
    for (DBusObject *object : objects) {
        if (!object->registerOn(bus)) {
            qWarning() << "cannot register" << object->path() << ":" << bus.lastError().message();
            return false;
        }
    }
    m_components->refreshIndexInBackground();
    // The program list is the first thing the desktop program asks for.
    m_bottles->prepareProgramList();
    m_bottles->keepUpBottles();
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
