// Start-up as the user waits for it, with what a user has: the built program
// (kavlin-wine-builder, no arguments) started as a process in a home whose library holds
// programs with icons of their own (three bottles, 36 programs, each with a distinct
// 256x256 PNG icon) and whose catalogue answers (the loopback catalogue server of
// tests/support, on a thread of this benchmark, with 200 applications whose icons are
// distinct 256x256 PNGs). It is timed until the X server maps its first top-level window
// of at least 300x200 and until the picture of that window has settled: the window is
// grabbed until it shows the same pixels for half a second (longer than any pause between
// the steps the program takes after its first frame), and the last change counts. The
// settled picture is the catalogue's first page with its tiles and the icons of the tiles
// in view: while an icon is on its way, its tile's place is animated.
// Against it, a bare Qt program that shows an empty 950x700 window with the same start
// attributes, started and measured the same way. Before each start the pointer is put where it rests
// when a user starts a program from the desktop's menu or dock (the screen's bottom left
// corner), off the window. The two alternate, one run each per
// round (which goes first alternates too), every run in a fresh home (with the same
// library) that has accepted the service agreement and on a fresh private session bus
// where the build's daemon is activated on demand. The program is started twice in its
// home, as a returning user starts it: the first start (cold: nothing of an earlier start
// in the home) gets the catalogue's answers and leaves the home as the program leaves it,
// and the second start (warm) is the one the user waits for on every later day. Both are
// timed; the warm start's settled picture must be the cold start's (else the round
// counts as failed). The first round is not counted.
// Each round prints the program's time line as the catalogue server saw it (when the
// catalogue's page, its categories and the first and last icon were asked for).
// Aim: both ratios <= 2.0. Needs an X display with a window manager
// (scripts/test-env.sh). KWB_BENCH_WRAP, when set, is a command put before the program
// (not the bare window), for a time line of its start: for example
// "strace -f -ttt -o /tmp/start.trace" (each start overwrites the trace). KWB_BENCH_SHOT,
// when set, names a PPM file that the program's settled picture is written to (each start
// overwrites it). KWB_BENCH_PROGRAM, when set, is the program started in place of the
// build's own (to compare two builds). KWB_BENCH_NO_CATALOGUE=1 asks the catalogue on a
// closed loopback port instead (its error page is then the settled picture).
//   bench_library_startup [rounds]
#include "../benchcatalogue.h"
#include "../benchsession.h"

#include <bottlestore.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>

#include "../benchxwindow.h"

namespace {

// How long a picture must stay the same to count as settled.
constexpr int SettledQuietMs = 500;
constexpr int LibraryBottles = 3;
constexpr int ProgramsPerBottle = 12;
constexpr int CatalogueApps = 200;

// When the catalogue server was asked what in the current start, in ns on the steady clock
// (0: not asked).
std::atomic<qint64> startedAt{0};
std::atomic<qint64> pageAskedAt{0};
std::atomic<qint64> categoriesAskedAt{0};
std::atomic<qint64> firstIconAskedAt{0};
std::atomic<qint64> lastIconAskedAt{0};
std::atomic<int> iconsAsked{0};

void forgetRequests()
{
    for (std::atomic<qint64> *at : {&pageAskedAt, &categoriesAskedAt, &firstIconAskedAt, &lastIconAskedAt})
        *at = 0;
    iconsAsked = 0;
}

void noteRequest(const QString &path)
{
    const qint64 now = benchSteadyNs();
    if (path == QLatin1String("/tolu/client/apps")) {
        qint64 none = 0;
        pageAskedAt.compare_exchange_strong(none, now);
    } else if (path == QLatin1String("/tolu/client/categories")) {
        qint64 none = 0;
        categoriesAskedAt.compare_exchange_strong(none, now);
    } else if (path.startsWith(QLatin1String("/icon/"))) {
        qint64 none = 0;
        firstIconAskedAt.compare_exchange_strong(none, now);
        lastIconAskedAt = now;
        ++iconsAsked;
    }
}

// ms from the start to a request, or -1 when it did not come.
double sinceStart(const std::atomic<qint64> &at)
{
    return at ? (at - startedAt) / 1e6 : -1.0;
}

// The library of the home: bottles with programs in the daemon's own YAML, each program
// with an icon file of its own in its bottle.
bool writeLibrary(const QString &bottlesDir, const QList<QByteArray> &icons)
{
    int n = 0;
    for (int b = 0; b < LibraryBottles; ++b) {
        const QString bottle = QStringLiteral("bench-%1").arg(b);
        const QString folder = bottlesDir + QLatin1Char('/') + bottle;
        if (!QDir().mkpath(folder + QStringLiteral("/icons")) || !QDir().mkpath(folder + QStringLiteral("/logs")))
            return false;
        QJsonObject programs;
        for (int i = 0; i < ProgramsPerBottle; ++i, ++n) {
            const QString uuid = QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
            const QString icon = folder + QStringLiteral("/icons/app%1.png").arg(n);
            QFile iconFile(icon);
            if (!iconFile.open(QIODevice::WriteOnly) || iconFile.write(icons.at(n % icons.size())) < 0)
                return false;
            programs.insert(uuid, QJsonObject{{"id", uuid},
                                              {"name", QStringLiteral("Program %1").arg(n)},
                                              {"path", QStringLiteral("C:\\Apps\\app%1.exe").arg(n)},
                                              {"icon", icon},
                                              {"created_time", QDateTime(QDate(2024, 1, 1), QTime(0, 0))
                                                                   .addSecs(n * 37)
                                                                   .toString("yyyy-MM-dd HH:mm:ss")}});
        }
        QFile file(folder + QStringLiteral("/bottle.yml"));
        if (!file.open(QIODevice::WriteOnly)
            || file.write(BottleStore::jsonToYaml(QJsonObject{{"Name", bottle},
                                                              {"Runner", "kavlin-wine10-stable"},
                                                              {"External_Programs", programs}}))
                   < 0)
            return false;
    }
    return true;
}

struct StartTimes
{
    uint picture = 0; // a hash of the settled picture
    double mapped = -1;  // start to the map of the first window
    double settled = -1; // start to the last change of that window's picture
    // The catalogue server's view of the start (ms from the start, -1: not asked).
    double page = -1, categories = -1, firstIcon = -1, lastIcon = -1;
    int icons = 0;
};

// A start of a program in the session's home, measured to its first mapped window and to
// its settled picture.
StartTimes startIn(BenchSession &session, BenchMapWatch &watch, const QString &program, bool isBare,
                   QByteArray *shownWindow)
{
    StartTimes times;
    watch.restPointerAtLauncher();
    QProcess process;
    process.setProcessEnvironment(session.environment());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    watch.reset();
    forgetRequests();
    QElapsedTimer clock;
    startedAt = benchSteadyNs();
    clock.start();
    QStringList wrap = QString::fromLocal8Bit(qgetenv("KWB_BENCH_WRAP")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!isBare && !wrap.isEmpty())
        process.start(wrap.takeFirst(), wrap << program);
    else
        process.start(program, QStringList());
    times.mapped = process.waitForStarted(10000) ? watch.waitForMap(clock, 300, 200, nullptr, 60000) : -1;
    if (times.mapped >= 0)
        times.settled = watch.waitForSettled(clock, SettledQuietMs, 60000);
    if (!isBare && qEnvironmentVariableIsSet("KWB_BENCH_SHOT"))
        watch.savePicture(qgetenv("KWB_BENCH_SHOT").constData());
    *shownWindow = times.mapped < 0 ? QByteArray("none") : watch.lastWindow();
    times.page = sinceStart(pageAskedAt);
    times.categories = sinceStart(categoriesAskedAt);
    times.firstIcon = sinceStart(firstIconAskedAt);
    times.lastIcon = sinceStart(lastIconAskedAt);
    times.icons = iconsAsked;
    times.picture = watch.settledHash();
    benchEndProcess(process);
    return times;
}

// The program's cold start in a fresh home and its warm start in that home after it, or
// the bare window's start.
void startOnce(BenchMapWatch &watch, const QString &program, bool isBare, const QString &catalogue,
               const QList<QByteArray> &libraryIcons, StartTimes *cold, StartTimes *warm, QByteArray *shownWindow)
{
    BenchSession session;
    if (!session.start(qEnvironmentVariableIsSet("KWB_BENCH_NO_CATALOGUE") ? QString() : catalogue)
        || !writeLibrary(session.bottlesDir(), libraryIcons))
        return;
    *cold = startIn(session, watch, program, isBare, shownWindow);
    if (!isBare)
        *warm = startIn(session, watch, program, isBare, shownWindow);
    session.end();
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
    // The icons: one each for the library's programs and the catalogue's applications.
    QTemporaryDir iconDir;
    const int iconCount = LibraryBottles * ProgramsPerBottle + CatalogueApps;
    if (!iconDir.isValid() || !writeBenchIcons(iconDir.path(), iconCount, 256)) {
        std::printf("the icons could not be written\n");
        return 1;
    }
    const QList<QByteArray> icons = readBenchIcons(iconDir.path());
    const QList<QByteArray> libraryIcons = icons.mid(0, LibraryBottles * ProgramsPerBottle);
    BenchCatalogueServer server;
    if (!server.start(CatalogueApps, icons.mid(LibraryBottles * ProgramsPerBottle), noteRequest)) {
        std::printf("the catalogue server did not start\n");
        return 1;
    }

    const QString program = qEnvironmentVariableIsSet("KWB_BENCH_PROGRAM") ? qEnvironmentVariable("KWB_BENCH_PROGRAM")
                                                                            : QStringLiteral(KWB_BENCH_PROGRAM);
    const QString bare = QStringLiteral(KWB_BENCH_BARE_WINDOW);
    BenchFigure bareMs, programMs, bareSettledMs, programSettledMs, pageMs, lastIconMs, coldMs, coldSettledMs;
    for (int round = 0; round <= rounds; ++round) {
        StartTimes b, p, c, unused;
        QByteArray bareWindow, programWindow;
        const auto startProgram = [&] {
            startOnce(watch, program, false, server.baseUrl(), libraryIcons, &c, &p, &programWindow);
        };
        const auto startBare = [&] {
            startOnce(watch, bare, true, server.baseUrl(), libraryIcons, &b, &unused, &bareWindow);
        };
        if (round % 2 == 0) {
            startBare();
            startProgram();
        } else {
            startProgram();
            startBare();
        }
        const bool catalogue = !qEnvironmentVariableIsSet("KWB_BENCH_NO_CATALOGUE");
        // The warm start shows what the cold one settled on: the same picture.
        const bool warmSame = c.picture != 0 && p.picture == c.picture;
        std::printf("round %d%s: bare window %.1f ms, settled %.1f ms (%s), kavlin-wine-builder warm %.1f ms, "
                    "settled %.1f ms%s (%s); cold %.1f ms, settled %.1f ms\n",
                    round, round == 0 ? " (not counted)" : "", b.mapped, b.settled, bareWindow.constData(),
                    p.mapped, p.settled, warmSame ? "" : " (not the cold start's picture)", programWindow.constData(),
                    c.mapped, c.settled);
        std::printf("  kavlin-wine-builder's time lines (ms from its start): cold: window mapped %.1f, catalogue page "
                    "asked %.1f, categories asked %.1f, icons asked %.1f to %.1f (%d icons), picture settled %.1f; "
                    "warm: window mapped %.1f, catalogue page asked %.1f, categories asked %.1f, %d icons asked, "
                    "picture settled %.1f\n",
                    c.mapped, c.page, c.categories, c.firstIcon, c.lastIcon, c.icons, c.settled, p.mapped, p.page,
                    p.categories, p.icons, p.settled);
        std::fflush(stdout);
        if (round == 0)
            continue;
        bareMs.add(b.mapped);
        programMs.add(p.mapped);
        coldMs.add(c.mapped);
        bareSettledMs.add(b.settled);
        // A cold start's settled picture before the catalogue's icons were asked for is not
        // the one the user waits for, nor is a warm start's picture other than it: the round
        // counts as failed.
        coldSettledMs.add(!catalogue || (c.icons > 0 && c.settled > c.lastIcon) ? c.settled : -1);
        programSettledMs.add(warmSame && (!catalogue || p.page >= 0) ? p.settled : -1);
        pageMs.add(c.page);
        lastIconMs.add(c.lastIcon);
    }
    bareMs.print("start to first window mapped, bare Qt 950x700 window");
    programMs.print("start to first window mapped, kavlin-wine-builder (warm)");
    coldMs.print("start to first window mapped, kavlin-wine-builder (cold)");
    bareSettledMs.print("start to picture settled, bare Qt 950x700 window");
    programSettledMs.print("start to picture settled, kavlin-wine-builder (warm)");
    coldSettledMs.print("start to picture settled, kavlin-wine-builder (cold)");
    pageMs.print("start to the catalogue page's request at the server, kavlin-wine-builder (cold)");
    lastIconMs.print("start to the last icon request at the server, kavlin-wine-builder (cold)");
    if (coldMs.complete() && coldSettledMs.complete() && bareMs.complete() && bareSettledMs.complete())
        std::printf("ratio kavlin-wine-builder/bare, cold start: first window mapped %.2f, picture settled %.2f\n",
                    coldMs.median() / bareMs.median(), coldSettledMs.median() / bareSettledMs.median());
    if (!bareMs.complete() || !programMs.complete() || !bareSettledMs.complete() || !programSettledMs.complete()) {
        std::printf("ratio: n/a (a window was not mapped, its picture did not settle, or it settled before the "
                    "catalogue's icons were asked for)\n");
        return 1;
    }
    std::printf("ratio kavlin-wine-builder/bare, warm start, first window mapped: %.2f (aim <= 2.0)\n",
                programMs.median() / bareMs.median());
    std::printf("ratio kavlin-wine-builder/bare, warm start, picture settled: %.2f (aim <= 2.0)\n",
                programSettledMs.median() / bareSettledMs.median());
    return 0;
}
