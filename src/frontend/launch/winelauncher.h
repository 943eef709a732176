#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class QSocketNotifier;

// The one way the program starts a Windows program inside a bottle: a child process that
// runs the launcher script with the bottle name first, a few option flags and an
// environment prepared for Wine. It knows nothing of Wine itself; the script does the
// rest. Callers use the inherited process signals (finished, readyReadStandardError...).
//
// The public fields are set by callers between construction and launch. A launcher runs
// one child at a time; whoever creates it deletes it (mostly from its finished signal).
class WineLauncher : public QProcess
{
    Q_OBJECT

public:
    // A launcher without a bottle; setBottle must be called before a launch. The parent is
    // not adopted: a launcher outlives its caller's widget, so an import or a program
    // started from a closed page still runs to its end.
    explicit WineLauncher(QObject *parent = nullptr);
    WineLauncher(const QString &bottle, QObject *parent = nullptr);
    ~WineLauncher() override;

    // Stores the bottle; while no log path is set, also finds the bottle's "logs" folder.
    void setBottle(const QString &bottle);
    // The same with the bottle's configuration read already (a call to the daemon less).
    void setBottle(const QString &bottle, const QJsonObject &bottleConfig);
    // Appends NAME=VALUE to the environment (even when NAME is already there) and hands
    // the whole environment to the process.
    void addEnv(const QString &entry);

    // The program of the bottle registered under the uuid ("External_Programs").
    void launchByUuid(const QString &uuid);
    // An executable (a Unix path, or a Windows program name such as "start.exe") with its
    // arguments.
    void launchExe(const QString &exePath, const QStringList &args);
    // Only the bottle name and the argument, without options and log file (a ".reg"
    // import).
    void launchProgram(const QString &argument);

    // The bottle's configuration as setBottle read it; empty when it did not (a log path
    // was set before).
    const QJsonObject &bottleConfig() const { return config; }

    // The next launch starts its child as a plain process (posix_spawn) with the same
    // program, arguments and environment, its output and error forwarded as QProcess
    // forwards them: for a start made before the application object, which QProcess needs.
    // Once the event loop can run, watchSpawnedChild() reports its end through finished(),
    // as a QProcess child's. Needs spawnsDirectly().
    void setSpawnDirectly(bool direct) { spawnDirectly = direct; }
    // Whether a child can be started directly here (the kernel gives a descriptor of a
    // process, whose end an event loop can wait for).
    static bool spawnsDirectly();
    // Whether the last launch started a child directly that has not ended yet.
    bool hasSpawnedChild() const { return directPid > 0; }
    // A descriptor of the child started directly, readable once it has ended (-1: none, or
    // the kernel gives none).
    int spawnedChildDescriptor() const { return directPidFd; }
    // Watches the child started directly: its end is reported through finished(). Needs
    // the application object.
    void watchSpawnedChild();
    // Asks the child started directly to end (SIGTERM, as QProcess::terminate does).
    void terminateSpawnedChild();
    // Waits up to timeoutMs for the child started directly to end, without an event loop;
    // true when it has (its end is reported through finished()).
    bool waitForSpawnedChild(int timeoutMs);
    // What the launcher script of a child started directly said of its Wine: it was started
    // (the script writes one byte once Wine's exec has succeeded), the script closed its
    // end without saying so (it failed, ended or started no Wine), or nothing yet.
    enum class WineStart { Started, NotStarted, Pending };
    // Waits up to timeoutMs for that word, without an event loop. Pending when the time
    // ran out; NotStarted at once for a launch not started directly, or once asked.
    WineStart waitForWineStart(int timeoutMs);
    // The environment variable that hands the script the descriptor of that word.
    static constexpr const char *wineStartFdVariable = "KAVLIN_WINE_STARTED_FD";

    // Starts the launcher script ahead of a launch that may follow, held: its interpreter
    // starts and loads the script's code while the caller still decides on the run. The
    // next launch started directly with that script hands it its arguments and
    // environment instead of starting another one. Nothing where children are not started
    // directly, or while a script is held already.
    static void holdScript();
    // Lets a held script that no launch took end without doing anything; its end is
    // collected beside the caller, who does not wait for it.
    static void releaseHeldScript();
    // The process id of the held script (0: none).
    static pid_t heldScriptPid();

    // Whether the launcher's child runs (started through QProcess or directly).
    bool running() const;
    // Ends the child as QProcess::close does (killed and waited for), a child started
    // directly too.
    void close() override;

    // Pass "--cli": a console program.
    bool cli = false;

private:
    QString bottle;

public:
    // The Wine log file ("--log-path"); filled by the first launch while empty, then kept.
    QString logPath;

private:
    QString logsDir;

public:
    // Pass "--show-logs"; reading the launcher then reads the script's standard error.
    bool showLogs = false;
    // Pass "--wait".
    bool wait = false;

private:
    // The complete environment of the child, NAME=VALUE.
    QStringList envList;
    // The bottle's configuration as setBottle read it (empty when it did not).
    QJsonObject config;

    // A child started directly: its process id, a descriptor of the process, the writing
    // end of its standard input (kept open as QProcess keeps it) and the watch of its end.
    bool spawnDirectly = false;
    pid_t directPid = 0;
    int directPidFd = -1;
    int directInput = -1;
    // The reading end of the pipe the script tells Wine's start through (-1: none).
    int directWineStart = -1;
    QSocketNotifier *directEnd = nullptr;

    // Starts the child of a launch, through QProcess or directly.
    void startChild();
    bool spawnChild();
    // Makes the held script this launch's child, with these arguments (the program first)
    // and environment; false when none is held for this program or it could not be told.
    bool adoptHeldScript(const QList<QByteArray> &arguments, const QList<QByteArray> &environment);
    // Collects the child started directly once it has ended (waiting for it with `block`);
    // true when it has.
    bool reapSpawnedChild(bool block, int *exitCode, QProcess::ExitStatus *exitStatus);
    void releaseSpawnedChild();

    void appendOptions(QStringList &args);
    // Hands the script the bottle's folder and Wine build (and the program's entry of a
    // run by uuid) in KAVLIN_WINE_BOTTLE_CONFIG, so that it need not ask the daemon for
    // them before Wine starts. Nothing without the bottle's folder, nor beyond
    // handOverLimit bytes: the script asks then.
    void handOverConfig(const QJsonObject &bottleConfig, const QString &uuid = QString(),
                        const QJsonObject &entry = QJsonObject());

public:
    static constexpr int handOverLimit = 64 * 1024;
};
