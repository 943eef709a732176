/*
 * Installs packages through the system's package-manager daemon over D-Bus, and works out
 * beforehand whether a request can go there or to the app store. A run starts in install, which
 * may first ask the daemon to refresh its sources; either call returns a job object whose property
 * changes a slot follows until the job ends. When the refresh ends, install runs once more, this
 * time without a refresh. The slots, the silence timer and stop share m_stopped: once it is set,
 * late signals and timeouts are ignored.
 */
#include "packageinstaller.h"

#include <core/logging.h>

#include <core/dconfig.h>
#include <core/dsysinfo.h>
#include <debianpackagename.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QHash>
#include <QTimer>

#include <memory>
#include <mutex>

namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString propertiesChanged = QStringLiteral("PropertiesChanged");
// Ten minutes of silence, not of total run time: the timer starts again with each job report, so a
// job of half an hour that reports every minute runs to its end.
constexpr int defaultJobTimeoutMs = 600000;

// The proxy has no Qt parent, so the caller owns it; marloManager hands it to a unique_ptr.
QDBusInterface *makeManager(const char *service, const char *path, const char *interface)
{
    return new QDBusInterface(QString::fromLatin1(service), QString::fromLatin1(path),
                              QString::fromLatin1(interface), QDBusConnection::systemBus());
}

// A method call on the Manager the proxy names. The calls go through the connection rather
// than the proxy itself, so that a daemon that was not running when the proxy was made (and
// so could not be introspected) is still reached, by D-Bus activation.
QDBusMessage callManager(QDBusInterface *manager, const QString &method, const QVariantList &arguments)
{
    QDBusMessage message
        = QDBusMessage::createMethodCall(manager->service(), manager->path(), manager->interface(), method);
    message.setArguments(arguments);
    // Blocks the calling thread until the daemon answers or the call times out. A failure comes
    // back as an error message, so callers have to check the reply before reading its arguments.
    return QDBusConnection::systemBus().call(message);
}

// The changed properties of a PropertiesChanged message, its values unwrapped.
QVariantMap changedProperties(const QDBusMessage &msg)
{
    QVariantMap result;
    // The second argument of the signal maps property names to new values. When it is absent,
    // value(1) is an invalid QVariant and the result is an empty map.
    const QVariant argument = msg.arguments().value(1);
    QVariantMap raw;
    // A map read off the bus arrives still marshalled as a QDBusArgument and needs qdbus_cast; a
    // message that holds a plain map takes the other branch.
    if (argument.canConvert<QDBusArgument>())
        raw = qdbus_cast<QVariantMap>(argument.value<QDBusArgument>());
    else
        raw = argument.toMap();
    for (auto it = raw.constBegin(); it != raw.constEnd(); ++it) {
        QVariant value = it.value();
        if (value.userType() == qMetaTypeId<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        result.insert(it.key(), value);
    }
    return result;
}

} // namespace

QDBusInterface *marloManager()
{
    static std::once_flag newOnce;
    static std::once_flag oldOnce;
    static std::unique_ptr<QDBusInterface> newManager;
    static std::unique_ptr<QDBusInterface> oldManager;

    bool ok = false;
    const int major = Lyr::Core::DSysInfo::majorVersion().toInt(&ok, 10);
    // Version 23 picks the new service name and 20 the old one; text that is no decimal number
    // leaves ok false and also gets the old one.
    if (ok && major >= 21) {
        std::call_once(newOnce, [] {
            newManager.reset(
                makeManager("org.kavlin.qvo.Marlo1", "/org/kavlin/qvo/Marlo1", "org.kavlin.qvo.Marlo1.Manager"));
        });
        return newManager.get();
    }
    std::call_once(oldOnce, [] {
        oldManager.reset(makeManager("com.kavlin.marlo", "/com/kavlin/marlo", "com.kavlin.marlo.Manager"));
    });
    return oldManager.get();
}

bool canInstallPackages()
{
    const QStringList configs{ QStringLiteral("org.kavlin.qvo.marlo"), QStringLiteral("org.kavlin.marlo") };
    for (const QString &config : configs) {
        std::unique_ptr<Lyr::Core::DConfig> dconfig(Lyr::Core::DConfig::create(config, config, QString()));
        // The fallback for a missing value is false, so permission needs an explicit true in one
        // of the two configurations.
        if (dconfig->value(QStringLiteral("install-package-support-auth"), false).toBool())
            return true;
    }
    return false;
}

bool isPackageInstallable(const QString &package)
{
    if (!isValidDebianPackageName(package)) {
        qCWarning(logCommon) << "not a Debian package name:" << package;
        return false;
    }
    // QDBusReply is invalid for an error as well as for an answer that is not a bool, so both
    // count as not installable.
    const QDBusReply<bool> reply = callManager(marloManager(), QStringLiteral("PackageInstallable"), { package });
    return reply.isValid() && reply.value();
}

void openAppStoreDetail(const QString &package)
{
    if (!isValidDebianPackageName(package)) {
        qCWarning(logCommon) << "open app store failed: not a Debian package name:" << package;
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("com.home.appstore.client"),
        QStringLiteral("/com/home/appstore/client"), QStringLiteral("com.home.appstore.client"),
        QStringLiteral("openBusinessUri"));
    message.setArguments({ QStringLiteral("app_detail_info/") + package });
    // Sent without waiting for the reply, so the check below can only see a failure known as soon
    // as the call is made.
    const QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(message);
    if (call.isError())
        qCWarning(logCommon) << "open app store failed";
}

namespace {

// Whether a name has an owner on the bus, or the bus can start one for it.
bool serviceReachable(const QDBusConnection &bus, const QString &name)
{
    QDBusConnectionInterface *names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names)
        return false;
    // A failed query reads as false and goes on to the startable names. Those matter for an idle
    // service, which has no owner until the bus starts it on the first call.
    if (names->isServiceRegistered(name).value())
        return true;
    const QDBusReply<QStringList> startable = names->activatableServiceNames();
    return startable.isValid() && startable.value().contains(name);
}

} // namespace

PackageInstallRoute packageInstallRoute()
{
    if (canInstallPackages()) {
        // The permission alone picks the branch, as it does in install: a permitted user whose
        // daemon is unreachable gets None even if the app store is there, since install would
        // still call the daemon.
        return serviceReachable(QDBusConnection::systemBus(), marloManager()->service())
            ? PackageInstallRoute::PackageManager
            : PackageInstallRoute::None;
    }
    return serviceReachable(QDBusConnection::sessionBus(), QStringLiteral("com.home.appstore.client"))
        ? PackageInstallRoute::AppStore
        : PackageInstallRoute::None;
}

QString componentPackageName(const QString &component)
{
    // A component whose package has a different name needs an entry here; without one, its own
    // name is sent to the daemon.
    static const QHash<QString, QString> table{
        { QStringLiteral("ge-proton9"), QStringLiteral("kavlin-ge-proton9") },
    };
    return table.value(component, component);
}

PackageInstaller::PackageInstaller(QObject *parent)
    : QObject(parent)
    , m_jobTimer(new QTimer(this))
{
    // One expiry ends the run. Calling start() on a running timer begins the count again, which is
    // how the job slots extend it.
    m_jobTimer->setSingleShot(true);
    m_jobTimer->setInterval(defaultJobTimeoutMs);
    connect(m_jobTimer, &QTimer::timeout, this, &PackageInstaller::onJobTimeout);
}

// Called from a destructor, stop runs this class's version and not an override. No status is
// emitted, so deleting a running installer ends the run silently.
PackageInstaller::~PackageInstaller()
{
    // A run that is still watched leaves no watch behind on the process-wide connection.
    if (!m_stopped)
        stop();
}

void PackageInstaller::setPackages(const QStringList &components)
{
    // Replaces any earlier list. Names are not checked here; install does that before using them.
    m_packages.clear();
    for (const QString &component : components)
        m_packages << componentPackageName(component);
}

void PackageInstaller::setJobTimeout(int msecs)
{
    // On a running timer this also restarts the count with the new interval.
    m_jobTimer->setInterval(msecs);
}

int PackageInstaller::jobTimeout() const
{
    return m_jobTimer->interval();
}

void PackageInstaller::install(bool refreshSources)
{
    // Names come from install scripts: one that is no Debian package name never reaches the
    // app store or the daemon (where a blank in it would even make two names).
    for (const QString &package : qAsConst(m_packages)) {
        // The whole list is checked before anything is opened or sent, so one bad name stops the
        // good ones too.
        if (!isValidDebianPackageName(package)) {
            qCWarning(logCommon) << "refusing to install" << package << ": not a Debian package name";
            m_errorMessage = tr("Failed to install the package ") + tr("\"%1\" is not a valid package name").arg(package);
            Q_EMIT signalStatus(4);
            return;
        }
    }

    if (!canInstallPackages()) {
        for (const QString &package : qAsConst(m_packages))
            openAppStoreDetail(package);
        Q_EMIT signalStatus(0);
        return;
    }

    QDBusInterface *manager = marloManager();
    // Kept for watchJob and unwatchJob, so it has to be set before either job is started.
    m_service = manager->service();
    for (const QString &package : qAsConst(m_packages)) {
        qCInfo(logCommon) << "install package:" << package;
        // The first package that is not installable starts the refresh and leaves this call;
        // updateSourceChanged later calls install(false), where the answer no longer matters and
        // the whole list goes to InstallPackage. Without the flag, a package that stays unknown
        // would cause one refresh after another.
        if (!isPackageInstallable(package) && refreshSources) {
            startUpdateSource();
            return;
        }
    }

    if (m_packages.isEmpty()) {
        Q_EMIT signalStatus(3);
        return;
    }

    // One job covers the whole list: packages a and b go out as the single text "a b".
    const QDBusMessage reply
        = callManager(manager, QStringLiteral("InstallPackage"), { QString(), m_packages.join(QLatin1Char(' ')) });
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        QString message = reply.errorMessage();
        qCWarning(logCommon).noquote() << "DBus error: " + message;
        // When authentication did not pass, the daemon's own text is dropped and only the general
        // sentence remains.
        if (message.contains(QLatin1String("not pass the authentication")))
            message.clear();
        fail(tr("Failed to install the package ") + message);
        return;
    }
    // An answer that is no object path gives an empty path here, which watchJob refuses.
    m_installJobPath = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (!watchJob(m_installJobPath, SLOT(installPackagePropsChanged(QDBusMessage)))) {
        qCWarning(logCommon) << "Connect dbus signal failed";
        fail(tr("Failed to install the package ") + QStringLiteral("Connect dbus signal failed"));
        return;
    }
    qCDebug(logCommon) << "Start install " << m_packages;
    Q_EMIT signalProgress(1, 0.0);
}

void PackageInstaller::startUpdateSource()
{
    const QDBusMessage reply = callManager(marloManager(), QStringLiteral("UpdateSource"), {});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        // Not a job to follow: the run ends here as a failed install does.
        qCWarning(logCommon).noquote() << "DBus error: " + reply.errorMessage();
        fail(tr("Failed to install the package ") + reply.errorMessage());
        return;
    }
    m_updateJobPath = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (!watchJob(m_updateJobPath, SLOT(updateSourceChanged(QDBusMessage)))) {
        Q_EMIT signalStatus(4);
        return;
    }
    // Type 2 marks the refresh; the install that follows counts from 0 again as type 1.
    Q_EMIT signalProgress(2, 0.0);
    qCInfo(logCommon) << "Start Update";
}

bool PackageInstaller::watchJob(const QString &path, const char *slot)
{
    // To Qt an empty path means any object, so without this test the slot would also receive the
    // properties of other jobs.
    if (path.isEmpty())
        return false;
    const bool ok = QDBusConnection::systemBus().connect(m_service, path, propertiesInterface, propertiesChanged,
                                                         this, slot);
    if (ok)
        m_jobTimer->start();
    return ok;
}

// Qt drops a connection only when service, path, interface, signal and slot equal those given to
// connect, so this call has to mirror watchJob. An empty path means the job was never watched.
void PackageInstaller::unwatchJob(const QString &path, const char *slot)
{
    if (!path.isEmpty())
        QDBusConnection::systemBus().disconnect(m_service, path, propertiesInterface, propertiesChanged, this, slot);
}

void PackageInstaller::fail(const QString &message)
{
    // Set before the signal, because a directly connected receiver may read errorMessage() while
    // the signal is being emitted.
    m_errorMessage = message;
    Q_EMIT signalStatus(4);
}

void PackageInstaller::stop()
{
    // Nothing sets this back to false, so following another job after a stop takes a new
    // installer.
    m_stopped = true;
    m_jobTimer->stop();
    unwatchJob(m_installJobPath, SLOT(installPackagePropsChanged(QDBusMessage)));
    unwatchJob(m_updateJobPath, SLOT(updateSourceChanged(QDBusMessage)));
}

void PackageInstaller::onJobTimeout()
{
    if (m_stopped)
        return;
    qCWarning(logCommon) << "the package manager's job reported nothing for" << m_jobTimer->interval()
                         << "ms, giving up";
    // Stopping first keeps a late job signal from adding a second status after the failure.
    stop();
    fail(tr("Failed to install %1: the package manager did not answer in time")
             .arg(m_packages.join(QLatin1Char(' '))));
}

void PackageInstaller::installPackagePropsChanged(QDBusMessage msg)
{
    if (m_stopped)
        return;
    // The signal is defined with three arguments: interface, changed values and invalidated names.
    // Any other shape ends the run as failed, whereas updateSourceChanged just ignores such a
    // message.
    if (msg.arguments().size() != 3) {
        stop();
        fail(tr("Failed to install %1").arg(m_packages.join(QLatin1Char(' '))));
        qCDebug(logCommon) << "Disconnect com.kavlin.marlo PropertiesChanged";
        return;
    }
    m_jobTimer->start();
    const QVariantMap changed = changedProperties(msg);
    for (auto it = changed.constBegin(); it != changed.constEnd(); ++it) {
        qCDebug(logCommon).noquote() << "install packages ==" + it.key() + ": " + it.value().toString();
        // A message carries only what changed, so the last values are kept in members: Type
        // "install" in one message and Status "succeed" alone in a later one together complete the
        // run.
        if (it.key() == QLatin1String("Type")) {
            m_installJobType = it.value().toString();
        } else if (it.key() == QLatin1String("Status")) {
            m_installJobStatus = it.value().toString();
        } else if (it.key() == QLatin1String("Progress")) {
            m_installJobProgress = it.value().toString();
            // A receiver may call stop() during this signal, hence the test that follows; without
            // it the run could still emit a status afterwards.
            Q_EMIT signalProgress(1, it.value().toDouble());
            if (m_stopped)
                return;
        }
    }
    qCDebug(logCommon) << m_installJobType << m_installJobStatus;

    // Success needs both type and status, while "failed" counts whatever the type. Any other
    // status leaves the run waiting for the next message or the timeout.
    if (m_installJobType == QLatin1String("install") && m_installJobStatus == QLatin1String("succeed")) {
        stop();
        Q_EMIT signalStatus(3);
        qCDebug(logCommon) << "Disconnect com.kavlin.marlo PropertiesChanged";
    } else if (m_installJobStatus == QLatin1String("failed")) {
        m_errorMessage = tr("Failed to install %1").arg(m_packages.join(QStringLiteral("  ")));
        stop();
        Q_EMIT signalStatus(4);
    }
}

void PackageInstaller::updateSourceChanged(QDBusMessage msg)
{
    if (m_stopped || msg.arguments().size() != 3)
        return;
    m_jobTimer->start();
    bool ended = false;
    const QVariantMap changed = changedProperties(msg);
    // The map is sorted by key, so Progress comes before Status and Status before Type. The end is
    // tested after each key: with Status "succeed" and a first Type "update_source" in one
    // message, it is found only at Type.
    for (auto it = changed.constBegin(); it != changed.constEnd() && !ended; ++it) {
        qCDebug(logCommon).noquote() << "update source ==" + it.key() + ": " + it.value().toString();
        if (it.key() == QLatin1String("Type")) {
            m_updateJobType = it.value().toString();
        } else if (it.key() == QLatin1String("Status")) {
            m_updateJobStatus = it.value().toString();
        } else if (it.key() == QLatin1String("Progress")) {
            m_updateJobProgress = it.value().toString();
            Q_EMIT signalProgress(2, it.value().toDouble());
            if (m_stopped)
                return;
        }
        if (m_updateJobType == QLatin1String("update_source")
            && (m_updateJobStatus == QLatin1String("end") || m_updateJobStatus == QLatin1String("succeed"))) {
            m_updateJobType.clear();
            m_updateJobStatus.clear();
            ended = true;
        } else if (m_updateJobStatus == QLatin1String("failed")) {
            // A failed refresh also goes on to the install, whose own answer then decides the
            // result.
            ended = true;
        }
    }
    if (!ended)
        return;

    qCDebug(logCommon) << "Disconnect com.kavlin.marlo updateSourceChanged";
    // Only this watch is dropped; calling stop() would set m_stopped and silence the install job
    // still to come.
    unwatchJob(m_updateJobPath, SLOT(updateSourceChanged(QDBusMessage)));
    m_jobTimer->stop();
    // The job timer is off during this one-second pause, so a shorter job timeout cannot fire in
    // it. The timer's context object cancels the call if the installer is deleted, and m_stopped
    // covers a stop made meanwhile.
    QTimer::singleShot(1000, this, [this] {
        if (!m_stopped)
            install(false);
    });
}
