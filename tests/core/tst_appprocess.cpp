// The real program, twice, on the test's private bus: the single-instance hand-over, the
// program's own D-Bus service, and a clean end on SIGTERM, also during the set-up banner
// of a first start under X.
#include <core/appconstants.h>
#include <core/appsettings.h>

#include "fakebackend.h"
#include "fakedesktopservices.h"
#include "httpfixture.h"
#include "kwbtest.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class TstAppProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void wrongCommandLine_data();
    void wrongCommandLine();
    void mainWindowStartTakesBackendSignals();
    void singleInstanceServiceAndSignals();
    void signalDuringSetUp();
    void wineUpdateHintOutlivesFirstStart();
    void versionNamesTheProduct();
    void answersWithoutDisplay_data();
    void answersWithoutDisplay();

private:
    static QString program() { return qEnvironmentVariable("KWB_PROGRAM"); }
    // Sets up runners and bottles under `base` as the package's set-up does, and gives the
    // environment of a start that uses them (offscreen); false with the set-up's output.
    static bool setUpFolders(const QString &base, QProcessEnvironment &env)
    {
        const QStringList folders { "KAVLIN_WINE_RUNNERS_DIR=" + base + "/runners",
            "KAVLIN_WINE_BOTTLES_DIR=" + base + "/bottles" };
        const KwbTest::RunResult init = KwbTest::run(
            KwbTest::shareDir() + "/package-scripts/init-bottle-in-client.sh", { "-r" }, 60000, folders);
        if (init.exitCode != 0) {
            qWarning() << "the set-up of runners and bottles failed:" << init.err;
            return false;
        }
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const QString &folder : folders)
            env.insert(folder.section('=', 0, 0), folder.section('=', 1));
        return true;
    }

    // The catalogue server the program asks: it knows no application.
    HttpFixture m_catalogue;
};

void TstAppProcess::initTestCase()
{
    QVERIFY(QFile::exists(program()));
    // The user agreed to the service agreement at an earlier start.
    appSettings()->setOption("basic.update_log.version", QStringLiteral("3.5.0.4"));
    QVERIFY(m_catalogue.listen());
    m_catalogue.serve("/tolu/client/appInfo", R"({"result": false, "code": 4000})", "application/json");
    appSettings()->setOption("client.base_url.", m_catalogue.url(QString()).toString());
    appSettings()->sync();
}

void TstAppProcess::wrongCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("runs");
    // A start that ended by racing its own background work crashed or hung in some runs
    // only: the same command line runs many times.
    QTest::newRow("unknown option") << QStringList{ "--bogus" } << "Unknown option 'bogus'." << 20;
    QTest::newRow("unknown short option") << QStringList{ "-x" } << "Unknown option 'x'." << 5;
    QTest::newRow("value after a flag") << QStringList{ "--service=yes" }
                                        << "Unexpected value after '--service'." << 5;
    QTest::newRow("unknown option after a file")
        << QStringList{ "/tmp/setup.exe", "--bogus" } << "Unknown option 'bogus'." << 5;
}

// A command line that does not parse ends with its message and exit code 1, every time.
void TstAppProcess::wrongCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH(int, runs);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (int run = 1; run <= runs; ++run) {
        QProcess start;
        start.setProcessEnvironment(env);
        start.start(program(), arguments);
        QVERIFY(start.waitForStarted());
        if (!start.waitForFinished(60000)) {
            start.kill();
            start.waitForFinished();
            QFAIL(qPrintable(QStringLiteral("run %1 did not end").arg(run)));
        }
        const QByteArray err = start.readAllStandardError();
        QVERIFY2(start.exitStatus() == QProcess::NormalExit,
            qPrintable(QStringLiteral("run %1 crashed: %2").arg(run).arg(QString::fromLocal8Bit(err))));
        QVERIFY2(start.exitCode() == 1,
            qPrintable(QStringLiteral("run %1 ended with %2").arg(run).arg(start.exitCode())));
        QVERIFY2(err.contains(("kavlin-wine-builder: " + message + "\n").toUtf8()),
            qPrintable(QStringLiteral("run %1: %2").arg(run).arg(QString::fromLocal8Bit(err))));
    }
}

// A start that shows the main window subscribes to the daemon's signals once its event
// loop runs: a signal the daemon sends while the window is up reaches the program. Runs
// before the tests that bring the real daemon up, whose name the stand-in takes here.
void TstAppProcess::mainWindowStartTakesBackendSignals()
{
    FakeBackend backend;
    QVERIFY2(backend.start(), "the daemon's name is taken on the test's bus");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folders of runners and bottles are set up: the start goes straight to the window.
    QProcessEnvironment env;
    QVERIFY(setUpFolders(dir.path(), env));

    QProcess started;
    started.setProcessEnvironment(env);
    started.setProcessChannelMode(QProcess::SeparateChannels);
    started.start(program(), QStringList());
    QVERIFY(started.waitForStarted());
    const auto stop = qScopeGuard([&started] {
        ::kill(pid_t(started.processId()), SIGTERM);
        started.waitForFinished(30000);
    });
    QByteArray log;
    const auto logged = [&log, &started](const QByteArray &line) {
        log += started.readAllStandardError();
        return log.contains(line) || started.state() == QProcess::NotRunning;
    };
    QTRY_VERIFY_WITH_TIMEOUT(logged("Top-level window objectname: \"MainWindow\""), 60000);
    QVERIFY2(started.state() == QProcess::Running, log.constData());
    // Sent again until it is seen: the subscription is made on the loop's turn, a moment
    // after the window was shown.
    QTRY_VERIFY_WITH_TIMEOUT((backend.emitSignal("Bottles", "bottles_deleted", { QStringLiteral("gone-bottle") }),
                                 logged("bottles deleted:  \"gone-bottle\"")),
        30000);
    QVERIFY2(started.state() == QProcess::Running, log.constData());
}

void TstAppProcess::singleInstanceServiceAndSignals()
{
    FakeDesktopServices desktop;
    QVERIFY(desktop.start(FakeDesktopServices::Notifications));

    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::SeparateChannels);
    first.start(program(), { "--service" });
    QVERIFY(first.waitForStarted());
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    QTRY_VERIFY_WITH_TIMEOUT(bus->isServiceRegistered("com.kavlin.KavlinWineBuilder").value(), 60000);

    // Its version, read as another desktop program would.
    QProcess gdbus;
    gdbus.start("gdbus",
        { "call", "--session", "--dest", "com.kavlin.KavlinWineBuilder", "--object-path",
            "/com/kavlin/KavlinWineBuilder", "--method", "org.freedesktop.DBus.Properties.Get",
            "com.kavlin.KavlinWineBuilder", "clientVersion" });
    QTRY_VERIFY_WITH_TIMEOUT(gdbus.state() == QProcess::NotRunning, 30000);
    QCOMPARE(gdbus.readAllStandardOutput().trimmed(), QByteArray("(<'3.5.0.4'>,)"));

    // The main window is up first, so that the end of an installation session does not end
    // the program (a program started only for a session quits with it).
    QDBusInterface service(
        "com.kavlin.KavlinWineBuilder", "/com/kavlin/KavlinWineBuilder", "com.kavlin.KavlinWineBuilder");
    const QDBusMessage shown = service.call("showMainWindow");
    QCOMPARE(shown.type(), QDBusMessage::ReplyMessage);

    // Two installation requests back to back: the second is refused while the first waits
    // its 100 ms; the first asks the catalogue, which does not know the application.
    QDBusPendingCall one = service.asyncCall("installProgram", "app-1", "info-1");
    QDBusPendingCall two = service.asyncCall("installProgram", "app-2", "info-2");
    QTRY_COMPARE_WITH_TIMEOUT(desktop.notifications().size(), 2, 30000);
    const auto notes = desktop.notifications();
    QCOMPARE(notes.at(0).summary, QStringLiteral("PELM Vexaria"));
    QCOMPARE(notes.at(0).body,
        QStringLiteral("A window session is currently in progress; unable to open a new "
                       "session window. Please close the current session and try again!"));
    QCOMPARE(notes.at(0).appName, QStringLiteral("kavlin-wine-builder"));
    QCOMPARE(notes.at(1).body, QStringLiteral("Failed to fetch setup manifest, the application does not exist"));
    QCOMPARE(m_catalogue.requestCount("/tolu/client/appInfo"), 1);
    QVERIFY(one.isFinished() && !one.isError());
    QVERIFY(two.isFinished() && !two.isError());

    // A second start hands its arguments over and ends with 1.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program(), { "--service", "handed-over-argument" });
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    const QByteArray secondErrors = second.readAllStandardError();
    QVERIFY2(secondErrors.contains("another instance is running")
                 && secondErrors.contains("it was handed this start's arguments"),
        secondErrors.constData());

    // A start without a display (over ssh) is handed over as well: the running instance
    // shows what it asks for.
    QProcessEnvironment noDisplay = env;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        noDisplay.remove(QString::fromLatin1(name));
    QProcess remote;
    remote.setProcessEnvironment(noDisplay);
    remote.start(program(), { "--service", "argument-without-display" });
    QVERIFY(remote.waitForFinished(60000));
    QCOMPARE(remote.exitCode(), 1);
    const QByteArray remoteErrors = remote.readAllStandardError();
    QVERIFY2(remoteErrors.contains("another instance is running; it was handed this start's arguments"),
        remoteErrors.constData());

    // A start that asks for the help is answered by itself, also while the first one runs.
    QProcess help;
    help.setProcessEnvironment(env);
    help.start(program(), { "--help" });
    QVERIFY(help.waitForFinished(60000));
    QCOMPARE(help.exitCode(), 0);
    const QByteArray helpText = help.readAllStandardOutput();
    QVERIFY2(helpText.contains("Windows Software launcher via kavlin-wine") && helpText.contains("--wineupdate"),
        helpText.constData());

    QByteArray log;
    QTRY_VERIFY_WITH_TIMEOUT(
        (log += first.readAllStandardError()).contains("\"handed-over-argument\")"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(
        (log += first.readAllStandardError()).contains("\"argument-without-display\")"), 30000);
    QVERIFY2(QRegularExpression(
                 ":::: \\(\"[^\"]*kavlin-wine-builder\", \"--service\", \"handed-over-argument\"\\)")
                 .match(QString::fromUtf8(log))
                 .hasMatch(),
        log.constData());
    QVERIFY2(log.contains("Top-level window objectname: \"MainWindow\""), log.constData());

    // SIGTERM ends the first one normally, with 0.
    ::kill(pid_t(first.processId()), SIGTERM);
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
}

// At a first start the set-up banner runs the environment script in a window of its own
// before the main window and its event loop: a SIGTERM then (a logout) still ends the
// program at once, with 0.
void TstAppProcess::signalDuringSetUp()
{
    KWB_REQUIRE_X11();
    QTemporaryDir data;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("KAVLIN_WINE_RUNNERS_DIR", data.filePath("runners"));
    env.insert("KAVLIN_WINE_BOTTLES_DIR", data.filePath("bottles"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    // The catalogue's categories are still on their way when the signal comes: the
    // catalogue's first load is ended while the application object goes.
    m_catalogue.hold("/tolu/client/categories");
    const auto release = qScopeGuard([this] { m_catalogue.releaseHeld(); });
    program.start(TstAppProcess::program(), QStringList());
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_catalogue.requestCount("/tolu/client/categories") > 0, 60000);
    // The script's first step: the banner is up.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(data.filePath("bottles")).isDir(), 60000);

    ::kill(pid_t(program.processId()), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 30000);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// "--wineupdate" without the permission to install packages: the first start opens a
// terminal with the command to type and ends at once (its command line does not run an
// event loop). The terminal shows the hint after that, and the hint's script is gone then.
void TstAppProcess::wineUpdateHintOutlivesFirstStart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath("bin")) && QDir().mkpath(dir.filePath("tmp")));
    // A terminal that hands its command to a process of its own and returns at once, as
    // terminals that keep one server for all their windows do.
    QFile terminal(dir.filePath("bin/kavlin-terminal"));
    QVERIFY(terminal.open(QIODevice::WriteOnly));
    terminal.write("#!/bin/sh\n[ \"$1\" = -e ] || exit 2\nout=$(dirname \"$0\")\n"
                   "( sleep 1; eval \"$2\" < /dev/null > \"$out/shown.part\" 2>&1; mv \"$out/shown.part\" \"$out/shown\" ) "
                   "> /dev/null 2>&1 &\n");
    terminal.close();
    terminal.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The folders of runners and bottles are set up: the start goes straight to the update.
    QProcessEnvironment env;
    QVERIFY(setUpFolders(dir.path(), env));

    QProcess program;
    env.insert("PATH", dir.filePath("bin") + ":" + env.value("PATH"));
    env.insert("TMPDIR", dir.filePath("tmp"));
    program.setProcessEnvironment(env);
    program.start(TstAppProcess::program(), { "--wineupdate", "kavlin-wine-staging" });
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 1);

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("bin/shown")), 30000);
    QFile shown(dir.filePath("bin/shown"));
    QVERIFY(shown.open(QIODevice::ReadOnly));
    QVERIFY2(shown.readAll().contains("  sudo apt install kavlin-wine-staging\n"), "no hint shown");
    QStringList left;
    QDirIterator files(dir.filePath("tmp"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains("sudo apt install"))
            left << file.fileName();
    }
    QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
}

// --version answers with the product's name and version, and nothing else.
void TstAppProcess::versionNamesTheProduct()
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(program(), {"--version"});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), QStringLiteral("PELM Vexaria ") + clientVersion + "\n");
}

void TstAppProcess::answersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("printed"); // what the output (stdout for 0, stderr for 1) holds
    QTest::newRow("help") << QStringList{"--help"} << 0
                          << QStringList{"PELM Vexaria " + clientVersion + "\n", "Usage: ",
                                 "Windows Software launcher via kavlin-wine", "--wineupdate", "--service"};
    QTest::newRow("version") << QStringList{"--version"} << 0 << QStringList{"PELM Vexaria " + clientVersion + "\n"};
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << 1
        << QStringList{"kavlin-wine-builder: Unknown option 'bogus'.\n", "PELM Vexaria"};
    // Qt's own options are taken out first, as the application object takes them.
    QTest::newRow("toolkit option before the version")
        << QStringList{"-platform", "offscreen", "--version"} << 0 << QStringList{"PELM Vexaria " + clientVersion};
    // Every start that would show a window (or serve the program's D-Bus service, whose
    // calls open windows) says in one line that there is no graphical session.
    const QStringList noSession{"kavlin-wine-builder: no graphical session (DISPLAY is not set)"};
    QTest::newRow("plain start") << QStringList{} << 1 << noSession;
    QTest::newRow("a file") << QStringList{"/tmp/setup.exe"} << 1 << noSession;
    QTest::newRow("update") << QStringList{"--update"} << 1 << noSession;
    QTest::newRow("service") << QStringList{"--service"} << 1 << noSession;
    QTest::newRow("X11 asked for") << QStringList{"-platform", "xcb", "--service"} << 1 << noSession;
}

// Over ssh, in a script or in packaging there is no display: the help, the version and
// the error of a wrong option are still printed, with their exit codes.
void TstAppProcess::answersWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, printed);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program(), arguments);
    QVERIFY(process.waitForFinished(60000));
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(process.exitStatus() == QProcess::NormalExit, err.constData());
    QVERIFY2(process.exitCode() == exitCode, err.constData());
    const QByteArray &answer = exitCode == 0 ? out : err;
    for (const QString &text : printed)
        QVERIFY2(answer.contains(text.toUtf8()), (out + err).constData());
    // Qt's own abort ("could not connect to display ... Reinstalling the application may
    // fix this problem") never shows.
    QVERIFY2(!err.contains("could not connect"), err.constData());
    if (err.contains("no graphical session"))
        QVERIFY2(err.count('\n') == 1, err.constData());
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    app.setOrganizationName("kavlin");
    app.setApplicationName("kavlin-wine-builder");
    TstAppProcess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appprocess.moc"

