/*
 * Registers two lambdas in the shared hook table; each createMainWindow call builds a new window
 * without a parent.
 */
#include "libraryhooks.h"

#include "appitemwidgetstatemanager.h"
#include "mainwindow.h"

#include <core/subsystemhooks.h>

void installLibraryHooks()
{
    SubsystemHooks &hooks = subsystemHooks();
    hooks.createMainWindow = [] { return static_cast<QWidget *>(new Mainwindow); };
    hooks.hasSetupingApps = [] { return AppItemWidgetStateManager::instance()->hasSetupingApps(); };
}
