// The Proton runner dialog: rows follow the backend's runner list; Install goes through the
// package installation dialog (a scripted package-manager daemon here), View to the app store;
// where neither can be reached, no row offers an action and the dialog says why.
#include <installprotondialog.h>
#include <packageinstaller.h>

#include <scriptedpackagemanager.h>

#include <backend/componentmanager.h>
#include <widgets/searchwidgets.h>

#include <core/dconfig.h>
#include <core/dsysinfo.h>

#include <QDBusConnection>
#include <QDir>
#include <QLabel>
#include <QScopeGuard>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The runner list lives outside the dialog and outlasts a case, so each case announces its own
// before it makes a dialog. m_dir and m_daemon are shared too, and a case that changes them puts
// them back.
class TstInstallProtonDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void rowsFollowRunnerList();
    void installOnceWhileRunning();
    void viewOpensStorePage();
    void nothingOfferedWhereNothingCanInstall_data();
    void nothingOfferedWhereNothingCanInstall();

private:
    void setRunners(const QStringList &runners);
    void setMayInstall(bool may);

    QTemporaryDir m_dir;
    // Reset while a case needs the bus without it.
    std::unique_ptr<ScriptedPackageManager> m_daemon = std::make_unique<ScriptedPackageManager>();
};

void TstInstallProtonDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Sends system bus calls to the session bus, where the scripted daemon can own the service
    // names. It comes first because Qt keeps a bus connection once it is opened.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    QVERIFY(m_daemon->start());
    Lyr::Core::DConfig::setSystemConfigDir(m_dir.path() + "/etc");
    // QFile::open() creates no folders, so the path must exist before setMayInstall() writes its
    // file there.
    QDir().mkpath(m_dir.path() + "/etc/org.kavlin.marlo");
    setMayInstall(true);
    QFile os(m_dir.path() + "/os-version");
    QVERIFY(os.open(QIODevice::WriteOnly));
    os.write("[Version]\nMajorVersion=20\n");
    // Closing flushes QFile's buffer, so whoever reads the path set next finds the whole text.
    os.close();
    Lyr::Core::DSysInfo::setOsVersionFile(os.fileName());
}

void TstInstallProtonDialog::cleanupTestCase()
{
    // Both overrides point into m_dir, which is deleted with the test object.
    Lyr::Core::DConfig::setSystemConfigDir(QString());
    Lyr::Core::DSysInfo::setOsVersionFile(QString());
}

void TstInstallProtonDialog::setMayInstall(bool may)
{
    // Written anew on each call: the text with "true" is one character shorter than the one with
    // "false", so overwriting in place would leave a stray closing brace.
    QFile config(m_dir.path() + "/etc/org.kavlin.marlo/org.kavlin.marlo.json");
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write(may ? R"({"install-package-support-auth": true})" : R"({"install-package-support-auth": false})");
}

// The names are joined with quote, comma, quote, and the template adds the outer quotes: a and b
// become ["a", "b"]. An empty list would come out as [""], one nameless runner, so it has a text
// of its own.
void TstInstallProtonDialog::setRunners(const QStringList &runners)
{
    // As the backend announces a new component list.
    const QString list = QString(R"({"runner": {"installed": ["%1"], "supported": []}})").arg(runners.join("\", \""));
    Q_EMIT ComponentManager::instance()->refresh(runners.isEmpty() ? R"({"runner": {"installed": []}})" : list);
}

// One dialog stays open across both announcements, so the second has to change its links in place.
void TstInstallProtonDialog::rowsFollowRunnerList()
{
    setRunners({});
    InstallProtonDialog dialog;
    for (const QString &package : InstallProtonDialog::packages)
        QCOMPARE(dialog.actionLink(package)->text(), QString("Install"));
    // Counted before the next announcement, so that rows added beside the old ones would show as a
    // higher number.
    const int rows = dialog.findChildren<ProtonItemRow *>().size();

    // A longer name that only begins with a package's name does not count.
    setRunners({ "kavlin-proton9", "ge-proton9-1" });
    QCOMPARE(dialog.actionLink("kavlin-proton9")->text(), QString("View"));
    QCOMPARE(dialog.actionLink("ge-proton9")->text(), QString("Install"));
    QCOMPARE(dialog.actionLink("kavlin-ge-proton10")->text(), QString("Install"));
    QCOMPARE(dialog.findChildren<ProtonItemRow *>().size(), rows);
}

void TstInstallProtonDialog::installOnceWhileRunning()
{
    setRunners({});
    m_daemon->clear();
    // The row is called ge-proton9 but the package asked for is kavlin-ge-proton9, so the daemon
    // must know the longer name.
    m_daemon->setInstallable({ "kavlin-ge-proton9" });
    QWidget window;
    auto *dialog = new InstallProtonDialog(&window);
    window.show();
    dialog->show();
    QTest::mouseClick(dialog->actionLink("ge-proton9"), Qt::LeftButton);
    QVERIFY(dialog->runningInstallation());
    // Has to precede the click that causes the warning. It is also a check: the case fails if the
    // message never comes.
    QTest::ignoreMessage(QtWarningMsg, "Another package installer is running");
    QTest::mouseClick(dialog->actionLink("ge-proton9"), Qt::LeftButton);
    // Two entries after two clicks: the second click reached the daemon with nothing. The double
    // space is part of the recorded text.
    QCOMPARE(m_daemon->managerCalls(),
             QStringList({ "PackageInstallable kavlin-ge-proton9", "InstallPackage  kavlin-ge-proton9" }));
    // The dialog makes way for the progress dialog while the package installs.
    QTRY_VERIFY(!dialog->isVisible());
    // The job ends only when the test says so, which keeps the installation running through the
    // checks above.
    m_daemon->emitJobChange(m_daemon->lastJobPath(), { { "Type", "install" }, { "Status", "succeed" } });
    QTRY_VERIFY(!dialog->runningInstallation());
}

void TstInstallProtonDialog::viewOpensStorePage()
{
    setRunners({ "kavlin-proton9" });
    m_daemon->clear();
    InstallProtonDialog dialog;
    dialog.show();
    QTest::mouseClick(dialog.actionLink("kavlin-proton9"), Qt::LeftButton);
    // The request travels over the bus, hence the polling. Once it is in, the next check shows
    // that View asked the package manager for nothing.
    QTRY_COMPARE(m_daemon->storeRequests(), QStringList({ "app_detail_info/kavlin-proton9" }));
    QVERIFY(m_daemon->managerCalls().isEmpty());
}

void TstInstallProtonDialog::nothingOfferedWhereNothingCanInstall_data()
{
    // The expected "offered" equals packageManager where mayInstall is true, and appStore where it
    // is false. The appStore column tells whether the test registers the store's name itself; it
    // is false in the first row although the scripted daemon holds that name there.
    QTest::addColumn<bool>("mayInstall");
    QTest::addColumn<bool>("packageManager");
    QTest::addColumn<bool>("appStore");
    QTest::addColumn<bool>("offered");
    QTest::newRow("may install, package manager there") << true << true << false << true;
    QTest::newRow("may install, no package manager") << true << false << false << false;
    QTest::newRow("may not install, app store there") << false << false << true << true;
    QTest::newRow("may not install, no app store") << false << false << false << false;
}

void TstInstallProtonDialog::nothingOfferedWhereNothingCanInstall()
{
    QFETCH(bool, mayInstall);
    QFETCH(bool, packageManager);
    QFETCH(bool, appStore);
    QFETCH(bool, offered);
    setRunners({ "kavlin-proton9" });
    setMayInstall(mayInstall);
    // The scripted daemon holds both services; it goes for the cases without them.
    if (!packageManager)
        m_daemon.reset();
    // The store's name can be registered only after the daemon has let go of it, so this follows
    // the reset above.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (appStore)
        QVERIFY(bus.registerService("com.home.appstore.client"));
    // A failed check returns from the function at once, so the clean-up sits in a guard that runs
    // on every way out. The store's name is given back before a new daemon, which holds the same
    // name, is started.
    auto restore = qScopeGuard([this, bus, appStore]() mutable {
        if (appStore)
            bus.unregisterService("com.home.appstore.client");
        setMayInstall(true);
        if (!m_daemon) {
            m_daemon = std::make_unique<ScriptedPackageManager>();
            QVERIFY(m_daemon->start());
        }
    });

    QWidget window;
    auto *dialog = new InstallProtonDialog(&window);
    window.show();
    dialog->show();
    // One runner is missing and one is installed, so both pairs of texts are covered: Install or
    // Not installed, View or Installed.
    QCOMPARE(dialog->actionLink("ge-proton9")->text(), offered ? QString("Install") : QString("Not installed"));
    QCOMPARE(dialog->actionLink("kavlin-proton9")->text(), offered ? QString("View") : QString("Installed"));
    QCOMPARE(dialog->unavailableReason().isEmpty(), offered);
    QLabel *note = nullptr;
    for (auto *label : dialog->findChildren<QLabel *>())
        if (label->accessibleName() == "proton_dialog_unavailable")
            note = label;
    // The label has to exist in all four rows of the table; where actions are offered it is merely
    // hidden.
    QVERIFY(note);
    QCOMPARE(note->isVisible(), !offered);
    QCOMPARE(note->text(), dialog->unavailableReason());
    QCOMPARE(dialog->actionLink("ge-proton9")->isEnabled(), offered);
    if (!offered) {
        // A press starts nothing: no installation, no hidden dialog.
        QTest::mouseClick(dialog->actionLink("ge-proton9"), Qt::LeftButton);
        QVERIFY(!dialog->runningInstallation());
        QVERIFY(dialog->isVisible());
    }
}

QTEST_MAIN(TstInstallProtonDialog)
#include "tst_installprotondialog.moc"
