// The My Apps page with 2,000 installed programs, listed by the real daemon from generated
// bottles (100 programs each, in the YAML the daemon writes), each round in a fresh process
// on a fresh private bus and home, so the page's first showing in the process is the one
// measured, on the X display where there is one (scripts/bench.sh runs it under Xvfb):
//  - the time from showing the page to its first paint with its tiles, against the same
//    page with 20 programs in its own fresh process (aim: <= 300 ms and <= 3x);
//  - a word typed into the search field key by key ("pixel": every key finds programs,
//    167 to 333 of them), the first typing of the process and the same word again: for
//    every key the time from the key press to the end of the window's repaint with the
//    results (aim: one frame, 16 ms), the time until the last result tile near the view
//    is shown, and the longest single pass of the event loop after the key until the next
//    one, 150 ms later (the pictures of the tiles arrive then);
//  - keystrokes after clearing the field.
// Every program has an icon of its own: a 256x256 PNG of distinct content, as real program
// icons are (made once for all rounds, outside the rounds' homes). The first round is not
// counted.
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
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <atomic>
#include <cstdio>
#include <numeric>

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

QStringList writeBottles(int count, const QString &iconFolder)
{
    QStringList names;
    const int perBottle = 100;
    for (int b = 0; b * perBottle < count; ++b) {
        const QString bottle = QStringLiteral("bench-%1").arg(b);
        QJsonObject programs;
        const QString folder = MachinePaths::bottlesDir() + QLatin1Char('/') + bottle;
        QDir().mkpath(folder + QStringLiteral("/icons"));
        for (int i = b * perBottle; i < qMin(count, (b + 1) * perBottle); ++i) {
            const QString uuid = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            const QString name = QString::fromUtf8(baseNames[i % 12]) + QStringLiteral(" %1").arg(i);
            names << name;
            const QString icon = iconPath(iconFolder, i);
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

// Runs the event loop until `until` (ms on the clock) and returns the longest single pass
// it took (ms). Passes that find nothing to do leave the processor alone for a moment.
double loopUntil(const QElapsedTimer &clock, double until, double *longest)
{
    double worst = 0;
    while (clock.nsecsElapsed() / 1e6 < until) {
        const qint64 start = clock.nsecsElapsed();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double pass = (clock.nsecsElapsed() - start) / 1e6;
        worst = qMax(worst, pass);
        if (pass < 0.2)
            QThread::usleep(500);
    }
    if (longest)
        *longest = qMax(*longest, worst);
    return worst;
}

// One key of a word typed into the field, as the user presses it, with what follows it
// until the next key.
struct KeyFigures {
    double frame = -1;    // key press to the end of the repaint with its results
    double paint = -1;    // of which the layouts and the repaint
    double lastTile = -1; // key press to the last result tile near the view shown
    double stall = -1;    // the longest pass of the event loop after the repaint
    int results = 0;
};

KeyFigures typeKey(QWidget &window, SearchWidget &search, AppLocalView &page, QChar key, int pauseMs)
{
    KeyFigures figures;
    QWidget *field = search.lineEdit();
    const auto code = Qt::Key(Qt::Key_A + (key.toLower().unicode() - 'a'));
    QElapsedTimer clock;
    clock.start();
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(key));
    QCoreApplication::sendEvent(field, &press);
    const double handled = clock.nsecsElapsed() / 1e6;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.repaint();
    figures.frame = clock.nsecsElapsed() / 1e6;
    figures.paint = figures.frame - handled;
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, QString(key));
    QCoreApplication::sendEvent(field, &release);
    // The rest of the result tiles near the view, made from the event loop.
    double stall = 0;
    while (page.hasPendingResults())
        loopUntil(clock, clock.nsecsElapsed() / 1e6 + 0.01, &stall);
    figures.lastTile = clock.nsecsElapsed() / 1e6;
    figures.results = page.currentPage() == AppLocalView::ResultsPage ? page.resultUuids().size() : 0;
    // Until the next key: the tiles' pictures arrive and are painted.
    loopUntil(clock, pauseMs, &stall);
    figures.stall = stall;
    return figures;
}

int inner(int argc, char **argv, int count)
{
    QApplication app(argc, argv);
    const QStringList names = writeBottles(count, qEnvironmentVariable("KWB_BENCH_ICONS"));
    BottlesConfig::instance()->list(); // the daemon is up, as it is on a user's desktop

    // As in the main window: the search field above the page, in one window, with the focus.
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
    search.lineEdit()->setFocus();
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
    if (qEnvironmentVariableIsSet("KWB_BENCH_PAINT_ONLY"))
        return 0;

    // A person's first key comes a moment (300 ms) after the page showed.
    {
        QElapsedTimer moment;
        moment.start();
        loopUntil(moment, 300, nullptr);
    }

    // The word typed twice: the first typing of the process, and again after clearing.
    const QString word = QStringLiteral("pixel");
    for (int typing = 0; typing < 2; ++typing) {
        if (typing > 0) {
            search.clear();
            QElapsedTimer moment;
            moment.start();
            loopUntil(moment, 300, nullptr);
        }
        double frame = 0, lastTile = 0, stall = 0;
        int fewest = count;
        for (const QChar key : word) {
            const KeyFigures f = typeKey(window, search, page, key, 150);
            std::printf("typing %d \"%s\": frame %.2f ms (layouts and paint %.2f ms), last tile %.2f ms, longest "
                        "pass after %.2f ms, %d results, %d tiles\n",
                        typing + 1, qPrintable(search.text()), f.frame, f.paint, f.lastTile, f.stall, f.results,
                        int(page.resultTiles().size()));
            frame = qMax(frame, f.frame);
            lastTile = qMax(lastTile, f.lastTile);
            stall = qMax(stall, f.stall);
            fewest = qMin(fewest, f.results);
            if (typing == 0 && key == word.front())
                benchReport("keystroke", f.frame);
        }
        // A key that found nothing makes the figures of this typing meaningless.
        const bool valid = fewest > 0 && search.text() == word;
        const QByteArray suffix = typing == 0 ? "" : "2";
        benchReport(("typing" + suffix).constData(), valid ? frame : -1);
        benchReport(("lasttile" + suffix).constData(), valid ? lastTile : -1);
        benchReport(("stall" + suffix).constData(), valid ? stall : -1);
    }

    // Later keystrokes: from the list page (the field cleared) to the results of a word.
    double worstLater = 0;
    const QStringList keywords{QStringLiteral("wx"), QString::fromUtf8("钉"), QStringLiteral("1999"),
                               QStringLiteral("zzz"), QStringLiteral("s")};
    for (const QString &keyword : keywords) {
        search.clear();
        QElapsedTimer moment;
        moment.start();
        loopUntil(moment, 150, nullptr);
        timer.restart();
        search.setText(keyword);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window.repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        worstLater = qMax(worstLater, ms);
        std::printf("later keystroke \"%s\" (list page to results): %.2f ms, %d results\n",
                    keyword.toUtf8().constData(), ms,
                    page.currentPage() == AppLocalView::ResultsPage ? int(page.resultUuids().size()) : 0);
        while (page.hasPendingResults())
            QCoreApplication::processEvents();
    }
    benchReport("later", worstLater);
    Q_UNUSED(names)
    return 0;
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
    QTemporaryDir icons;
    if (!icons.isValid() || !writeIcons(icons.path(), count)) {
        std::printf("the icons could not be written\n");
        return 1;
    }
    qputenv("KWB_BENCH_ICONS", QFile::encodeName(icons.path()));
    const int rounds = benchRounds();
    BenchFigure small, large, keystroke, later, typing, lastTile, stall, typing2, lastTile2, stall2;
    int status = 0;
    auto run = [&](bool paintOnly, int programs) {
        if (paintOnly)
            qputenv("KWB_BENCH_PAINT_ONLY", "1");
        else
            qunsetenv("KWB_BENCH_PAINT_ONLY");
        return benchRound({QString::number(programs)}, &status);
    };
    for (int round = 0; round <= rounds; ++round) {
        QByteArray a, b;
        // Which library is shown first alternates.
        if (round % 2 == 0) {
            a = run(true, 20);
            b = run(false, count);
        } else {
            b = run(false, count);
            a = run(true, 20);
        }
        std::printf("round %d%s: first paint 20 programs %.1f ms, %d programs %.1f ms; typing: slowest key %.2f ms, "
                    "last tile %.2f ms, longest pass %.2f ms; again: %.2f, %.2f, %.2f ms\n",
                    round, round == 0 ? " (not counted)" : "", benchValue(a, "paint"), count, benchValue(b, "paint"),
                    benchValue(b, "typing"), benchValue(b, "lasttile"), benchValue(b, "stall"),
                    benchValue(b, "typing2"), benchValue(b, "lasttile2"), benchValue(b, "stall2"));
        std::fflush(stdout);
        if (round == 0) {
            // The figures of every key, once.
            for (const QByteArray &line : b.split('\n'))
                if (line.startsWith("typing ") || line.startsWith("later ") || line.startsWith("My Apps"))
                    std::printf("  %s\n", line.constData());
            continue;
        }
        small.add(benchValue(a, "paint"));
        large.add(benchValue(b, "paint"));
        keystroke.add(benchValue(b, "keystroke"));
        later.add(benchValue(b, "later"));
        typing.add(benchValue(b, "typing"));
        lastTile.add(benchValue(b, "lasttile"));
        stall.add(benchValue(b, "stall"));
        typing2.add(benchValue(b, "typing2"));
        lastTile2.add(benchValue(b, "lasttile2"));
        stall2.add(benchValue(b, "stall2"));
    }
    small.print("first paint of My Apps, 20 programs");
    large.print(QByteArray("first paint of My Apps, " + QByteArray::number(count) + " programs").constData());
    std::printf("first paint ratio %d/20 programs: %.2f (aim <= 3, and <= 300 ms)\n", count,
                small.median() > 0 ? large.median() / small.median() : -1.0);
    keystroke.print("first keystroke of the process (\"p\"), to its frame", "ms", 2);
    later.print("slowest later keystroke of five (from the list page)", "ms", 2);
    typing.print("typing \"pixel\", first in the process: slowest key to its frame", "ms", 2);
    lastTile.print("typing \"pixel\", first in the process: slowest key to its last result tile", "ms", 2);
    stall.print("typing \"pixel\", first in the process: longest event-loop pass after a key", "ms", 2);
    typing2.print("typing \"pixel\" again: slowest key to its frame", "ms", 2);
    lastTile2.print("typing \"pixel\" again: slowest key to its last result tile", "ms", 2);
    stall2.print("typing \"pixel\" again: longest event-loop pass after a key", "ms", 2);
    for (const BenchFigure *figure : {&keystroke, &typing, &lastTile, &stall, &typing2, &lastTile2, &stall2})
        if (!figure->complete())
            status = 1;
    const double slowest = qMax(typing.median(), typing2.median());
    const double longest = qMax(qMax(stall.median(), stall2.median()), qMax(lastTile.median(), lastTile2.median()));
    std::printf("slowest keystroke of a typed word: %.2f ms against the aim of 16 ms: ratio %.2f; "
                "longest wait after a key (last tile or event-loop pass): %.2f ms: ratio %.2f\n",
                slowest, slowest / 16.0, longest, longest / 16.0);
    return status;
}
