// Start of a Windows program to its first window: through kavlin-wine-builder (the bottle
// already present) against plain "wine prog.exe" in the same prefix, alternating, in the
// same run. Both use Debian's 64-bit loader and the x86_64 test program, so it runs on a
// machine whose kernel runs no 32-bit code. Prints the median times and their ratio (goal:
// <= 1.10). Needs an X display (run it under scripts/test-env.sh); it runs itself again on
// a private session bus with the build's daemon and a throw-away home.
//   bench_launchrun [rounds]
#include "../benchsession.h"
#include "exefileexecutor.h"
#include "exefilerunner.h"

#include <appconstants.h>
#include <bottlereaders.h>
#include <bottlesconfig.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace {

const char windowTitle[] = "KWB Test Window";

bool hasViewableWindow(Display *display, Window window, int depth)
{
    char *name = nullptr;
    bool found = false;
    if (XFetchName(display, window, &name) && name) {
        if (qstrcmp(name, windowTitle) == 0) {
            XWindowAttributes attributes;
            found = XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
        }
        XFree(name);
    }
    if (found || depth == 0)
        return found;
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i)
            found = hasViewableWindow(display, children[i], depth - 1);
        if (children)
            XFree(children);
    }
    return found;
}

bool windowShown(Display *display)
{
    return hasViewableWindow(display, DefaultRootWindow(display), 3);
}

// Runs the event loop until the test window is viewable; milliseconds, or -1 on time-out.
qint64 waitForWindow(Display *display, const QElapsedTimer &clock, int timeoutMs)
{
    QEventLoop loop;
    qint64 result = -1;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (windowShown(display)) {
            result = clock.elapsed();
            loop.quit();
        } else if (clock.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    return result;
}

void endWine(const QString &prefix)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    QProcess server;
    server.setProcessEnvironment(env);
    server.start(QStringLiteral("wineserver"), {QStringLiteral("-k")});
    server.waitForFinished(30000);
    server.start(QStringLiteral("wineserver"), {QStringLiteral("-w")});
    server.waitForFinished(30000);
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

int inner(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const int rounds = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        out << "no X display: run under scripts/test-env.sh\n";
        return 1;
    }
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("kwbbench.exe"));
    if (!QFile::copy(QStringLiteral(KWB_BENCH_WINPROGS "/window.exe"), exe)) {
        out << "window.exe is not built\n";
        return 1;
    }

    // The bottle, made once by the daemon before anything is measured.
    const QString bottle = ExeFileExecutor::safeExeName(exe);
    BottlesConfig *bottles = BottlesConfig::instance();
    bottles->setTimeout(600000);
    QEventLoop created;
    QObject::connect(bottles, &BottlesConfig::bottlesCreated, &created, [&](const QString &name) {
        if (name == bottle)
            created.quit();
    });
    bottles->createBottles(bottle, defaultRunnerName);
    created.exec();
    const QString prefix = bottlePath(bottle);
    if (prefix.isEmpty()) {
        out << "the bottle was not created\n";
        return 1;
    }
    endWine(prefix);

    // The program asks for the service agreement on its first start; this home has
    // agreed already, as a user's would have.
    {
        QSettings agreed(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                             + QStringLiteral("/kavlin/kavlin-wine-builder/settings.conf"),
                         QSettings::IniFormat);
        agreed.setValue(QStringLiteral("basic.update_log.version"), QStringLiteral("3.5.0.4"));
    }

    const bool haveProgram = QFileInfo(QStringLiteral(KWB_BENCH_PROGRAM)).isExecutable();
    bool programWorks = haveProgram;
    QList<qint64> plain;
    QList<qint64> ours;
    // The "wine" wrapper would pick the 32-bit loader where wine32 is installed, which
    // fails where the kernel runs no 32-bit code; the bottle is a win64 prefix.
    QString wine64 = QStringLiteral("/usr/lib/wine/wine64");
    if (!QFileInfo(wine64).isExecutable())
        wine64 = QStandardPaths::findExecutable(QStringLiteral("wine64"));
    if (wine64.isEmpty()) {
        out << "no 64-bit Wine loader (wine64) found\n";
        return 1;
    }
    for (int round = 0; round < rounds; ++round) {
        {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("WINEPREFIX"), prefix);
            env.insert(QStringLiteral("WINELOADER"), wine64);
            QProcess wine;
            wine.setProcessEnvironment(env);
            wine.setStandardOutputFile(QProcess::nullDevice());
            wine.setStandardErrorFile(QProcess::nullDevice());
            QElapsedTimer clock;
            clock.start();
            wine.start(wine64, {exe});
            plain << waitForWindow(display, clock, 120000);
            endWine(prefix);
            wine.waitForFinished(30000);
        }
        if (programWorks) {
            QProcess program;
            program.setStandardOutputFile(QProcess::nullDevice());
            program.setStandardErrorFile(QProcess::nullDevice());
            QElapsedTimer clock;
            clock.start();
            program.start(QStringLiteral(KWB_BENCH_PROGRAM), {exe});
            const qint64 ms = waitForWindow(display, clock, 45000);
            endWine(prefix);
            if (!program.waitForFinished(30000))
                program.kill();
            program.waitForFinished(5000);
            // After its run the program updates the bottle's menu entries, which starts Wine
            // in the prefix again: the next "wine prog.exe" must find no Wine running, as
            // this run did, not a session left over (already up, or still starting).
            endWine(prefix);
            if (ms < 0) {
                out << "kavlin-wine-builder showed no window (are its run hooks wired?); measuring the run in-process\n";
                programWorks = false;
            } else {
                ours << ms;
                continue;
            }
        }
        auto *runner = new ExeFileRunner(exe);
        QEventLoop finished;
        QObject::connect(runner, &ProgramRun::emit_finished, &finished, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        runner->runExeFile();
        ours << waitForWindow(display, clock, 120000);
        endWine(prefix);
        QTimer::singleShot(60000, &finished, &QEventLoop::quit);
        finished.exec();
        endWine(prefix);
    }
    XCloseDisplay(display);

    const qint64 base = median(plain);
    const qint64 mine = median(ours);
    out << "rounds: " << rounds << "\n";
    out << "wine prog.exe to first window (median ms): " << base << "\n";
    out << (programWorks ? "kavlin-wine-builder prog.exe" : "program run (in-process)")
        << " to first window (median ms): " << mine << "\n";
    if (base > 0 && mine > 0)
        out << "ratio: " << QString::number(double(mine) / double(base), 'f', 3) << " (goal <= 1.10)\n";
    else
        out << "ratio: n/a (a window did not appear)\n";
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("KWB_BENCH_INNER")) {
        qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
        return inner(argc, argv);
    }
    QCoreApplication app(argc, argv);
    qputenv("WINEDLLOVERRIDES", "mscoree,mshtml=");
    QStringList args;
    if (argc > 1)
        args << QString::fromLocal8Bit(argv[1]);
    return runBenchOnPrivateBus(args);
}
