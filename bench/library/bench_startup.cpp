// Start-up as the user waits for it: the built program (kavlin-wine-builder, no
// arguments) started as a process, until the X server maps its first top-level window of
// at least 300x200 and until the picture of that window has settled (it is grabbed until
// it shows the same pixels for half a second: longer than any pause between the steps the
// program takes after its first frame), against a bare Qt program that shows an empty
// 950x700 window with the same start attributes, started and measured the same way. The two alternate, one run
// each per round (which goes first alternates too), every run in a fresh home that has
// accepted the service agreement and on a fresh private session bus where the build's
// daemon is activated on demand. The first round is not counted. Aim: both ratios <= 2.0.
// Needs an X display with a window manager (scripts/test-env.sh).
//   bench_library_startup [rounds]
#include "../benchsession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>

#include "../benchxwindow.h"

namespace {

// How long a picture must stay the same to count as settled.
constexpr int SettledQuietMs = 500;

struct StartTimes
{
    double mapped = -1;  // start to the map of the first window
    double settled = -1; // start to the last change of that window's picture
};

// The start of a program, measured to its first mapped window and to its settled picture.
StartTimes startOnce(BenchMapWatch &watch, const QString &program, QByteArray *shownWindow = nullptr)
{
    StartTimes times;
    BenchSession session;
    if (!session.start())
        return times;
    QProcess process;
    process.setProcessEnvironment(session.environment());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    watch.reset();
    QElapsedTimer clock;
    clock.start();
    process.start(program, QStringList());
    times.mapped = process.waitForStarted(10000) ? watch.waitForMap(clock, 300, 200, nullptr, 60000) : -1;
    if (times.mapped >= 0)
        times.settled = watch.waitForSettled(clock, SettledQuietMs, 60000);
    if (shownWindow)
        *shownWindow = times.mapped < 0 ? QByteArray("none") : watch.lastWindow();
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    session.end();
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(7, QByteArray(argv[1]).toInt()) : benchRounds();
    BenchMapWatch watch;
    if (!watch.open()) {
        std::printf("no X display: run under scripts/test-env.sh\n");
        return 1;
    }
    const QString program = QStringLiteral(KWB_BENCH_PROGRAM);
    const QString bare = QStringLiteral(KWB_BENCH_BARE_WINDOW);
    BenchFigure bareMs, programMs, bareSettledMs, programSettledMs;
    for (int round = 0; round <= rounds; ++round) {
        StartTimes b, p;
        QByteArray bareWindow, programWindow;
        if (round % 2 == 0) {
            b = startOnce(watch, bare, &bareWindow);
            p = startOnce(watch, program, &programWindow);
        } else {
            p = startOnce(watch, program, &programWindow);
            b = startOnce(watch, bare, &bareWindow);
        }
        std::printf("round %d%s: bare window %.1f ms, settled %.1f ms (%s), kavlin-wine-builder %.1f ms, "
                    "settled %.1f ms (%s)\n",
                    round, round == 0 ? " (not counted)" : "", b.mapped, b.settled, bareWindow.constData(),
                    p.mapped, p.settled, programWindow.constData());
        std::fflush(stdout);
        if (round == 0)
            continue;
        bareMs.add(b.mapped);
        programMs.add(p.mapped);
        bareSettledMs.add(b.settled);
        programSettledMs.add(p.settled);
    }
    bareMs.print("start to first window mapped, bare Qt 950x700 window");
    programMs.print("start to first window mapped, kavlin-wine-builder");
    bareSettledMs.print("start to picture settled, bare Qt 950x700 window");
    programSettledMs.print("start to picture settled, kavlin-wine-builder");
    if (!bareMs.complete() || !programMs.complete() || !bareSettledMs.complete() || !programSettledMs.complete()) {
        std::printf("ratio: n/a (a window was not mapped or its picture did not settle)\n");
        return 1;
    }
    std::printf("ratio kavlin-wine-builder/bare, first window mapped: %.2f (aim <= 2.0)\n",
                programMs.median() / bareMs.median());
    std::printf("ratio kavlin-wine-builder/bare, picture settled: %.2f (aim <= 2.0)\n",
                programSettledMs.median() / bareSettledMs.median());
    return 0;
}
