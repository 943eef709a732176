// Opens the settings window of a bottle with many programs (50 by default), from the call
// to its first paint with the configuration filled (tiles, controls, switchers), against
// the same window of a bottle with one program. The open that counts is the first of its
// process, the one the user waits for: each round starts two fresh processes (one per
// bottle, which goes first alternating) on a fresh private bus and home, where the
// program's main window stands in as a painted 950x700 window before the settings window
// is opened. Later opens in the same process are shown too. The first round is not
// counted. Aim: the first open at most 300 ms (and at most 1.5 times the one-program
// window).
//   bench_settingswindow [program count]
#include "../benchsession.h"
#include <bottlesconfigview.h>
#include <backend/bottlesconfig.h>
#include <machinepaths.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// A bottle as the daemon keeps it, its programs with icons of their own, as extracted
// icons are on a user's machine.
void writeBottle(const QString &bottle, int programs)
{
    const QString folder = MachinePaths::bottlesDir() + QLatin1Char('/') + bottle;
    QDir().mkpath(folder + QStringLiteral("/logs"));
    QDir().mkpath(folder + QStringLiteral("/icons"));
    QJsonObject entries;
    for (int i = 0; i < programs; ++i) {
        const QString id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        const QString icon = folder + QStringLiteral("/icons/%1.png").arg(i);
        QImage image(256, 256, QImage::Format_ARGB32);
        image.fill(QColor::fromHsv((i * 37) % 360, 200, 220));
        image.save(icon);
        entries.insert(id, QJsonObject{{"id", id}, {"name", QStringLiteral("Program %1").arg(i)},
                                       {"path", QStringLiteral("C:\\Apps\\app%1.exe").arg(i)}, {"icon", icon},
                                       {"arguments", QStringLiteral("--level %1").arg(i)},
                                       {"envs", QJsonObject{{"LANG", "zh_CN.UTF-8"}, {"DXVK_HUD", "1"}}}});
    }
    const QJsonObject config{{"Name", bottle},
                             {"Runner", "kavlin-wine10-stable"},
                             {"Windows", "win10"},
                             {"Parameters", QJsonObject{{"renderer", "gl"}, {"custom_dpi", 96}}},
                             {"External_Programs", entries}};
    QFile file(folder + QStringLiteral("/bottle.yml"));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(config).toJson());
}

// Milliseconds from opening the window to its first paint with the configuration filled.
double openOnce(const QString &bottle, int expectedPrograms)
{
    QElapsedTimer timer;
    timer.start();
    BottlesConfigView *view = BottlesConfigView::openForBottle(bottle, nullptr, false);
    bool loaded = false;
    QObject::connect(view, &BottlesConfigView::bottlesLoaded, [&loaded] { loaded = true; });
    view->loadBottle(bottle);
    view->show();
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents(); // tiles added to the shown row are laid out
    view->repaint();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (view->programCount() != expectedPrograms)
        std::printf("warning: %s shows %d programs, expected %d\n", qPrintable(bottle), view->programCount(),
                    expectedPrograms);
    QPointer<BottlesConfigView> guard(view);
    view->close();
    while (guard)
        QCoreApplication::processEvents();
    return ms;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

int inner(int argc, char **argv, int count)
{
    QApplication app(argc, argv);
    const QString bottle = count == 1 ? QStringLiteral("bench-one") : QStringLiteral("bench-many");
    writeBottle(bottle, count);
    BottlesConfig::instance()->list(); // the daemon is up, as it is on a user's desktop
    // The main window the settings window is opened from: already shown and painted, as
    // it is when the user asks for the settings.
    QWidget mainWindow;
    mainWindow.resize(950, 700);
    auto *layout = new QVBoxLayout(&mainWindow);
    layout->addWidget(new QLabel(QStringLiteral("PELM Vexaria")));
    layout->addWidget(new QPushButton(QStringLiteral("Settings")));
    mainWindow.show();
    mainWindow.repaint();
    QCoreApplication::processEvents();
    const double first = openOnce(bottle, count);
    benchReport("first", first);
    QVector<double> later;
    for (int i = 0; i < 3; ++i)
        later << openOnce(bottle, count);
    benchReport("later", median(later));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 50;
    if (isInnerBenchRun())
        return inner(argc, argv, count);
    QCoreApplication app(argc, argv);
    const int rounds = benchRounds();
    BenchFigure one, many, oneLater, manyLater;
    int status = 0;
    auto run = [&](int programs) { return benchRound({QString::number(programs)}, &status); };
    for (int round = 0; round <= rounds; ++round) {
        QByteArray a, b;
        if (round % 2 == 0) {
            a = run(1);
            b = run(count);
        } else {
            b = run(count);
            a = run(1);
        }
        std::printf("round %d%s: first open 1 program %.1f ms, %d programs %.1f ms\n", round,
                    round == 0 ? " (not counted)" : "", benchValue(a, "first"), count, benchValue(b, "first"));
        std::fflush(stdout);
        if (round == 0)
            continue;
        one.add(benchValue(a, "first"));
        many.add(benchValue(b, "first"));
        oneLater.add(benchValue(a, "later"));
        manyLater.add(benchValue(b, "later"));
    }
    oneLater.print("later opens in the same process (median of 3), 1 program");
    manyLater.print(QByteArray("later opens in the same process (median of 3), " + QByteArray::number(count) + " programs").constData());
    one.print("first open of the settings window, 1 program");
    many.print(QByteArray("first open of the settings window, " + QByteArray::number(count) + " programs").constData());
    if (!one.complete() || !many.complete())
        status = 1;
    std::printf("ratio %d/1 programs: %.2f (aim <= 1.5)\n", count, one.median() > 0 ? many.median() / one.median() : -1.0);
    std::printf("first open with %d programs: %.1f ms against the aim of 300 ms: ratio %.2f\n", count, many.median(),
                many.median() / 300.0);
    return status;
}
