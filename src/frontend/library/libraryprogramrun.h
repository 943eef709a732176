#pragma once

#include <QByteArray>
#include <QObject>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <QProcess>
#include <QString>
#include <QTimer>

class AppItemWidget;
class WineLauncher;

// One start of an installed program from a library tile. The run owns its launcher and
// takes its end from it, whatever happens to the tile meanwhile (a search change or a
// scroll destroys the result tile that started a program, or shows another program in it,
// while the program goes on): at the end every
// view of the program returns to Run through the run-state registry, and a program that
// ended by itself gets the program fixer once. A start that fails, because the launcher
// script cannot be started or ends with a reason of its own, is shown with that reason.
// While the start is under way (until a process of the program exists, the launch trace
// reports or the run ends) the program's tiles take no Quit click; every run counts in the
// registry, so the program shows as running until its last run ends.
// The object deletes itself at the end.
class LibraryProgramRun : public QObject
{
    Q_OBJECT

public:
    // Starts the program of the tile (its bottle, uuid and name) through the launcher
    // script; inTerminal passes the console flag.
    static LibraryProgramRun *start(AppItemWidget *tile, bool inTerminal);

    // The reason of a start that failed, when the launcher script ended with a non-zero
    // code: the script's own last "launcher: " line, else Wine's last line in the log
    // that says it could not start the program ("wine: failed to open ..."), else the DLL
    // the log says the program could not be loaded without. Empty for a run that started:
    // the program's own exit code is no failure of the start.
    static QString failureReason(int exitCode, QProcess::ExitStatus status, const QByteArray &scriptErrors,
                                 const QByteArray &wineLogTail);

    ~LibraryProgramRun() override;

private:
    LibraryProgramRun(AppItemWidget *tile, bool inTerminal);

    void onFinished(int exitCode, QProcess::ExitStatus status);
    void end(const QString &failure);
    void readScriptErrors();
    // The start has settled: the program's process exists, the launch trace reported, or
    // the run ended.
    void startSettled();
    // The tile that started the run while it still shows the run's program, else none.
    AppItemWidget *starterTile() const;

    WineLauncher *m_launcher = nullptr;
    QPointer<AppItemWidget> m_starter;
    QString m_bottleName;
    QString m_programUuid;
    // Where a failure is told when no tile of the program is left to tell it.
    QString m_programName;
    QPointer<QWidget> m_window;
    QByteArray m_scriptErrors;
    bool m_ended = false;
    bool m_starting = false;
    // A console program's run: it shows no window, so its end (its exit code) tells how it
    // ran, not a launch trace.
    bool m_console = false;
    QElapsedTimer m_runTime;
    QTimer *m_startWatch = nullptr;
};
