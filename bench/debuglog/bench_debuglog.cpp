// Streams the error output of a program that writes Wine-like lines (200,000 by default:
// err, fixme, trace and plain ones) into the debugging log pane, as a debugging run does,
// and measures the whole stream and the longest stall of the GUI thread (a 5 ms timer
// notes every gap). The baseline is a bare QPlainTextEdit with a 1000-block cap fed the
// same output in the same batches, in the same run. Aim: no stall above 50 ms and at most
// 1.5 times the baseline.
//   bench_debuglog [line count]
#include <debugginglogsview.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTimer>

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
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] {
        process.setReadChannel(QProcess::StandardError);
        if (process.canReadLine())
            show(QString::fromUtf8(process.readAllStandardError()));
    });
    bool done = false;
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), [&] {
        show(QString::fromUtf8(process.readAllStandardError()));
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
    result.totalMs = clock.nsecsElapsed() / 1e6;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = argc > 1 ? QByteArray(argv[1]).toInt() : 200000;

    QPlainTextEdit bare;
    bare.setMaximumBlockCount(1000);
    bare.resize(385, 400);
    bare.show();
    DebuggingLogsView pane;
    pane.resize(385, 500);
    pane.show();
    QCoreApplication::processEvents();

    stream(2000, [&](const QString &text) { bare.appendPlainText(text); }); // warm-up
    const Result baseline = stream(lines, [&](const QString &text) {
        bare.appendPlainText(text);
        bare.repaint();
    });
    const Result measured = stream(lines, [&](const QString &text) {
        pane.appendOutput(text);
        pane.logEdit->viewport()->repaint();
    }, [&] { return pane.hasPendingOutput(); });
    std::printf("%d lines: bare QPlainTextEdit %.0f ms (longest stall %.1f ms), debugging log pane %.0f ms "
                "(longest stall %.1f ms)\n",
                lines, baseline.totalMs, baseline.longestStallMs, measured.totalMs, measured.longestStallMs);
    std::printf("longest GUI stall %.1f ms (aim <= 50), ratio pane/bare %.2f (aim <= 1.5); %d blocks kept\n",
                measured.longestStallMs, baseline.totalMs > 0 ? measured.totalMs / baseline.totalMs : 0.0,
                pane.logEdit->document()->blockCount());
    return 0;
}
