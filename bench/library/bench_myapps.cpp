// The My Apps page with 2,000 installed programs, each with an icon of its own (a 256x256
// PNG of distinct content, as real program icons are, in its bottle), listed by the real
// daemon from generated bottles (100 programs each, in the YAML the daemon writes):
//  - typing, as the user types: the built program (kavlin-wine-builder) started as a
//    process in a fresh home on a fresh private bus, its main window switched to My Apps
//    by a click on the sidebar, and a word typed into the title bar's search field with
//    real key presses (XTEST), 150 ms apart ("pixel": every key finds programs, 167 to
//    333 of them), then cleared and typed again. Every key is timed from its press to the
//    end of the X server's first repaint of the page after it (DAMAGE reports of the page's
//    area; reports that follow each other within 4 ms are one repaint). Aim: every key of
//    the first typing within one frame, 16 ms;
//  - the time from showing the page to its first paint with its tiles, in a process of
//    its own, against the same page with 20 programs (aim: <= 300 ms and <= 3x).
// Needs an X display with a window manager (scripts/test-env.sh). The first round is not
// counted. KWB_BENCH_WRAP puts a command before the typed-into program (perf record, gdb);
// KWB_BENCH_DAMAGE_TRACE prints each key's press (CLOCK_MONOTONIC) and the damage reports
// after it, for a time line of a key.
//   bench_library_myapps [program count]
#include "../benchicon.h"
#include "../benchsession.h"
#include "applocalview.h"

#include <backend/bottlesconfig.h>
#include <bottlestore.h>
#include <machinepaths.h>
#include <widgets/searchwidgets.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <atomic>
#include <cstdio>
#include <numeric>

// Last: Xlib's macros would clash with Qt's names.
#include "../benchxinput.h"
#include "../benchxwindow.h"

#include <X11/keysym.h>

namespace {

const char *const baseNames[] = {"微信", "KW音乐", "Page Office", "Note Editor++", "晴空云音乐", "Pixel Studio",
                                 "叮当", "Game Hub", "福星阅读器", "Zip Tool", "企业信使", "Tune2000"};

// The icon of program i in the folder of icons the outer run made.
QString iconPath(const QString &folder, int i)
{
    return folder + QStringLiteral("/app%1.png").arg(i);
}

// Writes one distinct 256x256 icon per program (on every core: a few seconds).
bool writeIcons(const QString &folder, int count)
{
    QVector<int> numbers(count);
    std::iota(numbers.begin(), numbers.end(), 0);
    std::atomic<bool> failed{false};
    QtConcurrent::blockingMap(numbers, [folder, &failed](int i) {
        QFile file(iconPath(folder, i));
        if (!file.open(QIODevice::WriteOnly) || file.write(iconPng(256, i + 1, i % 3 == 0)) <= 0)
            failed = true;
    });
    return !failed;
}

// The generated bottles in the bottles folder: each program's icon is copied from the
// folder of icons into its bottle ("icons/appN.png"), where a program's icon lies.
QStringList writeBottles(const QString &bottlesDir, int count, const QString &iconFolder)
{
    QStringList names;
    const int perBottle = 100;
    for (int b = 0; b * perBottle < count; ++b) {
        const QString bottle = QStringLiteral("bench-%1").arg(b);
        QJsonObject programs;
        const QString folder = bottlesDir + QLatin1Char('/') + bottle;
        QDir().mkpath(folder + QStringLiteral("/icons"));
        for (int i = b * perBottle; i < qMin(count, (b + 1) * perBottle); ++i) {
            const QString uuid = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            const QString name = QString::fromUtf8(baseNames[i % 12]) + QStringLiteral(" %1").arg(i);
            names << name;
            const QString icon = folder + QStringLiteral("/icons/app%1.png").arg(i);
            QFile::copy(iconPath(iconFolder, i), icon);
            programs.insert(uuid, QJsonObject{{"id", uuid}, {"name", name},
                                              {"path", QStringLiteral("C:\\Apps\\app%1.exe").arg(i)},
                                              {"icon", icon}, {"stars", i % 10 == 0 ? 4 : 0},
                                              {"created_time", QDateTime(QDate(2024, 1, 1), QTime(0, 0))
                                                                   .addSecs(i * 37).toString("yyyy-MM-dd HH:mm:ss")}});
        }
        QDir().mkpath(folder + QStringLiteral("/logs"));
        QFile file(folder + QStringLiteral("/bottle.yml"));
        file.open(QIODevice::WriteOnly);
        // In the daemon's own form: the YAML its writer makes.
        file.write(BottleStore::jsonToYaml(QJsonObject{{"Name", bottle}, {"Runner", "kavlin-wine10-stable"},
                                                       {"External_Programs", programs}}));
    }
    return names;
}

int inner(int argc, char **argv, int count)
{
    QApplication app(argc, argv);
    writeBottles(MachinePaths::bottlesDir(), count, qEnvironmentVariable("KWB_BENCH_ICONS"));
    BottlesConfig::instance()->list(); // the daemon is up, as it is on a user's desktop

    // As in the main window: the search field above the page, in one window.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    SearchWidget &search = *new SearchWidget(&window);
    AppLocalView &page = *new AppLocalView(&search, &window);
    layout->addWidget(&search);
    layout->addWidget(&page);
    window.resize(930, 680);
    QElapsedTimer timer;
    timer.start();
    bool loaded = false;
    QObject::connect(&page, &AppLocalView::appsLoaded, [&] { loaded = true; });
    window.show();
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The frame that shows the tiles in their places: the layouts asked for meanwhile come
    // first, as the event loop would run them before the paint.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    page.repaint();
    const double firstPaint = timer.nsecsElapsed() / 1e6;
    std::printf("My Apps with %d programs on \"%s\": first paint after %.1f ms (%d tiles made)\n", count,
                qPrintable(QGuiApplication::platformName()), firstPaint, int(page.madeTiles().size()));
    benchReport("paint", firstPaint);
    return 0;
}

// The figures of one word typed into the real program.
struct Typing {
    double slowest = -1;
    QList<double> keys;
};

// Types the word key by key, 150 ms apart, and times each key from its press to the end of
// the first repaint of the page after it (-1 when none came within two seconds).
Typing typeWord(BenchXInput &input, const QString &word, const QRect &pageArea)
{
    Typing typing;
    for (const QChar letter : word) {
        const KeySym symbol = XK_a + (letter.toLower().unicode() - 'a');
        input.drain();
        QElapsedTimer clock;
        clock.start();
        input.key(symbol, true);
        if (qEnvironmentVariableIsSet("KWB_BENCH_DAMAGE_TRACE")) {
            // On the clock "perf record -k mono" and the program's own marks use.
            timespec t;
            clock_gettime(CLOCK_MONOTONIC, &t);
            std::fprintf(stderr, "press %c at %.3f (%.3f after the press)\n", char(letter.unicode()),
                         t.tv_sec * 1e3 + t.tv_nsec / 1e6, clock.nsecsElapsed() / 1e6);
        }
        const double frame = input.firstBurst(clock, pageArea, 2000);
        input.key(symbol, false);
        typing.keys << frame;
        // A person's next key comes 150 ms after this one.
        input.waitUntil(clock, 150);
    }
    // The slowest key; -1 when a key brought no repaint.
    for (double key : qAsConst(typing.keys))
        typing.slowest = qMax(typing.slowest, key);
    if (typing.keys.contains(-1))
        typing.slowest = -1;
    return typing;
}

// One start of the real program with the library: My Apps opened, the word typed twice.
// False when a step did not come (the window, a settled picture).
bool typeInProgram(BenchMapWatch &watch, BenchXInput &input, const QString &iconFolder, int count, Typing *first,
                   Typing *again)
{
    BenchSession session;
    if (!session.start())
        return false;
    writeBottles(session.bottlesDir(), count, iconFolder);
    QProcess program;
    program.setProcessEnvironment(session.environment());
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    watch.reset();
    QElapsedTimer clock;
    clock.start();
    QStringList wrap = QString::fromLocal8Bit(qgetenv("KWB_BENCH_WRAP")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!wrap.isEmpty())
        program.start(wrap.takeFirst(), wrap << QStringLiteral(KWB_BENCH_PROGRAM));
    else
        program.start(QStringLiteral(KWB_BENCH_PROGRAM), QStringList());
    bool ok = program.waitForStarted(10000) && watch.waitForMap(clock, 300, 200, nullptr, 60000) >= 0;
    if (ok) {
        input.watch(input.clientOf(watch.lastMapped()));
        ok = input.settled(clock, 500, 60000) >= 0;
    }
    if (ok) {
        // My Apps: the sidebar's second row (the title bar is 50 pixels high, each row of
        // the sidebar 38).
        input.click(85, 50 + 38 + 19);
        ok = input.settled(clock, 500, 60000) >= 0;
    }
    if (ok) {
        // The search field, in the middle of the title bar; a person types a moment later.
        input.click(475, 25);
        ok = input.settled(clock, 300, 60000) >= 0;
    }
    const QRect pageArea(170, 50, 4000, 4000);
    const QString word = QStringLiteral("pixel");
    if (ok) {
        *first = typeWord(input, word, pageArea);
        for (int i = 0; i < word.size(); ++i) {
            input.key(XK_BackSpace, true);
            input.key(XK_BackSpace, false);
            QElapsedTimer pause;
            pause.start();
            input.waitUntil(pause, 150);
        }
        QElapsedTimer pause;
        pause.start();
        input.settled(pause, 300, 30000);
        *again = typeWord(input, word, pageArea);
    }
    benchEndProcess(program);
    session.end();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    // On the X display where there is one, as the user sees the page.
    if (qEnvironmentVariableIsSet("KWB_BENCH_INNER") && !qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (isInnerBenchRun())
        return inner(argc, argv, count);
    QCoreApplication app(argc, argv);
    BenchMapWatch watch;
    BenchXInput input;
    if (!watch.open() || !input.open()) {
        std::printf("no X display with the XTEST and DAMAGE extensions: run under scripts/test-env.sh\n");
        return 1;
    }
    QTemporaryDir icons;
    if (!icons.isValid() || !writeIcons(icons.path(), count)) {
        std::printf("the icons could not be written\n");
        return 1;
    }
    qputenv("KWB_BENCH_ICONS", QFile::encodeName(icons.path()));
    const int rounds = benchRounds();
    BenchFigure small, large, typing, typing2;
    int status = 0;
    auto paint = [&](int programs) { return benchRound({QString::number(programs)}, &status); };
    const auto keysText = [](const Typing &t) {
        QStringList keys;
        for (double key : t.keys)
            keys << QString::number(key, 'f', 1);
        return keys.join(QLatin1Char(' '));
    };
    for (int round = 0; round <= rounds; ++round) {
        QByteArray a, b;
        // Which library is shown first alternates.
        if (round % 2 == 0) {
            a = paint(20);
            b = paint(count);
        } else {
            b = paint(count);
            a = paint(20);
        }
        Typing first, again;
        const bool typed = typeInProgram(watch, input, icons.path(), count, &first, &again);
        std::printf("round %d%s: first paint 20 programs %.1f ms, %d programs %.1f ms; typing in the program%s: "
                    "slowest key %.2f ms (%s), again %.2f ms (%s)\n",
                    round, round == 0 ? " (not counted)" : "", benchValue(a, "paint"), count, benchValue(b, "paint"),
                    typed ? "" : " (a step did not come)", first.slowest, qPrintable(keysText(first)), again.slowest,
                    qPrintable(keysText(again)));
        std::fflush(stdout);
        if (round == 0)
            continue;
        small.add(benchValue(a, "paint"));
        large.add(benchValue(b, "paint"));
        typing.add(typed ? first.slowest : -1);
        typing2.add(typed ? again.slowest : -1);
    }
    small.print("first paint of My Apps, 20 programs");
    large.print(QByteArray("first paint of My Apps, " + QByteArray::number(count) + " programs").constData());
    std::printf("first paint ratio %d/20 programs: %.2f (aim <= 3, and <= 300 ms)\n", count,
                small.median() > 0 ? large.median() / small.median() : -1.0);
    typing.print("typing \"pixel\" in the program, first in the process: slowest key to the X server's repaint", "ms", 2);
    typing2.print("typing \"pixel\" in the program again: slowest key to the X server's repaint", "ms", 2);
    if (!typing.complete() || !typing2.complete() || !small.complete() || !large.complete()) {
        std::printf("ratio: n/a (a key brought no repaint, or a step did not come)\n");
        return 1;
    }
    std::printf("slowest key of the first typed word: %.2f ms against the aim of 16 ms: ratio %.2f (typed again: "
                "%.2f ms)\n",
                typing.median(), typing.median() / 16.0, typing2.median());
    return status;
}
