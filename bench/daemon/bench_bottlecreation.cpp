// Creating a bottle against a bare "wineboot --init" of a new prefix, measured in the
// same run with Debian's Wine. The first bottle of a runner makes its prefix template;
// later bottles are copies of it: that first bottle is shown on its own, then rounds of
// one bare wineboot and one bottle creation each (which goes first alternates; the first
// round is not counted). Prints medians and ranges and the ratio (goal: <= 0.25).
#include "../benchfigure.h"
#include "bottles.h"
#include "bottlestore.h"
#include "components.h"
#include "jobqueue.h"
#include "winerunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>


int main(int argc, char *argv[])
{
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    // Everything below a throw-away folder: bottles, runners, caches.
    qputenv("HOME", root.path().toUtf8());
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", root.filePath(QStringLiteral("cache")).toUtf8());
    qunsetenv("KAVLIN_WINE_BOTTLES_DIR");
    qunsetenv("KAVLIN_WINE_RUNNERS_DIR");
    qputenv("WINEDEBUG", "-all");
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int rounds = argc > 1 ? qMax(7, QString::fromLocal8Bit(argv[1]).toInt()) : benchRounds();

    WineRunner::registerSystemRunners();
    const QString runner = QString::fromLatin1(WineRunner::defaultRunner);
    if (!WineRunner::isInstalled(runner)) {
        out << "no Wine installed\n";
        return 1;
    }

    JobQueue jobs;
    Components components(&jobs);
    Bottles bottles(&jobs, &components);
    QElapsedTimer first;
    first.start();
    if (!bottles.createBottle(QStringLiteral("first"), runner).isEmpty()) {
        out << "bottle creation failed\n";
        return 1;
    }
    const qint64 firstMs = first.elapsed();

    auto bareOnce = [&](int i) -> double {
        const QString prefix = root.filePath(QStringLiteral("bare-%1").arg(i));
        QElapsedTimer timer;
        timer.start();
        const WineRunner::Result r = WineRunner::run(runner, prefix, {QStringLiteral("wineboot"), QStringLiteral("--init")}, 600000);
        WineRunner::server(runner, prefix, {QStringLiteral("-w")});
        const double ms = timer.elapsed();
        QDir(prefix).removeRecursively();
        return r.ok ? ms : -1;
    };
    auto createOnce = [&](int i) -> double {
        QElapsedTimer timer;
        timer.start();
        const QString error = bottles.createBottle(QStringLiteral("bench/%1").arg(i), runner);
        const double ms = timer.elapsed();
        if (!error.isEmpty())
            out << "bottle creation failed: " << error << "\n";
        return error.isEmpty() ? ms : -1;
    };
    BenchFigure bare, created;
    for (int i = 0; i <= rounds; ++i) {
        double b = -1, c = -1;
        if (i % 2 == 0) {
            b = bareOnce(i);
            c = createOnce(i);
        } else {
            c = createOnce(i);
            b = bareOnce(i);
        }
        out << "round " << i << (i == 0 ? " (not counted)" : "") << ": wineboot --init " << b << " ms, bottle creation "
            << c << " ms\n";
        out.flush();
        if (b < 0 || c < 0)
            return 1;
        if (i == 0)
            continue;
        bare.add(b);
        created.add(c);
    }
    out << "first bottle of the runner (makes the template): " << firstMs << " ms\n";
    out.flush();
    bare.print("bare wineboot --init", "ms", 0);
    created.print("bottle creation", "ms", 0);
    std::printf("ratio creation / wineboot: %.3f (goal <= 0.25)\n", created.median() / bare.median());
    return 0;
}
