#pragma once

#include <QString>

class QWidget;

// The running program as the subsystems see it: its main window, whether it may end now,
// and the start of a run of a Windows executable. The application object of the top layer
// implements it; the subsystems below reach it through instance() instead of including
// the layer above them.
class ProgramShell
{
public:
    // The application object when it is the program's (none in most tests): null otherwise.
    static ProgramShell *instance();

    // The main window, null until it was first needed.
    virtual QWidget *mainWindow() const = 0;
    // No run registered, no catalogue application being set up, no tracked window visible.
    virtual bool canQuit() const = 0;
    // Starts a run of a Windows executable (with debugging: in its bottle's settings).
    virtual void runExeFile(const QString &path, bool debug) = 0;
    // Starts a run of a program installed in a bottle, as its tile or its desktop entry
    // does: 0 when a run was started or one already runs.
    virtual int runProgram(const QString &bottleName, const QString &programUuid) = 0;

protected:
    ~ProgramShell() = default;
};
