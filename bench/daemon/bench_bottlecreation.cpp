// Creating a bottle against a bare "wineboot --init" of a new prefix, measured in the
// same run with Debian's Wine. The first bottle of a runner makes its prefix template;
// later bottles are copies of it. Prints the times and the ratio (goal: <= 0.25).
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

#include <algorithm>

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
    const int rounds = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;

    WineRunner::registerSystemRunners();
    const QString runner = QString::fromLatin1(WineRunner::defaultRunner);
    if (!WineRunner::isInstalled(runner)) {
        out << "no Wine installed\n";
        return 1;
    }

    QList<qint64> bare;
    for (int i = 0; i < rounds; ++i) {
        const QString prefix = root.filePath(QStringLiteral("bare-%1").arg(i));
        QElapsedTimer timer;
        timer.start();
        const WineRunner::Result r = WineRunner::run(runner, prefix, {QStringLiteral("wineboot"), QStringLiteral("--init")}, 600000);
        WineRunner::server(runner, prefix, {QStringLiteral("-w")});
        bare << timer.elapsed();
        if (!r.ok) {
            out << "wineboot failed\n";
            return 1;
        }
        QDir(prefix).removeRecursively();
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
    QList<qint64> created;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QString error = bottles.createBottle(QStringLiteral("bench/%1").arg(i), runner);
        created << timer.elapsed();
        if (!error.isEmpty()) {
            out << "bottle creation failed: " << error << "\n";
            return 1;
        }
    }
    std::sort(bare.begin(), bare.end());
    std::sort(created.begin(), created.end());
    const double bareMs = bare.at(bare.size() / 2);
    const double createMs = created.at(created.size() / 2);
    out << "bare wineboot --init (median of " << rounds << "): " << bareMs << " ms\n"
        << "first bottle of the runner (makes the template): " << firstMs << " ms\n"
        << "bottle creation (median of " << rounds << "): " << createMs << " ms\n"
        << "ratio creation / wineboot: " << QString::number(createMs / bareMs, 'f', 3) << " (goal <= 0.25)\n";
    return 0;
}
