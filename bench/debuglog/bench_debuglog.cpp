// Streams the error output of a program that writes Wine-like lines (200,000 by default:
// err, fixme, trace and plain ones) into the debugging log pane, fed as a debugging run
// feeds it (what the pipe holds whenever a whole line is there), and measures the whole
// stream and the longest stall of the GUI thread (a 5 ms timer notes every gap; the event
// loop paints as it does in the program, into windows on the test X display when there is
// one, as the user sees them). A Qt timer that has fired waits for the event loop to go
// idle before it fires again, so a gap is the longest time the loop did not come back to
// idle: never less than the longest single turn. Both windows are on screen and painted
// before the first stream starts, so neither stream pays for the first paint of a window
// that was just mapped. The baseline is a bare QPlainTextEdit with the
// pane's 1000-line cap fed the same output in the same way, showing the lines the pane's
// rule shows (DebugRunRules::classifyLine: colour codes and blanks removed, empty and
// ":trace:" lines left out). At the end the lines each shows are compared: every line
// the baseline shows must be in the pane, and a drop is reported.
// Each round is a fresh process on a fresh private bus and home (the pane's first use in
// the process counts); which of the two streams first alternates; the first round is not
// counted. Aim: no stall above 33 ms (and the whole stream at most 1.5 times the
// baseline).
//   bench_debuglog [line count]
#include "../benchsession.h"
#include <debugginglogsview.h>
#include <debugrunrules.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSet>
#include <QTextBlock>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace {

struct Result {
    double totalMs = 0;
    double longestStallMs = 0;
};

Result stream(int lines, const std::function<void(const QString &)> &show,
              const std::function<bool()> &busy = [] { return false; })
{
    const QString script = QStringLiteral(
        "import sys\n"
        "n = int(sys.argv[1])\n"
        "kinds = ['0024:err:module:import_dll Library MSVBVM60.DLL not found', '0024:fixme:ntdll:NtQuerySystemInformation class 99',\n"
        "         '0024:trace:seh:dispatch_exception code=c0000005', 'wine: configuration updated']\n"
        "w = sys.stderr.write\n"
        "for i in range(n):\n"
        "    w('%s %d\\n' % (kinds[i % 4], i))\n");
    QProcess process;
    QElapsedTimer clock;
    Result result;
    qint64 last = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        result.longestStallMs = qMax(result.longestStallMs, (now - last) / 1e6);
        last = now;
    });
    // As the settings window reads a debugging run's output.
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] {
        process.setReadChannel(QProcess::StandardError);
        if (process.canReadLine())
            show(QString::fromUtf8(process.readAllStandardError()));
    });
    bool done = false;
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), [&] {
        const QByteArray rest = process.readAllStandardError();
        if (!rest.isEmpty())
            show(QString::fromUtf8(rest));
        done = true;
    });
    clock.start();
    ticker.start();
    process.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, QString::number(lines)});
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    do
        QCoreApplication::processEvents();
    while (busy());
    // The last frame.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
    result.totalMs = clock.nsecsElapsed() / 1e6;
    return result;
}

// Until both windows are exposed and their first paints are done (at most 10 s).
void waitUntilShown(QWidget *first, QWidget *second)
{
    QElapsedTimer clock;
    clock.start();
    auto exposed = [](QWidget *widget) { return widget->windowHandle() && widget->windowHandle()->isExposed(); };
    while (!(exposed(first) && exposed(second)) && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 settled = clock.elapsed() + 300;
    while (clock.elapsed() < settled)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QStringList shownLines(const QTextDocument *document)
{
    QStringList lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (!block.text().isEmpty())
            lines << block.text();
    }
    return lines;
}

int inner(int argc, char **argv, int lines, bool paneFirst)
{
    QApplication app(argc, argv);
    QPlainTextEdit bare;
    bare.setReadOnly(true);
    // The pane keeps 1000 blocks, and its last block is the empty one the next line goes
    // into: it shows the last 999 lines, and so does the baseline.
    bare.setMaximumBlockCount(999);
    bare.resize(385, 400);
    bare.show();
    DebuggingLogsView pane;
    pane.resize(385, 500);
    pane.show();
    waitUntilShown(&bare, &pane);

    auto runBare = [&] {
        return stream(lines, [&](const QString &text) {
            QStringList shown;
            for (QString line : text.split(QLatin1Char('\n'))) {
                if (DebugRunRules::classifyLine(line) != DebugRunRules::LineKind::Skip)
                    shown << line;
            }
            if (!shown.isEmpty())
                bare.appendPlainText(shown.join(QLatin1Char('\n')));
        });
    };
    auto runPane = [&] {
        return stream(lines, [&](const QString &text) { pane.appendOutput(text); },
                      [&] { return pane.hasPendingOutput(); });
    };
    Result baseline, measured;
    if (paneFirst) {
        measured = runPane();
        baseline = runBare();
    } else {
        baseline = runBare();
        measured = runPane();
    }

    const QStringList bareLines = shownLines(bare.document());
    const QStringList paneLines = shownLines(pane.logEdit->document());
    const QSet<QString> inPane(paneLines.begin(), paneLines.end());
    int dropped = 0;
    QString firstDropped;
    for (const QString &line : bareLines) {
        if (!inPane.contains(line)) {
            ++dropped;
            if (firstDropped.isEmpty())
                firstDropped = line;
        }
    }
    std::printf("lines shown: baseline %d, pane %d; of the baseline's, %d not in the pane%s%s\n", int(bareLines.size()),
                int(paneLines.size()), dropped, dropped ? ", the first: " : "", firstDropped.toUtf8().constData());
    benchReport("bare-total", baseline.totalMs);
    benchReport("bare-stall", baseline.longestStallMs);
    benchReport("pane-total", measured.totalMs);
    benchReport("pane-stall", measured.longestStallMs);
    benchReport("bare-lines", bareLines.size());
    benchReport("pane-lines", paneLines.size());
    benchReport("dropped", dropped);
    if (dropped)
        std::printf("@ first-dropped %s\n", firstDropped.toUtf8().constData());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int lines = argc > 1 ? QByteArray(argv[1]).toInt() : 200000;
    // The panes are painted to the X server, as the user sees them, when there is one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (isInnerBenchRun())
        return inner(argc, argv, lines, argc > 2 && qstrcmp(argv[2], "pane-first") == 0);
    QCoreApplication app(argc, argv);
    const int rounds = benchRounds();
    BenchFigure bareTotal, bareStall, paneTotal, paneStall;
    int dropped = 0, status = 0;
    for (int round = 0; round <= rounds; ++round) {
        const bool paneFirst = round % 2 == 1;
        const QByteArray output
            = benchRound({QString::number(lines), paneFirst ? "pane-first" : "bare-first"}, &status);
        std::printf("round %d%s: bare %.0f ms (stall %.1f), pane %.0f ms (stall %.1f); lines shown bare %.0f, pane %.0f, "
                    "dropped %.0f\n",
                    round, round == 0 ? " (not counted)" : "", benchValue(output, "bare-total"),
                    benchValue(output, "bare-stall"), benchValue(output, "pane-total"), benchValue(output, "pane-stall"),
                    benchValue(output, "bare-lines"), benchValue(output, "pane-lines"), benchValue(output, "dropped"));
        std::fflush(stdout);
        const double lost = benchValue(output, "dropped");
        if (lost != 0)
            std::printf("  not in the pane: %.0f line(s), the first \"%s\"\n", lost,
                        benchText(output, "first-dropped").constData());
        dropped += lost < 0 ? 1 : int(lost);
        if (round == 0)
            continue;
        bareTotal.add(benchValue(output, "bare-total"));
        bareStall.add(benchValue(output, "bare-stall"));
        paneTotal.add(benchValue(output, "pane-total"));
        paneStall.add(benchValue(output, "pane-stall"));
    }
    std::printf("%d lines streamed per round\n", lines);
    bareTotal.print("whole stream, bare QPlainTextEdit", "ms", 0);
    paneTotal.print("whole stream, debugging log pane", "ms", 0);
    bareStall.print("longest GUI stall, bare QPlainTextEdit");
    paneStall.print("longest GUI stall, debugging log pane");
    if (dropped)
        std::printf("DROP: the pane lost %d of the lines its baseline shows (%d rounds in all)\n", dropped, rounds + 1);
    else
        std::printf("lines kept: the pane shows every line its baseline shows (all rounds)\n");
    std::printf("ratio pane/bare whole stream: %.2f (aim <= 1.5)\n",
                bareTotal.median() > 0 ? paneTotal.median() / bareTotal.median() : -1.0);
    std::printf("longest GUI stall of the pane: %.1f ms against the aim of 33 ms: ratio %.2f\n", paneStall.median(),
                paneStall.median() / 33.0);
    return status || dropped ? 1 : 0;
}
