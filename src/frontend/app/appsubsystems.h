#pragma once

#include <launch/shortcutfile.h>

#include <QString>

class ProgramRun;
class QObject;

// The calls the application object and its command line make to the subsystems below
// them that start Wine, scripts or package tools. ProgramSubsystems makes them for the
// program; a test of the application object hands it recording stand-ins instead, so
// that a command line can be checked without starting Wine or the environment set-up.
class AppSubsystems
{
public:
    virtual ~AppSubsystems() = default;

    // A run of an executable (its file checks started) and a run of an installed program,
    // not started yet.
    virtual ProgramRun *createExeRun(const QString &exePath, QObject *parent) = 0;
    virtual ProgramRun *createProgramRun(const QString &bottleName, const QString &programUuid, QObject *parent)
        = 0;
    // The registry key of an executable's run. Called on the thread pool.
    virtual QString exeRunKey(const QString &exePath) = 0;
    // Starts the checks of a file a start is going to run (read-only, on the thread pool).
    virtual void prefetchExe(const QString &exePath) = 0;
    // Whether a run of the file needs nothing before its program starts: this client is
    // the installed one, the environment is set up and the file has its own bottle already.
    virtual bool runsWithoutSetUp(const QString &exePath)
    {
        Q_UNUSED(exePath)
        return false;
    }
    // What a Windows shortcut file starts (ShortcutFile::resolve: it asks the backend).
    virtual ShortcutStart resolveShortcut(const QString &path) = 0;

    // Whether a catalogue application is being set up.
    virtual bool hasSetupingApps() = 0;
    // Closes the settings window of a bottle that was deleted.
    virtual void closeBottleSettings(const QString &bottleName) = 0;
    // Drops cached network images older than that many days.
    virtual void clearImageCache(int days) = 0;

    // The environment: whether this client may run at all; whether the initialisation
    // script runs now; whether it needs to run; running it (forced: also when not needed).
    virtual bool checkClientVersion() = 0;
    virtual bool isEnvInitRunning() = 0;
    // Starts asking the script whether it needs to run, in the background: the next
    // envInitNeeded() waits for that answer instead of asking again.
    virtual void startEnvInitCheck() { }
    virtual bool envInitNeeded() = 0;
    virtual void runEnvInit(bool force) = 0;

    // The daily Wine package check (it runs the package tools on the thread pool itself)
    // and the installation of a Wine package update.
    virtual void checkWineUpdates() = 0;
    virtual bool installWineUpdate(const QString &packageName) = 0;

    // Opens a document with a bottle's program for its extension: -1 on failure.
    virtual int openDocument(const QString &bottleName, const QString &extension, const QString &document) = 0;
};
