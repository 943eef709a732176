#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class ProgramRun;
class QObject;
class QWidget;

// How the application core reaches the subsystems built on top of it. The core sits
// at the bottom of the program's layers, so it cannot include them; each subsystem (or
// main) fills in its entries once at start-up. An entry left empty means the subsystem
// is not part of this build: the core then says so in a warning (and, where the user
// asked for the action, returns failure) instead of doing nothing.
struct SubsystemHooks
{
    // The Bottles proxy of the backend client (BottlesConfig::instance()); the application
    // object connects its program_deleted, program_added, program_updated and
    // bottles_deleted signals. Set before the application object is created.
    std::function<QObject *()> bottlesProxy;

    // Program runs (ExeFileRunner, ExeFileExecutor::safeExeName, ExeFileExecutor::prefetch).
    std::function<ProgramRun *(const QString &exePath, QObject *parent)> createExeRunner;
    std::function<ProgramRun *(const QString &bottleName, const QString &programUuid, QObject *parent)>
        createProgramRunner;
    std::function<QString(const QString &exePath)> safeExeName;
    std::function<void(const QString &exePath)> prefetchExe;

    // Main window and library: Mainwindow's constructor; the run-state registry's
    // AppItemWidgetStateManager::hasSetupingApps.
    std::function<QWidget *()> createMainWindow;
    std::function<bool()> hasSetupingApps;

    // Bottle settings: BottlesConfigView::closeForBottle.
    std::function<void(const QString &bottleName)> closeBottleSettings;

    // Shared widgets: NetworkImageLoader::clearCache (days).
    std::function<void(int days)> clearImageCache;

    // Environment initialisation: checkClientVersion; the running flag of the
    // initialisation script; checkEnvInitNeeded (0: nothing needed); runEnvInit (force).
    std::function<bool()> checkClientVersion;
    std::function<bool()> isEnvInitRunning;
    std::function<int()> checkEnvInitNeeded;
    std::function<void(bool force)> runEnvInit;

    // System packages and install scripts: WineVersionChecker::checkUpdates (called on the
    // GUI thread; it runs the package tools on the thread pool itself),
    // WineVersionChecker::installUpdate, and a new
    // YamlProgramInstallerSession (appId, appInfoId) for the D-Bus method "installProgram",
    // an object without parent with the signals signalError(QString) and signalDone() and
    // the slot start().
    std::function<void()> checkWineUpdates;
    std::function<bool(const QString &packageName)> installWineUpdate;
    std::function<QObject *(const QString &appId, const QString &appInfoId)> createInstallerSession;

    // Opening documents: a WineFileHandler (bottle, extension, document) and its openFile().
    std::function<int(const QString &bottleName, const QString &extension, const QString &document)>
        openDocument;
};

// The process-wide hooks (filled on the GUI thread before the command line is handled).
SubsystemHooks &subsystemHooks();
