// The setup information dialog against the real daemon's component list (a runner
// unpacked into the test's runners folder) and the real dpkg-query on a status database
// of the test's own.
#include <setupappinfodialog.h>
#include <systempackageshook.h>

#include <componentmanager.h>
#include <installerformwidgets.h>
#include <machinepaths.h>
#include <packagequeries.h>

#include <widget/dmessagemanager.h>

#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestSetupAppInfoDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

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
        QVERIFY(wine.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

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
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("dpkg/info")));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("dpkg/updates")));
        writeStatus({QStringLiteral("kwb-present")});
        setDpkgAdminDir(m_dir.filePath(QStringLiteral("dpkg")));
        addRunner(QStringLiteral("kwbtest-runner"));
        ComponentManager::instance()->list();
        QVERIFY(ComponentManager::instance()->installedRunners.contains(QStringLiteral("kwbtest-runner")));
    }

    // Everything is there: the setup program is asked for, and "Install" accepts only an
    // existing file. Texts from the catalogue and the script are never read as markup.
    void readyAcceptsAnExistingFile()
    {
        SetupAppInfoDialog dialog(info(QStringLiteral("kwbtest-runner"), QStringLiteral("kwb-present"),
                                       QStringLiteral("https://d.example/get?a=<b>x</b>")));
        dialog.show();
        dialog.checkDependencies();
        QVERIFY(dialog.missingEntries().isEmpty());
        auto *files = dialog.findChild<FileSelectWidget *>(QStringLiteral("selectFilesWidget"));
        auto *warning = dialog.findChild<DependencyWarningWidget *>(QStringLiteral("dependencyWarningWidget"));
        QVERIFY(files && files->isVisible());
        QVERIFY(!dialog.findChild<LinksContainer *>(QStringLiteral("wineDepsCard"))->isVisible());
        QCOMPARE(installButton(&dialog)->text(), QStringLiteral("Install"));
        QVERIFY(!installButton(&dialog)->isEnabled());
        QVERIFY(!warning->isAlert());
        QVERIFY2(warning->text().contains(QStringLiteral(">https://d.example/get?a=&lt;b&gt;x&lt;/b&gt;</a>")),
                 qPrintable(warning->text()));
        QVERIFY(!warning->text().contains(QStringLiteral("<b>x")));

        files->selectPath(m_dir.path()); // a folder is no setup program
        QVERIFY(!installButton(&dialog)->isEnabled());
        QSignalSpy finished(&dialog, &QDialog::finished);
        files->selectPath(setupFile());
        QVERIFY(installButton(&dialog)->isEnabled());
        installButton(&dialog)->click();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 1);
        QCOMPARE(dialog.selectedInstaller(), setupFile());
    }

    // Missing packages (both alternatives of a group) and a missing runner are listed; a
    // setup file chosen earlier does not let "Next" accept until they are installed.
    void missingEntriesBlockInstall()
    {
        const QString deps = QStringLiteral("kwb-gone | kwb-absent, kwb-present");
        SetupAppInfoDialog dialog(info(QStringLiteral("kwbtest-later"), deps));
        dialog.show();
        dialog.checkDependencies();
        const QSet<QString> expected{QStringLiteral("kwbtest-later"), QStringLiteral("kwb-gone"),
                                     QStringLiteral("kwb-absent")};
        QCOMPARE(dialog.missingEntries(), expected);
        auto *card = dialog.findChild<LinksContainer *>(QStringLiteral("wineDepsCard"));
        const QStringList links = card->linkTexts();
        QCOMPARE(QSet<QString>(links.cbegin(), links.cend()), expected);
        QCOMPARE(card->toolTip(), QStringLiteral("<b>Required packages:</b><br/>kwb-gone | kwb-absent, kwb-present"));
        QCOMPARE(installButton(&dialog)->text(), QStringLiteral("Next"));
        QVERIFY(installButton(&dialog)->isEnabled());
        QVERIFY(dialog.findChild<DependencyWarningWidget *>()->isAlert());

        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.findChild<FileSelectWidget *>()->selectPath(setupFile());
        installButton(&dialog)->click();
        QCOMPARE(finished.size(), 0);
        const QString refusal = QStringLiteral("Required packages and components have not installed");
        QCOMPARE(floatingMessages(&dialog, refusal), 1);

        // One alternative of the group and the runner arrive: the next click accepts.
        writeStatus({QStringLiteral("kwb-present"), QStringLiteral("kwb-absent")});
        addRunner(QStringLiteral("kwbtest-later"));
        ComponentManager::instance()->list();
        installButton(&dialog)->click();
        QVERIFY(dialog.missingEntries().isEmpty());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 1);
        QCOMPARE(floatingMessages(&dialog, refusal), 1);
    }

    // A missing entry's link installs all missing entries once; another click while that
    // installation runs starts nothing.
    void linkInstallsMissingEntries()
    {
        QList<QStringList> calls;
        QList<QWidget *> hidden;
        QObject *running = nullptr;
        installSystemPackagesHook() = [&](const QStringList &packages, QPointer<QWidget> hide, QPointer<QWidget>) {
            calls << packages;
            hidden << hide.data();
            running = new QObject;
            return QPointer<QObject>(running);
        };
        SetupAppInfoDialog dialog(info(QStringLiteral("kwbtest-runner"), QStringLiteral("kwb-lost, kwb-missing")));
        dialog.show();
        dialog.checkDependencies();
        QList<LinkLabel *> links = dialog.findChild<LinksContainer *>()->linkLabels();
        QCOMPARE(links.size(), 2);
        QTest::mouseClick(links.first(), Qt::LeftButton);
        QCOMPARE(calls.size(), 1);
        QStringList packages = calls.first();
        packages.sort();
        QCOMPARE(packages, (QStringList{QStringLiteral("kwb-lost"), QStringLiteral("kwb-missing")}));
        QCOMPARE(hidden.first(), &dialog);
        QTest::mouseClick(links.last(), Qt::LeftButton);
        QCOMPARE(calls.size(), 1);
        delete running;
        QTest::mouseClick(links.last(), Qt::LeftButton);
        QCOMPARE(calls.size(), 2);
        delete running;
        installSystemPackagesHook() = nullptr;
    }

    // Cancel rejects; the information rows show the catalogue's texts as plain text.
    void cancelRejects()
    {
        SetupAppInfoDialog dialog(info(QStringLiteral("kwbtest-runner"), QString()));
        dialog.show();
        QCOMPARE(dialog.itemCount(), 1);
        CommonInfoItemWidget *item = dialog.itemWidgetAt(0);
        QVERIFY(item);
        auto *name = qobject_cast<QLabel *>(item->form()->itemAt(0, QFormLayout::FieldRole)->widget());
        QVERIFY(name);
        QCOMPARE(name->text(), QStringLiteral("<b>Notepad</b>"));
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QVERIFY(dialog.findChild<LinksContainer *>()->toolTip().isEmpty());
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.findChild<QPushButton *>(QStringLiteral("cancel_btn"))->click();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
    }
};

QTEST_MAIN(TestSetupAppInfoDialog)
#include "tst_setupappinfodialog.moc"
