// The setup information dialog against the real daemon's component list (a runner
// unpacked into the test's runners folder) and the real dpkg-query on a status database
// of the test's own.
#include <setupappinfodialog.h>
#include <packageinstalldialog.h>
#include <scriptedpackagemanager.h>

#include <componentmanager.h>
#include <installerformwidgets.h>
#include <machinepaths.h>
#include <packagequeries.h>

#include <core/dconfig.h>
#include <core/dsysinfo.h>
#include <widget/dmessagemanager.h>

#include <QApplication>

#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Checks that the setup information dialog lets a setup program through only when its runner and
// packages are present, and that missing ones can be installed from its links. initTestCase() lays
// out a package database, one runner, the permission file and the scripted daemon; each test then
// describes a program with info(), runs the dependency check and clicks as a user would. The
// database and the runners carry over from one test to the next, because there is no init() to
// restore them. A test that needs something missing therefore has to use names that no other test
// installs.
class TestSetupAppInfoDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ScriptedPackageManager m_daemon;

    // Replaces the whole database, so the list has to name every package that should remain
    // installed. dpkg counts a package as installed by the "install ok installed" status, and the
    // empty line at the end of each record separates it from the next.
    void writeStatus(const QStringList &installed)
    {
        QFile status(m_dir.filePath(QStringLiteral("dpkg/status")));
        QVERIFY(status.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const QString &name : installed) {
            status.write("Package: " + name.toUtf8()
                         + "\nStatus: install ok installed\nPriority: optional\nSection: misc\n"
                           "Maintainer: Test <test@example.org>\nArchitecture: all\nVersion: 1.0\n"
                           "Description: test package\n\n");
        }
    }

    // A runner the daemon counts as installed: its folder with an executable bin/wine.
    static void addRunner(const QString &name)
    {
        const QString bin = MachinePaths::runnersDir() + QLatin1Char('/') + name + QStringLiteral("/bin");
        QVERIFY(QDir().mkpath(bin));
        QFile wine(bin + QStringLiteral("/wine"));
        QVERIFY(wine.open(QIODevice::WriteOnly));
        wine.write("#!/bin/sh\nexit 0\n");
        wine.close();
        // Without the executable bit the file would not count as a usable bin/wine. Callers
        // refresh the component list afterwards so that the new runner shows up in
        // installedRunners.
        QVERIFY(wine.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // Creates the file on first use and returns the same path from then on. Two bytes are enough,
    // because the dialog only asks for an existing file.
    QString setupFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("setup.exe"));
        QFile file(path);
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.write("MZ");
        return path;
    }

    static SetupAppInfo info(const QString &wineCmd, const QString &wineDeps, const QString &downloadUrl = QString())
    {
        SetupAppInfo info;
        // The name contains tags on purpose, so that cancelRejects() can tell plain text from
        // rendered markup.
        info.appName = QStringLiteral("<b>Notepad</b>");
        info.packageVersion = QStringLiteral("8.6");
        info.size = QStringLiteral("4MB");
        info.contributors = QStringLiteral("Don");
        info.downloadUrl = downloadUrl;
        info.wineCmd = wineCmd;
        info.wineDeps = wineDeps;
        return info;
    }

    static QPushButton *installButton(QWidget *dialog)
    {
        return dialog->findChild<QPushButton *>(QStringLiteral("install_btn"));
    }

    // The package lists of the daemon's InstallPackage calls, each sorted.
    QList<QStringList> installCalls() const
    {
        QList<QStringList> lists;
        for (const QString &call : m_daemon.managerCalls()) {
            // Recorded install calls have two spaces after the method name. Skipping empty parts
            // turns "InstallPackage  a b" into the method and two names, without an empty one
            // between them.
            QStringList words = call.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // Takes the method name off in any case, so only package names remain in words when
            // the call is an install.
            if (words.takeFirst() != QLatin1String("InstallPackage"))
                continue;
            // The missing entries come from a set without a fixed order, so both sides are
            // compared sorted.
            words.sort();
            lists << words;
        }
        return lists;
    }

    // Looks through all top-level windows, because the progress dialog is a window apart from the
    // dialog under test. Returns null when none is open, which lets tests poll for its arrival and
    // its end.
    static PackageInstalProgressPage *progressPage()
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *page = top->findChild<PackageInstalProgressPage *>())
                return page;
        }
        return nullptr;
    }

    // Counts the messages that still exist as children and match the text exactly, so an unchanged
    // count means that a click has added no further refusal.
    static int floatingMessages(QWidget *dialog, const QString &text)
    {
        int count = 0;
        for (auto *message : dialog->findChildren<Lyr::Widget::DFloatingMessage *>())
            count += message->message() == text ? 1 : 0;
        return count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the first bus connection is made.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS"));
        QVERIFY(m_dir.isValid());
        // This also creates the dpkg folder itself, which has to exist before writeStatus() opens
        // a file in it.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("dpkg/info")));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("dpkg/updates")));
        writeStatus({QStringLiteral("kwb-present")});
        // Directs the package queries to the test's own database, so the result does not depend on
        // what the machine has installed.
        setDpkgAdminDir(m_dir.filePath(QStringLiteral("dpkg")));
        addRunner(QStringLiteral("kwbtest-runner"));
        ComponentManager::instance()->list();
        // A precondition for the other tests: if the runner were not seen here, each dialog that
        // needs it would report it as missing.
        QVERIFY(ComponentManager::instance()->installedRunners.contains(QStringLiteral("kwbtest-runner")));

        // The package-manager daemon is a scripted one on this test's private bus, which
        // stands for the system bus too; installing is allowed.
        QVERIFY(m_daemon.start());
        Lyr::Core::DConfig::setSystemConfigDir(m_dir.filePath(QStringLiteral("etc")));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("etc/org.kavlin.marlo")));
        QFile config(m_dir.filePath(QStringLiteral("etc/org.kavlin.marlo/org.kavlin.marlo.json")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(R"({"install-package-support-auth": true})");
        // Closing writes the text out, so the permission is on disk before a test starts an
        // installation.
        config.close();
        QFile os(m_dir.filePath(QStringLiteral("os-version")));
        QVERIFY(os.open(QIODevice::WriteOnly));
        os.write("[Version]\nMajorVersion=20\n");
        os.close();
        Lyr::Core::DSysInfo::setOsVersionFile(os.fileName());
    }

    void cleanupTestCase()
    {
        // The static settings point into m_dir, whose files are removed with the test object.
        Lyr::Core::DConfig::setSystemConfigDir(QString());
        Lyr::Core::DSysInfo::setOsVersionFile(QString());
    }

    // Everything is there: the setup program is asked for, and "Install" accepts only an
    // existing file. Texts from the catalogue and the script are never read as markup.
    void readyAcceptsAnExistingFile()
    {
        SetupAppInfoDialog dialog(info(QStringLiteral("kwbtest-runner"), QStringLiteral("kwb-present"),
                                       QStringLiteral("https://d.example/get?a=<b>x</b>")));
        // The dialog has to be shown first, since isVisible() is false for any child of a hidden
        // window.
        dialog.show();
        dialog.checkDependencies();
        QVERIFY(dialog.missingEntries().isEmpty());
        auto *files = dialog.findChild<FileSelectWidget *>(QStringLiteral("selectFilesWidget"));
        auto *warning = dialog.findChild<DependencyWarningWidget *>(QStringLiteral("dependencyWarningWidget"));
        QVERIFY(files && files->isVisible());
        // With nothing missing, the card of links stays hidden and the file selection takes its
        // place.
        QVERIFY(!dialog.findChild<LinksContainer *>(QStringLiteral("wineDepsCard"))->isVisible());
        QCOMPARE(installButton(&dialog)->text(), QStringLiteral("Install"));
        // The button already reads Install but stays disabled until a usable file is chosen.
        QVERIFY(!installButton(&dialog)->isEnabled());
        QVERIFY(!warning->isAlert());
        // The link's own tag is markup, but the address inside it is escaped, so <b> has to appear
        // as &lt;b&gt; in the text.
        QVERIFY2(warning->text().contains(QStringLiteral(">https://d.example/get?a=&lt;b&gt;x&lt;/b&gt;</a>")),
                 qPrintable(warning->text()));
        QVERIFY(!warning->text().contains(QStringLiteral("<b>x")));

        files->selectPath(m_dir.path()); // a folder is no setup program
        QVERIFY(!installButton(&dialog)->isEnabled());
        QSignalSpy finished(&dialog, &QDialog::finished);
        files->selectPath(setupFile());
        QVERIFY(installButton(&dialog)->isEnabled());
        installButton(&dialog)->click();
        // The click closes the dialog before it returns, so the signal can be counted at once. The
        // value 1 is QDialog::Accepted.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 1);
        QCOMPARE(dialog.selectedInstaller(), setupFile());
    }

    // Missing packages (both alternatives of a group) and a missing runner are listed; a
    // setup file chosen earlier does not let "Next" accept until they are installed.
    void missingEntriesBlockInstall()
    {
        // The bar separates alternatives, of which one is enough; the comma separates requirements
        // that all have to be met. With neither alternative installed both are listed, while
        // kwb-present is not.
        const QString deps = QStringLiteral("kwb-gone | kwb-absent, kwb-present");
        SetupAppInfoDialog dialog(info(QStringLiteral("kwbtest-later"), deps));
        dialog.show();
        dialog.checkDependencies();
        const QSet<QString> expected{QStringLiteral("kwbtest-later"), QStringLiteral("kwb-gone"),
                                     QStringLiteral("kwb-absent")};
        QCOMPARE(dialog.missingEntries(), expected);
        auto *card = dialog.findChild<LinksContainer *>(QStringLiteral("wineDepsCard"));
        const QStringList links = card->linkTexts();
        // The order of the links is not fixed, so they are compared as a set.
        QCOMPARE(QSet<QString>(links.cbegin(), links.cend()), expected);
        // The tooltip shows the whole requirement as it was given, including the package that is
        // already installed.
        QCOMPARE(card->toolTip(), QStringLiteral("<b>Required packages:</b><br/>kwb-gone | kwb-absent, kwb-present"));
        QCOMPARE(installButton(&dialog)->text(), QStringLiteral("Next"));
        // Unlike Install, Next is enabled without a chosen file, because its click leads to the
        // check below.
        QVERIFY(installButton(&dialog)->isEnabled());
        QVERIFY(dialog.findChild<DependencyWarningWidget *>()->isAlert());

        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.findChild<FileSelectWidget *>()->selectPath(setupFile());
        installButton(&dialog)->click();
        // The chosen file does not help: the click finds entries still missing, keeps the dialog
        // open and shows the refusal once.
        QCOMPARE(finished.size(), 0);
        const QString refusal = QStringLiteral("Required packages and components have not installed");
        QCOMPARE(floatingMessages(&dialog, refusal), 1);

        // One alternative of the group and the runner arrive: the next click accepts.
        writeStatus({QStringLiteral("kwb-present"), QStringLiteral("kwb-absent")});
        addRunner(QStringLiteral("kwbtest-later"));
        // The component list is refreshed by hand, as the runner's folder was added behind its
        // back.
        ComponentManager::instance()->list();
        // The test does not call checkDependencies() again, so the click itself has to repeat the
        // check. kwb-absent satisfies the whole group, which also takes kwb-gone off the list.
        installButton(&dialog)->click();
        QVERIFY(dialog.missingEntries().isEmpty());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 1);
        // Still the one message from the first click, so the accepting click showed no second
        // refusal.
        QCOMPARE(floatingMessages(&dialog, refusal), 1);
    }

    // A missing entry's link installs all missing entries once through the package-manager
    // daemon, with the dialog hidden while the progress dialog is on screen; another click
    // while that installation runs starts nothing.
    void linkInstallsMissingEntries()
    {
        m_daemon.clear();
        // Both packages are installable, so the run starts with the install call and no refresh
        // comes first.
        m_daemon.setInstallable({QStringLiteral("kwb-lost"), QStringLiteral("kwb-missing")});
        SetupAppInfoDialog dialog(info(QStringLiteral("kwbtest-runner"), QStringLiteral("kwb-lost, kwb-missing")));
        dialog.show();
        dialog.checkDependencies();
        QList<LinkLabel *> links = dialog.findChild<LinksContainer *>()->linkLabels();
        QCOMPARE(links.size(), 2);
        QTest::mouseClick(links.first(), Qt::LeftButton);
        QTRY_COMPARE(installCalls().size(), 1);
        // Only the first link was clicked, yet both packages are in the one call.
        QCOMPARE(installCalls().first(), (QStringList{QStringLiteral("kwb-lost"), QStringLiteral("kwb-missing")}));
        QTRY_VERIFY(progressPage());
        QVERIFY(!dialog.isVisible());
        QTest::mouseClick(links.last(), Qt::LeftButton);
        // No event marks a click that does nothing, so a second install call gets time to arrive
        // before the count is checked.
        QTest::qWait(100);
        QCOMPARE(installCalls().size(), 1);

        // Type and status travel in one signal; the success would not count without the install
        // type.
        m_daemon.emitJobChange(m_daemon.lastJobPath(), {{"Type", "install"}, {"Status", "succeed"}});
        QTRY_COMPARE(progressPage()->currentIndex(), 1);
        progressPage()->okButton->click();
        // OK on the result page brings the hidden dialog back before the click returns.
        QVERIFY(dialog.isVisible());
        QTRY_VERIFY(!progressPage());
        // The scripted daemon changes nothing in the package database, so the entries are still
        // missing and the link can be used again. It shows that links are blocked only while an
        // installation runs.
        QTest::mouseClick(links.last(), Qt::LeftButton);
        QTRY_COMPARE(installCalls().size(), 2);
        QTRY_VERIFY(progressPage());
        m_daemon.emitJobChange(m_daemon.lastJobPath(), {{"Type", "install"}, {"Status", "succeed"}});
        QTRY_COMPARE(progressPage()->currentIndex(), 1);
        // Finishes the second run as well, so that its progress page does not stay open for the
        // next test.
        progressPage()->okButton->click();
    }

    // Cancel rejects; the information rows show the catalogue's texts as plain text.
    void cancelRejects()
    {
        SetupAppInfoDialog dialog(info(QStringLiteral("kwbtest-runner"), QString()));
        dialog.show();
        QCOMPARE(dialog.itemCount(), 1);
        CommonInfoItemWidget *item = dialog.itemWidgetAt(0);
        QVERIFY(item);
        // The first row of the form holds the program's name, and its label sits in the field
        // column.
        auto *name = qobject_cast<QLabel *>(item->form()->itemAt(0, QFormLayout::FieldRole)->widget());
        QVERIFY(name);
        QCOMPARE(name->text(), QStringLiteral("<b>Notepad</b>"));
        QCOMPARE(name->textFormat(), Qt::PlainText);
        // Without required packages there is nothing to explain, so the card has no tooltip.
        QVERIFY(dialog.findChild<LinksContainer *>()->toolTip().isEmpty());
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.findChild<QPushButton *>(QStringLiteral("cancel_btn"))->click();
        QCOMPARE(finished.size(), 1);
        // The value 0 is QDialog::Rejected.
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
    }
};

// The dialogs are widgets, so this test needs the full QApplication that QTEST_MAIN creates.
QTEST_MAIN(TestSetupAppInfoDialog)
#include "tst_setupappinfodialog.moc"
