#pragma once

#include <QString>

#include <functional>

class QWidget;

// How the backend client reaches the subsystems built on top of it (it cannot include
// them). Each is filled in once at start-up by the subsystem or the program's main; an
// empty entry has the fallback told with it.
struct BackendHooks {
    // The launch tracer's AppBootingStateManager::cancelBottleTraces on the process-wide
    // tracer: called by killWineServer before the wine server is stopped. Empty: no
    // tracer exists, so there is nothing to cancel.
    std::function<void(const QString &bottleName)> cancelBottleTraces;

    // Runs the launcher script with the bottle name and one argument (a new WineLauncher
    // (bottle, parent) and its launchProgram). Empty: the backend client starts the
    // launcher script itself in the same way.
    std::function<void(const QString &bottleName, const QString &argument, QWidget *parent)>
        launchProgram;
};

BackendHooks &backendHooks();
