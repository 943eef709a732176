#pragma once

#include <QString>

// Temporary files of the runs (icons extracted from executables and the like) live in one
// private folder of the process (mode 0700, removed when the process ends), never in a
// fixed, shared path under /tmp.
namespace LaunchRunTemp {
// A subfolder of the private folder, created on first use; empty when it cannot be made.
QString folder(const QString &name);
} // namespace LaunchRunTemp
