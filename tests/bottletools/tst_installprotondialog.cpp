// The Proton runner dialog: rows follow the backend's runner list; Install goes through the
// package installation dialog (a scripted package-manager daemon here), View to the app store.
#include <installprotondialog.h>
#include <packageinstaller.h>

#include <scriptedpackagemanager.h>

#include <backend/componentmanager.h>
#include <widgets/searchwidgets.h>

#include <core/dconfig.h>
#include <core/dsysinfo.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstInstallProtonDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void rowsFollowRunnerList();
    void installOnceWhileRunning();
    void viewOpensStorePage();

private:
    void setRunners(const QStringList &runners);

    QTemporaryDir m_dir;
    ScriptedPackageManager m_daemon;
};

void TstInstallProtonDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    QVERIFY(m_daemon.start());
    Lyr::Core::DConfig::setSystemConfigDir(m_dir.path() + "/etc");
    QDir().mkpath(m_dir.path() + "/etc/org.kavlin.marlo");
    QFile config(m_dir.path() + "/etc/org.kavlin.marlo/org.kavlin.marlo.json");
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(R"({"install-package-support-auth": true})");
    config.close();
    QFile os(m_dir.path() + "/os-version");
    QVERIFY(os.open(QIODevice::WriteOnly));
    os.write("[Version]\nMajorVersion=20\n");
    os.close();
    Lyr::Core::DSysInfo::setOsVersionFile(os.fileName());
}

void TstInstallProtonDialog::cleanupTestCase()
{
    Lyr::Core::DConfig::setSystemConfigDir(QString());
    Lyr::Core::DSysInfo::setOsVersionFile(QString());
}

void TstInstallProtonDialog::setRunners(const QStringList &runners)
{
    // As the backend announces a new component list.
    const QString list = QString(R"({"runner": {"installed": ["%1"], "supported": []}})").arg(runners.join("\", \""));
    Q_EMIT ComponentManager::instance()->refresh(runners.isEmpty() ? R"({"runner": {"installed": []}})" : list);
}

void TstInstallProtonDialog::rowsFollowRunnerList()
{
    setRunners({});
    InstallProtonDialog dialog;
    for (const QString &package : InstallProtonDialog::packages)
        QCOMPARE(dialog.actionLink(package)->text(), QString("Install"));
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
    m_daemon.clear();
    m_daemon.setInstallable({ "kavlin-ge-proton9" });
    QWidget window;
    auto *dialog = new InstallProtonDialog(&window);
    window.show();
    dialog->show();
    QTest::mouseClick(dialog->actionLink("ge-proton9"), Qt::LeftButton);
    QVERIFY(dialog->runningInstallation());
    QTest::ignoreMessage(QtWarningMsg, "Another package installer is running");
    QTest::mouseClick(dialog->actionLink("ge-proton9"), Qt::LeftButton);
    QCOMPARE(m_daemon.managerCalls(),
             QStringList({ "PackageInstallable kavlin-ge-proton9", "InstallPackage  kavlin-ge-proton9" }));
    // The dialog makes way for the progress dialog while the package installs.
    QTRY_VERIFY(!dialog->isVisible());
    m_daemon.emitJobChange(m_daemon.lastJobPath(), { { "Type", "install" }, { "Status", "succeed" } });
    QTRY_VERIFY(!dialog->runningInstallation());
}

void TstInstallProtonDialog::viewOpensStorePage()
{
    setRunners({ "kavlin-proton9" });
    m_daemon.clear();
    InstallProtonDialog dialog;
    dialog.show();
    QTest::mouseClick(dialog.actionLink("kavlin-proton9"), Qt::LeftButton);
    QTRY_COMPARE(m_daemon.storeRequests(), QStringList({ "app_detail_info/kavlin-proton9" }));
    QVERIFY(m_daemon.managerCalls().isEmpty());
}

QTEST_MAIN(TstInstallProtonDialog)
#include "tst_installprotondialog.moc"
