#pragma once

#include <QObject>
#include <QStringList>

// One run of a Windows program as the application object registers it (by bottle name).
// The program runner (ExeFileRunner) derives from it; the application object needs only
// these operations, so a test of it can register runs of its own.
class ProgramRun : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The registry key of the run.
    virtual QString bottleName() const = 0;
    // The name shown for the run ("%1 is running.").
    virtual QString appName() const = 0;

    // Start the run; each returns 0 when the run started, non-zero otherwise.
    virtual int runExeFile() = 0; // a run of the executable the runner was made for
    virtual int runInBottleConfig() = 0; // the same, with debugging in the bottle's settings
    virtual int runProgram() = 0; // a run of the installed program it was made for
    virtual int runFixup(const QString &bottleName, const QString &programUuid, const QStringList &components)
        = 0;

    // A run that already failed and still shows its failure brings that view to the front
    // (a second start of the same program then shows why it failed, instead of saying it
    // runs); false when the run is not in that state.
    virtual bool showFailureAgain() { return false; }

    // Whether the run ended without its program having run well: refused before anything
    // started, or shown as failed. A process started for that one run ends with exit code 1.
    virtual bool startFailed() const { return false; }

    // Ends the run; with `removeInstaller` the installer clean-up runs too. The run
    // emits emit_finished when it is over.
    virtual void cleanupInstaller(bool removeInstaller) = 0;
    // Ends the run's program (its bottle's Wine, waited for) and then the run, as the
    // user's stop does: for a start that must not run after all.
    virtual void stop() { cleanupInstaller(false); }

Q_SIGNALS:
    void emit_finished();
    // The run's program showed its first window.
    void windowShown();
};
