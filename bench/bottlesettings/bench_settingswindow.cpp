// Opens the settings window of a bottle with many programs (50 by default), from the call
// to its first paint with the configuration filled (tiles, controls, switchers), against
// the same window of a bottle with one program, in the same run. Aim: at most 300 ms and
// at most 1.5 times the one-program window.
//   bench_settingswindow [program count] [rounds]
// The program starts itself again on a private session bus with a temporary home, where
// the build tree's daemon is started on demand.
#include "../benchsession.h"
#include <bottlesconfigview.h>
#include <backend/bottlesconfig.h>
#include <machinepaths.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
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

int inner(int argc, char **argv, int count, int rounds)
{
    QApplication app(argc, argv);
    writeBottle(QStringLiteral("bench-one"), 1);
    writeBottle(QStringLiteral("bench-many"), count);
    BottlesConfig::instance()->list(); // the daemon is up, as it is on a user's desktop
    // Warm-up: fonts, the loading animation's frames and the first window of the process.
    const double cold = openOnce(QStringLiteral("bench-one"), 1);
    openOnce(QStringLiteral("bench-many"), count);
    std::printf("first window of the process (1 program): %.1f ms\n", cold);
    QVector<double> one, many;
    for (int i = 0; i < rounds; ++i) {
        one << openOnce(QStringLiteral("bench-one"), 1);
        many << openOnce(QStringLiteral("bench-many"), count);
    }
    const double baseline = median(one);
    const double measured = median(many);
    std::printf("settings window to first filled paint, median of %d: 1 program %.1f ms, %d programs %.1f ms\n",
                rounds, baseline, count, measured);
    std::printf("ratio %d/1: %.2f (aim: <= 300 ms and <= 1.5)\n", count, baseline > 0 ? measured / baseline : 0.0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 50;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 7;
    if (qEnvironmentVariableIsSet("KWB_BENCH_INNER")) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
        return inner(argc, argv, count, rounds);
    }
    QCoreApplication app(argc, argv);
    return runBenchOnPrivateBus({QString::number(count), QString::number(rounds)});
}
