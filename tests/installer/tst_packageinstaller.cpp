// The package-manager client against a scripted daemon on the test's private bus.
#include <packageinstaller.h>
#include <scriptedpackagemanager.h>

#include <core/dconfig.h>
#include <core/dsysinfo.h>

#include <QDBusInterface>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Lyr::Core::DConfig;
using Lyr::Core::DSysInfo;

// Drives the package-manager client without widgets, against a scripted daemon that records calls
// and sends job signals on request. A test chooses what is installable, calls install(true), takes
// the path of the job just handed out and sends changes for it, while spies collect signalStatus
// and signalProgress. In the expected values status 0 stands for a run ended without permission, 3
// for success and 4 for failure; a progress report begins with 2 during the refresh and with 1
// during the install. init() restores permission, major version 20 and an empty call record, so
// tests don't depend on each other's order.
class TstPackageInstaller : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void endpointFollowsOsVersion_data();
    void endpointFollowsOsVersion();
    void permissionFromEitherConfiguration();
    void withoutPermissionOpensStorePages();
    void emptyListSucceedsAtOnce();
    void refreshThenInstallAll();
    void componentsBecomePackages();
    void installErrorReply_data();
    void installErrorReply();
    void installJobOutcomes_data();
    void installJobOutcomes();
    void updateJobProgressAlone();
    void updateStatusWaitsForType();
    void invalidNameNeverReachesDaemon();
    void silentJobTimesOut();

private:
    void setPermission(const QString &config, bool allowed);
    void setMajorVersion(const QString &major);

    QTemporaryDir m_dir;
    ScriptedPackageManager m_daemon;
};

void TstPackageInstaller::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The client's system bus is this test's private bus, where the scripted daemon runs.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    // The bus address has to be set before this, so that daemon and client meet on the same
    // private bus.
    QVERIFY(m_daemon.start());
    DConfig::setSystemConfigDir(m_dir.path() + "/etc");
}

void TstPackageInstaller::cleanupTestCase()
{
    DConfig::setSystemConfigDir(QString());
    DSysInfo::setOsVersionFile(QString());
}

void TstPackageInstaller::init()
{
    // Removes the whole tree, because permissionFromEitherConfiguration() also writes a second
    // configuration that would otherwise still grant permission in later tests.
    QDir(m_dir.path() + "/etc").removeRecursively();
    setPermission("org.kavlin.marlo", true);
    setMajorVersion("20");
    m_daemon.clear();
    // With nothing installable, a run begins with a refresh unless the test names its packages
    // here first.
    m_daemon.setInstallable({});
    m_daemon.setInstallError({}, {});
    m_daemon.setUpdateError({}, {});
}

// The configuration name serves as both folder and file name: org.kavlin.marlo ends up in
// etc/org.kavlin.marlo/org.kavlin.marlo.json.
void TstPackageInstaller::setPermission(const QString &config, bool allowed)
{
    const QString folder = m_dir.path() + "/etc/" + config;
    QDir().mkpath(folder);
    QFile file(folder + "/" + config + ".json");
    // Opening for writing truncates the file, so a second call for the same configuration replaces
    // the earlier value.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(allowed ? R"({"install-package-support-auth": true})" : R"({"install-package-support-auth": false})");
}

void TstPackageInstaller::setMajorVersion(const QString &major)
{
    QFile file(m_dir.path() + "/os-version");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Version]\nMajorVersion=" + major.toUtf8() + "\n");
    // Closing flushes the text, so the file is complete before its path is handed over.
    file.close();
    DSysInfo::setOsVersionFile(file.fileName());
}

void TstPackageInstaller::endpointFollowsOsVersion_data()
{
    QTest::addColumn<QString>("major");
    QTest::addColumn<QString>("service");
    QTest::newRow("21") << "21" << "org.kavlin.qvo.Marlo1";
    QTest::newRow("23") << "23" << "org.kavlin.qvo.Marlo1";
    QTest::newRow("20") << "20" << "com.kavlin.marlo";
    // A version that is not a plain number falls back to the same service as version 20, even
    // though it contains 23.
    QTest::newRow("not a number") << "V23" << "com.kavlin.marlo";
}

void TstPackageInstaller::endpointFollowsOsVersion()
{
    QFETCH(QString, major);
    QFETCH(QString, service);
    setMajorVersion(major);
    QCOMPARE(marloManager()->service(), service);
    m_daemon.setInstallable({ "wine" });
    QVERIFY(isPackageInstallable("wine"));
    QVERIFY(!isPackageInstallable("other"));
    // Checks the name the call really arrived under, not just the one marloManager() reports. The
    // daemon therefore has to answer under both names.
    QCOMPARE(m_daemon.calls().constLast().service, service);
}

void TstPackageInstaller::permissionFromEitherConfiguration()
{
    // Without any configuration the answer is no. From here the steps build on each other: a false
    // value alone still refuses, and one true value is enough whichever of the two configurations
    // holds it.
    QDir(m_dir.path() + "/etc").removeRecursively();
    QVERIFY(!canInstallPackages());
    setPermission("org.kavlin.qvo.marlo", false);
    QVERIFY(!canInstallPackages());
    setPermission("org.kavlin.marlo", true);
    QVERIFY(canInstallPackages());
    // Swaps the two values, so a client that looked at only one configuration would fail either
    // here or in the step before.
    setPermission("org.kavlin.marlo", false);
    setPermission("org.kavlin.qvo.marlo", true);
    QVERIFY(canInstallPackages());
}

void TstPackageInstaller::withoutPermissionOpensStorePages()
{
    QDir(m_dir.path() + "/etc").removeRecursively();
    PackageInstaller installer;
    // The spy has to exist before install(), which emits the status before it returns.
    QSignalSpy status(&installer, &PackageInstaller::signalStatus);
    installer.setPackages({ "alpha", "ge-proton9", "gamma" });
    installer.install(true);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toInt(), 0);
    // The requests reach the daemon after the status was reported, so they are polled. There is
    // one page per package in list order, and the component is asked for under its package name.
    QTRY_COMPARE(m_daemon.storeRequests(),
                 QStringList({ "app_detail_info/alpha", "app_detail_info/kavlin-ge-proton9", "app_detail_info/gamma" }));
    // Neither the installable check nor a refresh is tried without permission.
    QVERIFY(m_daemon.managerCalls().isEmpty());
    QVERIFY(installer.errorMessage().isEmpty());
}

void TstPackageInstaller::emptyListSucceedsAtOnce()
{
    PackageInstaller installer;
    QSignalSpy status(&installer, &PackageInstaller::signalStatus);
    installer.install(true);
    QCOMPARE(status.count(), 1);
    // Nothing to install counts as success and needs no call to the daemon.
    QCOMPARE(status.at(0).at(0).toInt(), 3);
    QVERIFY(m_daemon.managerCalls().isEmpty());

    // Without permission the same empty list ends with 0 instead of 3, so the missing permission
    // decides before the empty list does.
    QDir(m_dir.path() + "/etc").removeRecursively();
    PackageInstaller refused;
    QSignalSpy refusedStatus(&refused, &PackageInstaller::signalStatus);
    refused.install(true);
    QCOMPARE(refusedStatus.count(), 1);
    QCOMPARE(refusedStatus.at(0).at(0).toInt(), 0);
}

void TstPackageInstaller::refreshThenInstallAll()
{
    m_daemon.setInstallable({ "beta" });
    PackageInstaller installer;
    QSignalSpy status(&installer, &PackageInstaller::signalStatus);
    QSignalSpy progress(&installer, &PackageInstaller::signalProgress);
    installer.setPackages({ "alpha", "beta" });
    installer.install(true);
    // The check stops at the first package that is not installable: alpha already calls for a
    // refresh, so beta is not asked about.
    QCOMPARE(m_daemon.managerCalls(), QStringList({ "PackageInstallable alpha", "UpdateSource" }));
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.at(0), QVariantList({ 2, 0.0 }));
    const QString updateJob = m_daemon.lastJobPath();

    // The status alone does not end the refresh, because the job's type is not known yet. The type
    // follows in a signal of its own, and the client has to remember the status until then.
    m_daemon.emitJobChange(updateJob, { { "Status", "end" }, { "Progress", 1.0 } });
    QTRY_COMPARE(progress.count(), 2);
    m_daemon.emitJobChange(updateJob, { { "Type", "update_source" } });
    // One second after the refresh the install runs again over the whole list, without
    // another refresh, and installs even what is still not installable.
    QTRY_COMPARE(m_daemon.managerCalls().size(), 5);
    // Two calls came before the refresh and three follow it. This time the check goes on to beta
    // although alpha is still not installable, and its result no longer holds the install back.
    QCOMPARE(m_daemon.managerCalls().mid(2),
             QStringList({ "PackageInstallable alpha", "PackageInstallable beta", "InstallPackage  alpha beta" }));
    QCOMPARE(progress.constLast(), QVariantList({ 1, 0.0 }));
    QVERIFY(status.isEmpty());

    const QString installJob = m_daemon.lastJobPath();
    // The install gets a job path of its own, which is how the client tells its signals from those
    // of the refresh.
    QVERIFY(installJob != updateJob);
    // The update job is no longer followed.
    m_daemon.emitJobChange(updateJob, { { "Progress", 0.7 } });
    m_daemon.emitJobChange(installJob, { { "Type", "install" }, { "Progress", 0.25 } });
    QTRY_COMPARE(progress.constLast(), QVariantList({ 1, 0.25 }));
    // This signal carries no type; the success counts because the previous one said install.
    m_daemon.emitJobChange(installJob, { { "Status", "succeed" } });
    QTRY_COMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toInt(), 3);
    const int reports = progress.count();
    // Later signals of the ended job are ignored.
    m_daemon.emitJobChange(installJob, { { "Status", "failed" }, { "Progress", 0.9 } });
    // There is no event to wait for when nothing should happen, so the late signal simply gets
    // time to arrive.
    QTest::qWait(200);
    QCOMPARE(status.count(), 1);
    QCOMPARE(progress.count(), reports);
}

void TstPackageInstaller::componentsBecomePackages()
{
    m_daemon.setInstallable({ "kavlin-ge-proton9", "foo" });
    PackageInstaller installer;
    installer.setPackages({ "ge-proton9", "foo" });
    // The translation happens in setPackages(), so every later step sees package names. foo is not
    // a known component and stays as it is.
    QCOMPARE(installer.packages(), QStringList({ "kavlin-ge-proton9", "foo" }));
    // The lookup is case-sensitive: a different spelling is returned unchanged.
    QCOMPARE(componentPackageName("GE-Proton9"), QString("GE-Proton9"));
    installer.install(true);
    QCOMPARE(m_daemon.managerCalls().constLast(), QString("InstallPackage  kavlin-ge-proton9 foo"));
}

void TstPackageInstaller::installErrorReply_data()
{
    QTest::addColumn<QString>("daemonMessage");
    QTest::addColumn<QString>("errorMessage");
    // The daemon's text for a refused authentication is dropped and only the fixed beginning of
    // the message remains. Other texts are appended to it, as the next row shows.
    QTest::newRow("refused") << "The caller did not pass the authentication" << "Failed to install the package ";
    QTest::newRow("other") << "disk full" << "Failed to install the package disk full";
}

void TstPackageInstaller::installErrorReply()
{
    QFETCH(QString, daemonMessage);
    QFETCH(QString, errorMessage);
    // alpha is installable, so the run goes straight to the install call and its error reply.
    m_daemon.setInstallable({ "alpha" });
    m_daemon.setInstallError("com.kavlin.marlo.Error.Failed", daemonMessage);
    PackageInstaller installer;
    QSignalSpy status(&installer, &PackageInstaller::signalStatus);
    installer.setPackages({ "alpha" });
    installer.install(true);
    // The error reply is handled inside install(), so the status is there without running the
    // event loop.
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toInt(), 4);
    QCOMPARE(installer.errorMessage(), errorMessage);
}

void TstPackageInstaller::installJobOutcomes_data()
{
    QTest::addColumn<QVariantMap>("first");
    QTest::addColumn<QVariantMap>("second");
    QTest::addColumn<bool>("threeArguments");
    QTest::addColumn<int>("expected"); // -1: still running
    QTest::addColumn<QString>("errorMessage");
    // Success counts only for a job whose type was given as install. Here the type is
    // update_source, so the run goes on.
    QTest::newRow("succeed of another type") << QVariantMap{ { "Type", "update_source" } }
                                             << QVariantMap{ { "Status", "succeed" } } << true << -1 << "";
    QTest::newRow("succeed after install type") << QVariantMap{ { "Type", "install" } }
                                                << QVariantMap{ { "Status", "succeed" } } << true << 3 << "";
    // A failure needs no type to end the run. The message has two spaces between the names, unlike
    // the one for a malformed signal below.
    QTest::newRow("failed") << QVariantMap{ { "Progress", 0.3 } } << QVariantMap{ { "Status", "failed" } } << true
                            << 4 << "Failed to install alpha  beta";
    // A signal without its three arguments ends the run as failed, even though the status in it
    // says running.
    QTest::newRow("malformed") << QVariantMap{ { "Progress", 0.3 } } << QVariantMap{ { "Status", "running" } }
                               << false << 4 << "Failed to install alpha beta";
}

void TstPackageInstaller::installJobOutcomes()
{
    QFETCH(QVariantMap, first);
    QFETCH(QVariantMap, second);
    QFETCH(bool, threeArguments);
    QFETCH(int, expected);
    QFETCH(QString, errorMessage);
    m_daemon.setInstallable({ "alpha", "beta" });
    PackageInstaller installer;
    QSignalSpy status(&installer, &PackageInstaller::signalStatus);
    QSignalSpy progress(&installer, &PackageInstaller::signalProgress);
    installer.setPackages({ "alpha", "beta" });
    installer.install(true);
    // Both packages are installable, so the first job handed out is already the install job.
    const QString job = m_daemon.lastJobPath();
    m_daemon.emitJobChange(job, first);
    QTRY_VERIFY(progress.count() >= 1);
    m_daemon.emitJobChange(job, second, threeArguments);
    // A marker signal: once it is through, the one before it has been handled.
    m_daemon.emitJobChange(job, { { "Progress", 0.99 } });
    // For a run that should continue, the marker has to come through as a progress report and no
    // status may have been sent.
    if (expected < 0) {
        QTRY_COMPARE(progress.constLast(), QVariantList({ 1, 0.99 }));
        QVERIFY(status.isEmpty());
        return;
    }
    QTRY_COMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toInt(), expected);
    QCOMPARE(installer.errorMessage(), errorMessage);
    QTest::qWait(200);
    // In the other rows the run ended before the marker, so 0.99 must not be reported even after
    // the extra wait.
    QVERIFY(progress.constLast() != QVariantList({ 1, 0.99 }));
}

void TstPackageInstaller::updateJobProgressAlone()
{
    PackageInstaller installer;
    QSignalSpy status(&installer, &PackageInstaller::signalStatus);
    QSignalSpy progress(&installer, &PackageInstaller::signalProgress);
    installer.setPackages({ "alpha" });
    installer.install(true);
    m_daemon.emitJobChange(m_daemon.lastJobPath(), { { "Progress", 0.5 } });
    QTRY_COMPARE(progress.count(), 2);
    QCOMPARE(progress.at(1), QVariantList({ 2, 0.5 }));
    // Longer than the one second between the end of a refresh and the install, so a refresh
    // wrongly taken as finished would have led to further calls by now.
    QTest::qWait(1300);
    QVERIFY(status.isEmpty());
    QCOMPARE(m_daemon.managerCalls(), QStringList({ "PackageInstallable alpha", "UpdateSource" }));
}

void TstPackageInstaller::updateStatusWaitsForType()
{
    PackageInstaller installer;
    installer.setPackages({ "alpha" });
    installer.install(true);
    const QString job = m_daemon.lastJobPath();
    m_daemon.emitJobChange(job, { { "Status", "end" } });
    QTest::qWait(1300);
    // The two calls are the check and the refresh; a status without a type has not started the
    // install.
    QCOMPARE(m_daemon.managerCalls().size(), 2);
    // Both keys in one signal end the refresh too; here the type arrives later.
    m_daemon.emitJobChange(job, { { "Type", "update_source" } });
    // The check is repeated and the install follows, which makes four calls. alpha is still not
    // installable, but after a refresh the client tries anyway.
    QTRY_COMPARE(m_daemon.managerCalls().size(), 4);
    QCOMPARE(m_daemon.managerCalls().constLast(), QString("InstallPackage  alpha"));
}

void TstPackageInstaller::invalidNameNeverReachesDaemon()
{
    // The permitted pass has to come first, since removing the configuration is not undone inside
    // the loop.
    for (bool permitted : { true, false }) {
        if (!permitted)
            QDir(m_dir.path() + "/etc").removeRecursively();
        PackageInstaller installer;
        QSignalSpy status(&installer, &PackageInstaller::signalStatus);
        // One invalid name rejects the whole list, so good is not installed either.
        installer.setPackages({ "good", "bad name --purge" });
        installer.install(true);
        QCOMPARE(status.count(), 1);
        // The result is 4 in both passes, not 0 in the second, so names are checked before
        // permission and no store page is opened for them.
        QCOMPARE(status.at(0).at(0).toInt(), 4);
        QVERIFY(installer.errorMessage().contains("bad name --purge"));
    }
    // A name with a leading dash could be read as an option, and it is refused before any call is
    // made.
    QVERIFY(!isPackageInstallable("-o"));
    // Gives messages sent without waiting for a reply time to show up in the record.
    QTest::qWait(100);
    QVERIFY(m_daemon.calls().isEmpty());
}

void TstPackageInstaller::silentJobTimesOut()
{
    m_daemon.setInstallable({ "alpha" });
    PackageInstaller installer;
    // The limit is kept short so that it runs out well within the time QTRY_COMPARE waits. The
    // scripted daemon accepts the job and then sends nothing for it.
    installer.setJobTimeout(300);
    QSignalSpy status(&installer, &PackageInstaller::signalStatus);
    installer.setPackages({ "alpha" });
    installer.install(true);
    QTRY_COMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toInt(), 4);
    QVERIFY(installer.errorMessage().contains("did not answer in time"));
}

// Starts only a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TstPackageInstaller)
#include "tst_packageinstaller.moc"
