#pragma once

#include <memory>

#include <msgtype.h>

#include <QDateTime>
#include <QFuture>
#include <QFutureWatcher>
#include <QIcon>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QObject>

#include <functional>

struct BottleProgramsInfo;
#include <QString>
#include <QStringList>

class DependencyInstallQueue;
class ExeFileChecker;
class QTimer;
class WineExeProcessMonitor;
class WineLauncher;
class WineLogParser;
class X11WaitWineProgramThread;
class EarlyWindowWatch;

// Carries one Windows program through one run: decides the bottle of an executable (a
// shared public bottle the backend offers, or one of its own named after the executable),
// makes sure the runner and the bottle exist, launches the program through the launcher
// script, watches it with the process monitor, and when it ends reads its Wine log,
// applies repairs (components, fonts, DLL overrides), retries once with the staging runner
// and reports success or failure. It never shows a window; owners listen to its signals.
class ExeFileExecutor : public QObject
{
    Q_OBJECT

public:
    explicit ExeFileExecutor(const QString &exePath, QObject *parent = nullptr);
    ~ExeFileExecutor() override;

    // The bottle name of an executable: its file name (cut to 50 characters and "-" when
    // longer), the fingerprint of the file, without "$[]() \n\t*?".
    static QString safeExeName(const QString &exePath);

    // Starts, on the thread pool, the reads of the file that a run of it needs first (its
    // version information, whether it is a console program, its fingerprint), so they
    // are ready or under way when the executor asks. Results are kept per file.
    static void prefetch(const QString &exePath);

    // A plain run of a file whose own bottle exists, started before the application object
    // is made: the launcher script's child is started directly (WineLauncher::
    // setSpawnDirectly) with the arguments and environment a launch by launchExe gives it.
    // Only a graphical program (a console program's run goes through its terminal check)
    // of at most earlyLaunchSizeLimit bytes (its checksum names the bottle). The executor
    // of the file's run adopts that child at its launch; dropEarlyLaunch ends one nobody
    // adopted. Returns once its script has started Wine, has failed, or after a short bound
    // (WineLauncher::waitForWineStart). True when it started.
    static bool launchBeforeApplication(const QString &exePath);
    // The checks of launchBeforeApplication that need nothing but the file.
    static bool launchableBeforeApplication(const QString &exePath);
    // The bottle of the run launchBeforeApplication started for this file and nobody has
    // adopted yet, or empty.
    static QString earlyLaunchBottle(const QString &exePath);
    // What waitForEarlyLaunchWindow ended with.
    enum class EarlyWindow { Shown, LauncherEnded, TimedOut, NoRun };
    // Waits, without an event loop or the application object, for the run
    // launchBeforeApplication started: until a window of its program shows (on the window
    // manager's client list, as the run's own window watch finds it), its launcher ends, or
    // timeoutMs pass. A start makes its application object, windows and launch banner only
    // then: their processor work beside Wine's own start delays the program's window. The
    // watch goes on after the wait: the run that adopts the launch counts a window it saw
    // before that run's own watch had its first look.
    static EarlyWindow waitForEarlyLaunchWindow(int timeoutMs);
    // Whether waitForEarlyLaunchWindow saw the window of this file's run started before the
    // application, while that run is not adopted yet.
    static bool earlyLaunchWindowShown(const QString &exePath);
    // Ends a run launchBeforeApplication started that no executor adopted: its bottle's
    // Wine, then its launcher. True when there was one.
    static bool dropEarlyLaunch();
    static constexpr qint64 earlyLaunchSizeLimit = 64 * 1024 * 1024;

    // First step of an executable run: the runner, the bottle, then the launch.
    void initEnvironment();
    // An installed program's run.
    void launchProgram(const QString &bottle, const QString &uuid);
    // Waits for the background bottle decision (running it here when it produced nothing).
    QString bottleName();
    // Waits up to timeoutMs for the background bottle decision; true when it is done.
    bool waitForBottleDecision(int timeoutMs);
    // An owner-set bottle always wins over the background decision.
    void setBottleName(const QString &bottle);
    QString productName();
    bool isInstaller();
    // Calls done(installer) on this object's thread once the checks know whether the file
    // is an installer, without waiting for them here; not called when the executor is
    // gone first.
    void whenInstallerKnown(std::function<void(bool)> done);
    // Extracts the file's icon in the background (the icon script runs as a process of
    // its own) and sends exeIconReady once; later calls do nothing.
    void requestExeIcon();
    QString executablePath() const { return exePath; }

    // Prepares a fix-up run; nothing runs until applyFixesOrRetry.
    void setFixup(const QString &bottle, const QString &uuid, const QStringList &components);
    // Starts the collected repair, or the switch to the staging runner.
    void applyFixesOrRetry();

    // Why the last run failed, in words for the user, when the executor knows it (empty
    // when only the program's own behaviour tells).
    QString failureReason() const { return m_failureReason; }
    // What the end of the last launch tells of its failure, in words for the user, from
    // its diagnosis: a crash and its exception, a DLL the program could not start without,
    // a console program's exit code. Empty when the launch did not fail or nothing tells.
    QString failureCause() const { return m_failureCause; }
    // Why this machine cannot run the file at all, or empty: a file named ".exe" that is
    // no Windows program, or a 32-bit program where the kernel or Wine runs no 32-bit code.
    static QString unrunnableReason(const QString &exePath);
    // Ends the run as failed, with the reason, when this machine cannot run the file at
    // all (see unrunnableReason); true then. Nothing is made or launched.
    bool refuseIfUnrunnable() { return refuseUnrunnable(exePath); }
    // A batch file (".bat", ".cmd"): run through Wine's command interpreter.
    static bool isBatchFile(const QString &path);
    // Whether this executor has launched anything yet (a failure before that left no
    // program run, and maybe no bottle).
    bool hasLaunched() const { return launched; }

    // The uuid of the bottle's installed program whose executable is this file (the same
    // file, after links), or empty: a run of the file by path is a run of that program.
    static QString installedProgramOf(const BottleProgramsInfo &bottle, const QString &exePath);
    // The program uuid that the processes of the current launch carry (empty when none):
    // for a file that is no program of the bottle yet, the id it gets when it is added.
    QString runUuid() const { return runProgramUuid; }

    // A console run that went without a terminal (the machine has none): the launcher
    // script kept the program's output in its log. What the program wrote, for the user.
    bool ranWithoutTerminal() const { return m_withoutTerminal; }
    // Whether the current launch is one of a console program (decided when it starts).
    bool isConsoleLaunch() const { return launched && consoleRun; }
    QString consoleOutput() const { return m_consoleOutput; }

    // Whether a launch is awaiting its end.
    bool isAwaitingEnd() const;
    // The Wine log of the run (set by the first launch).
    QString logPath() const;

    QString appName;
    int elapsedSeconds = 0;
    // 1: executable run with full log diagnosis; 0: installed-program or fix-up run.
    int mode = 1;

    // The findings and repairs, readable for owners and tests.
    QStringList pendingComponents() const { return missingComponents; }
    QStringList pendingFonts() const { return missingFonts; }
    QStringList pendingDllOverrides() const { return dllOverrides; }
    QStringList appliedComponentList() const { return appliedComponents; }
    bool hasAttemptedFix() const { return fixAttempted; }

    // How the end of a launch is decided (the decision table of the completion), kept free
    // of objects so that it can be checked on its own.
    struct Findings {
        bool components = false; // C
        bool fonts = false;      // F
        bool dlls = false;       // D
        bool fixAttempted = false;
        bool launchFailed = false;
        bool stagingAvailable = false;
        bool outcomeReported = false;
        int mode = 1;
        // Whether missing components can be installed (a component repository is set up).
        bool componentsInstallable = true;
    };
    enum class Decision {
        ApplyFixes,          // repair on its own (a repair was already asked for)
        OfferRepair,         // runFailed(true, S)
        OfferRepairIfMode,   // runFailed(mode != 0, S)
        FailNoRetry,         // runFailed(false, S)
        FailNoRepository,    // runFailed(false, S), the reason: the components cannot be installed
        OfferStagingRetry,   // the staging message, runFailed(true, S)
        Nothing,             // the outcome was reported already
        ReportSuccess,
        ReportFailure,
    };
    static Decision decide(const Findings &findings);

Q_SIGNALS:
    void emitStep(QString, MsgType recordType = MsgType::Info);
    void emitMsg(QString, MsgType recordType = MsgType::Progress);
    void windowPopuped();
    void Fixing();
    void runSuccessed();
    void runFailed(bool canWeFix = false, bool isSuccessed = false);
    // The file's icon (the default program icon when it has none), after requestExeIcon.
    void exeIconReady(const QIcon &icon);
    // The product name, once the version information of a file started before it was read
    // has been read (until then productName() gives the file's name).
    void productNameKnown(const QString &name);

private Q_SLOTS:
    void onWineInstalled(int success, QString componentType, QString componentName, QString errMsg);
    void onWineDownload(QString componentType, QString componentName, uint received_size, uint total_size,
                        QString status);
    void onComponentsRepareDone();
    void onExeFinished(int exitCode);
    void onRunnerSwitchDone(QString bottle_name, QString component_type, QString component_name, QString result);

private:
    // Opens the record database once on the pool (loading the SQLite driver), so that the
    // run's record later does not wait for it.
    void warmUpRecord();
    bool recordWarmUpDeferred = false;

    void decideBottle();
    QString findPublicBottle();
    QString chooseRunner();
    bool ensureRunnerInstalled();
    void createBottle();
    void launchExe();
    void onLaunchTimerTick();
    void onLauncherFinished(int exitCode);
    void onMonitorQuit();
    // Starts the process lister and the slower checks of the file, once per launch: when
    // the program's window is found, or when its launcher ended before (`programEnded`).
    void startMonitor(bool programEnded = false);
    // Starts the slower checks of the file on the pool, once per executor.
    void startChecker();
    // Reads the version information of a file that was started without it, on the pool.
    void readVersionInfo();
    // A window of this launch's program was found (through X or by the lister).
    void onWindowShown();
    bool windowShown() const;
    void onMonitorReport(const QMap<QString, QString> &processes);
    QJsonObject peInfo();
    ExeFileChecker *checker();
    bool isConsoleRun();
    void parseLogsAndFix();
    // Registers the shortcuts made since the current launch started as the bottle's
    // programs; true when there were any.
    bool installedSomething();
    // The failure cause of a launch that ended with the exit code (see failureCause).
    QString causeOfFailure(int exitCode, bool console);
    void runMenuBuilder();
    void finishWith(bool success, const QString &message);
    // The current launch counts as a run of the installed program `runProgramUuid` in the
    // run-state registry until its end.
    void countProgramRun(const QString &uuid);
    void uncountProgramRun();

    const QString exePath;
    QString programUuid;
    // Guarded by bottleMutex: the background decision writes it only while it is empty.
    QString m_bottleName;
    // The decision took m_bottleName from the daemon's list of bottles.
    bool ownBottleListed = false;
    mutable QMutex bottleMutex;
    QFuture<void> bottleTask;
    QFuture<void> checkerTask;
    bool checkerStarted = false;
    QFuture<bool> consoleTask;
    QFuture<void> installerTask;
    // The version information of a file started before it was read: read once the program
    // is up (see readVersionInfo).
    bool versionInfoDeferred = false;
    bool versionTaskStarted = false;
    QFuture<void> versionTask;
    // Makes sure the per-user record database and its table exist (ExecutorRecord).
    QFuture<void> recordTask;
    QString runnerName;
    QString failedRunner;
    ExeFileChecker *exeChecker = nullptr;
    // Set by the destructor: no checker is made any more.
    bool checkerCancelled = false;
    QMutex checkerMutex;
    WineExeProcessMonitor *processMonitor = nullptr;
    bool monitorRunning = false;
    // The lister of the current launch has been started (it may have ended since).
    bool monitorStarted = false;
    // Watches X for a window of a process that carries this launch's program id
    // (windowUuid); made on the first launch.
    X11WaitWineProgramThread *windowWatch = nullptr;
    // The window watch of the start, for a run started before the application object.
    std::shared_ptr<EarlyWindowWatch> earlyWatch;
    QString windowUuid;
    bool windowSeen = false;
    bool consoleRun = false;
    // Whether consoleTask was started: for the file given (in the constructor) or for the
    // file of a program started from its entry (launchProgram).
    bool consoleAsked = false;
    int launchGeneration = 0;
    // The bottle's prefix folder of the current launch.
    QString bottlePrefix;
    WineLauncher *launcher = nullptr;
    bool launchFailed = false;
    bool launched = false;
    // The installed program of this run is a batch file.
    bool batchProgram = false;
    // When the current launch started: shortcuts made since then are the program's.
    QDateTime launchStart;
    bool crashed = false;
    bool debuggerSeen = false;
    QString m_failureReason;
    QString m_failureCause;
    // What the log of the last launch showed: the exception of a crash, the DLLs the loader
    // did not find.
    QString m_exception;
    QStringList m_missingDlls;
    bool m_withoutTerminal = false;
    QString m_consoleOutput;
    int launcherExitCode = -1; // the launcher script's end of the current launch, -1 before
    // Ends the run as failed, with the reason, when the file cannot run here at all.
    bool refuseUnrunnable(const QString &path);
    // Ends the run as failed with the reason, before anything was launched.
    void failBeforeLaunch(const QString &reason);
    bool fixAttempted = false;
    bool stagingTried = false;
    QStringList missingComponents;
    QStringList missingFonts;
    QStringList dllOverrides;
    DependencyInstallQueue *dependencyQueue = nullptr;
    bool outcomeReported = false;
    QStringList appliedComponents;
    QStringList appliedFonts;
    QStringList appliedDlls;
    QTimer *launchTimer = nullptr;
    QJsonObject m_peInfo;
    QString exeMd5;
    QString runProgramUuid;
    bool exeIconRequested = false;
};
