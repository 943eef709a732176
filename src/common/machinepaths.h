#pragma once

#include <QString>

// Every machine path of the installation, each with its installed default and one
// environment variable that overrides it. This is the only place those variables are
// read, so a development run or a test points the whole program at a build tree or a
// temporary folder by setting them.
namespace MachinePaths {

// "KAVLIN_WINE_BUILDER_SHARE_DIR", default
// "/opt/apps/kavlin-wine-builder/files/share/kavlin-wine-builder".
QString shareDir();

// "KAVLIN_WINE_BUILDER_BIN_DIR", default "/opt/apps/kavlin-wine-builder/files/bin".
QString binDir();

// "KAVLIN_WINE_BOTTLES_DIR", default "~/.local/share/kavlin-wine-bottles" (under the
// per-user data folder, so XDG_DATA_HOME moves it too).
QString bottlesDir();

// "KAVLIN_WINE_RUNNERS_DIR", default "~/.local/share/kavlin-wine-runners": unpacked
// runners (folders with bin/wine and bin/wineserver).
QString runnersDir();

// "KAVLIN_WINE_COMPONENTS_URL": the index of the component repository, http:// or
// file://; empty when the machine has none configured.
QString componentsIndexUrl();

// A file or folder below the share folder, such as "service/launcher.py".
QString shareFile(const QString &relative);

} // namespace MachinePaths
