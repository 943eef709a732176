#pragma once

#include <functional>

#include <core/programshell.h>

#include <widget/dapplication.h>

#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class AppLocalView;
class AppSubsystems;
class BottlesConfig;
class CommandLineHandler;
class Mainwindow;
class ProgramRun;
class QTranslator;
class WindowMonitor;

// The application object of the desktop program: translations, the second start's
// hand-over, the registry of running program runs (one per bottle), the quit policy, the
// backend's program and bottle signals, and the main window (created on first need).
// What it needs of the subsystems below it goes through the AppSubsystems it is given.
class KavlinWineBuilderApplication : public Lyr::Widget::DApplication, public ProgramShell
{
    Q_OBJECT
public:
    // The subsystems must outlive the application object.
    KavlinWineBuilderApplication(int &argc, char **argv, AppSubsystems &subsystems);
    ~KavlinWineBuilderApplication() override;

    static KavlinWineBuilderApplication *instance();
    // The application attributes, set before the application object is made.
    static void setStartAttributes();
    // Loads the program's translation for the language LANG names into the translator:
    // in a release build the system locale's, from the share folder or the data folders,
    // otherwise LANG's, from the share folder. Also used where the program answers with
    // no application object of its own (its help text).
    static bool loadProgramTranslation(QTranslator *translator, const QString &lang);

    // Creates the main window on first use, shows it and makes it the active window.
    void showMainWindow();
    // Creates the main window when there is none, without showing it.
    void prepareMainWindow();
    // The daily Wine package check: when the command line being handled shows the main
    // window for the first time, after the window's catalogue has answered its first
    // request (or it failed), so that the package tools do not compete with the start-up
    // and its catalogue; otherwise once that command line is handled.
    void checkWineUpdatesAfterStart();
    // Loads the icon font (":/fonts/icon.ttf") unless it is loaded. A start that only
    // shows the main window loads it right after the window's first paint (before the
    // window's pages are made); every other start before its windows are made.
    void ensureIconFont();
    QWidget *mainWindow() const override;
    AppSubsystems &subsystems() const { return m_subsystems; }

    // Follows the backend's program and bottle signals of that proxy (program_deleted,
    // program_added, program_updated, bottles_deleted). Called once the process's own
    // command line is accepted: the proxy opens the session bus connection.
    void followBackend(BottlesConfig *bottles);

    // Handles a command line (an empty list: the process's own arguments); see
    // CommandLineHandler::handle.
    int handleCommandLine(const QStringList &arguments = QStringList());

    // Starts a run of a Windows executable (with debugging: in its bottle's settings).
    void runExeFile(const QString &path, bool debug) override;
    // The process's own start of a plain run (CommandLineHandler::plainRunPath) of a file
    // that needs nothing before its program starts (AppSubsystems::runsWithoutSetUp), with
    // the service agreement accepted: the run starts now, while the rest of the start-up is
    // made. handleCommandLine checks all of that again and takes the run over
    // (takeEarlyRun); a start that stops before it ends the run's program. True when the
    // run was started.
    bool startOwnRunEarly(const QStringList &arguments);
    // Whether the process's own command line, being handled, runs the file the early start
    // has started: that run is then the command line's (once).
    bool takeEarlyRun(const QString &path);
    // Runs `work` once the run the process's own start began has its program's window, or
    // is over: start-up work that would compete with its Wine's start waits so long. At
    // once when the start began no run.
    void afterOwnRunIsUp(std::function<void()> work);
    // Starts a run of an installed program: 0 when a run started or one already runs.
    int runProgram(const QString &bottleName, const QString &programUuid) override;
    // Why a path given to run cannot be run (missing, a folder, empty, unreadable), or empty.
    static QString unrunnablePathReason(const QString &path);
    // Tells the user why a path cannot be run (and logs it); a process started only for
    // that run ends with exit code 1 when the message is closed.
    void showCannotRunDialog(const QString &reason);

    // The process's exit code for the exit code of its event loop: 1 instead of 0 when the
    // run the process was started for was refused or failed (a message closed with OK
    // ends the loop like any last window does).
    int exitCodeFor(int loopExitCode) const;
    bool ownStartFailed() const { return m_ownStartFailed; }

    bool isRunnerRegistered(const QString &bottleName) const;
    QStringList registeredBottles() const { return m_runners.keys(); }
    // Registers a run under its bottle name (replacing an entry of that name).
    void addRunner(ProgramRun *runner);
    // Drops the entries of a run that will not report its end (a run that failed to
    // start after it was registered); true when one was dropped. Does not quit.
    bool unregisterRunner(const QObject *runner);

    // No run registered, no catalogue application being set up, no tracked window visible.
    bool canQuit() const override;
    bool hasVisibleTopLevelWindow() const;

    // Asks the backend's manager object for its version; on a mismatch tells it to quit.
    // Runs on a pool thread; touches no member.
    static void checkBackendVersion();
    // The same against another service name (the manager object's path and interface).
    static void checkBackendVersionOf(const QString &service);
    // Runs checkBackendVersionOf once on the thread pool as soon as the service has an
    // owner: now when it has one, otherwise when the daemon registers (started by D-Bus
    // activation on the program's first call). Does not start the daemon itself and does
    // not block. The watch belongs to the context object.
    static void checkBackendVersionOnceRunning(const QString &service, QObject *context);

    // The service-agreement gate: true when the program may go on.
    bool confirmServiceAgreement();
    // The client version stored by the previous start; stores the current one.
    QString previousClientVersion();
    // Whether a start after one of that client version has the agreement accepted.
    static bool agreementAccepted(const QString &previousVersion);
    bool showServiceAgreementDialog();
    // The rich-text link to the service-agreement page ("cn" or "en").
    static QString serviceAgreementLink();

    // The quit entry of the title-bar menu: asks the main window's confirmQuit() (when there
    // is a main window) and quits unless it says no.
    void handleQuitAction() override;

public Q_SLOTS:
    // The backend's program and bottle signals. The program signals go on to the main
    // window's library page ("My Apps"); before there is such a page they are only logged.
    void onProgramAdded(const QString &bottleName, const QString &uuid, const QString &programObject);
    void onProgramUpdated(const QString &bottleName, const QString &uuid, const QString &programObject);
    void onProgramDeleted(const QString &bottleName, const QString &uuid);
    void onBottlesDeleted(const QString &bottleName);
    // A later start of the program handed over its arguments.
    void onNewProcessInstance(qint64 pid, const QStringList &arguments);

private Q_SLOTS:
    void removeRunner();
    void onLastWindowClosed();

private:
    void loadTranslations(const QString &lang);
    // The main window's library page, once its pages are built.
    AppLocalView *libraryView() const;
    void showAlreadyRunningDialog(const QString &name);

    void forget(QObject *runner);
    void quitWhenIdle();
    // A run of the process's own start is over: notes whether it failed.
    void noteRunEnded(const QObject *runner);
    // The work held back until the main window's first paint, and until its catalogue's
    // first answer.
    void afterMainWindowFirstPaint();
    void afterCatalogueAnswered();

    AppSubsystems &m_subsystems;
    QPointer<Mainwindow> m_mainWindow;
    QMap<QString, QPointer<ProgramRun>> m_runners;
    QTranslator *m_translator;
    WindowMonitor *m_monitor;
    CommandLineHandler *m_commandLine = nullptr;
    bool m_handlingOwnStart = false;
    // The run the process's own command line started, and whether that start failed.
    QPointer<ProgramRun> m_ownStartRun;
    bool m_ownStartFailed = false;
    // The file the early start runs until the command line takes the run over.
    QString m_earlyRunPath;
    // Whether the main window was shown once, and its catalogue's first answer is still to
    // come.
    bool m_mainWindowShown = false;
    bool m_catalogueAnswerPending = false;
    bool m_wineCheckWanted = false;
    bool m_iconFontLoaded = false;
};
