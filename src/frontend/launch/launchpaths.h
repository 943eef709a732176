#pragma once

#include <QString>

// Paths of the shipped tools that start programs inside a bottle, each built once per
// process from the share folder.

// The launcher script, share folder + "/service/launcher.py": every Windows program is
// started through it, the bottle name first.
const QString &launcherScriptPath();

// The Windows process lister, share folder + "/tools/taskpeek.exe": the 32-bit build.
const QString &taskpeekPath();
// The 64-bit build of the lister, share folder + "/tools/x86_64/taskpeek.exe" (the same
// file name, so "taskkill /im taskpeek.exe" ends either).
const QString &taskpeek64Path();
// The lister that runs in the prefix: the 64-bit one in a 64-bit prefix (it runs on
// every machine, also where the kernel runs no 32-bit code), the 32-bit one in 32-bit
// prefixes and where the 64-bit one was not built.
QString taskpeekPathFor(const QString &prefix);
