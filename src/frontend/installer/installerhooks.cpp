/*
 * Registers a factory that gives its caller a new, parentless YamlProgramInstallerSession for the
 * two ids.
 */
#include "installerhooks.h"

#include "yamlprograminstallersession.h"

#include <subsystemhooks.h>

void installInstallerHooks()
{
    subsystemHooks().createInstallerSession = [](const QString &appId, const QString &appInfoId) -> QObject * {
        return new YamlProgramInstallerSession(appId, appInfoId);
    };
}
