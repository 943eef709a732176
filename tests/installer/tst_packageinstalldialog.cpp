// The package installation dialog driven by a scripted package-manager daemon.
#include <packageinstalldialog.h>
#include <packageinstaller.h>
#include <scriptedpackagemanager.h>

#include <widgets/detailbuttons.h>
#include <widgets/packagingprogresswidget.h>
#include <widgets/tipswidgets.h>

#include <core/dconfig.h>
#include <core/dsysinfo.h>
#include <widget/ddialog.h>
#include <widget/dlabel.h>
#include <widget/dmessagemanager.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// Runs the package installation dialog against a scripted daemon and checks what the user sees at
// each stage. A test starts a run with startRun(), waits for the progress page to appear under the
// parent widget, then sends job changes through the daemon and polls until labels and page index
// follow. The temporary folder and the daemon last for the whole test object, while init() renews
// the widgets, the permission file and the daemon's replies before each test function. The
// rounding of percentages needs no dialog and is checked from a table.
class TstPackageInstallDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void progressPercent_data();
    void progressPercent();
    void emptyListStartsNothing();
    void progressThenSuccess();
    void failureShowsErrorMessage();
    void earlyFailureFloatsOverCaller();
    void earlyFailureWithoutCallerShowsNothing();
    void withoutPermissionEndsQuietly();
    void okSparesDestroyedCaller();

private:
    PackageInstalProgressPage *page() const;
    QPointer<PackageInstaller> startRun(const QStringList &packages);

    QTemporaryDir m_dir;
    ScriptedPackageManager m_daemon;
    // Owns m_caller, so deleting it in init() removes both. page() also searches below it, so the
    // dialog has to be created under this widget to be found.
    QWidget *m_parent = nullptr;
    QWidget *m_caller = nullptr;
};

void TstPackageInstallDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The address has to be in the environment before the first system bus connection is opened,
    // since it is read at that moment.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    QVERIFY(m_daemon.start());
    Lyr::Core::DConfig::setSystemConfigDir(m_dir.path() + "/etc");
    QFile os(m_dir.path() + "/os-version");
    QVERIFY(os.open(QIODevice::WriteOnly));
    // Major version 20 selects the com.kavlin.marlo service, whose name the error replies in these
    // tests also carry.
    os.write("[Version]\nMajorVersion=20\n");
    os.close();
    Lyr::Core::DSysInfo::setOsVersionFile(os.fileName());
}

void TstPackageInstallDialog::cleanupTestCase()
{
    // Both settings are static and point into m_dir, whose files go away with the test object.
    Lyr::Core::DConfig::setSystemConfigDir(QString());
    Lyr::Core::DSysInfo::setOsVersionFile(QString());
}

void TstPackageInstallDialog::init()
{
    // Takes the previous test's caller and leftover dialogs along. On the first call the pointer
    // is null, and deleting null does nothing.
    delete m_parent;
    m_parent = new QWidget;
    // Qt::Window makes the caller a window of its own although it has a parent, so it can be
    // visible while m_parent is never shown.
    m_caller = new QWidget(m_parent, Qt::Window);
    m_caller->show();
    QDir().mkpath(m_dir.path() + "/etc/org.kavlin.marlo");
    QFile config(m_dir.path() + "/etc/org.kavlin.marlo/org.kavlin.marlo.json");
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The text reaches the disk when config is destroyed at the end of init(), before the test
    // body runs. It is written anew each time because withoutPermissionEndsQuietly() deletes the
    // file.
    config.write(R"({"install-package-support-auth": true})");
    m_daemon.clear();
    m_daemon.setInstallable({ "alpha", "beta" });
    m_daemon.setInstallError({}, {});
}

// Returns null as long as no page exists, and again once the dialog is destroyed, so tests poll it
// to see the dialog come and go.
PackageInstalProgressPage *TstPackageInstallDialog::page() const
{
    return m_parent->findChild<PackageInstalProgressPage *>();
}

// The returned QPointer turns null when the installer is destroyed, which the tests take as the
// end of the run.
QPointer<PackageInstaller> TstPackageInstallDialog::startRun(const QStringList &packages)
{
    return installSystemPackages(packages, m_caller, m_parent);
}

void TstPackageInstallDialog::emptyListStartsNothing()
{
    // The expected warning has to be announced before the call. The test also fails if the warning
    // never comes.
    QTest::ignoreMessage(QtWarningMsg, "Package list is empty, nothing to install");
    QVERIFY(installSystemPackages({}, m_caller, m_parent).isNull());
    QVERIFY(m_daemon.calls().isEmpty());
}

void TstPackageInstallDialog::progressThenSuccess()
{
    // alpha is left out, so the run has to refresh the software source before it installs.
    m_daemon.setInstallable({ "beta" });
    QPointer<PackageInstaller> installer = startRun({ "alpha" });
    QVERIFY(installer);
    // Nothing is shown before the event loop delivers the first report.
    QVERIFY(!page());
    QTRY_VERIFY(page());
    QVERIFY(!m_caller->isVisible());
    ShowPackagingProgressWidget *progress = page()->progressWidget;
    QCOMPARE(progress->titleLabel->text(), QString("Updating software source...0%"));
    QCOMPARE(progress->tipLabel->text(), QString("Installing packages, please wait..."));
    QVERIFY(!progress->detailButton->isVisible());

    // Fractions are rounded up: 0.001 is 0.1 percent and shows as 1%, so a job that has begun to
    // move no longer reads 0%.
    m_daemon.emitJobChange(m_daemon.lastJobPath(), { { "Progress", 0.001 } });
    QTRY_COMPARE(progress->titleLabel->text(), QString("Updating software source...1%"));
    // 99.9 percent rounds up to 100% while the job is still running; only the status signal below
    // ends the refresh.
    m_daemon.emitJobChange(m_daemon.lastJobPath(), { { "Progress", 0.999 } });
    QTRY_COMPARE(progress->titleLabel->text(), QString("Updating software source...100%"));
    m_daemon.emitJobChange(m_daemon.lastJobPath(), { { "Type", "update_source" }, { "Status", "succeed" } });

    // The install job starts at 0 after a refresh that reached 100: the bar moves down.
    QTRY_VERIFY(m_daemon.managerCalls().constLast().startsWith("InstallPackage"));
    QTRY_COMPARE(progress->titleLabel->text(), QString("Installing packages, please wait...0%"));
    m_daemon.emitJobChange(m_daemon.lastJobPath(), { { "Progress", 0.123 } });
    QTRY_COMPARE(progress->titleLabel->text(), QString("Installing packages, please wait...13%"));

    m_daemon.emitJobChange(m_daemon.lastJobPath(), { { "Type", "install" }, { "Status", "succeed" } });
    QTRY_COMPARE(page()->currentIndex(), 1);
    QCOMPARE(page()->resultWidget->textLabel->text(), QString("Installation successful"));
    QCOMPARE(page()->resultWidget->iconLabel->size(), QSize(96, 96));
    // The installer goes away while the result page stays open, so the page has to hold its text
    // by itself.
    QTRY_VERIFY(installer.isNull());
    QVERIFY(!m_caller->isVisible());

    auto *dialog = qobject_cast<Lyr::Widget::DDialog *>(page()->window());
    QVERIFY(dialog);
    // Without a close button, the OK button is the way out that brings the caller back.
    QVERIFY(!(dialog->windowFlags() & Qt::WindowCloseButtonHint));
    QPointer<QWidget> guardedDialog(dialog);
    // The click shows the caller before it returns, so that is checked at once, while the dialog's
    // deletion may need the event loop and is polled.
    page()->okButton->click();
    QVERIFY(m_caller->isVisible());
    QTRY_VERIFY(guardedDialog.isNull());
}

void TstPackageInstallDialog::failureShowsErrorMessage()
{
    // Both packages are installable, so there is no refresh and the first title is already the one
    // for installing.
    QPointer<PackageInstaller> installer = startRun({ "alpha", "beta" });
    QTRY_VERIFY(page());
    QCOMPARE(page()->progressWidget->titleLabel->text(), QString("Installing packages, please wait...0%"));
    m_daemon.emitJobChange(m_daemon.lastJobPath(), { { "Status", "failed" } });
    QTRY_COMPARE(page()->currentIndex(), 1);
    QCOMPARE(page()->resultWidget->textLabel->text(), QString("Failed to install alpha  beta"));
    QCOMPARE(page()->resultWidget->textLabel->textFormat(), Qt::PlainText);

    // The result page's own fallback for a failure without a message.
    page()->showResult(false, QString());
    QCOMPARE(page()->resultWidget->textLabel->text(), QString("Installation failed"));
}

void TstPackageInstallDialog::earlyFailureFloatsOverCaller()
{
    // The error is the reply to the install call itself, so the run ends before a dialog appears
    // and the text floats over the caller instead. The tags in it must come through unchanged.
    m_daemon.setInstallError("com.kavlin.marlo.Error.Failed", "<beta>no space</b>");
    QPointer<PackageInstaller> installer = startRun({ "alpha" });
    QTRY_VERIFY(installer.isNull());
    QVERIFY(!page());
    auto *message = m_caller->findChild<Lyr::Widget::DFloatingMessage *>();
    QVERIFY(message);
    QCOMPARE(message->message(), QString("Failed to install the package <beta>no space</b>"));
    QCOMPARE(message->duration(), 2000);
    QVERIFY(m_caller->isVisible());
}

void TstPackageInstallDialog::earlyFailureWithoutCallerShowsNothing()
{
    m_daemon.setInstallError("com.kavlin.marlo.Error.Failed", "no space");
    // With neither caller nor parent there is no widget to search, so an unchanged number of
    // top-level widgets shows that no window was left behind.
    const int before = QApplication::topLevelWidgets().size();
    QPointer<PackageInstaller> installer = installSystemPackages({ "alpha" }, nullptr, nullptr);
    // The installer still exists right after the call; it ends only once the event loop runs.
    QVERIFY(installer);
    QTRY_VERIFY(installer.isNull());
    QCOMPARE(QApplication::topLevelWidgets().size(), before);
}

void TstPackageInstallDialog::withoutPermissionEndsQuietly()
{
    // Without this file installing is not permitted, and the run opens the package's store page
    // instead.
    QFile::remove(m_dir.path() + "/etc/org.kavlin.marlo/org.kavlin.marlo.json");
    QPointer<PackageInstaller> installer = startRun({ "alpha" });
    QTRY_VERIFY(installer.isNull());
    QVERIFY(!page());
    QVERIFY(!m_caller->findChild<Lyr::Widget::DFloatingMessage *>());
    QTRY_COMPARE(m_daemon.storeRequests(), QStringList({ "app_detail_info/alpha" }));
}

void TstPackageInstallDialog::okSparesDestroyedCaller()
{
    QPointer<PackageInstaller> installer = startRun({ "alpha" });
    QTRY_VERIFY(page());
    // The caller leaves m_parent's child list when it is destroyed, so the next init() does not
    // delete it twice.
    delete m_caller;
    m_caller = nullptr;
    m_daemon.emitJobChange(m_daemon.lastJobPath(), { { "Type", "install" }, { "Status", "succeed" } });
    QTRY_COMPARE(page()->currentIndex(), 1);
    // The OK handler must notice that the caller is gone, since showing it would use a destroyed
    // widget.
    page()->okButton->click();
    QTRY_VERIFY(!page());
}

void TstPackageInstallDialog::progressPercent_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<int>("percent");
    QTest::newRow("0") << 0.0 << 0;
    // In floating point 0.07 * 100 is slightly above 7, so simply rounding up would give 8.
    QTest::newRow("0.07") << 0.07 << 7;
    QTest::newRow("0.123") << 0.123 << 13;
    // Here the product falls slightly below 29, so cutting off the fraction would give 28. The
    // 0.57 row is the same case.
    QTest::newRow("0.29") << 0.29 << 29;
    QTest::newRow("0.5") << 0.5 << 50;
    QTest::newRow("0.57") << 0.57 << 57;
    QTest::newRow("1.0") << 1.0 << 100;
    // Values outside 0 to 1 are clamped: 1.5 gives 100 and -0.2 gives 0.
    QTest::newRow("above 1") << 1.5 << 100;
    QTest::newRow("below 0") << -0.2 << 0;
}

void TstPackageInstallDialog::progressPercent()
{
    QFETCH(double, fraction);
    QFETCH(int, percent);
    // The leading :: picks the free function; without it the name would mean this test slot.
    QCOMPARE(::progressPercent(fraction), percent);
}

QTEST_MAIN(TstPackageInstallDialog)
#include "tst_packageinstalldialog.moc"
