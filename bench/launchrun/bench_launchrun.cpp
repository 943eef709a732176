// Start of a Windows program to its first window, as the user starts it: the built
// program run as "kavlin-wine-builder prog.exe" (the bottle already present) against
// plain "wine64 prog.exe" in the same prefix, each started as a process and timed until
// the X server maps the program's window (an X client watching the root window for
// maps). The two alternate, one run each per round (which goes first alternates too);
// the first round is not counted; at least 20 rounds are counted. Both use Debian's 64-bit
// loader and the x86_64 test program, so it runs on a machine whose kernel runs no 32-bit
// code. Prints the medians, ranges and quartiles, the ratio of the medians (aim: <= 1.10)
// and the spread of the rounds' own ratios, and how long "kavlin-wine-builder prog.exe"
// lives on once its program's Wine was ended. KWB_BENCH_WRAP and KWB_BENCH_PROGRAM: see startProgram and benchProgram. Needs an
// X display (run it under scripts/test-env.sh); it runs itself again on a private session
// bus with the build's daemon and a throw-away home.
//   bench_launchrun [rounds]
// Built as bench_forcedend, it measures the forced end instead (forcedEnd below):
//   bench_forcedend [rounds, 40 by default]
#include "../benchsession.h"
#include "exefileexecutor.h"
#include "exefilerunner.h"

#include <appconstants.h>
#include <bottlereaders.h>
#include <bottlesconfig.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include "../benchxwindow.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

namespace {

const char windowTitle[] = "KWB Test Window";

void endWine(const QString &prefix)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    QProcess server;
    server.setProcessEnvironment(env);
    server.start(QStringLiteral("wineserver"), {QStringLiteral("-k")});
    server.waitForFinished(30000);
    server.start(QStringLiteral("wineserver"), {QStringLiteral("-w")});
    server.waitForFinished(30000);
}

// Starts "kavlin-wine-builder exe", behind the command KWB_BENCH_WRAP names when it is set
// (for a time line of the start, for example "strace -f -ttt -o /tmp/launch.trace"; each
// start overwrites the trace), and returns the milliseconds from its start to its
// program's window mapped (-1: none within two minutes).
// The program measured: KWB_BENCH_PROGRAM when it is set (another build's, for an A/B in the
// same minute), else this build's.
QString benchProgram()
{
    return qEnvironmentVariableIsSet("KWB_BENCH_PROGRAM") ? qEnvironmentVariable("KWB_BENCH_PROGRAM")
                                                           : QStringLiteral(KWB_BENCH_PROGRAM);
}

double startProgram(QProcess &program, const QString &exe, BenchMapWatch &watch)
{
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    watch.reset();
    QElapsedTimer clock;
    clock.start();
    QStringList wrap = QString::fromLocal8Bit(qgetenv("KWB_BENCH_WRAP")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (wrap.isEmpty()) {
        program.start(benchProgram(), {exe});
    } else {
        const QString command = wrap.takeFirst();
        program.start(command, wrap << benchProgram() << exe);
    }
    return watch.waitForMap(clock, 300, 200, windowTitle, 120000);
}

#ifdef KWB_BENCH_FORCED_END
// The Wine processes of a prefix still running: "name (pid)" of every process whose
// environment names the prefix as WINEPREFIX, this process excepted.
QStringList wineProcessesOf(const QString &prefix)
{
    const QByteArray mark = "WINEPREFIX=" + QFile::encodeName(prefix);
    QStringList found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == QCoreApplication::applicationPid())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(mark))
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                                             : QStringLiteral("?");
        found << QStringLiteral("%1 (%2)").arg(name).arg(pid);
    }
    return found;
}

// The forced end: "kavlin-wine-builder prog.exe" started, and once the program's window is
// mapped (and then 0, 250, 500, 1000 or 2000 ms later, in turn, so the end meets each step
// of a run's start: the window's report, the process lister's start and its reports), the
// prefix's Wine is ended by force ("wineserver -k", as a crash or the user's kill does).
// Timed from then to the program's end (aim: <= 1 s), and the Wine processes of the
// prefix still running when it has ended and two seconds later are listed (aim: none).
int forcedEnd(const QString &prefix, const QString &exe, BenchMapWatch &watch, int rounds)
{
    rounds = qMax(1, rounds);
    const int delays[] = {0, 250, 500, 1000, 2000};
    BenchFigure lives;
    int leftAtEnd = 0, leftAfter = 0;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    for (int round = 1; round <= rounds; ++round) {
        QProcess program;
        const double mapped = startProgram(program, exe, watch);
        const int delay = delays[(round - 1) % int(std::size(delays))];
        QThread::msleep(delay);
        QProcess server;
        server.setProcessEnvironment(env);
        server.start(QStringLiteral("wineserver"), {QStringLiteral("-k")});
        server.waitForFinished(30000);
        QElapsedTimer afterEnd;
        afterEnd.start();
        double lived = -1;
        if (program.waitForFinished(60000))
            lived = afterEnd.elapsed();
        const QStringList atEnd = wineProcessesOf(prefix);
        QThread::msleep(2000);
        const QStringList after = wineProcessesOf(prefix);
        leftAtEnd += atEnd.isEmpty() ? 0 : 1;
        leftAfter += after.isEmpty() ? 0 : 1;
        lives.add(lived);
        std::printf("round %d: window %.0f ms, ended %d ms after it; the program ended %s after the forced end; "
                    "Wine of the bottle left at its end: %s; 2 s later: %s\n",
                    round, mapped, delay,
                    lived < 0 ? "not within 60 s" : qPrintable(QString::number(lived) + QStringLiteral(" ms")),
                    atEnd.isEmpty() ? "none" : qPrintable(atEnd.join(QStringLiteral(", "))),
                    after.isEmpty() ? "none" : qPrintable(after.join(QStringLiteral(", "))));
        std::fflush(stdout);
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
        endWine(prefix);
    }
    lives.print("kavlin-wine-builder prog.exe ended after its program's Wine was ended by force");
    std::printf("rounds not ended within 60 s: %d of %d; rounds with Wine of the bottle left at the end: %d, "
                "2 s later: %d (aim: max <= 1000 ms, none left)\n",
                int(std::count(lives.values.begin(), lives.values.end(), -1.0)), rounds, leftAtEnd, leftAfter);
    return lives.complete() && lives.max() <= 1000 && leftAfter == 0 ? 0 : 1;
}
#endif

int inner(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    // Single starts range over several times the median on a busy machine: twenty rounds
    // at least make the medians and the quartiles worth comparing.
    const int rounds = qMax(20, argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : benchRounds(20));
    BenchMapWatch watch;
    if (!watch.open()) {
        out << "no X display: run under scripts/test-env.sh\n";
        return 1;
    }
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("kwbbench.exe"));
    if (!QFile::copy(QStringLiteral(KWB_BENCH_WINPROGS "/window.exe"), exe)) {
        out << "window.exe is not built\n";
        return 1;
    }

    // The bottle, made once by the daemon before anything is measured.
    const QString bottle = ExeFileExecutor::safeExeName(exe);
    BottlesConfig *bottles = BottlesConfig::instance();
    bottles->setTimeout(600000);
    QEventLoop created;
    QObject::connect(bottles, &BottlesConfig::bottlesCreated, &created, [&](const QString &name) {
        if (name == bottle)
            created.quit();
    });
    bottles->createBottles(bottle, defaultRunnerName);
    created.exec();
    const QString prefix = bottlePath(bottle);
    if (prefix.isEmpty()) {
        out << "the bottle was not created\n";
        return 1;
    }
    endWine(prefix);

    // The home has agreed to the service agreement already (BenchSession), as a
    // user's would have.
    if (!QFileInfo(benchProgram()).isExecutable()) {
        out << "kavlin-wine-builder is not built\n";
        return 1;
    }
    // The "wine" wrapper would pick the 32-bit loader where wine32 is installed, which
    // fails where the kernel runs no 32-bit code; the bottle is a win64 prefix.
    QString wine64 = QStringLiteral("/usr/lib/wine/wine64");
    if (!QFileInfo(wine64).isExecutable())
        wine64 = QStandardPaths::findExecutable(QStringLiteral("wine64"));
    if (wine64.isEmpty()) {
        out << "no 64-bit Wine loader (wine64) found\n";
        return 1;
    }
    // Each start begins with no Wine running in the prefix, as a user's first start of the
    // day would: what a run leaves (the program updates the bottle's menu entries after
    // its run, which starts Wine again) is ended before the next one.
    auto runPlain = [&] {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), prefix);
        env.insert(QStringLiteral("WINELOADER"), wine64);
        QProcess wine;
        wine.setProcessEnvironment(env);
        wine.setStandardOutputFile(QProcess::nullDevice());
        wine.setStandardErrorFile(QProcess::nullDevice());
        watch.reset();
        QElapsedTimer clock;
        clock.start();
        wine.start(wine64, {exe});
        const double ms = watch.waitForMap(clock, 300, 200, windowTitle, 120000);
        endWine(prefix);
        if (!wine.waitForFinished(30000))
            wine.kill();
        wine.waitForFinished(5000);
        return ms;
    };
    // How long the program lived on after its Windows program's Wine was ended (-1: it
    // was still running after 30 s and was killed).
    double lingered = -1;
    auto runOurs = [&] {
        QProcess program;
        const double ms = startProgram(program, exe, watch);
        endWine(prefix);
        QElapsedTimer afterEnd;
        afterEnd.start();
        lingered = -1;
        if (program.waitForFinished(30000))
            lingered = afterEnd.elapsed();
        else
            program.kill();
        program.waitForFinished(5000);
        endWine(prefix);
        return ms;
    };
#ifdef KWB_BENCH_FORCED_END
    return forcedEnd(prefix, exe, watch, argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 40);
#endif
    BenchFigure plain, ours, ratios, lives;
    for (int round = 0; round <= rounds; ++round) {
        double p = -1, o = -1;
        if (round % 2 == 0) {
            p = runPlain();
            o = runOurs();
        } else {
            o = runOurs();
            p = runPlain();
        }
        out << "round " << round << (round == 0 ? " (not counted)" : "") << ": wine64 prog.exe " << p
            << " ms, kavlin-wine-builder prog.exe " << o << " ms, its process ended "
            << (lingered < 0 ? QStringLiteral("not within 30 s") : QString::number(lingered) + QStringLiteral(" ms"))
            << " after its program\n";
        out.flush();
        if (round == 0)
            continue;
        plain.add(p);
        ours.add(o);
        ratios.add(p > 0 && o > 0 ? o / p : -1);
        lives.add(lingered);
    }
    out.flush();
    plain.print("wine64 prog.exe to its window mapped");
    ours.print("kavlin-wine-builder prog.exe to its window mapped");
    for (const auto &[figure, what] : {std::pair<const BenchFigure *, const char *>{&plain, "wine64 prog.exe"},
                                       {&ours, "kavlin-wine-builder prog.exe"}})
        std::printf("%s quartiles: %.1f-%.1f ms\n", what, figure->quantile(0.25), figure->quantile(0.75));
    if (lives.complete())
        lives.print("kavlin-wine-builder prog.exe ended after its program's Wine");
    else
        std::printf("kavlin-wine-builder prog.exe ended after its program's Wine: not within 30 s in %d of %d rounds\n",
                    int(std::count(lives.values.begin(), lives.values.end(), -1.0)), int(lives.values.size()));
    if (ratios.complete())
        std::printf("rounds' own ratios: median %.3f, quartiles %.3f-%.3f, min-max %.3f-%.3f\n", ratios.median(),
                    ratios.quantile(0.25), ratios.quantile(0.75), ratios.min(), ratios.max());
    if (!plain.complete() || !ours.complete()) {
        std::printf("ratio: n/a (a window was not mapped)\n");
        return 1;
    }
    std::printf("ratio kavlin-wine-builder/wine64: %.3f (aim <= 1.10)\n", ours.median() / plain.median());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("KWB_BENCH_INNER")) {
        qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
        return inner(argc, argv);
    }
    QCoreApplication app(argc, argv);
    qputenv("WINEDLLOVERRIDES", "mscoree,mshtml=");
    QStringList args;
    if (argc > 1)
        args << QString::fromLocal8Bit(argv[1]);
    return runBenchOnPrivateBus(args);
}
