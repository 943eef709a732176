// The daily Wine package check against a local repository (apt with a configuration of its
// own), desktop notifications on fake services, and the update install through a scripted
// package-manager daemon.
#include <packageinstaller.h>
#include <wineversionchecker.h>

#include <fakedesktopservices.h>
#include <kwbtest.h>
#include <localaptrepo.h>
#include <scriptedpackagemanager.h>

#include <core/appsettings.h>
#include <core/dconfig.h>
#include <core/dsysinfo.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Lyr::Core::DConfig;

// Qt Test runs the slots in the order they are declared, and they share the fakes, the repository
// and the process-wide settings. A test that depends on the permission or on recorded calls
// therefore sets or clears them first. One order matters: installUpdateRefusesOtherNames() expects
// that the terminal has written no "command" file yet, so it must stay ahead of
// terminalHintWithoutPermission(), which makes it write one.
class TstWineVersionChecker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void parsePolicyOutput_data();
    void parsePolicyOutput();
    void isCheckDue_data();
    void isCheckDue();
    void newerVersionInRepository();
    void dailyCheckNotifiesOnceAndStoresDate();
    void notificationWithoutPermission();
    void installUpdateRefusesOtherNames();
    void terminalHintWithoutPermission();
    void installUpdateThroughDaemon();

private:
    void setPermission(bool allowed);

    // Holds the configuration, the package database and the terminal script. It is declared first
    // and so destroyed last, after both fakes.
    QTemporaryDir m_dir;
    FakeDesktopServices m_desktop;
    ScriptedPackageManager m_daemon;
};

void TstWineVersionChecker::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Sends system bus traffic to the session bus, where the scripted daemon can answer it. Qt
    // reads the address when it first connects, so this has to come before anything opens the
    // system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    QVERIFY(m_desktop.start(FakeDesktopServices::Notifications));
    QVERIFY(m_daemon.start());
    DConfig::setSystemConfigDir(m_dir.path() + "/etc");
    QFile os(m_dir.path() + "/os-version");
    QVERIFY(os.open(QIODevice::WriteOnly));
    os.write("[Version]\nMajorVersion=20\n");
    // Closing flushes the buffered text, so the version file is complete before its path is handed
    // on.
    os.close();
    Lyr::Core::DSysInfo::setOsVersionFile(os.fileName());

    // Installed 1.0 (in a status database of the test's own), 2.0 in the repository.
    LocalAptRepo repo(m_dir.path() + "/apt");
    QVERIFY2(repo.addPackage("kavlin-wine-staging", "2.0"), qPrintable(repo.lastError()));
    QVERIFY2(repo.addPackage("kavlin-wine-other", "2.0"), qPrintable(repo.lastError()));
    QVERIFY2(repo.publish(), qPrintable(repo.lastError()));
    // Only kavlin-wine-staging is listed as installed. kavlin-wine-other is offered at 2.0 but
    // absent here, which gives newerVersionInRepository() its "available, not installed" case.
    QVERIFY(LocalAptRepo::writeStatus(m_dir.path() + "/status", { "kavlin-wine-staging=1.0" }));
    const QString config = repo.writeAptConfig(m_dir.path() + "/status");
    QVERIFY2(repo.update(config), qPrintable(repo.lastError()));
    // Child processes inherit this variable, so apt commands started by the checker read the
    // test's configuration instead of relying on the host's alone.
    qputenv("APT_CONFIG", config.toLocal8Bit());

    // A terminal that runs its command without a screen and records what it showed.
    QDir().mkpath(m_dir.path() + "/bin");
    QFile terminal(m_dir.path() + "/bin/kavlin-terminal");
    QVERIFY(terminal.open(QIODevice::WriteOnly));
    // Without -e as first argument the script exits with 2 and writes nothing. Otherwise it saves
    // the command text to "command" and then runs it, with output and errors going to "shown".
    // Input comes from /dev/null, so a command that waits for Enter gets end of file and does not
    // hang.
    terminal.write("#!/bin/sh\n[ \"$1\" = -e ] || exit 2\necho \"$2\" > \"$(dirname \"$0\")/command\"\n"
                   "eval \"$2\" < /dev/null > \"$(dirname \"$0\")/shown\" 2>&1\n");
    terminal.close();
    terminal.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The test's folder goes in front, so its kavlin-terminal is found before an installed one.
    qputenv("PATH", (m_dir.path() + "/bin:").toLocal8Bit() + qgetenv("PATH"));
}

void TstWineVersionChecker::cleanupTestCase()
{
    DConfig::setSystemConfigDir(QString());
    Lyr::Core::DSysInfo::setOsVersionFile(QString());
}

// The old folder is removed in both cases, so "not allowed" means that the configuration file is
// missing, not that it holds false. The file is written out when it goes out of scope, before the
// calling test continues.
void TstWineVersionChecker::setPermission(bool allowed)
{
    QDir(m_dir.path() + "/etc").removeRecursively();
    if (!allowed)
        return;
    QDir().mkpath(m_dir.path() + "/etc/org.kavlin.qvo.marlo");
    QFile file(m_dir.path() + "/etc/org.kavlin.qvo.marlo/org.kavlin.qvo.marlo.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"install-package-support-auth": true})");
}

void TstWineVersionChecker::parsePolicyOutput_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("candidate");
    QTest::newRow("both") << "wine:\n  Installed: 8.0~repack-4\n  Candidate: 8.0~repack-5\n  Version table:\n"
                          << "8.0~repack-4" << "8.0~repack-5";
    // apt's "(none)" must come back as an empty string, not as a version.
    QTest::newRow("none installed") << "x:\n  Installed: (none)\n  Candidate: 2.0\n" << "" << "2.0";
    // An epoch brings a colon of its own, so only the first colon on the line may end the label:
    // "Candidate: 1:2.0-1" has to give "1:2.0-1", not "1" or "2.0-1".
    QTest::newRow("epoch") << "x:\n  Installed: 1.0\n  Candidate: 1:2.0-1\n" << "1.0" << "1:2.0-1";
    QTest::newRow("nothing") << "" << "" << "";
}

void TstWineVersionChecker::parsePolicyOutput()
{
    QFETCH(QString, output);
    QFETCH(QString, installed);
    QFETCH(QString, candidate);
    QString gotInstalled;
    QString gotCandidate;
    WineVersionChecker::parsePolicyOutput(output, gotInstalled, gotCandidate);
    QCOMPARE(gotInstalled, installed);
    QCOMPARE(gotCandidate, candidate);
}

void TstWineVersionChecker::isCheckDue_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("due");
    const QDate today(2024, 5, 31);
    QTest::newRow("today") << today.toString(Qt::ISODate) << false;
    QTest::newRow("yesterday") << today.addDays(-1).toString(Qt::ISODate) << true;
    // A stored date in the future counts as due too, so a clock that was once ahead cannot hold
    // back checks until that day arrives.
    QTest::newRow("tomorrow") << today.addDays(1).toString(Qt::ISODate) << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("unreadable") << "31.05.2024" << true;
}

void TstWineVersionChecker::isCheckDue()
{
    QFETCH(QString, stored);
    QFETCH(bool, due);
    // Must be the same day as "today" in isCheckDue_data(), since the rows are worked out from it.
    // A fixed day keeps the result independent of the real clock.
    QCOMPARE(WineVersionChecker::isCheckDue(stored, QDate(2024, 5, 31)), due);
}

void TstWineVersionChecker::newerVersionInRepository()
{
    QString installed, candidate;
    WineVersionChecker::queryPackageVersions("kavlin-wine-staging", installed, candidate);
    QCOMPARE(installed, QString("1.0"));
    QCOMPARE(candidate, QString("2.0"));
    WineVersionChecker::PackageCheckResult result;
    result.package = "kavlin-wine-staging";
    WineVersionChecker::checkPackage(result);
    QVERIFY(result.hasUpdate);
    QVERIFY(!WineVersionChecker::isNewerVersion("2.0", "2.0"));
    // An epoch outranks the rest of a version, so 1:1.0 is higher than 2.0 and 2.0 is no update
    // for it. This also pins the argument order: installed first, candidate second.
    QVERIFY(!WineVersionChecker::isNewerVersion("1:1.0", "2.0"));

    // Both strings still hold "1.0" and "2.0" from the query above, so finding them empty shows
    // that an unknown package clears them.
    WineVersionChecker::queryPackageVersions("kavlin-no-such-package", installed, candidate);
    QVERIFY(installed.isEmpty());
    QVERIFY(candidate.isEmpty());

    // Only an installed package is looked up in apt: one that is not installed has no
    // update, whatever the repository offers (apt, which would name its candidate, is not
    // asked).
    QVERIFY(WineVersionChecker::isInstalled("kavlin-wine-staging"));
    QVERIFY(!WineVersionChecker::isInstalled("kavlin-wine-other"));
    QVERIFY(!WineVersionChecker::isInstalled("kavlin-no-such-package"));
    // Asked directly, apt does offer 2.0. The empty candidate from checkPackage() below therefore
    // comes from the installed check and not from a package missing in the repository.
    WineVersionChecker::queryPackageVersions("kavlin-wine-other", installed, candidate);
    QCOMPARE(candidate, QString("2.0"));
    WineVersionChecker::PackageCheckResult other;
    other.package = "kavlin-wine-other";
    WineVersionChecker::checkPackage(other);
    QVERIFY(!other.hasUpdate);
    QVERIFY(other.candidate.isEmpty());
}

void TstWineVersionChecker::dailyCheckNotifiesOnceAndStoresDate()
{
    setPermission(true);
    m_desktop.clear();
    // Yesterday's date makes the check due, whatever date was stored before.
    appSettings()->setOption("basic.wineversion.checktime", QDate::currentDate().addDays(-1).toString(Qt::ISODate));
    // The spy is connected before the check starts, so the signal cannot be missed. The wait below
    // runs the event loop for up to 60 seconds.
    QSignalSpy finished(WineVersionChecker::instance(), &WineVersionChecker::checkFinished);
    QVERIFY(WineVersionChecker::checkUpdates());
    // A second command line while the check runs starts nothing.
    QVERIFY(!WineVersionChecker::checkUpdates());
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(appSettings()->getOption("basic.wineversion.checktime").toString(),
             QDate::currentDate().toString("yyyy-MM-dd"));

    QCOMPARE(m_desktop.notifications().size(), 1);
    const FakeDesktopServices::NotifyCall call = m_desktop.notifications().first();
    QCOMPARE(call.summary, QString("Wine Version Update"));
    QCOMPARE(call.body, QString("kavlin-wine-staging version has an update, please update in time!"));
    // Actions are a flat list of key and label pairs, so this is one button, "Update", with the
    // key "_open_app_store".
    QCOMPARE(call.actions, QStringList({ "_open_app_store", "Update" }));
    QCOMPARE(call.actionCommand("_open_app_store"), QString("kavlin-wine-builder,--wineupdate,kavlin-wine-staging"));

    // Checked today: nothing runs again.
    QVERIFY(!WineVersionChecker::checkUpdates());
    QCOMPARE(m_desktop.notifications().size(), 1);
}

void TstWineVersionChecker::notificationWithoutPermission()
{
    setPermission(false);
    m_desktop.clear();
    WineVersionChecker::notifyUpdate("kavlin-wine-staging");
    QCOMPARE(m_desktop.notifications().size(), 1);
    QCOMPARE(m_desktop.notifications().first().body,
             QString("The kavlin-wine-staging has an update. Please open the terminal and enter "
                     "'sudo apt install kavlin-wine-staging' to update!"));
    // Only the text depends on the permission; the button carries the same command as in
    // dailyCheckNotifiesOnceAndStoresDate().
    QCOMPARE(m_desktop.notifications().first().actionCommand("_open_app_store"),
             QString("kavlin-wine-builder,--wineupdate,kavlin-wine-staging"));
}

void TstWineVersionChecker::installUpdateRefusesOtherNames()
{
    // With the permission granted, a refusal can only be due to the name. The second name differs
    // from the accepted one in case alone, so names have to match exactly.
    setPermission(true);
    m_daemon.clear();
    QVERIFY(!WineVersionChecker::instance()->installUpdate("wine"));
    QVERIFY(!WineVersionChecker::instance()->installUpdate("Kavlin-Wine-Staging"));
    QVERIFY(m_daemon.calls().isEmpty());
    // The terminal script writes this file whenever it is run with -e, so its absence shows that
    // no hint was opened either.
    QVERIFY(!QFile::exists(m_dir.path() + "/bin/command"));
}

void TstWineVersionChecker::terminalHintWithoutPermission()
{
    setPermission(false);
    m_daemon.clear();
    // False here means that no installation was started, even though the terminal hint is shown.
    QVERIFY(!WineVersionChecker::instance()->installUpdate("kavlin-wine-staging"));
    // Drops the first word of the recorded command and the quotes around the rest, which leaves
    // the script's path: "sh '/tmp/a'" would give "/tmp/a".
    const QString script =
        QString::fromUtf8(KwbTest::waitForFileEnd(m_dir.path() + "/bin/command")).trimmed().section(' ', 1).remove('\'');
    // The script removes itself as its first command (the terminal may read it after this
    // process has ended); what it shows comes after that.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(script), 60000);
    const QString shownPath = m_dir.path() + "/bin/shown";
    // Reopens the file at each poll, because another process is still writing it. Until it exists
    // the result is an empty string, which just makes the comparison below try again.
    auto shown = [shownPath] {
        QFile file(shownPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(
        shown(), QString("Please type\n\n  sudo apt install kavlin-wine-staging\n\nin terminal and press Enter to upgrade\n"),
        60000);
    QVERIFY(m_daemon.calls().isEmpty());
}

void TstWineVersionChecker::installUpdateThroughDaemon()
{
    setPermission(true);
    m_daemon.clear();
    m_daemon.setInstallable({ "kavlin-wine-staging" });
    WineVersionChecker *checker = WineVersionChecker::instance();
    QVERIFY(checker->installUpdate("kavlin-wine-staging"));
    QVERIFY(checker->runningInstallation());
    // The text has to match the warning exactly, spelling included, and be announced before the
    // call that logs it. The test also fails if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg, "another package is installing, do nonthing");
    QVERIFY(!checker->installUpdate("kavlin-wine-staging"));
    // Just two calls are recorded, so the refused second request never reached the daemon. The
    // double space after InstallPackage belongs to the expected text.
    QCOMPARE(m_daemon.managerCalls().join(" | "),
             QString("PackageInstallable kavlin-wine-staging | InstallPackage  kavlin-wine-staging"));
    // The job stays open until this signal reports its end. It arrives through the event loop, so
    // the running state is polled rather than checked once.
    m_daemon.emitJobChange(m_daemon.lastJobPath(), { { "Type", "install" }, { "Status", "succeed" } });
    QTRY_VERIFY(!checker->runningInstallation());
}

QTEST_MAIN(TstWineVersionChecker)
#include "tst_wineversionchecker.moc"
