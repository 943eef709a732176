// The My Apps page with 2,000 installed programs, listed by the real daemon from generated
// bottles (100 programs each, in the YAML the daemon writes): the time from showing the
// page to its first paint with its tiles, against the same page with 20 programs measured
// in the same run (goal: <= 300 ms and <= 3x), and one search keystroke (search, result
// page, paint) for a few keywords. The keystroke should stay under one frame (16 ms); its
// baseline is a plain substring scan of the same names in the same run.
//   bench_library_myapps [program count]
// The program starts itself again on a private session bus with a temporary home, where
// the build tree's daemon is started on demand.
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
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QLineEdit>

#include <cstdio>

namespace {

const char *const baseNames[] = {"微信", "QQ音乐", "WPS Office", "Notepad++", "网易云音乐", "Photoshop",
                                 "钉钉", "Steam", "福昕阅读器", "7-Zip", "企业微信", "Foobar2000"};

QStringList writeBottles(int count)
{
    QStringList names;
    const int perBottle = 100;
    for (int b = 0; b * perBottle < count; ++b) {
        const QString bottle = QStringLiteral("bench-%1").arg(b);
        QJsonObject programs;
        for (int i = b * perBottle; i < qMin(count, (b + 1) * perBottle); ++i) {
            const QString uuid = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            const QString name = QString::fromUtf8(baseNames[i % 12]) + QStringLiteral(" %1").arg(i);
            names << name;
            programs.insert(uuid, QJsonObject{{"id", uuid}, {"name", name},
                                              {"path", QStringLiteral("C:\\Apps\\app%1.exe").arg(i)},
                                              {"icon", QString()}, {"stars", i % 10 == 0 ? 4 : 0},
                                              {"created_time", QDateTime(QDate(2024, 1, 1), QTime(0, 0))
                                                                   .addSecs(i * 37).toString("yyyy-MM-dd HH:mm:ss")}});
        }
        const QString folder = MachinePaths::bottlesDir() + QLatin1Char('/') + bottle;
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
    std::fflush(stdout);
    if (qEnvironmentVariableIsSet("KWB_BENCH_PAINT_ONLY"))
        return 0;

    // Baseline: a plain case-insensitive substring scan of the same names.
    timer.restart();
    int hits = 0;
    for (int round = 0; round < 100; ++round)
        for (const QString &name : names)
            hits += name.contains(QStringLiteral("wx"), Qt::CaseInsensitive);
    const double scan = timer.nsecsElapsed() / 1e6 / 100;

    const QStringList keywords{QStringLiteral("wx"), QString::fromUtf8("钉"), QStringLiteral("1999"),
                               QStringLiteral("zzz"), QStringLiteral("s")};
    for (const QString &keyword : keywords) {
        search.clear();
        QCoreApplication::processEvents();
        timer.restart();
        search.setText(keyword);
        page.repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        std::printf("first keystroke \"%s\" (list page to results): %.2f ms, %d results at once (%.2f frames of 16 ms; %.1fx a plain scan of %.3f ms)\n",
                    keyword.toUtf8().constData(), ms, int(page.resultTiles().size()), ms / 16.0, ms / scan, scan);
        // The rest of the results and the deletion of the previous ones, in the event loop.
        while (page.hasPendingResults())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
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
    // Typing on while the results show: each keystroke narrows the previous search.
    search.clear();
    QCoreApplication::processEvents();
    QString typed;
    for (const QString &key : {QStringLiteral("q"), QStringLiteral("q"), QStringLiteral("y"), QStringLiteral("1"),
                               QStringLiteral("2")}) {
        typed += key;
        timer.restart();
        search.setText(typed);
        page.repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        std::printf("typing \"%s\": %.2f ms, %d results at once (%.2f frames)\n", typed.toUtf8().constData(), ms,
                    int(page.resultTiles().size()), ms / 16.0);
        while (page.hasPendingResults())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    Q_UNUSED(hits)
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    if (qEnvironmentVariableIsSet("KWB_BENCH_INNER")) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
        return inner(argc, argv, count);
    }
    QCoreApplication app(argc, argv);
    // The small library first (its page only), then the large one with the keystrokes.
    auto firstPaint = [](const QByteArray &output) {
        const int at = output.indexOf("first paint after ");
        return at < 0 ? -1.0 : output.mid(at + 18).split(' ').value(0).toDouble();
    };
    QByteArray small, large;
    qputenv("KWB_BENCH_PAINT_ONLY", "1");
    runBenchOnPrivateBus({QStringLiteral("20")}, &small);
    qunsetenv("KWB_BENCH_PAINT_ONLY");
    const int code = runBenchOnPrivateBus({QString::number(count)}, &large);
    const double a = firstPaint(small), b = firstPaint(large);
    if (a > 0 && b > 0)
        std::printf("first paint ratio %d programs / 20 programs: %.2f (goal <= 3, and <= 300 ms)\n", count, b / a);
    return code;
}
