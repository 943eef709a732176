// The Windows process lister under real Wine and Xvfb, read directly and through the
// process monitor. Each test runs in a private prefix, so only its own programs are
// listed and "taskkill" ends only its own lister.
#include "kwbtest.h"
#include "launchfixture.h"
#include "launchpaths.h"
#include "wineexeprocessmonitor.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

namespace {

// One report of the lister as it was read.
struct Report {
    QStringList processLines;
    QStringList windowLines;
    qint64 startedAt = 0; // when its first line arrived, ms since the reader began
};

// Runs a program in the prefix with Wine, quiet.
QProcess *startWine(const QString &prefix, const QStringList &args, QObject *parent)
{
    auto *process = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    env.insert(QStringLiteral("WINELOADER"), KwbTest::wine());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process->setProcessEnvironment(env);
    process->start(KwbTest::wine(), args);
    return process;
}

// Reads the lister's output and splits it into reports, checking the line protocol.
class ReportReader : public QObject
{
    Q_OBJECT

public:
    explicit ReportReader(QProcess *lister)
        : process(lister)
    {
        clock.start();
        connect(process, &QProcess::readyReadStandardOutput, this, [this]() { read(); });
    }

    QList<Report> reports;
    QByteArray raw;
    QStringList protocolErrors;

    // Waits until a report satisfies the test: empty then. Otherwise, at once when the
    // lister has ended (no report comes any more) or when `failure` gives a text, or after
    // the time-out, says why, with the end of what the lister wrote.
    template <class Test>
    QString waitFor(Test test, int timeoutMs = 90000, const std::function<QString()> &failure = {})
    {
        int checked = 0;
        const QString why = KwbTest::waitUnlessFailed(
            [&] {
                for (; checked < reports.size(); ++checked) {
                    if (test(reports.at(checked)))
                        return true;
                }
                return false;
            },
            [&] {
                if (process->state() == QProcess::NotRunning)
                    return QStringLiteral("the lister ended (exit code %1): %2")
                        .arg(process->exitCode())
                        .arg(QString::fromUtf8(process->readAllStandardError().right(2000)));
                return failure ? failure() : QString();
            },
            timeoutMs);
        return why.isEmpty() ? why : why + QStringLiteral("; it wrote: ") + QString::fromUtf8(raw.right(2000));
    }

private:
    enum { Before, Processes, Windows } section = Before;
    QProcess *process;
    QElapsedTimer clock;
    QByteArray pending;
    Report current;

    void read()
    {
        const QByteArray data = process->readAllStandardOutput();
        raw += data;
        pending += data;
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            handle(line);
        }
    }

    void handle(const QByteArray &line)
    {
        QTextCodec::ConverterState state;
        const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(line.constData(), line.size(), &state);
        if (state.invalidChars > 0 || line.contains('\r'))
            protocolErrors << QStringLiteral("not a clean UTF-8 line: ") + QString::fromLatin1(line.toHex());
        if (text == QLatin1String("::process list")) {
            if (section != Before)
                protocolErrors << QStringLiteral("report started before the last one ended");
            current = Report();
            current.startedAt = clock.elapsed();
            section = Processes;
        } else if (text == QLatin1String("::window list")) {
            if (section != Processes)
                protocolErrors << QStringLiteral("window list outside a report");
            section = Windows;
        } else if (text == QLatin1String("::end")) {
            if (section != Windows)
                protocolErrors << QStringLiteral("end without window list");
            reports << current;
            section = Before;
        } else if (section == Processes) {
            current.processLines << text;
        } else if (section == Windows) {
            current.windowLines << text;
        } else {
            protocolErrors << QStringLiteral("line outside a report: ") + text;
        }
    }
};

bool hasWindow(const Report &report, const QString &title)
{
    for (const QString &line : report.windowLines) {
        if (line.section(QStringLiteral(" - "), 1) == title)
            return true;
    }
    return false;
}

} // namespace

class TestLister : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    LaunchFixture *fixture = nullptr;

    // The 64-bit lister (64-bit prefixes, every machine) and the 32-bit one.
    static QString lister(bool is32Bit = false)
    {
        return KwbTest::shareDir() + (is32Bit ? QStringLiteral("/tools/taskpeek.exe")
                                             : QStringLiteral("/tools/x86_64/taskpeek.exe"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        KWB_REQUIRE_WINE();
        KWB_REQUIRE_X11();
        QVERIFY(tmp.isValid());
        QVERIFY2(QFile::exists(lister()) && QFile::exists(lister(true)), "taskpeek.exe was not built");
        fixture = new LaunchFixture(tmp.path());
        QString error;
        QVERIFY2(fixture->start(&error), qPrintable(error));
    }

    void cleanupTestCase() { delete fixture; }

    // To a pipe: marker lines in order, LF only, UTF-8 without BOM, its own process
    // listed, reports at least 1500 ms apart; the window filter at its 120-pixel edge; a
    // line break in a title written as a space; "taskkill" ends it.
    void reportToPipe_data()
    {
        QTest::addColumn<bool>("is32Bit");
        QTest::newRow("64-bit lister") << false;
        QTest::newRow("32-bit lister") << true;
    }

    void reportToPipe()
    {
        QFETCH(bool, is32Bit);
        if (is32Bit)
            KWB_REQUIRE_32BIT();
        const QString prefix = fixture->privatePrefix(is32Bit ? QStringLiteral("pipeprefix32")
                                                              : QStringLiteral("pipeprefix"));
        QVERIFY(!prefix.isEmpty());
        const QString window = KwbTest::winprog(QStringLiteral("window.exe"));
        const QString bigTitle = QString::fromUtf8("Kwb Big \xe7\xaa\x97\xe5\x8f\xa3");
        QObject windows;
        startWine(prefix, {window, QStringLiteral("0"), QStringLiteral("120"), QStringLiteral("120"),
                           QStringLiteral("Kwb Small")}, &windows);
        startWine(prefix, {window, QStringLiteral("0"), QStringLiteral("121"), QStringLiteral("120"),
                           QStringLiteral("Kwb Edge")}, &windows);
        startWine(prefix, {window, QStringLiteral("0"), QStringLiteral("400"), QStringLiteral("300"), bigTitle}, &windows);
        startWine(prefix, {window, QStringLiteral("0"), QStringLiteral("400"), QStringLiteral("300"),
                           QStringLiteral("Kwb\nTwo Lines")}, &windows);

        QProcess *peek = startWine(prefix, {lister(is32Bit)}, this);
        ReportReader reader(peek);
        // A window program that ended never shows its window.
        auto windowEnded = [&windows] {
            for (QProcess *p : windows.findChildren<QProcess *>()) {
                if (p->state() == QProcess::NotRunning)
                    return QStringLiteral("a window program ended (exit code %1): %2 %3")
                        .arg(p->exitCode())
                        .arg(p->arguments().join(QLatin1Char(' ')), QString::fromUtf8(p->readAllStandardError().right(2000)));
            }
            return QString();
        };
        QCOMPARE(reader.waitFor(
                     [&](const Report &r) {
                         return hasWindow(r, bigTitle) && hasWindow(r, QStringLiteral("Kwb Edge"))
                                && hasWindow(r, QStringLiteral("Kwb Two Lines"));
                     },
                     90000, windowEnded),
                 QString());
        // Two reports more, so that every window has surely been made.
        const int seen = reader.reports.size();
        QCOMPARE(reader.waitFor([&](const Report &) { return reader.reports.size() >= seen + 2; }), QString());
        const Report last = reader.reports.last();

        QVERIFY2(reader.protocolErrors.isEmpty(), qPrintable(reader.protocolErrors.join(QLatin1Char('\n'))));
        QVERIFY(reader.raw.startsWith("::process list\n"));
        QVERIFY(!hasWindow(last, QStringLiteral("Kwb Small")));
        QVERIFY(hasWindow(last, bigTitle));
        QVERIFY(!hasWindow(last, QStringLiteral("Kwb")));

        // Process lines: pid - start time - name, the lister itself among them; window
        // lines name a listed process.
        QStringList pids;
        bool self = false;
        for (const QString &line : last.processLines) {
            const QStringList fields = line.split(QStringLiteral(" - "));
            QCOMPARE(fields.size(), 3);
            bool pidOk = false, timeOk = false;
            fields.at(0).toInt(&pidOk);
            fields.at(1).toULongLong(&timeOk);
            QVERIFY2(pidOk && timeOk, qPrintable(line));
            pids << fields.at(0);
            self = self || fields.at(2) == QLatin1String("taskpeek.exe");
        }
        QVERIFY(self);
        for (const QString &line : last.windowLines)
            QVERIFY2(pids.contains(line.section(QStringLiteral(" - "), 0, 0)), qPrintable(line));

        // The period is 1500 ms plus the listing time; averaged, so that a late read of
        // one report does not count.
        const QList<Report> &all = reader.reports;
        QVERIFY(all.size() >= 3);
        QVERIFY((all.last().startedAt - all.first().startedAt) / (all.size() - 1) >= 1500);

        QProcess *kill = startWine(prefix, {QStringLiteral("taskkill.exe"), QStringLiteral("/f"), QStringLiteral("/im"),
                                            QStringLiteral("taskpeek.exe")}, this);
        QVERIFY(kill->waitForFinished(60000));
        QVERIFY(peek->state() == QProcess::NotRunning || peek->waitForFinished(60000));

        for (QProcess *p : windows.findChildren<QProcess *>()) {
            p->kill();
            p->waitForFinished(10000);
        }
    }

    // Through the monitor: a window program gives started, then quit when it closes.
    void monitorWindowProgram()
    {
        const QString prefix = fixture->privatePrefix(QStringLiteral("windowprefix"));
        QVERIFY(!prefix.isEmpty());
        fixture->setBottle(QStringLiteral("window bottle"), LaunchFixture::bottleConfig(prefix));

        WineExeProcessMonitor monitor;
        QSignalSpy starts(&monitor, &WineExeProcessMonitor::appStart);
        QSignalSpy quits(&monitor, &WineExeProcessMonitor::appQuit);
        monitor.start(QStringLiteral("window bottle"));
        QProcess program;
        program.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        program.start(launcherScriptPath(), {QStringLiteral("window bottle"), KwbTest::winprog(QStringLiteral("window.exe")),
                                             QStringLiteral("6")});

        // The script ends with its program: one that failed ends the wait.
        KWB_WAIT_UNLESS_FAILED(starts.count() > 0,
                               program.state() == QProcess::NotRunning
                                       && (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
                                   ? QStringLiteral("the launcher script failed: ") + QString::fromUtf8(program.readAllStandardError())
                                   : QString(),
                               90000);
        QVERIFY(monitor.started);
        QVERIFY(quits.wait(90000) || quits.count() > 0);
        QCOMPARE(starts.count(), 1);
        QCOMPARE(quits.count(), 1);
        QVERIFY(!monitor.crashed);
        // The script ends with its program.
        QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
    }

    // A program that crashes brings up Wine's debugger: crashed.
    void monitorCrash()
    {
        const QString prefix = fixture->privatePrefix(QStringLiteral("crashprefix"));
        QVERIFY(!prefix.isEmpty());
        fixture->setBottle(QStringLiteral("crash bottle"), LaunchFixture::bottleConfig(prefix));

        WineExeProcessMonitor monitor;
        monitor.start(QStringLiteral("crash bottle"));
        QProcess program;
        program.start(launcherScriptPath(), {QStringLiteral("crash bottle"), KwbTest::winprog(QStringLiteral("crash.exe"))});
        QTRY_VERIFY_WITH_TIMEOUT(monitor.crashed, 90000);
        monitor.stop();
        QVERIFY(monitor.crashed);
        // Wine's crash dialog keeps the program until the prefix ends with the fixture.
        program.kill();
        program.waitForFinished(10000);
    }
};

QTEST_GUILESS_MAIN(TestLister)
#include "tst_lister.moc"
