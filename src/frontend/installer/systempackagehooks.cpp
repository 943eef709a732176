/*
 * Connects two core hooks to WineVersionChecker; both look up its instance only when called, not
 * when installed.
 */
#include "systempackagehooks.h"

#include "wineversionchecker.h"

#include <core/subsystemhooks.h>

void installSystemPackageHooks()
{
    SubsystemHooks &hooks = subsystemHooks();
    hooks.checkWineUpdates = [] { WineVersionChecker::checkUpdates(); };
    hooks.installWineUpdate
        = [](const QString &packageName) { return WineVersionChecker::instance()->installUpdate(packageName); };
}
