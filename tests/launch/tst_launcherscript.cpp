// The launcher script with real Wine: every form it is run in, its log file, and its
// failures. The bottles come from a stand-in Bottles service on the test's private bus.
#include "kwbtest.h"
#include "launchfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QString bottle = QStringLiteral("tests/bottle one");

QJsonObject program(const QString &uuid, const QString &path, const QString &arguments,
                    const QJsonObject &envs = {})
{
    return QJsonObject{{QStringLiteral("id"), uuid},
                       {QStringLiteral("name"), uuid},
                       {QStringLiteral("path"), path},
                       {QStringLiteral("arguments"), arguments},
                       {QStringLiteral("envs"), envs}};
}

} // namespace

class TestLauncherScript : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    LaunchFixture *fixture = nullptr;
    QString m_logPrefix; // the bottle of plantedLogPaths, made by its first row

    QString script() const { return KwbTest::shareDir() + QStringLiteral("/service/launcher.py"); }
    QString logsDir() const { return tmp.filePath(QStringLiteral("logs")); }

    KwbTest::RunResult runScript(const QStringList &args, const QStringList &env = {})
    {
        return KwbTest::run(script(), args, 120000, KwbTest::wineEnv() + env);
    }

    // Starts a stand-in for the prefix's Wine server: a process whose working folder is a
    // server folder named after the prefix, with a socket there that accepts clients, or
    // that is closed again (`accepting` false) as a server's being ended is. True once it
    // is ready.
    bool startServerStandIn(QProcess &standIn, const QString &prefix, bool accepting)
    {
        struct stat info {};
        if (::stat(QFile::encodeName(prefix).constData(), &info) != 0)
            return false;
        const QString serverDir = tmp.filePath(QStringLiteral("stand-in servers/server-%1-%2")
                                                   .arg(quint64(info.st_dev), 0, 16)
                                                   .arg(quint64(info.st_ino), 0, 16));
        if (!QDir().mkpath(serverDir))
            return false;
        standIn.setWorkingDirectory(serverDir);
        standIn.start(QStringLiteral("python3"),
                      {QStringLiteral("-c"), QStringLiteral("import socket, time\n"
                                                            "s = socket.socket(socket.AF_UNIX)\n"
                                                            "s.bind('socket')\n"
                                                            "s.listen()\n")
                                                 + (accepting ? QString() : QStringLiteral("s.close()\n"))
                                                 + QStringLiteral("print('ready', flush=True)\n"
                                                                  "time.sleep(600)\n")});
        return standIn.waitForReadyRead(30000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        KWB_REQUIRE_WINE();
        QVERIFY(tmp.isValid());
        fixture = new LaunchFixture(tmp.path());
        QString error;
        QVERIFY2(fixture->start(&error), qPrintable(error));

        QJsonObject programs;
        programs.insert(QStringLiteral("u-cmd"),
                        program(QStringLiteral("u-cmd"), QStringLiteral("C:\\windows\\system32\\cmd.exe"),
                                QStringLiteral("/c echo [%_ZEL_WINE_PROGRAM_UUID%] [%KWB_PROBE%]"),
                                {{QStringLiteral("KWB_PROBE"), QStringLiteral("a b")}}));
        programs.insert(QStringLiteral("u-console"),
                        program(QStringLiteral("u-console"), KwbTest::winprog(QStringLiteral("console.exe")),
                                QStringLiteral("7 'two words' C:\\dir\\f.txt")));
        programs.insert(QStringLiteral("u-chatter"),
                        program(QStringLiteral("u-chatter"), KwbTest::winprog(QStringLiteral("console.exe")),
                                QStringLiteral("chatter 48")));
        programs.insert(QStringLiteral("u-dash"), program(QStringLiteral("u-dash"), QStringLiteral("--version"), QString()));
        programs.insert(QStringLiteral("u-console32"),
                        program(QStringLiteral("u-console32"), KwbTest::winprog32(QStringLiteral("console.exe")),
                                QStringLiteral("5")));
        fixture->setBottle(bottle, LaunchFixture::bottleConfig(KwbTest::winePrefix(), programs));
        fixture->setBottle(QStringLiteral("no runner"),
                           LaunchFixture::bottleConfig(KwbTest::winePrefix(), {}, QStringLiteral("not-there")));
        fixture->setBottle(QStringLiteral("escaping runner"),
                           LaunchFixture::bottleConfig(KwbTest::winePrefix(), {}, QStringLiteral("../bin")));
    }

    void cleanupTestCase() { delete fixture; }

    void forms_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<bool>("needs32Bit");

        const QString console = KwbTest::winprog(QStringLiteral("console.exe"));
        const QString console32 = KwbTest::winprog32(QStringLiteral("console.exe"));
        const QStringList no32{QStringLiteral("KAVLIN_WINE_NO_32BIT=1")};
        // 32-bit programs where the kernel runs no 32-bit code (forced, so that these rows
        // run on every machine): refused before Wine starts, with the reason and code 3.
        QTest::newRow("32-bit executable, no 32-bit code here")
            << QStringList{bottle, console32, QStringLiteral("5")} << 3 << QString()
            << QStringLiteral("boot option \"ia32_emulation=1\"") << no32 << false;
        QTest::newRow("32-bit program by uuid, no 32-bit code here")
            << QStringList{bottle, QStringLiteral("--uuid"), QStringLiteral("u-console32")} << 3 << QString()
            << QStringLiteral("does not run 32-bit programs") << no32 << false;
        QTest::newRow("32-bit executable in a 64-bit bottle")
            << QStringList{bottle, console32, QStringLiteral("5")} << 5 << QStringLiteral("arg 1: 5") << QString()
            << QStringList() << true;
        QTest::newRow("64-bit executable, no 32-bit code here")
            << QStringList{bottle, console, QStringLiteral("4")} << 4 << QStringLiteral("arg 1: 4") << QString()
            << no32 << false;
        QTest::newRow("a 64-bit bottle runs with the 64-bit loader")
            << QStringList{bottle, QStringLiteral("cmd.exe"), QStringLiteral("/c"), QStringLiteral("echo"),
                           QStringLiteral("[%WINELOADER%]")}
            << 0 << QStringLiteral("wine64]") << QString() << QStringList() << false;
        QTest::newRow("by uuid: the Windows program sees its uuid and its envs")
            << QStringList{bottle, QStringLiteral("--uuid"), QStringLiteral("u-cmd")} << 0
            << QStringLiteral("[u-cmd] [a b]") << QString() << QStringList() << false;
        QTest::newRow("by uuid: quoted arguments, exit code passed on")
            << QStringList{bottle, QStringLiteral("--uuid"), QStringLiteral("u-console")} << 7
            << QStringLiteral("arg 2: two words") << QString() << QStringList() << false;
        QTest::newRow("by uuid: backslashes of Windows paths stay")
            << QStringList{bottle, QStringLiteral("--uuid"), QStringLiteral("u-console")} << 7
            << QStringLiteral("arg 3: C:\\dir\\f.txt") << QString() << QStringList() << false;
        QTest::newRow("executable: its own dashed arguments stay its own")
            << QStringList{bottle, console, QStringLiteral("3"), QStringLiteral("--wait")} << 3
            << QStringLiteral("arg 2: --wait") << QString() << QStringList() << false;
        QTest::newRow("Windows program name")
            << QStringList{bottle, QStringLiteral("cmd.exe"), QStringLiteral("/c"), QStringLiteral("echo"),
                           QStringLiteral("$(id);`id`")}
            << 0 << QStringLiteral("$(id);`id`") << QString() << QStringList() << false;
        // No bus at the address: the script's own bus client hands over to the Python D-Bus
        // module, which cannot reach it either.
        QTest::newRow("bus not reachable")
            << QStringList{bottle, console} << 1 << QString() << QStringLiteral("cannot reach the bottles service")
            << QStringList{QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + tmp.filePath(QStringLiteral("no-bus"))}
            << false;
        // The configuration the desktop program hands over: the script starts Wine without
        // asking the bus (not reachable in these rows), and the variable does not reach
        // Wine. One of another bottle, or a run by uuid without the program's entry, is
        // asked of the bus again.
        const QString unreachableBus
            = QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + tmp.filePath(QStringLiteral("no-bus"));
        const QJsonObject givenCmd = program(QStringLiteral("u-cmd"), QStringLiteral("C:\\windows\\system32\\cmd.exe"),
                                             QStringLiteral("/c echo [%_ZEL_WINE_PROGRAM_UUID%] [%KWB_PROBE%]"),
                                             {{QStringLiteral("KWB_PROBE"), QStringLiteral("given")}});
        const auto given = [&](const QString &name, const QJsonObject &programs) {
            QJsonObject config = LaunchFixture::bottleConfig(KwbTest::winePrefix(), programs);
            config.insert(QStringLiteral("bottle"), name);
            return QStringList{unreachableBus,
                               QStringLiteral("KAVLIN_WINE_BOTTLE_CONFIG=")
                                   + QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact))};
        };
        QTest::newRow("handed-over configuration: no bus asked, not passed to Wine")
            << QStringList{bottle, QStringLiteral("cmd.exe"), QStringLiteral("/c"), QStringLiteral("echo"),
                           QStringLiteral("[%KAVLIN_WINE_BOTTLE_CONFIG%]")}
            << 0 << QStringLiteral("[%KAVLIN_WINE_BOTTLE_CONFIG%]") << QString() << given(bottle, {}) << false;
        QTest::newRow("handed-over configuration: by uuid, the entry given")
            << QStringList{bottle, QStringLiteral("--uuid"), QStringLiteral("u-cmd")} << 0
            << QStringLiteral("[u-cmd] [given]") << QString() << given(bottle, {{QStringLiteral("u-cmd"), givenCmd}})
            << false;
        QTest::newRow("handed-over configuration of another bottle")
            << QStringList{bottle, console} << 1 << QString() << QStringLiteral("cannot reach the bottles service")
            << given(QStringLiteral("no runner"), {}) << false;
        QTest::newRow("handed-over configuration without the program's entry")
            << QStringList{bottle, QStringLiteral("--uuid"), QStringLiteral("u-cmd")} << 1 << QString()
            << QStringLiteral("cannot reach the bottles service") << given(bottle, {}) << false;
        QTest::newRow("unknown bottle") << QStringList{QStringLiteral("nosuch"), console} << 1 << QString()
                                        << QStringLiteral("bottle not found: nosuch") << QStringList() << false;
        QTest::newRow("unknown program")
            << QStringList{bottle, QStringLiteral("--uuid"), QStringLiteral("nope")} << 2 << QString()
            << QStringLiteral("program nope not found in bottle tests/bottle one") << QStringList() << false;
        QTest::newRow("runner not installed")
            << QStringList{QStringLiteral("no runner"), console} << 1 << QString()
            << QStringLiteral("runner not installed: not-there") << QStringList() << false;
        QTest::newRow("runner name that leaves the runners folder")
            << QStringList{QStringLiteral("escaping runner"), console} << 1 << QString()
            << QStringLiteral("invalid runner name") << QStringList() << false;
        QTest::newRow("missing executable")
            << QStringList{bottle, tmp.filePath(QStringLiteral("missing.exe"))} << 2 << QString()
            << QStringLiteral("file not found") << QStringList() << false;
        // Wine would take these for its own options (and print its version).
        QTest::newRow("program that begins with a dash")
            << QStringList{bottle, QStringLiteral("--version")} << 2 << QString()
            << QStringLiteral("a program cannot begin with \"-\"") << QStringList() << false;
        QTest::newRow("program by uuid whose path begins with a dash")
            << QStringList{bottle, QStringLiteral("--uuid"), QStringLiteral("u-dash")} << 2 << QString()
            << QStringLiteral("a program cannot begin with \"-\"") << QStringList() << false;
        QTest::newRow("no target") << QStringList{bottle, QStringLiteral("--cli")} << 2 << QString()
                                   << QStringLiteral("usage:") << QStringList() << false;
        // After "--" (desktop entries whose arguments someone else wrote): a program and its
        // own arguments, never an option of the script or another form of target.
        const QString victim = tmp.filePath(QStringLiteral("victim.txt"));
        QTest::newRow("after --: the program's dashed arguments are its own")
            << QStringList{bottle, QStringLiteral("--"), console, QStringLiteral("6"), QStringLiteral("--log-path"), victim}
            << 6 << QStringLiteral("arg 2: --log-path") << QString() << QStringList() << false;
        QTest::newRow("after --: no option of the script")
            << QStringList{bottle, QStringLiteral("--"), QStringLiteral("--log-path"), victim, console}
            << 2 << QString() << QStringLiteral("a program cannot begin with \"-\"") << QStringList() << false;
        QTest::newRow("after --: no program by uuid")
            << QStringList{bottle, QStringLiteral("--"), QStringLiteral("--uuid"), QStringLiteral("u-cmd")}
            << 2 << QString() << QStringLiteral("a program cannot begin with \"-\"") << QStringList() << false;
        QTest::newRow("options, then --")
            << QStringList{bottle, QStringLiteral("--wait"), QStringLiteral("--"), console, QStringLiteral("4")}
            << 4 << QStringLiteral("arg 1: 4") << QString() << QStringList() << false;
    }

    void forms()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QStringList, env);
        QFETCH(bool, needs32Bit);
        if (needs32Bit)
            KWB_REQUIRE_32BIT();

        const KwbTest::RunResult result = runScript(args, env);
        QVERIFY2(result.exitCode == exitCode,
                 qPrintable(QStringLiteral("exit %1, stderr: %2").arg(result.exitCode).arg(QString::fromUtf8(result.err))));
        QVERIFY2(QString::fromUtf8(result.out).contains(out), result.out.constData());
        QVERIFY2(QString::fromUtf8(result.err).contains(err), result.err.constData());
        // No row makes the script write a file its arguments name past "--".
        QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("victim.txt"))));
    }

    // The daemon's replies are decoded without the json module (its import is most of the
    // decoding's cost): the same values as json.loads, and ValueError where it fails.
    void jsonValueDecodesAsTheJsonModule()
    {
        const QString check = QStringLiteral(R"(
import importlib.util, json, sys
spec = importlib.util.spec_from_file_location("launcher", sys.argv[1])
launcher = importlib.util.module_from_spec(spec)
spec.loader.exec_module(launcher)
cases = ['{"Path": "/a b", "n": [1, 2.5, -0, 1e400, {"b": null, "c": true}]}', ' \n{"a": 1}\r\n',
         '"\u00e9\ud83d\ude00"', 'NaN', '{"a": -Infinity}', '', '  ', '{"a": 1} x', '{"a":',
         '{a: 1}', '{"a": "\x01"}', '{"a": 1}{"b": 2}', '\x0b{"a": 1}']
bad = 0
for case in cases:
    try:
        expected = repr(json.loads(case))
    except ValueError:
        expected = "ValueError"
    try:
        got = repr(launcher.json_value(case))
    except ValueError:
        got = "ValueError"
    if got != expected:
        bad += 1
        print("%r: %s, json.loads: %s" % (case, got, expected))
try:
    launcher.json_value("[" * 100000)
    print("deep nesting decoded")
    bad += 1
except ValueError:
    pass
sys.exit(1 if bad else 0)
)");
        const KwbTest::RunResult result =
            KwbTest::run(QStringLiteral("python3"), {QStringLiteral("-c"), check, script()});
        QVERIFY2(result.exitCode == 0, result.out.constData());
    }

    // The script starts programs without the subprocess module: what a started program
    // gets is still what that module gives it (working folder, standard error in the log,
    // no other descriptor of the script's, SIGPIPE not ignored), its exit code or signal
    // comes back, and a SIGTERM to the script ends the program.
    void startedProgramGetsWhatSubprocessGave()
    {
        const QString check = QStringLiteral(R"(
import importlib.util, os, sys
spec = importlib.util.spec_from_file_location("launcher", sys.argv[1])
launcher = importlib.util.module_from_spec(spec)
spec.loader.exec_module(launcher)
folder, log = sys.argv[2], sys.argv[3]
leaked = os.open("/dev/null", os.O_RDONLY)
os.set_inheritable(leaked, True)
opts = launcher.Options()
opts.log_path = log
probe = ('pwd; ls /proc/self/fd | sort -n | tr "\\n" " "; echo; grep SigIgn /proc/self/status; '
         'echo to-log >&2; exit 5')
code = launcher.run(["/bin/sh", "-c", probe], dict(os.environ), opts, cwd=folder)
bad = []
if code != 5:
    bad.append("exit code %d" % code)
if open(log).read() != "to-log\n":
    bad.append("log: %r" % open(log).read())
os.chdir("/")
opts.log_path = ""
code = launcher.run(["/bin/sh", "-c", "sleep 0.3; kill -TERM $PPID; sleep 5; echo survived"], dict(os.environ), opts)
if code != 128 + 15:
    bad.append("SIGTERM to the script: exit code %d" % code)
print("BAD " + "; ".join(bad) if bad else "checked")
sys.exit(1 if bad else 0)
)");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString log = folder.filePath(QStringLiteral("logs/run.txt"));
        const KwbTest::RunResult result = KwbTest::run(
            QStringLiteral("python3"), {QStringLiteral("-IS"), QStringLiteral("-c"), check, script(), folder.path(), log});
        QVERIFY2(result.exitCode == 0, (result.out + result.err).constData());
        const QList<QByteArray> lines = result.out.split('\n');
        QCOMPARE(QString::fromUtf8(lines.value(0)), QFileInfo(folder.path()).canonicalFilePath());
        // 3 is the listing's own descriptor.
        QCOMPARE(lines.value(1), QByteArray("0 1 2 3 "));
        const QByteArray ignored = lines.value(2).mid(lines.value(2).indexOf(':') + 1).trimmed();
        QVERIFY2(!(ignored.toULongLong(nullptr, 16) & (1ull << (13 - 1))), lines.value(2).constData());
        QVERIFY2(!result.out.contains("survived"), result.out.constData());
    }

    // Given a pipe's descriptor in its environment, the script writes one byte into it
    // once Wine is started and keeps it from Wine (from its environment and its
    // descriptors: nothing holds the pipe once the script has ended, while the bottle's
    // Wine server still runs). A script that fails first just closes it; a descriptor
    // that is not a pipe is left alone.
    void wineStartWord_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("word");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::newRow("Wine started")
            << QStringList{bottle, QStringLiteral("cmd.exe"), QStringLiteral("/c"), QStringLiteral("echo"),
                           QStringLiteral("[%KAVLIN_WINE_STARTED_FD%]")}
            << QStringLiteral("pipe") << QByteArray("1") << 0 << QStringLiteral("[%KAVLIN_WINE_STARTED_FD%]");
        QTest::newRow("the script fails before Wine")
            << QStringList{QStringLiteral("nosuch"), KwbTest::winprog(QStringLiteral("console.exe"))}
            << QStringLiteral("pipe") << QByteArray() << 1 << QString();
        QTest::newRow("a file instead of a pipe")
            << QStringList{bottle, KwbTest::winprog(QStringLiteral("console.exe")), QStringLiteral("4")}
            << QStringLiteral("file") << QByteArray() << 4 << QStringLiteral("arg 1: 4");
    }

    void wineStartWord()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, kind);
        QFETCH(QByteArray, word);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        const QString driver = QStringLiteral(R"(
import os, subprocess, sys, tempfile
kind, command = sys.argv[1], sys.argv[2:]
if kind == "pipe":
    r, w = os.pipe()
else:
    kept = tempfile.TemporaryFile()
    w = kept.fileno()
env = dict(os.environ, KAVLIN_WINE_STARTED_FD=str(w))
script = subprocess.Popen(command, env=env, pass_fds=(w,), stdout=subprocess.PIPE)
if kind == "pipe":
    os.close(w)
    word = os.read(r, 1)
else:
    word = b""
output = script.communicate()[0]
held = False
if kind == "pipe":
    os.set_blocking(r, False)
    try:
        os.read(r, 1)
    except BlockingIOError:
        held = True
else:
    word = os.pread(w, 16, 0)
print("word=[%s] held=%s code=%d" % (word.decode(), held, script.returncode))
sys.stdout.flush()
sys.stdout.buffer.write(output)
)");
        const KwbTest::RunResult result = KwbTest::run(QStringLiteral("python3"),
                                                       QStringList{QStringLiteral("-c"), driver, kind, script()} + args,
                                                       120000, KwbTest::wineEnv());
        QVERIFY2(result.exitCode == 0, (result.out + result.err).constData());
        const QByteArray expected = "word=[" + word + "] held=False code=" + QByteArray::number(exitCode);
        QVERIFY2(result.out.startsWith(expected), (result.out + result.err).constData());
        QVERIFY2(QString::fromUtf8(result.out).contains(out), result.out.constData());
    }

    // The log is truncated at every launch and gets Wine's output; "--show-logs" copies
    // that output to standard error as well, and the program's output stays on stdout.
    void logFile_data()
    {
        QTest::addColumn<bool>("showLogs");
        QTest::newRow("log only") << false;
        QTest::newRow("log and standard error") << true;
    }

    void logFile()
    {
        QFETCH(bool, showLogs);
        QDir(logsDir()).removeRecursively();
        const QString log = logsDir() + QStringLiteral("/wine-program-u-console.txt");
        QStringList args{bottle, QStringLiteral("--log-path"), log};
        if (showLogs)
            args << QStringLiteral("--show-logs");
        args << QStringLiteral("--uuid") << QStringLiteral("u-console");

        // A log left from an earlier launch.
        QVERIFY(QDir().mkpath(logsDir()));
        QFile old(log);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("EARLIER LAUNCH\n");
        old.close();

        const KwbTest::RunResult result = runScript(args, {QStringLiteral("WINEDEBUG=+loaddll")});
        QCOMPARE(result.exitCode, 7);
        QVERIFY(result.out.contains("hello from console"));
        QVERIFY(!result.out.contains("loaddll"));

        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QVERIFY(!written.contains("EARLIER LAUNCH"));
        QVERIFY(written.contains("loaddll"));
        QCOMPARE(result.err.contains("loaddll"), showLogs);
        if (showLogs)
            QVERIFY(result.err.contains(written.left(written.indexOf('\n'))));
    }

    // A run's Wine log keeps the newest part of what Wine wrote, however much that is: a
    // program that writes 48 MiB of warnings leaves a log of at most 20 MiB that holds
    // the last 10 MiB or more without a gap, up to its very last line.
    void chattyRunKeepsItsTail()
    {
        const QString log = logsDir() + QStringLiteral("/wine-program-u-chatter.txt");
        const KwbTest::RunResult result = runScript(
            {bottle, QStringLiteral("--log-path"), log, QStringLiteral("--uuid"), QStringLiteral("u-chatter")});
        QCOMPARE(result.exitCode, 0);
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.size() <= 20 * 1024 * 1024, qPrintable(QString::number(file.size())));
        QVERIFY2(file.size() >= 10 * 1024 * 1024, qPrintable(QString::number(file.size())));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.at(lines.size() - 2), QByteArray("chatter done"));
        // The numbered lines of the tail follow each other up to the program's last one
        // (48 MiB of 64-byte lines); the first line may be cut.
        long expected = -1;
        qint64 counted = 0;
        for (int i = 1; i < lines.size(); ++i) {
            if (!lines.at(i).startsWith("chatter 0"))
                continue;
            const long number = lines.at(i).mid(8, 8).toLong();
            if (expected >= 0)
                QCOMPARE(number, expected);
            expected = number + 1;
            counted += 64;
        }
        QCOMPARE(expected, 48L * 1024 * 1024 / 64);
        QVERIFY(counted >= 10 * 1024 * 1024 - 64);
    }

    // What a program of the bottle may plant where the log goes is never written through
    // nor waited on: the log is made afresh as a regular file in a real folder of the
    // bottle, and what a link named is left as it was.
    void plantedLogPaths_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::newRow("log is a link to a file elsewhere") << QStringLiteral("file link");
        QTest::newRow("logs folder is a link to a folder elsewhere") << QStringLiteral("folder link");
        QTest::newRow("log is a named pipe") << QStringLiteral("fifo");
    }

    void plantedLogPaths()
    {
        QFETCH(QString, plant);
        if (m_logPrefix.isEmpty()) {
            m_logPrefix = fixture->privatePrefix(QStringLiteral("logprefix"));
            QVERIFY(!m_logPrefix.isEmpty());
            QJsonObject programs;
            programs.insert(QStringLiteral("u-console"),
                            program(QStringLiteral("u-console"), KwbTest::winprog(QStringLiteral("console.exe")),
                                    QStringLiteral("7")));
            fixture->setBottle(QStringLiteral("log bottle"), LaunchFixture::bottleConfig(m_logPrefix, programs));
        }
        const QString logs = m_logPrefix + QStringLiteral("/logs");
        QFile::remove(logs);
        QDir(logs).removeRecursively();
        const QString outside = tmp.filePath(QStringLiteral("outside"));
        QDir(outside).removeRecursively();
        QVERIFY(QDir().mkpath(outside));
        QFile victim(outside + QStringLiteral("/wine-program-u-console.txt"));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("not a log\n");
        victim.close();
        const QString log = logs + QStringLiteral("/wine-program-u-console.txt");
        if (plant == QLatin1String("folder link")) {
            QVERIFY(QFile::link(outside, logs));
        } else {
            QVERIFY(QDir().mkpath(logs));
            if (plant == QLatin1String("file link"))
                QVERIFY(QFile::link(victim.fileName(), log));
            else
                QCOMPARE(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
        }

        const KwbTest::RunResult result =
            runScript({QStringLiteral("log bottle"), QStringLiteral("--log-path"), log, QStringLiteral("--uuid"),
                       QStringLiteral("u-console")},
                      {QStringLiteral("WINEDEBUG=+loaddll")});
        QCOMPARE(result.exitCode, 7);
        QVERIFY(!QFileInfo(logs).isSymLink());
        QVERIFY(QFileInfo(logs).isDir());
        QVERIFY(!QFileInfo(log).isSymLink());
        QVERIFY(QFileInfo(log).isFile());
        QFile written(log);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().contains("loaddll"));
        QVERIFY(victim.open(QIODevice::ReadOnly));
        QCOMPARE(victim.readAll(), QByteArray("not a log\n"));
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("wine-program-u-console.txt")});
    }

    // A ".reg" file is imported into the bottle's registry (a private prefix, since this
    // changes it).
    void registryImport()
    {
        const QString prefix = fixture->privatePrefix(QStringLiteral("regprefix"));
        QVERIFY(!prefix.isEmpty());
        fixture->setBottle(QStringLiteral("reg bottle"), LaunchFixture::bottleConfig(prefix));
        const QString reg = tmp.filePath(QStringLiteral("probe.reg"));
        QFile file(reg);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\KwbLaunchTest]\r\n\"Probe\"=\"imported-42\"\r\n");
        file.close();

        QCOMPARE(runScript({QStringLiteral("reg bottle"), reg}).exitCode, 0);
        const KwbTest::RunResult query =
            runScript({QStringLiteral("reg bottle"), QStringLiteral("reg"), QStringLiteral("query"),
                       QStringLiteral("HKCU\\Software\\KwbLaunchTest"), QStringLiteral("/v"), QStringLiteral("Probe")});
        QVERIFY2(query.out.contains("imported-42"), query.out.constData());
    }

    // The programs that serve a bottle's running Wine (the process lister, the menu
    // builder, the lister's stop) start no Wine in a bottle whose Wine server has ended:
    // the script ends at once with 0, and the bottle's folder stays as it was (Wine would
    // make the whole bottle there again, and the log would be written there). A server
    // that is being ended ("wineserver -k": its socket is closed, it still ends the
    // bottle's processes) counts as ended: a stand-in keeps the server folder as its
    // working folder and its closed socket there. Where the bottle's Wine runs, they run.
    void servingProgramsNeedRunningWine_data()
    {
        QTest::addColumn<QStringList>("target");
        QTest::addColumn<bool>("serverEnding");
        const QStringList lister{KwbTest::shareDir() + QStringLiteral("/tools/taskpeek.exe")};
        QTest::newRow("process lister") << lister << false;
        QTest::newRow("menu builder") << QStringList{QStringLiteral("winemenubuilder.exe"), QStringLiteral("-a"),
                                                     QStringLiteral("-r")}
                                      << false;
        QTest::newRow("lister stop") << QStringList{QStringLiteral("taskkill.exe"), QStringLiteral("/f"),
                                                    QStringLiteral("/im"), QStringLiteral("taskpeek.exe")}
                                     << false;
        QTest::newRow("process lister, server being ended") << lister << true;
    }

    void servingProgramsNeedRunningWine()
    {
        QFETCH(QStringList, target);
        QFETCH(bool, serverEnding);
        const QString ended = tmp.filePath(QStringLiteral("ended prefix"));
        QVERIFY(QDir().mkpath(ended));
        fixture->setBottle(QStringLiteral("ended bottle"), LaunchFixture::bottleConfig(ended));
        QProcess server;
        if (serverEnding)
            QVERIFY(startServerStandIn(server, ended, false));
        const KwbTest::RunResult result =
            runScript(QStringList{QStringLiteral("ended bottle"), QStringLiteral("--log-path"),
                                  ended + QStringLiteral("/logs/wine-served.txt")} + target);
        server.kill();
        server.waitForFinished(5000);
        QVERIFY2(result.exitCode == 0, result.err.constData());
        QVERIFY2(result.err.contains("has ended"), result.err.constData());
        QVERIFY2(result.out.isEmpty(), result.out.constData());
        QCOMPARE(QDir(ended).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // Should the bottle's Wine be ended by force after the script found it running, the
    // serving program's Wine starts a new Wine server: the script ends that server, and
    // what it started, once the program has ended. Here a stand-in in the server folder
    // accepts clients (so the script finds Wine running) while the bottle's real server
    // has ended.
    void servingProgramEndsTheServerItStarted()
    {
        const QString prefix = fixture->privatePrefix(QStringLiteral("restarted prefix"));
        QVERIFY(!prefix.isEmpty());
        KwbTest::endPrefix(prefix);
        QTRY_VERIFY_WITH_TIMEOUT(KwbTest::processesOfPrefix(prefix).isEmpty(), 30000);
        fixture->setBottle(QStringLiteral("restarted bottle"), LaunchFixture::bottleConfig(prefix));
        QProcess standIn;
        QVERIFY(startServerStandIn(standIn, prefix, true));
        const KwbTest::RunResult result =
            runScript({QStringLiteral("restarted bottle"), QStringLiteral("--log-path"),
                       prefix + QStringLiteral("/logs/wine-served.txt"), QStringLiteral("taskkill.exe"),
                       QStringLiteral("/im"), QStringLiteral("kwb-nosuch.exe")});
        standIn.kill();
        standIn.waitForFinished(5000);
        QVERIFY2(result.err.contains("started again is ended"), result.err.constData());
        const QStringList left = KwbTest::processesOfPrefix(prefix);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
    }

    void servingProgramRunsWhileWineRuns()
    {
        const QString running = fixture->privatePrefix(QStringLiteral("served prefix"));
        QVERIFY(!running.isEmpty());
        fixture->setBottle(QStringLiteral("served bottle"), LaunchFixture::bottleConfig(running));
        const QString log = running + QStringLiteral("/logs/wine-served.txt");
        QFile::remove(log);
        const KwbTest::RunResult served =
            runScript({QStringLiteral("served bottle"), QStringLiteral("--log-path"), log, QStringLiteral("taskkill.exe"),
                       QStringLiteral("/im"), QStringLiteral("kwb-nosuch.exe")});
        QVERIFY2(!served.err.contains("has ended"), served.err.constData());
        QVERIFY(QFileInfo::exists(log));
    }

    // "--cli" runs the script again, without "--cli", in a terminal window (here a
    // stand-in terminal that records its command line and runs it), and ends with the
    // program's exit code once the program has ended and its log is written: also with a
    // terminal that hands its command to a server of its own and ends at once, and never
    // with the terminal's own code. "terminal" opens a terminal with a shell set up for
    // the bottle.
    void terminals_data()
    {
        QTest::addColumn<QByteArray>("terminalScript");
        QTest::addColumn<bool>("outputHere");
        QTest::newRow("runs the command itself")
            << QByteArray("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$KWB_TERMINAL_RECORD\"\nshift\nexec \"$@\"\n") << true;
        QTest::newRow("hands the command over and ends with 0")
            << QByteArray("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$KWB_TERMINAL_RECORD\"\nshift\n"
                          "( sleep 1; \"$@\" ) < /dev/null > /dev/null 2>&1 &\nexit 0\n")
            << false;
    }

    void terminals()
    {
        QFETCH(QByteArray, terminalScript);
        QFETCH(bool, outputHere);
        const QString bin = tmp.filePath(QStringLiteral("termbin"));
        QVERIFY(QDir().mkpath(bin));
        const QString record = tmp.filePath(QStringLiteral("terminal.txt"));
        QFile::remove(record);
        QFile terminal(bin + QStringLiteral("/kavlin-terminal"));
        QVERIFY(terminal.open(QIODevice::WriteOnly | QIODevice::Truncate));
        terminal.write(terminalScript);
        terminal.close();
        QFile shell(bin + QStringLiteral("/probe-shell"));
        QVERIFY(shell.open(QIODevice::WriteOnly | QIODevice::Truncate));
        shell.write("#!/bin/sh\necho \"prefix=$WINEPREFIX\"\n");
        shell.close();
        for (QFile *f : {&terminal, &shell})
            QVERIFY(f->setPermissions(f->permissions() | QFileDevice::ExeOwner));
        const QStringList env{QStringLiteral("PATH=") + bin + QLatin1Char(':') + qEnvironmentVariable("PATH"),
                              QStringLiteral("KWB_TERMINAL_RECORD=") + record,
                              QStringLiteral("SHELL=") + bin + QStringLiteral("/probe-shell")};

        const QString log = tmp.filePath(QStringLiteral("cli.txt"));
        QFile::remove(log);
        const KwbTest::RunResult cli = runScript(
            {bottle, QStringLiteral("--log-path"), log, QStringLiteral("--cli"), QStringLiteral("--uuid"),
             QStringLiteral("u-console")},
            env + QStringList{QStringLiteral("WINEDEBUG=+process")});
        QVERIFY2(cli.exitCode == 7, cli.err.constData());
        QVERIFY(cli.err.contains("This application is a console application, launch in terminal"));
        if (outputHere)
            QVERIFY(cli.out.contains("arg 2: two words"));
        QFile recorded(record);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        const QStringList inner = QString::fromUtf8(recorded.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(inner.first(), QStringLiteral("-e"));
        QVERIFY2(inner.mid(3, 3) == (QStringList{bottle, QStringLiteral("--log-path"), log}), qPrintable(inner.join(' ')));
        QCOMPARE(inner.mid(inner.size() - 4, 2).first(), QStringLiteral("--status-fifo"));
        QCOMPARE(inner.mid(inner.size() - 2), (QStringList{QStringLiteral("--uuid"), QStringLiteral("u-console")}));
        // The run's Wine log is written by the time the script has ended.
        QFile written(log);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY2(written.readAll().contains(":process:"), "the log has no line of Wine's");

        if (!outputHere)
            return;
        const KwbTest::RunResult term = runScript({bottle, QStringLiteral("terminal")}, env);
        QCOMPARE(term.exitCode, 0);
        QVERIFY2(term.out.contains("prefix=" + KwbTest::winePrefix().toUtf8()), term.out.constData());
    }

    // Without a terminal program a console program runs here, and the script says so in
    // a note that is not one of its failure lines ("launcher: ...").
    void consoleWithoutTerminal()
    {
        const QString bin = tmp.filePath(QStringLiteral("noterm"));
        QVERIFY(QDir().mkpath(bin));
        for (const char *tool : {"python3", "wineserver", "sh"}) {
            const QString path = QStandardPaths::findExecutable(QLatin1String(tool));
            QVERIFY(!path.isEmpty());
            QFile::remove(bin + QLatin1Char('/') + QLatin1String(tool));
            QVERIFY(QFile::link(path, bin + QLatin1Char('/') + QLatin1String(tool)));
        }
        const KwbTest::RunResult cli = runScript({bottle, QStringLiteral("--cli"), QStringLiteral("--uuid"), QStringLiteral("u-console")},
                                                 {QStringLiteral("PATH=") + bin});
        QVERIFY2(cli.exitCode == 7, cli.err.constData());
        QVERIFY(cli.out.contains("arg 2: two words"));
        QVERIFY2(cli.err.contains("No terminal program was found"), cli.err.constData());
        QVERIFY2(!cli.err.contains("launcher: "), cli.err.constData());

        // With a log (as every run of the desktop program has) the output is kept in a file
        // beside it, where the user can read it (not in the log, where Wine's lines would
        // cut into the program's), and the note says so.
        const QString log = tmp.filePath(QStringLiteral("noterm.txt"));
        const KwbTest::RunResult logged = runScript(
            {bottle, QStringLiteral("--log-path"), log, QStringLiteral("--cli"), QStringLiteral("--uuid"), QStringLiteral("u-console")},
            {QStringLiteral("PATH=") + bin});
        QVERIFY2(logged.exitCode == 7, logged.err.constData());
        QVERIFY2(logged.err.contains("and its output goes to a file beside its log"), logged.err.constData());
        QVERIFY2(!logged.out.contains("arg 2"), logged.out.constData());
        QFile written(tmp.filePath(QStringLiteral("noterm-output.txt")));
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray output = written.readAll();
        QVERIFY2(output.contains("hello from console") && output.contains("arg 2: two words"), output.constData());
        QVERIFY2(!output.contains(":fixme:") && !output.contains(":warn:"), output.constData());
    }
};

QTEST_GUILESS_MAIN(TestLauncherScript)
#include "tst_launcherscript.moc"
