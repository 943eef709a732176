#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QObject>
#include <QString>
#include <QStringList>

class PackageJob;
class PolkitAuthority;
class QTimer;

// The package-manager service on the system bus, under both names the desktop program
// knows: "org.kavlin.qvo.Marlo1" (object "/org/kavlin/qvo/Marlo1", interface
// "org.kavlin.qvo.Marlo1.Manager") and "com.kavlin.marlo" ("/com/kavlin/marlo",
// "com.kavlin.marlo.Manager"). Each Manager has
//   PackageInstallable(s name) -> b   a version of the package can be installed from the
//                                     current sources (no authorization needed)
//   UpdateSource() -> o               a job that refreshes the package sources
//   InstallPackage(s job name, s names) -> o   a job that installs the packages (names
//                                     separated by blanks)
// The work is done by PackageKit. polkit decides who may refresh
// ("org.kavlin.qvo.marlo.update-source") and install ("org.kavlin.qvo.marlo.install-package");
// a refused caller gets the error "<name>.Error.NotAuthorized" ("... did not pass the
// authentication") and nothing happens. Every package name is checked against Debian's
// package-name syntax before PackageKit sees it ("<name>.Error.InvalidName").
// A job starts a moment after its path was returned, so that the caller can subscribe to
// its signals first. The service quits after a while without calls or running jobs.
class PackageManagerService : public QObject
{
    Q_OBJECT

public:
    explicit PackageManagerService(const QDBusConnection &bus, QObject *parent = nullptr);
    ~PackageManagerService() override;

    // Registers the objects and owns both names; false when that failed.
    bool start();

    // Handles one method call on a Manager (interface is the Manager interface of its path).
    void handleCall(const QDBusMessage &message, const QString &interface);

    // Milliseconds without calls or running jobs before the service quits (0: never).
    void setIdleTimeout(int msecs);

private:
    void packageInstallable(const QDBusMessage &message, const QString &errorBase);
    void authorizeThenStart(const QDBusMessage &message, const QString &interface, const QString &action,
                            const QString &type, const QStringList &packages);
    PackageJob *newJob(const QString &managerPath, const QString &interface, const QString &type);
    void runUpdateSource(PackageJob *job);
    void runInstall(PackageJob *job, const QStringList &packages);
    void jobEnded(PackageJob *job);
    void restartIdleTimer();

    QDBusConnection m_bus;
    PolkitAuthority *m_polkit;
    QTimer *m_idleTimer;
    QList<QDBusVirtualObject *> m_managers;
    int m_nextJob = 1;
    int m_runningJobs = 0;
};
