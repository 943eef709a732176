// Creating a bottle through the daemon over D-Bus ("createBottles", as the desktop program
// asks for it) against a bare "wineboot --init" of a new prefix, measured in the same run
// with Debian's Wine. The first bottle of a runner makes its prefix template; later
// bottles are copies of it: that first bottle is timed on its own and reported beside the
// others, then rounds of one bare wineboot and one bottle creation each (which goes first
// alternates; the first round is not counted). Prints medians and ranges and the ratio
// (goal: <= 0.25). It runs itself again on a private session bus with the build's daemon
// and a throw-away home.
//   bench_bottlecreation [rounds]
#include "../benchsession.h"
#include "winerunner.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

int inner(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int rounds = argc > 1 ? qMax(7, QString::fromLocal8Bit(argv[1]).toInt()) : benchRounds();

    WineRunner::registerSystemRunners();
    const QString runner = QString::fromLatin1(WineRunner::defaultRunner);
    if (!WineRunner::isInstalled(runner)) {
        out << "no Wine installed\n";
        return 1;
    }
    QDBusInterface bottles(QStringLiteral("com.kavlin.KavlinWineLauncher"), QStringLiteral("/com/kavlin/Manager/Bottles"),
                           QStringLiteral("com.kavlin.Manager.Bottles"), QDBusConnection::sessionBus());
    // The daemon is started (activated by the bus) before anything is timed.
    QDBusInterface manager(QStringLiteral("com.kavlin.KavlinWineLauncher"), QStringLiteral("/com/kavlin/Manager"),
                           QStringLiteral("com.kavlin.Manager"), QDBusConnection::sessionBus());
    const QDBusReply<QString> version = manager.call(QStringLiteral("GetVersion"));
    if (!version.isValid()) {
        out << "the daemon did not answer: " << version.error().message() << "\n";
        return 1;
    }
    bottles.setTimeout(600000);

    // One creation over the bus, timed from the call to the daemon's reply.
    auto createOnce = [&](const QString &name) -> double {
        QElapsedTimer timer;
        timer.start();
        const QDBusReply<QString> reply = bottles.call(QStringLiteral("createBottles"), name, runner);
        const double ms = timer.elapsed();
        if (!reply.isValid()) {
            out << "bottle creation failed: " << reply.error().message() << "\n";
            return -1;
        }
        const QJsonObject result = QJsonDocument::fromJson(reply.value().toUtf8()).object();
        if (!result.value(QStringLiteral("ok")).toBool()) {
            out << "bottle creation failed: " << reply.value() << "\n";
            return -1;
        }
        return ms;
    };
    QTemporaryDir bareRoot;
    auto bareOnce = [&](int i) -> double {
        const QString prefix = bareRoot.filePath(QStringLiteral("bare-%1").arg(i));
        QElapsedTimer timer;
        timer.start();
        const WineRunner::Result r = WineRunner::run(runner, prefix, {QStringLiteral("wineboot"), QStringLiteral("--init")}, 600000);
        WineRunner::server(runner, prefix, {QStringLiteral("-w")});
        const double ms = timer.elapsed();
        QDir(prefix).removeRecursively();
        return r.ok ? ms : -1;
    };

    const double firstMs = createOnce(QStringLiteral("first"));
    if (firstMs < 0)
        return 1;
    out << "first bottle of the runner (makes the template): " << firstMs << " ms\n";
    out.flush();

    BenchFigure bare, created;
    for (int i = 0; i <= rounds; ++i) {
        double b = -1, c = -1;
        if (i % 2 == 0) {
            b = bareOnce(i);
            c = createOnce(QStringLiteral("bench%1").arg(i));
        } else {
            c = createOnce(QStringLiteral("bench%1").arg(i));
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
    bare.print("bare wineboot --init", "ms", 0);
    std::printf("first bottle creation (makes the template): %.0f ms (%.2f x the median wineboot)\n", firstMs,
                firstMs / bare.median());
    created.print("later bottle creation", "ms", 0);
    std::printf("ratio later creation / wineboot: %.3f (goal <= 0.25)\n", created.median() / bare.median());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("KWB_BENCH_INNER")) {
        qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
        qputenv("WINEDEBUG", "-all");
        return inner(argc, argv);
    }
    QCoreApplication app(argc, argv);
    QStringList args;
    if (argc > 1)
        args << QString::fromLocal8Bit(argv[1]);
    return runBenchOnPrivateBus(args);
}
