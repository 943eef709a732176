// WineLauncher: the launcher script's arguments and environment. The share folder's
// launcher script is a recorder that writes down its arguments and environment; the
// bottles come from the stand-in Bottles service.
#include "launchfixture.h"
#include "winelauncher.h"

#include "kwbtest.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <csignal>

namespace {

const QString bottle = QStringLiteral("apps/bottle one");
const QString uuid = QStringLiteral("5b0c0c1e-0000-4000-8000-000000000001");

QString nameOfLength(int n)
{
    QString name;
    for (int i = 0; i < n; ++i)
        name += QChar(u'a' + i % 26);
    return name;
}

} // namespace

class TestWineLauncher : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    LaunchFixture *fixture = nullptr;
    QString prefix;
    int runs = 0;
    QString record;

    // Points the next launcher's recorder at fresh files.
    void newRecord()
    {
        record = tmp.filePath(QStringLiteral("run%1").arg(++runs));
        qputenv("KWB_RECORD", QFile::encodeName(record));
    }

    QStringList recorded(const QString &suffix) const
    {
        QFile file(record + suffix);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> raw = file.readAll().split('\0');
        if (!raw.isEmpty() && raw.last().isEmpty())
            raw.removeLast();
        QStringList items;
        for (const QByteArray &item : raw)
            items << QString::fromUtf8(item);
        return items;
    }
    QStringList recordedArgs() const { return recorded(QStringLiteral(".args")); }
    QStringList recordedEnv() const { return recorded(QStringLiteral(".env")); }
    // The bottle's configuration the script was handed in its environment (empty: none).
    QJsonObject handedOverConfig() const
    {
        const QString name = QStringLiteral("KAVLIN_WINE_BOTTLE_CONFIG=");
        for (const QString &entry : recordedEnv()) {
            if (entry.startsWith(name))
                return QJsonDocument::fromJson(entry.mid(name.size()).toUtf8()).object();
        }
        return {};
    }
    // What the script is handed of the bottle: its name, folder and Wine build, and the
    // program's entry of a run by uuid.
    QJsonObject expectedConfig(const QJsonObject &programs = {}) const
    {
        QJsonObject config{{QStringLiteral("bottle"), bottle},
                           {QStringLiteral("Path"), prefix},
                           {QStringLiteral("Runner"), LaunchFixture::bottleConfig(prefix).value(QStringLiteral("Runner"))}};
        if (!programs.isEmpty())
            config.insert(QStringLiteral("External_Programs"), programs);
        return config;
    }
    QJsonObject programEntry(const QString &name) const
    {
        return QJsonObject{{QStringLiteral("id"), uuid},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("path"), QStringLiteral("C:\\app\\app.exe")}};
    }

    void setProgramName(const QString &name)
    {
        fixture->setBottle(bottle, LaunchFixture::bottleConfig(prefix, {{uuid, programEntry(name)}}));
    }

    static bool finish(WineLauncher &launcher)
    {
        return launcher.waitForFinished(30000) && launcher.exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        fixture = new LaunchFixture(tmp.path());
        QString error;
        QVERIFY2(fixture->start(&error), qPrintable(error));
        prefix = tmp.filePath(QStringLiteral("prefix"));
        setProgramName(QStringLiteral("My App"));

        // A held script takes its run with the real script's own reader, then runs the
        // recorder below with what it was handed, as the same process.
        const QString service = KwbTest::shareDir() + QStringLiteral("/service");
        QVERIFY(QFile::exists(service + QStringLiteral("/launching.py")));
        const QString share = tmp.filePath(QStringLiteral("share"));
        QVERIFY(QDir().mkpath(share + QStringLiteral("/service")));
        QFile script(share + QStringLiteral("/service/launcher.py"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "if [ \"$*\" = --held ]; then\n"
                     "  exec /usr/bin/python3 -IS -c '\n"
                     "import os, sys\n"
                     "sys.path.insert(0, sys.argv[1])\n"
                     "import launching\n"
                     "arguments = launching.take_held_start()\n"
                     "if arguments is None:\n"
                     "    sys.exit(0)\n"
                     "os.execve(sys.argv[2], [sys.argv[2]] + arguments, os.environ)\n"
                     "' \""
                     + QFile::encodeName(service) + "\" \"$0\"\n"
                     "fi\n"
                     "printf '%s\\0' \"$@\" > \"$KWB_RECORD.args\"\n"
                     "env -0 > \"$KWB_RECORD.env\"\n"
                     "echo err-line >&2\n"
                     "case \"$KWB_END\" in\n"
                     "  code) exit 3 ;;\n"
                     "  signal) kill -TERM $$ ;;\n"
                     "  stay) read line ;;\n"
                     "  word) printf 1 >&\"$KAVLIN_WINE_STARTED_FD\"; read line ;;\n"
                     "esac\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        qputenv("KAVLIN_WINE_BUILDER_SHARE_DIR", QFile::encodeName(share));

        // What a desktop start leaves in the environment.
        qputenv("GIO_LAUNCHED_DESKTOP_FILE", "/usr/share/applications/kavlin-wine-builder.desktop");
        qputenv("GIO_LAUNCHED_DESKTOP_FILE_PID", "4242");
    }

    void cleanupTestCase() { delete fixture; }

    void launchByUuid_data()
    {
        QTest::addColumn<bool>("cli");
        QTest::addColumn<bool>("showLogs");
        QTest::addColumn<bool>("wait");
        QTest::addColumn<QString>("presetLog");
        QTest::addColumn<QStringList>("options");

        const QString log = prefix + QStringLiteral("/logs/wine-program-") + uuid + QStringLiteral(".txt");
        QTest::newRow("library run") << false << false << false << QString()
                                     << QStringList{QStringLiteral("--log-path"), log};
        QTest::newRow("every flag, in order")
            << true << true << true << QString()
            << QStringList{QStringLiteral("--log-path"), log, QStringLiteral("--cli"), QStringLiteral("--show-logs"),
                           QStringLiteral("--wait")};
        QTest::newRow("log path set by the caller")
            << false << false << true << QStringLiteral("/var/tmp/debug run.txt")
            << QStringList{QStringLiteral("--log-path"), QStringLiteral("/var/tmp/debug run.txt"),
                           QStringLiteral("--wait")};
    }

    void launchByUuid()
    {
        QFETCH(bool, cli);
        QFETCH(bool, showLogs);
        QFETCH(bool, wait);
        QFETCH(QString, presetLog);
        QFETCH(QStringList, options);
        newRecord();

        WineLauncher launcher;
        launcher.logPath = presetLog;
        launcher.setBottle(bottle);
        launcher.cli = cli;
        launcher.showLogs = showLogs;
        launcher.wait = wait;
        launcher.launchByUuid(uuid);
        QVERIFY(finish(launcher));

        const QStringList expected = QStringList{bottle} + options + QStringList{QStringLiteral("--uuid"), uuid};
        QCOMPARE(recordedArgs(), expected);
        QCOMPARE(launcher.logPath, options.at(1));
        const QStringList env = recordedEnv();
        QVERIFY(env.contains(QStringLiteral("ATTACH_FILE_DIALOG=1")));
        QVERIFY(env.contains(QStringLiteral("WINE_WMCLASS=My App")));
        QVERIFY(env.contains(QStringLiteral("KWB_RECORD=") + record));
        for (const QString &entry : env)
            QVERIFY2(!entry.startsWith(QLatin1String("GIO_LAUNCHED_DESKTOP_FILE")), qPrintable(entry));
        QCOMPARE(handedOverConfig(), expectedConfig({{uuid, programEntry(QStringLiteral("My App"))}}));
        // With "--show-logs" reading the launcher reads the script's standard error.
        QCOMPARE(launcher.readAll().contains("err-line"), showLogs);
    }

    void windowClass_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("wmClass");
        QTest::newRow("64 characters stay whole") << nameOfLength(64) << nameOfLength(64);
        QTest::newRow("65 characters are cut") << nameOfLength(65) << nameOfLength(64) + QStringLiteral("...");
    }

    void windowClass()
    {
        QFETCH(QString, name);
        QFETCH(QString, wmClass);

        newRecord();
        setProgramName(name);
        WineLauncher byUuid(bottle);
        byUuid.launchByUuid(uuid);
        QVERIFY(finish(byUuid));
        QVERIFY(recordedEnv().contains(QStringLiteral("WINE_WMCLASS=") + wmClass));
        setProgramName(QStringLiteral("My App"));

        newRecord();
        WineLauncher byPath(bottle);
        byPath.launchExe(tmp.filePath(name), {});
        QVERIFY(finish(byPath));
        QVERIFY(recordedEnv().contains(QStringLiteral("WINE_WMCLASS=") + wmClass));
    }

    // The program's desktop file, when it is on the desktop, is handed to Wine.
    void desktopFile()
    {
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QVERIFY(QDir().mkpath(desktop));
        const QString file = desktop + QLatin1Char('/') + uuid + QStringLiteral(".desktop");
        QFile entry(file);
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.close();

        newRecord();
        WineLauncher launcher(bottle);
        launcher.launchByUuid(uuid);
        QVERIFY(finish(launcher));
        QFile::remove(file);
        QVERIFY(recordedEnv().contains(QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE=") + file));
    }

    void launchExe()
    {
        newRecord();
        WineLauncher launcher(bottle);
        launcher.launchExe(QStringLiteral("winemenubuilder.exe"), {QStringLiteral("-a"), QStringLiteral("-r")});
        QVERIFY(finish(launcher));
        QCOMPARE(recordedArgs(),
                 (QStringList{bottle, QStringLiteral("--log-path"),
                              prefix + QStringLiteral("/logs/wine-winemenubuilder.exe.txt"),
                              QStringLiteral("winemenubuilder.exe"), QStringLiteral("-a"), QStringLiteral("-r")}));
        QVERIFY(recordedEnv().contains(QStringLiteral("WINE_WMCLASS=winemenubuilder.exe")));
        QVERIFY(recordedEnv().contains(QStringLiteral("ATTACH_FILE_DIALOG=1")));
        QCOMPARE(handedOverConfig(), expectedConfig());

        // With the log path set by the caller the configuration is read at the launch.
        newRecord();
        WineLauncher preset;
        preset.logPath = tmp.filePath(QStringLiteral("preset.txt"));
        preset.setBottle(bottle);
        preset.launchExe(QStringLiteral("start.exe"), {});
        QVERIFY(finish(preset));
        QCOMPARE(handedOverConfig(), expectedConfig());
    }

    // A child started directly (before the application object, then watched), and a script
    // started ahead and held that such a launch hands its run to, get the arguments and
    // environment a QProcess child gets, and their end is reported as that child's: its
    // exit code, a signal's end as a crash, a close as a kill.
    void spawnedDirectly_data()
    {
        QTest::addColumn<QByteArray>("end");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("exitStatus");
        QTest::newRow("ends well") << QByteArray() << 0 << int(QProcess::NormalExit);
        QTest::newRow("exit code") << QByteArray("code") << 3 << int(QProcess::NormalExit);
        QTest::newRow("signal") << QByteArray("signal") << int(SIGTERM) << int(QProcess::CrashExit);
        QTest::newRow("closed while it runs") << QByteArray("stay") << int(SIGKILL) << int(QProcess::CrashExit);
    }

    void spawnedDirectly()
    {
        QFETCH(QByteArray, end);
        QFETCH(int, exitCode);
        QFETCH(int, exitStatus);
        if (!WineLauncher::spawnsDirectly())
            KWB_SKIP("the kernel gives no process descriptors");
        qputenv("KWB_END", end);
        const auto reset = qScopeGuard([] { qunsetenv("KWB_END"); });
        const QString exe = QStringLiteral("C:\\app\\app.exe");
        QList<QStringList> args, env;
        QList<QPair<int, int>> ends;
        enum Start { ThroughQProcess, Directly, Held };
        for (const Start start : {ThroughQProcess, Directly, Held}) {
            const bool direct = start != ThroughQProcess;
            newRecord();
            if (start == Held) {
                WineLauncher::holdScript();
                QVERIFY(WineLauncher::heldScriptPid() > 0);
            }
            WineLauncher launcher(bottle);
            launcher.addEnv(QStringLiteral("_ZEL_WINE_PROGRAM_UUID=") + uuid);
            QSignalSpy finished(&launcher, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
            launcher.setSpawnDirectly(direct);
            launcher.launchExe(exe, {QStringLiteral("-x")});
            QCOMPARE(launcher.hasSpawnedChild(), direct);
            QCOMPARE(WineLauncher::heldScriptPid(), pid_t(0));
            QVERIFY(launcher.running());
            if (direct)
                launcher.watchSpawnedChild();
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record + QStringLiteral(".env")) && !recordedEnv().isEmpty(), 30000);
            if (end == "stay") {
                // The script waits on its standard input, which stays open.
                QTRY_VERIFY_WITH_TIMEOUT(recordedEnv().contains(QStringLiteral("KWB_END=stay")), 30000);
                QVERIFY(launcher.running());
                launcher.close();
            }
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
            QVERIFY(!launcher.running());
            ends << qMakePair(finished.first().at(0).toInt(), int(qvariant_cast<QProcess::ExitStatus>(finished.first().at(1))));
            args << recordedArgs();
            QStringList entries = recordedEnv();
            // The shell's own, and the record's name, differ between the two.
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [](const QString &e) {
                                             return e.startsWith(QLatin1String("_=")) || e.startsWith(QLatin1String("PWD="))
                                                    || e.startsWith(QLatin1String("SHLVL="))
                                                    || e.startsWith(QLatin1String("KWB_RECORD="))
                                                    || e.startsWith(QLatin1String("KAVLIN_WINE_STARTED_FD="));
                                         }),
                          entries.end());
            env << entries;
        }
        for (int i = 1; i < args.size(); ++i) {
            QCOMPARE(args.at(i), args.at(0));
            QCOMPARE(env.at(i), env.at(0));
            QCOMPARE(ends.at(i), ends.at(0));
        }
        QCOMPARE(ends.at(0), qMakePair(exitCode, exitStatus));
    }

    // A held script that no launch takes ends once it is let go, without running anything,
    // and its end is collected.
    void heldScriptLetGo()
    {
        if (!WineLauncher::spawnsDirectly())
            KWB_SKIP("the kernel gives no process descriptors");
        newRecord();
        WineLauncher::holdScript();
        const pid_t held = WineLauncher::heldScriptPid();
        QVERIFY(held > 0);
        // One is held at a time.
        WineLauncher::holdScript();
        QCOMPARE(WineLauncher::heldScriptPid(), held);
        WineLauncher::releaseHeldScript();
        QCOMPARE(WineLauncher::heldScriptPid(), pid_t(0));
        // Collected beside this process: gone from the process table once it has ended.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(held, 0) != 0 && errno == ESRCH, 30000);
        QVERIFY(!QFile::exists(record + QStringLiteral(".args")));
    }

    // A script started directly says through the descriptor in its environment that Wine
    // is started; a script that ends without the word, or one that keeps silent, lets
    // the wait end, and a launch through QProcess has nothing to wait for.
    void wineStartWord_data()
    {
        QTest::addColumn<QByteArray>("end");
        QTest::addColumn<bool>("direct");
        QTest::addColumn<int>("said");
        QTest::newRow("word written") << QByteArray("word") << true << int(WineLauncher::WineStart::Started);
        QTest::newRow("script ends without it") << QByteArray("code") << true << int(WineLauncher::WineStart::NotStarted);
        QTest::newRow("script keeps silent") << QByteArray("stay") << true << int(WineLauncher::WineStart::Pending);
        QTest::newRow("started through QProcess") << QByteArray("word") << false
                                                  << int(WineLauncher::WineStart::NotStarted);
    }

    void wineStartWord()
    {
        QFETCH(QByteArray, end);
        QFETCH(bool, direct);
        QFETCH(int, said);
        if (!WineLauncher::spawnsDirectly())
            KWB_SKIP("the kernel gives no process descriptors");
        qputenv("KWB_END", end);
        // One a Windows program was handed never reaches the script.
        qputenv(WineLauncher::wineStartFdVariable, "1");
        const auto reset = qScopeGuard([] {
            qunsetenv("KWB_END");
            qunsetenv(WineLauncher::wineStartFdVariable);
        });
        newRecord();
        WineLauncher launcher(bottle);
        launcher.setSpawnDirectly(direct);
        launcher.launchExe(QStringLiteral("C:\\app\\app.exe"), {});
        // A silent script is given a short bound; the others answer well within the long one.
        const int bound = end == "stay" ? 200 : 60000;
        QCOMPARE(int(launcher.waitForWineStart(bound)), said);
        QCOMPARE(int(launcher.waitForWineStart(bound)), int(WineLauncher::WineStart::NotStarted));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record + QStringLiteral(".env")) && !recordedEnv().isEmpty(), 30000);
        const QStringList given = recordedEnv().filter(QRegularExpression(QStringLiteral("^KAVLIN_WINE_STARTED_FD=")));
        QCOMPARE(given, direct ? QStringList{QStringLiteral("KAVLIN_WINE_STARTED_FD=3")} : QStringList());
        launcher.close();
        QVERIFY(!launcher.running());
    }

    // Only the bottle and the argument, whatever the flags say; nothing without a bottle.
    void launchProgram()
    {
        newRecord();
        WineLauncher launcher(bottle);
        launcher.cli = launcher.showLogs = launcher.wait = true;
        launcher.launchProgram(QStringLiteral("/tmp/import me.reg"));
        QVERIFY(finish(launcher));
        QCOMPARE(recordedArgs(), (QStringList{bottle, QStringLiteral("/tmp/import me.reg")}));

        newRecord();
        WineLauncher noBottle;
        QTest::ignoreMessage(QtWarningMsg, "No bottle selected");
        noBottle.launchProgram(QStringLiteral("/tmp/import me.reg"));
        QCOMPARE(noBottle.state(), QProcess::NotRunning);
        QVERIFY(!QFile::exists(record + QStringLiteral(".args")));
    }

    // A program entry too large for one environment entry is not handed over: the launch
    // still starts, and the script asks the daemon.
    void largeEntryNotHandedOver()
    {
        newRecord();
        setProgramName(QString(2 * WineLauncher::handOverLimit + 1, QLatin1Char('n')));
        WineLauncher launcher(bottle);
        launcher.launchByUuid(uuid);
        const bool finished = finish(launcher);
        setProgramName(QStringLiteral("My App"));
        QVERIFY(finished);
        QCOMPARE(recordedArgs().last(), uuid);
        QVERIFY(handedOverConfig().isEmpty());
    }

    // An unknown bottle or program is only warned about; the launch still happens.
    void unknownBottle()
    {
        newRecord();
        QTest::ignoreMessage(QtWarningMsg, "Bottle nosuch not exists");
        WineLauncher launcher(QStringLiteral("nosuch"));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("program ") + uuid + QStringLiteral(" not in bottles: nosuch")));
        launcher.launchByUuid(uuid);
        QVERIFY(finish(launcher));
        QCOMPARE(recordedArgs().first(), QStringLiteral("nosuch"));
        QVERIFY(recordedEnv().contains(QStringLiteral("WINE_WMCLASS=")));
        // Nothing is handed over: the script asks the daemon and says what it finds.
        QVERIFY(handedOverConfig().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWineLauncher)
#include "tst_winelauncher.moc"
