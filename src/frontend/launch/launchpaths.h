#pragma once

#include <QString>

// Paths of the shipped tools that start programs inside a bottle, each built once per
// process from the share folder.

// The launcher script, share folder + "/service/launcher.py": every Windows program is
// started through it, the bottle name first.
const QString &launcherScriptPath();

// The Windows process lister, share folder + "/tools/taskpeek.exe".
const QString &taskpeekPath();
