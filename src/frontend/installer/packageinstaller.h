#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>

class QDBusInterface;
class QTimer;

// The distribution's package-manager daemon on the system bus: "org.kavlin.qvo.Marlo1"
// (object "/org/kavlin/qvo/Marlo1", interface "org.kavlin.qvo.Marlo1.Manager") from OS
// major version 21, "com.kavlin.marlo" ("/com/kavlin/marlo", "com.kavlin.marlo.Manager")
// before. Its Manager has PackageInstallable(s) -> b, UpdateSource() -> o and
// InstallPackage(s job name, s names joined by blanks) -> o; each returned job object
// reports "Type", "Status" and "Progress" through org.freedesktop.DBus.Properties'
// PropertiesChanged.

// The Manager proxy of the daemon for the OS version at the time of the call. Each of the
// two proxies is made once and kept for the process; not owned by the caller.
QDBusInterface *marloManager();

// Whether this user may install packages through the daemon: the toolkit configuration
// "install-package-support-auth" of "org.kavlin.qvo.marlo", then of "org.kavlin.marlo"
// (false when neither says true). Read afresh on every call; callable from any thread.
bool canInstallPackages();

// True when the daemon can install the package from the current sources; false on any
// error and for a name that is not a Debian package name (the daemon is not asked).
bool isPackageInstallable(const QString &package);

// Asks the app-store client to show the package's page ("openBusinessUri" with
// "app_detail_info/" + package), without waiting. A name that is not a Debian package name
// is refused with a warning.
void openAppStoreDetail(const QString &package);

// Where a request to install system packages can go from here: to the package-manager
// daemon (this user may install and the daemon is on the system bus, or the bus can start
// it), to the app store's pages (the user may not install, and the app-store client is on
// the session bus or can be started), or nowhere: then every install is certain to fail.
enum class PackageInstallRoute { PackageManager, AppStore, None };
PackageInstallRoute packageInstallRoute();

// The package that holds a component ("ge-proton9" is "kavlin-ge-proton9"); any other name
// is its own package name.
QString componentPackageName(const QString &component);

// Installs a list of packages through the daemon. Connect signalProgress and signalStatus,
// call setPackages and then install(true). A run ends with exactly one signalStatus:
//   0  the user may not install packages: the store page of every package was opened
//   3  the packages are installed (or the list was empty)
//   4  the install failed; errorMessage() tells why when it is known
// signalProgress(type, fraction) reports the source refresh (type 2) and the install
// (type 1), each from 0 to 1. A job that reports nothing for jobTimeout() fails the run.
class PackageInstaller : public QObject
{
    Q_OBJECT

public:
    explicit PackageInstaller(QObject *parent = nullptr);
    ~PackageInstaller() override;

    // The components' package names, in order.
    void setPackages(const QStringList &components);
    QStringList packages() const { return m_packages; }

    // Starts a run. With refreshSources, a package that is not installable yet makes the
    // daemon refresh its sources first; the install is then tried once more without it.
    void install(bool refreshSources);

    QString errorMessage() const { return m_errorMessage; }

    // Silence allowed from a job before the run fails (600000 ms by default).
    void setJobTimeout(int msecs);
    int jobTimeout() const;

    // Stops following the jobs: later job signals are ignored.
    virtual void stop();

Q_SIGNALS:
    void signalStatus(int status);
    void signalProgress(int type, double progress);

protected Q_SLOTS:
    void installPackagePropsChanged(QDBusMessage msg);
    void updateSourceChanged(QDBusMessage msg);

private:
    bool watchJob(const QString &path, const char *slot);
    void unwatchJob(const QString &path, const char *slot);
    void startUpdateSource();
    void fail(const QString &message);
    void onJobTimeout();

    QStringList m_packages;
    bool m_stopped = false;
    QString m_installJobPath;
    QString m_updateJobPath;
    QString m_installJobType;
    QString m_installJobStatus;
    QString m_installJobProgress;
    QString m_updateJobType;
    QString m_updateJobStatus;
    QString m_updateJobProgress;
    QString m_errorMessage;
    QString m_service;
    QTimer *m_jobTimer;
};
