// A catalogue application installed end to end: the program's own D-Bus method
// "installProgram", the session against the loopback catalogue server, the information
// dialog, the real daemon running the install script, the NSIS test installer run by the
// executor in real Wine under Xvfb, the installed program registered in its bottle and
// started there. A second request for the same application is refused once.
#include <setupappinfodialog.h>
#include <yamlprograminstaller.h>

#include <appitemwidgetstatemanager.h>
#include <appsettings.h>
#include <bottlereaders.h>
#include <catalogueserver.h>
#include <winelauncher.h>
#include <fakedesktopservices.h>
#include <installerformwidgets.h>
#include <app/kavlinwinebuilderservice.h>
#include <kwbtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString appInfoId = QStringLiteral("kwb-console-1");
const QByteArray script = "Name: Kavlin Console\ndevName: Kavlin\nDebInfo:\n  wine_cmd: kavlin-wine10-stable\n";

template<typename T>
T *visibleTopLevel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *found = qobject_cast<T *>(widget);
        if (found && found->isVisible())
            return found;
    }
    return nullptr;
}

} // namespace

class TestInstallProgram : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    CatalogueServer m_server;
    FakeDesktopServices m_desktop;
    QProcess m_monitor;
    QByteArray m_monitored;

    void requestInstall(const QString &appId)
    {
        // From another connection, as another desktop program asks.
        QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("caller"));
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("com.kavlin.KavlinWineBuilder"), QStringLiteral("/com/kavlin/KavlinWineBuilder"),
            QStringLiteral("com.kavlin.KavlinWineBuilder"), QStringLiteral("installProgram"));
        call << appId << appInfoId;
        caller.asyncCall(call);
    }

    bool monitorSaw(const QByteArray &text)
    {
        m_monitored += m_monitor.readAllStandardOutput();
        return m_monitored.contains(text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        KWB_REQUIRE_WINE();
        KWB_REQUIRE_X11();
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.start());
        m_server.serve(QStringLiteral("/tolu/client/appInfo"),
                       R"({"result": true, "code": 200, "data": {"AppInfo": {"appId": 31, "appInfoId": "kwb-console-1", )"
                       R"("appName": "Kavlin Console", "packageSize": 65536, "packageVersion": "1.0", "devName": "Kavlin"}}})",
                       "application/json");
        const QString yml = QStringLiteral("/tolu/client/downloadYml/") + appInfoId;
        m_server.serve(yml, script, "application/octet-stream");
        m_server.setHeaders(yml, {{"Content-Disposition", "attachment; filename=console.yml"}});
        appSettings()->setOption("client.base_url.", m_server.baseUrl());
        QVERIFY(m_desktop.start(FakeDesktopServices::Notifications));

        // Every setupYaml call on the bus, as text; ready once it has seen a Ping.
        m_monitor.start(QStringLiteral("dbus-monitor"),
                        {QStringLiteral("--session"), QStringLiteral("member='setupYaml'"), QStringLiteral("member='Ping'")});
        QVERIFY(m_monitor.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            (QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"))),
             monitorSaw("member=Ping")),
            30000);

        new KavlinWineBuilderService(qApp);
    }

    void cleanupTestCase()
    {
        m_monitor.kill();
        m_monitor.waitForFinished();
    }

    void installsAndStarts()
    {
        requestInstall(QStringLiteral("1"));
        QTRY_VERIFY_WITH_TIMEOUT(visibleTopLevel<SetupAppInfoDialog>(), 60000);
        SetupAppInfoDialog *dialog = visibleTopLevel<SetupAppInfoDialog>();
        // Debian's Wine is the script's runner and no package is asked for.
        QVERIFY2(dialog->missingEntries().isEmpty(), qPrintable(dialog->missingEntries().values().join(' ')));
        const QString setup = m_dir.filePath(QStringLiteral("kwbsetup.exe"));
        QVERIFY(QFile::copy(KwbTest::winprog(QStringLiteral("kwbsetup.exe")), setup));
        dialog->findChild<FileSelectWidget *>()->selectPath(setup);
        dialog->findChild<QPushButton *>(QStringLiteral("install_btn"))->click();

        // A failed step stays on the banner until the user closes it: the wait ends there.
        auto failedBanner = [] {
            const YamlProgramInstallerBanner *banner = visibleTopLevel<YamlProgramInstallerBanner>();
            return banner && banner->state == 1 ? banner->statusText() + QStringLiteral(": ") + banner->messageText()
                                                : QString();
        };
        KWB_WAIT_UNLESS_FAILED(AppItemWidgetStateManager::instance()->isAppSetuping(QStringLiteral("31")) == false
                                   && !visibleTopLevel<YamlProgramInstallerBanner>(),
                               failedBanner(), 600000);
        QTRY_VERIFY_WITH_TIMEOUT(monitorSaw("\"" + script.toBase64() + "\""), 30000);
        QVERIFY(monitorSaw("\"program-31\""));
        QVERIFY2(m_desktop.notifications().isEmpty(), qPrintable(m_desktop.notifications().value(0).body));

        // The installed program is registered in the application's bottle.
        const QString bottle = QStringLiteral("program-31");
        QString uuid;
        const QJsonObject programs = bottlePrograms(bottle);
        for (auto it = programs.begin(); it != programs.end(); ++it) {
            if (it.value().toObject().value(QStringLiteral("name")).toString() == QLatin1String("Kavlin Console"))
                uuid = it.key();
        }
        QVERIFY2(!uuid.isEmpty(), QJsonDocument(programs).toJson().constData());
        QVERIFY(programExePath(bottle, uuid).endsWith(QStringLiteral("/Kavlin Test Setup/console.exe")));

        // It starts in its bottle through the launcher script, as the library starts it.
        WineLauncher launcher(bottle);
        launcher.setProcessChannelMode(QProcess::SeparateChannels); // to read the program's output
        launcher.launchByUuid(uuid);
        QVERIFY(launcher.waitForFinished(300000));
        const QByteArray output = launcher.readAllStandardOutput();
        QVERIFY2(launcher.exitCode() == 0 && output.contains("hello from console"),
                 (QByteArray::number(launcher.exitCode()) + ": " + output + launcher.readAllStandardError()).constData());
    }

    // The same application again: refused with its one notification, nothing downloaded.
    void secondRequestRefused()
    {
        const int downloads = m_server.requestCount(QStringLiteral("/tolu/client/downloadYml/") + appInfoId);
        requestInstall(QStringLiteral("31"));
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.notifications().size(), 1, 60000);
        QTest::qWait(200);
        QCOMPARE(m_desktop.notifications().size(), 1);
        QCOMPARE(m_desktop.notifications().at(0).body, QStringLiteral("Kavlin Console has been installed"));
        QCOMPARE(m_server.requestCount(QStringLiteral("/tolu/client/downloadYml/") + appInfoId), downloads);
    }
};

QTEST_MAIN(TestInstallProgram)
#include "tst_installprogram.moc"
