// The process monitor against a scripted lister: report reading and the started / quit /
// crashed decisions. The launcher script of a temporary share folder is the fake lister
// (fakelister.py), which plays a script of report lines and records how it was called.
#include "wineexeprocessmonitor.h"
#include "launchpaths.h"
#include "listerprotocolreader.h"
#include "wineprocessinfo.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

using Procs = QList<QPair<QString, QString>>;

// One lister report: "pid - start - name" lines and "pid - title" lines between markers.
QString report(const Procs &processes, const Procs &windows = {})
{
    QString text = QStringLiteral("::process list\n");
    for (const auto &p : processes)
        text += p.first + QStringLiteral(" - 1797000000000 - ") + p.second + QLatin1Char('\n');
    text += QStringLiteral("::window list\n");
    for (const auto &w : windows)
        text += w.first + QStringLiteral(" - ") + w.second + QLatin1Char('\n');
    return text + QStringLiteral("::end\n");
}

QString repeat(const QString &text, int times)
{
    QString all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

const Procs app{{QStringLiteral("10"), QStringLiteral("app.exe")}};
const Procs appWindow{{QStringLiteral("10"), QStringLiteral("Main")}};
const Procs trayIcon{{QStringLiteral("77"), QStringLiteral("__wine_tray_icon")}};
const QString endOfLister = QStringLiteral("#exit\n");

} // namespace

class TestProcessMonitor : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    int scriptCount = 0;

    QString recordPath() const { return QString::fromLocal8Bit(qgetenv("KWB_FAKE_LISTER_RECORD")); }

    // One script for each lister started, in turn (the last one for any after them).
    void setScripts(const QStringList &texts)
    {
        QStringList paths;
        for (const QString &text : texts) {
            const QString path = tmp.filePath(QStringLiteral("script%1.txt").arg(++scriptCount));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text.toUtf8());
            paths << path;
        }
        qputenv("KWB_FAKE_LISTER_SCRIPT", QFile::encodeName(paths.join(QLatin1Char(':'))));
    }

    // The one script every lister plays.
    void setScript(const QString &text) { setScripts({text}); }

    QList<QStringList> recordedCalls() const
    {
        QList<QStringList> calls;
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return calls;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.isEmpty())
                continue;
            QStringList args;
            const QJsonArray array = QJsonDocument::fromJson(line).array();
            for (const auto &v : array)
                args << v.toString();
            calls << args;
        }
        return calls;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        const QString share = tmp.filePath(QStringLiteral("share"));
        QVERIFY(QDir().mkpath(share + QStringLiteral("/service")));
        const QString script = share + QStringLiteral("/service/launcher.py");
        QVERIFY(QFile::copy(qEnvironmentVariable("KWB_SOURCE_DIR") + QStringLiteral("/tests/launch/fakelister.py"),
                            script));
        QVERIFY(QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner));
        qputenv("KAVLIN_WINE_BUILDER_SHARE_DIR", QFile::encodeName(share));
        qputenv("KWB_FAKE_LISTER_RECORD", QFile::encodeName(tmp.filePath(QStringLiteral("record.jsonl"))));
        QCOMPARE(launcherScriptPath(), script);
    }

    void decisions_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("appStarts");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<int>("reportsRead");
        QTest::addColumn<bool>("programEnded");

        // Scripts without "#exit" can only end through a decision of the monitor.
        QTest::newRow("window, then every process gone")
            << report(app) + report(app, appWindow) + report({}) << 1 << true << false << 3 << false;
        QTest::newRow("window list empties and refills twice")
            << report(app, appWindow) + report(app) + report(app, appWindow) + endOfLister << 2 << true
            << false << 3 << false;
        QTest::newRow("21 windowless reports with the same processes")
            << repeat(report(app), 21) << 0 << false << false << 21 << false;
        QTest::newRow("20 windowless reports are not yet the end")
            << repeat(report(app), 20) + report(app, appWindow) + endOfLister << 1 << true << false << 21 << false;
        QTest::newRow("5 reports without any process")
            << repeat(report({}), 5) << 0 << false << false << 5 << false;
        QTest::newRow("4 empty reports, then a tray icon")
            << repeat(report({}), 4) + report({}, trayIcon) + endOfLister << 1 << true << false << 5 << false;
        QTest::newRow("after a window, 5 unchanged windowless reports")
            << report(app, appWindow) + repeat(report(app), 6) << 1 << true << false << 7 << false;
        QTest::newRow("tray icon gone with no process")
            << report({}, trayIcon) + report({}) << 1 << true << false << 2 << false;
        QTest::newRow("crash reporter process")
            << report(app) + report({{QStringLiteral("10"), QStringLiteral("app.exe")},
                                     {QStringLiteral("12"), QStringLiteral("MyCrashReporter.exe")}})
                   + endOfLister
            << 0 << false << true << 2 << false;
        QTest::newRow("debugger in upper case")
            << report({{QStringLiteral("20"), QStringLiteral("WINEDBG.EXE")}}) + endOfLister << 0 << false
            << true << 1 << false;
        QTest::newRow("bug report tool")
            << report({{QStringLiteral("20"), QStringLiteral("bugreport.exe")}}) + endOfLister << 0 << false
            << true << 1 << false;
        QTest::newRow("crashpad handler is no crash")
            << report({{QStringLiteral("20"), QStringLiteral("chrome_CrashPad_handler.exe")}}) + endOfLister
            << 0 << false << false << 1 << false;
        // Started once the program's launcher had ended (a starter that handed over, or a
        // program that ended before it showed anything): nothing left is the end at once,
        // what is left is watched as ever.
        QTest::newRow("after the program's end, nothing left")
            << report({}) << 0 << false << false << 1 << true;
        QTest::newRow("after the program's end, what it started is left")
            << report(app) + report(app, appWindow) + report({}) << 1 << true << false << 3 << true;
        QTest::newRow("lister ends by itself") << report(app) + endOfLister << 0 << false << false << 1 << false;
    }

    void decisions()
    {
        QFETCH(QString, script);
        QFETCH(int, appStarts);
        QFETCH(bool, started);
        QFETCH(bool, crashed);
        QFETCH(int, reportsRead);
        QFETCH(bool, programEnded);
        setScript(script);

        WineExeProcessMonitor monitor;
        QSignalSpy starts(&monitor, &WineExeProcessMonitor::appStart);
        QSignalSpy quits(&monitor, &WineExeProcessMonitor::appQuit);
        QSignalSpy reports(&monitor, &WineExeProcessMonitor::processListUpdate);
        monitor.start(QStringLiteral("bottle-a"), programEnded);
        QVERIFY(quits.wait(60000));

        QCOMPARE(quits.count(), 1);
        QCOMPARE(starts.count(), appStarts);
        QCOMPARE(reports.count(), reportsRead);
        QCOMPARE(monitor.started, started);
        QCOMPARE(monitor.crashed, crashed);
    }

    void reading_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<ProcessList>("processes");
        QTest::addColumn<WindowList>("windows");

        QTest::newRow("Wine services and the lister are left out, case-sensitively")
            << QStringLiteral("::process list\n1 - 5 - explorer.exe\n2 - 5 - svchost.exe\n"
                              "3 - 5 - taskpeek.exe\n4 - 5 - Explorer.exe\n::window list\n::end\n")
            << ProcessList{{QStringLiteral("4"), QStringLiteral("Explorer.exe")}} << WindowList{};
        QTest::newRow("separator inside a name, error line, stray output")
            << QStringLiteral("launcher says hello\n::process list\nError: Process32First failed (18)\n"
                              "7 - 5 - my - app.exe\n::window list\n7 - A - B\n::end\n")
            << ProcessList{{QStringLiteral("7"), QStringLiteral("my - app.exe")}}
            << WindowList{{QStringLiteral("7"), QStringLiteral("A - B")}};
        QTest::newRow("windows of unknown processes, ignored titles, empty title, tray icon")
            << QString::fromUtf8("::process list\n7 - 5 - app.exe\n::window list\n8 - Other\n"
                                 "7 - Default IME\n7 - \n9 - __wine_tray_icon\n7 - \xe4\xb8\xbb\xe7\xaa\x97\xe5\x8f\xa3\n"
                                 "::end\n")
            << ProcessList{{QStringLiteral("7"), QStringLiteral("app.exe")}}
            << WindowList{{QStringLiteral("7"), QString()},
                          {QStringLiteral("9"), QStringLiteral("__wine_tray_icon")},
                          {QStringLiteral("7"), QString::fromUtf8("\xe4\xb8\xbb\xe7\xaa\x97\xe5\x8f\xa3")}};
        QTest::newRow("a line in pieces")
            << QStringLiteral("::process list\n#chunk 7 - 5 - ap\n#chunk p.e\nxe\n::window list\n::end\n")
            << ProcessList{{QStringLiteral("7"), QStringLiteral("app.exe")}} << WindowList{};
        QTest::newRow("a later line with the same pid replaces the earlier one")
            << QStringLiteral("::process list\n7 - 5 - old.exe\n7 - 6 - new.exe\n::window list\n::end\n")
            << ProcessList{{QStringLiteral("7"), QStringLiteral("new.exe")}} << WindowList{};
    }

    void reading()
    {
        QFETCH(QString, script);
        QFETCH(ProcessList, processes);
        QFETCH(WindowList, windows);
        setScript(script + endOfLister);

        WineExeProcessMonitor monitor;
        QSignalSpy quits(&monitor, &WineExeProcessMonitor::appQuit);
        QSignalSpy reports(&monitor, &WineExeProcessMonitor::processListUpdate);
        monitor.start(QStringLiteral("bottle-a"));
        QVERIFY(quits.wait(60000));

        QCOMPARE(reports.count(), 1);
        QCOMPARE(reports.at(0).at(0).value<ProcessList>(), processes);
        QCOMPARE(reports.at(0).at(1).value<WindowList>(), windows);
    }

    // The end of a start is told once, also when a decision and the lister's own end come
    // together, or the lister ends after a decision was made.
    void quitOnce_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("every process gone, then the lister ends") << report(app, appWindow) + report({}) + endOfLister;
        QTest::newRow("the lister ends after a report") << report(app) + endOfLister;
    }
    void quitOnce()
    {
        QFETCH(QString, script);
        setScript(script);
        WineExeProcessMonitor monitor;
        QSignalSpy quits(&monitor, &WineExeProcessMonitor::appQuit);
        monitor.start(QStringLiteral("bottle-a"));
        QVERIFY(quits.wait(60000));
        QTest::qWait(1000);
        monitor.stop();
        QTest::qWait(300);
        QCOMPARE(quits.count(), 1);
    }

    // The reader of the lister's output: a report split anywhere reads the same, and a line
    // that never ends takes no more memory than a line of the protocol can.
    void readerSplitsAnywhere()
    {
        const QByteArray whole = report(app, appWindow).toUtf8() + report({}, trayIcon).toUtf8();
        for (int piece : {1, 3, 7, 64}) {
            ListerProtocolReader reader;
            QList<ListerProtocolReader::Report> reports;
            for (int at = 0; at < whole.size(); at += piece)
                reports += reader.feed(whole.mid(at, piece));
            QCOMPARE(reports.size(), 2);
            QCOMPARE(reports.at(0).processes, (ProcessList{{QStringLiteral("10"), QStringLiteral("app.exe")}}));
            QCOMPARE(reports.at(0).windows, (WindowList{{QStringLiteral("10"), QStringLiteral("Main")}}));
            QCOMPARE(reports.at(1).windows, (WindowList{{QStringLiteral("77"), QStringLiteral("__wine_tray_icon")}}));
        }
    }

    void readerDropsEndlessLine()
    {
        ListerProtocolReader reader;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("longer than")));
        const QByteArray chunk(1024 * 1024, 'x');
        QVERIFY(reader.feed("::process list\n7 - 5 - ").isEmpty());
        for (int i = 0; i < 64; ++i) {
            QVERIFY(reader.feed(chunk).isEmpty());
            QVERIFY(reader.pendingBytes() <= ListerProtocolReader::maxLineBytes);
        }
        const QList<ListerProtocolReader::Report> reports = reader.feed("\n8 - 5 - app.exe\n::window list\n::end\n");
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.at(0).processes, (ProcessList{{QStringLiteral("8"), QStringLiteral("app.exe")}}));
        QCOMPARE(reader.pendingBytes(), 0);
    }

    // A launcher script that cannot be started ends the monitoring like a lister that quit.
    void listerNotStarted()
    {
        const QString script = launcherScriptPath();
        const QFileDevice::Permissions permissions = QFile::permissions(script);
        QVERIFY(QFile::setPermissions(script, permissions & ~(QFileDevice::ExeOwner | QFileDevice::ExeUser
                                                               | QFileDevice::ExeGroup | QFileDevice::ExeOther)));
        WineExeProcessMonitor monitor;
        QSignalSpy quits(&monitor, &WineExeProcessMonitor::appQuit);
        monitor.start(QStringLiteral("bottle-a"));
        QVERIFY(quits.count() == 1 || quits.wait(30000));
        QVERIFY(QFile::setPermissions(script, permissions));
        QCOMPARE(quits.count(), 1);
    }

    // A lister that sends nothing (a Wine program can hang for good at its start when its
    // Wine server is ended at that moment) is ended, and a new lister watches on: the watch
    // still comes to its decision.
    void silentListerStartedAgain()
    {
        // A record of its own: the fake counts the listers started in it.
        qputenv("KWB_FAKE_LISTER_RECORD", QFile::encodeName(tmp.filePath(QStringLiteral("silent.jsonl"))));
        setScripts({QString(), report(app, appWindow) + report({})});
        WineExeProcessMonitor monitor;
        monitor.silenceLimitMs = 1000;
        QSignalSpy starts(&monitor, &WineExeProcessMonitor::appStart);
        QSignalSpy quits(&monitor, &WineExeProcessMonitor::appQuit);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^the process lister sent nothing for 1 s: started again$")));
        monitor.start(QStringLiteral("bottle-a"));
        QVERIFY(quits.wait(60000));
        QCOMPARE(starts.count(), 1);
        QVERIFY(monitor.started);
        const QStringList listerCall{QStringLiteral("bottle-a"), taskpeekPath()};
        const QStringList terminated{QStringLiteral("#terminated"), QStringLiteral("bottle-a")};
        QTRY_VERIFY_WITH_TIMEOUT(recordedCalls().contains(terminated), 30000);
        // Two listers at least: a busy machine may start the second one slowly enough for
        // a third.
        QVERIFY(recordedCalls().count(listerCall) >= 2);
    }

    // A prefix's Wine server runs while a process in the server folder named after the
    // prefix accepts clients on a socket there. A server that is being ended ("wineserver
    // -k") has closed its socket but still ends the prefix's processes: it serves no new
    // Wine process, which would start the whole prefix again. Stand-ins for the server
    // keep the server folder as their working folder.
    void prefixServerRunning_data()
    {
        QTest::addColumn<QString>("standIn");
        QTest::addColumn<bool>("running");
        const QString listen = QStringLiteral("import socket, sys, time\n"
                                              "s = socket.socket(socket.AF_UNIX)\n"
                                              "s.bind('socket')\n"
                                              "s.listen()\n");
        const QString wait = QStringLiteral("print('ready', flush=True)\ntime.sleep(600)\n");
        QTest::newRow("no server") << QString() << false;
        QTest::newRow("accepts clients") << listen + wait << true;
        QTest::newRow("being ended") << listen + QStringLiteral("s.close()\n") + wait << false;
        QTest::newRow("no socket") << QStringLiteral("import time\n") + wait << false;
    }

    void prefixServerRunning()
    {
        QFETCH(QString, standIn);
        QFETCH(bool, running);
        const QString prefix = tmp.filePath(QStringLiteral("prefix ") + QLatin1String(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(prefix));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(prefix).constData(), &info), 0);
        const QString serverDir = tmp.filePath(QStringLiteral("servers %1/server-%2-%3")
                                                   .arg(QLatin1String(QTest::currentDataTag()))
                                                   .arg(quint64(info.st_dev), 0, 16)
                                                   .arg(quint64(info.st_ino), 0, 16));
        QVERIFY(QDir().mkpath(serverDir));
        QProcess server;
        if (!standIn.isEmpty()) {
            server.setWorkingDirectory(serverDir);
            server.start(QStringLiteral("python3"), {QStringLiteral("-c"), standIn});
            QVERIFY(server.waitForReadyRead(30000));
            QCOMPARE(server.readLine().trimmed(), QByteArray("ready"));
        }
        QCOMPARE(WineProcessInfo::prefixServerRunning(prefix), running);
        server.kill();
        server.waitForFinished(5000);
    }

    // The lister runs as "launcher.py <bottle> <share>/tools/taskpeek.exe"; stopping ends
    // that launcher script (which passes the SIGTERM on to the lister), once, runs nothing
    // in the bottle and yields no appQuit. Another run's lister in the same bottle keeps
    // running: ending one run must not end the watch of the other.
    void startAndStop()
    {
        // A record of its own: earlier monitors' listers may still be writing theirs.
        qputenv("KWB_FAKE_LISTER_RECORD", QFile::encodeName(tmp.filePath(QStringLiteral("stop.jsonl"))));
        setScript(report(app));
        WineExeProcessMonitor monitor;
        WineExeProcessMonitor other;
        // The fake reports once and then stays silent: no lister is started again here,
        // however long the checks below take on a busy machine.
        monitor.silenceLimitMs = 0;
        other.silenceLimitMs = 0;
        QSignalSpy quits(&monitor, &WineExeProcessMonitor::appQuit);
        QSignalSpy otherQuits(&other, &WineExeProcessMonitor::appQuit);
        QSignalSpy reports(&monitor, &WineExeProcessMonitor::processListUpdate);
        QSignalSpy otherReports(&other, &WineExeProcessMonitor::processListUpdate);
        monitor.start(QStringLiteral("public/bottle b"));
        other.start(QStringLiteral("public/bottle b"));
        QVERIFY(reports.count() > 0 || reports.wait(60000));
        QVERIFY(otherReports.count() > 0 || otherReports.wait(60000));

        QTest::ignoreMessage(QtWarningMsg, "monitoring already started");
        monitor.start(QStringLiteral("other"));

        monitor.stop();
        QTRY_COMPARE_WITH_TIMEOUT(recordedCalls().size(), 3, 30000);
        const QList<QStringList> calls = recordedCalls();
        const QStringList listerCall{QStringLiteral("public/bottle b"), taskpeekPath()};
        QCOMPARE(calls.at(0), listerCall);
        QCOMPARE(calls.at(1), listerCall);
        QCOMPARE(calls.at(2), (QStringList{QStringLiteral("#terminated"), QStringLiteral("public/bottle b")}));
        QCoreApplication::processEvents();
        QCOMPARE(quits.count(), 0);

        // A second stop (the owner's, then the destructor's) ends nothing more, and the
        // other run's lister still runs and is still read.
        monitor.stop();
        QTest::qWait(1500);
        QCOMPARE(recordedCalls().size(), 3);
        QCOMPARE(otherQuits.count(), 0);

        other.stop();
        QTRY_COMPARE_WITH_TIMEOUT(recordedCalls().size(), 4, 30000);
        QCOMPARE(otherQuits.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestProcessMonitor)
#include "tst_processmonitor.moc"
