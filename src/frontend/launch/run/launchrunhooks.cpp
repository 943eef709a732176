#include "launchrunhooks.h"

#include "envinit.h"
#include "exefileexecutor.h"
#include "exefilerunner.h"
#include "winefilehandler.h"

#include <subsystemhooks.h>

LaunchRunHooks &launchRunHooks()
{
    static LaunchRunHooks hooks;
    return hooks;
}

void installLaunchRunHooks()
{
    SubsystemHooks &hooks = subsystemHooks();
    hooks.createExeRunner = [](const QString &exePath, QObject *parent) -> ProgramRun * {
        // The file's checks run while the runner and its banner are built.
        ExeFileExecutor::prefetch(exePath);
        return new ExeFileRunner(exePath, parent);
    };
    hooks.createProgramRunner = [](const QString &bottleName, const QString &programUuid,
                                   QObject *parent) -> ProgramRun * {
        return new ExeFileRunner(bottleName, programUuid, parent);
    };
    hooks.safeExeName = &ExeFileExecutor::safeExeName;
    hooks.prefetchExe = &ExeFileExecutor::prefetch;
    hooks.checkClientVersion = &checkClientVersion;
    hooks.isEnvInitRunning = [] { return bottleEnvInitScript().running; };
    hooks.checkEnvInitNeeded = [] { return checkEnvInitNeeded(bottleEnvInitScript()) ? 1 : 0; };
    hooks.runEnvInit = [](bool force) { runEnvInit(bottleEnvInitScript(), force); };
    hooks.openDocument = [](const QString &bottleName, const QString &extension, const QString &document) {
        auto *handler = new WineFileHandler(bottleName, extension, document);
        const int result = handler->openFile();
        handler->deleteLater();
        return result;
    };
}
