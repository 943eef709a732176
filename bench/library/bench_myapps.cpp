// The My Apps page with 2,000 installed programs, listed by the real daemon from generated
// bottles (100 programs each, in the YAML the daemon writes), each round in a fresh process
// on a fresh private bus and home, so the page's first showing in the process is the one
// measured:
//  - the time from showing the page to its first paint with its tiles, against the same
//    page with 20 programs in its own fresh process (aim: <= 300 ms and <= 3x);
//  - the first keystroke in the search field ("s", sent to the field as a key press):
//    from the key to the end of the window's repaint that shows the results (aim: one
//    frame, 16 ms). Later keystrokes and every keystroke of a typed word are shown as well.
// Every program has an icon file of its own (PNG, 32 to 256 pixels), as real programs do.
// The first round is not counted.
//   bench_library_myapps [program count]
#include "../benchicon.h"
#include "../benchsession.h"
#include "applocalview.h"
#include "localappitemwidget.h"
#include "runstatebutton.h"
#include <widgets/networkimage.h>
#include <widgets/scorecontainer.h>
#include <widget/dlabel.h>
#include <QPushButton>
#include <functional>

#include <backend/bottlesconfig.h>
#include <bottlestore.h>
#include <machinepaths.h>
#include <widgets/searchwidgets.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>

#include <cstdio>

namespace {

const char *const baseNames[] = {"微信", "KW音乐", "Page Office", "Note Editor++", "晴空云音乐", "Pixel Studio",
                                 "叮当", "Game Hub", "福星阅读器", "Zip Tool", "企业信使", "Tune2000"};

QStringList writeBottles(int count)
{
    // Every program has an icon file of its own in its bottle, of one of the sizes programs
    // come with.
    const int sides[] = {32, 48, 128, 256};
    QList<QByteArray> icons;
    for (int i = 0; i < 8; ++i)
        icons << iconPng(sides[i % 4], i, true);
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
            const QString icon = folder + QStringLiteral("/icons/app%1.png").arg(i);
            QFile iconFile(icon);
            if (iconFile.open(QIODevice::WriteOnly))
                iconFile.write(icons.at(i % icons.size()));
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
    const QStringList names = writeBottles(count);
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
    int built = 0;
    const QList<AppItemWidget *> made = page.madeTiles();
    for (AppItemWidget *tile : made)
        built += tile->hasUi();
    std::printf("My Apps with %d programs (%d tiles made, %d of them with their widgets): first paint after %.1f ms\n",
                count, int(made.size()), built, firstPaint);
    benchReport("paint", firstPaint);
    if (qEnvironmentVariableIsSet("KWB_BENCH_PAINT_ONLY"))
        return 0;

    // The first keystroke of the process, as the user types it into the focused field: the
    // key press, the search it starts, and the window's repaint with the results. It comes
    // a moment (300 ms) after the page showed, as a person's first key does.
    {
        QElapsedTimer moment;
        moment.start();
        while (moment.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QWidget *field = search.lineEdit();
        timer.restart();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, QStringLiteral("s"));
        QCoreApplication::sendEvent(field, &press);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window.repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_S, Qt::NoModifier, QStringLiteral("s"));
        QCoreApplication::sendEvent(field, &release);
        std::printf("first keystroke \"s\": %.2f ms, %d results at once (text now \"%s\")\n", ms,
                    int(page.resultTiles().size()), search.text().toUtf8().constData());
        benchReport("keystroke", search.text() == QLatin1String("s") ? ms : -1);
        while (page.hasPendingResults())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Baseline of the later keystrokes: a plain case-insensitive substring scan of the
    // same names.
    timer.restart();
    int hits = 0;
    for (int round = 0; round < 100; ++round)
        for (const QString &name : names)
            hits += name.contains(QStringLiteral("wx"), Qt::CaseInsensitive);
    const double scan = timer.nsecsElapsed() / 1e6 / 100;

    double worstLater = 0;
    const QStringList keywords{QStringLiteral("wx"), QString::fromUtf8("钉"), QStringLiteral("1999"),
                               QStringLiteral("zzz"), QStringLiteral("s")};
    for (const QString &keyword : keywords) {
        search.clear();
        QCoreApplication::processEvents();
        timer.restart();
        search.setText(keyword);
        page.repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        worstLater = qMax(worstLater, ms);
        std::printf("later keystroke \"%s\" (list page to results): %.2f ms, %d results at once (%.1fx a plain scan of %.3f ms)\n",
                    keyword.toUtf8().constData(), ms, int(page.resultTiles().size()), ms / scan, scan);
        // The rest of the results and the deletion of the previous ones, in the event loop.
        while (page.hasPendingResults())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    benchReport("later", worstLater);
    if (qEnvironmentVariableIsSet("KWB_BENCH_PARTS")) {
        QWidget holder;
        const int rounds = qMax(1, qEnvironmentVariableIntValue("KWB_BENCH_PARTS"));
        auto part = [&](const char *what, const std::function<QWidget *()> &make) {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < rounds; ++i)
                make()->setParent(&holder);
            std::printf("part %s: %.1f us\n", what, t.nsecsElapsed() / 1e3 / rounds);
        };
        part("LocalAppItemWidget", [] { return new LocalAppItemWidget; });
        part("LocalAppItemWidget with its widgets", [] {
            auto *tile = new LocalAppItemWidget;
            tile->ui();
            return tile;
        });
        part("AppItemWidget", [] { return new AppItemWidget; });
        part("scoreContainer", [] { return new scoreContainer(nullptr, false, 0, 5); });
        part("RunStateButton", [] { return new RunStateButton; });
        part("NetworkImageLabel", [] { return new NetworkImageLabel; });
        part("DLabel", [] { return new Lyr::Widget::DLabel; });
        part("QPushButton", [] { return new QPushButton; });
    }
    if (qEnvironmentVariableIsSet("KWB_BENCH_PHASES")) {
        for (int i = 0; i < qEnvironmentVariableIntValue("KWB_BENCH_PHASES"); ++i) {
            search.clear();
            QCoreApplication::processEvents();
            timer.restart();
            const QStringList found = page.searchApps("zzz");
            const double a = timer.nsecsElapsed() / 1e6;
            page.showSearchResults(found);
            const double b = timer.nsecsElapsed() / 1e6;
            QCoreApplication::processEvents();
            const double c = timer.nsecsElapsed() / 1e6;
            page.repaint();
            const double d = timer.nsecsElapsed() / 1e6;
            search.setText("zzy");
            const double e = timer.nsecsElapsed() / 1e6;
            std::printf("phases: match %.2f, show %.2f, events %.2f, paint %.2f, setText %.2f\n", a, b - a, c - b, d - c, e - d);
        }
    }
    // A word typed into the empty field, key by key as the user presses them: every keystroke
    // from its key to the window's repaint with its results.
    search.clear();
    while (page.hasPendingResults())
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    double worstTyping = 0;
    for (const QChar key : QStringLiteral("photo")) {
        QWidget *field = search.lineEdit();
        const auto code = Qt::Key(Qt::Key_A + (key.unicode() - 'a'));
        timer.restart();
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(key));
        QCoreApplication::sendEvent(field, &press);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window.repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, QString(key));
        QCoreApplication::sendEvent(field, &release);
        worstTyping = qMax(worstTyping, ms);
        std::printf("typing \"%s\": %.2f ms, %d results at once (%.2f frames)\n", search.text().toUtf8().constData(), ms,
                    int(page.resultTiles().size()), ms / 16.0);
        // The rest of the results and their icons, in the event loop, before the next key.
        while (page.hasPendingResults())
            QCoreApplication::processEvents();
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 150)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    benchReport("typing", worstTyping);
    Q_UNUSED(hits)
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    if (isInnerBenchRun())
        return inner(argc, argv, count);
    QCoreApplication app(argc, argv);
    const int rounds = benchRounds();
    BenchFigure small, large, keystroke, later, typing;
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
        std::printf("round %d%s: first paint 20 programs %.1f ms, %d programs %.1f ms; first keystroke %.2f ms\n", round,
                    round == 0 ? " (not counted)" : "", benchValue(a, "paint"), count, benchValue(b, "paint"),
                    benchValue(b, "keystroke"));
        std::fflush(stdout);
        if (round == 0)
            continue;
        small.add(benchValue(a, "paint"));
        large.add(benchValue(b, "paint"));
        keystroke.add(benchValue(b, "keystroke"));
        later.add(benchValue(b, "later"));
        typing.add(benchValue(b, "typing"));
    }
    small.print("first paint of My Apps, 20 programs");
    large.print(QByteArray("first paint of My Apps, " + QByteArray::number(count) + " programs").constData());
    later.print("slowest later keystroke of five (after clearing the field)", "ms", 2);
    typing.print("slowest keystroke of a word typed into the empty field", "ms", 2);
    std::printf("first paint ratio %d/20 programs: %.2f (aim <= 3, and <= 300 ms)\n", count,
                small.median() > 0 ? large.median() / small.median() : -1.0);
    keystroke.print("first keystroke in the search", "ms", 2);
    if (!keystroke.complete())
        status = 1;
    std::printf("first keystroke: %.2f ms against the aim of 16 ms: ratio %.2f\n", keystroke.median(),
                keystroke.median() / 16.0);
    return status;
}
