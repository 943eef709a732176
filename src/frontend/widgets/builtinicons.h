#pragma once

#include <QIcon>
#include <QString>

// Icons named like desktop theme icons. The desktop's icon theme wins when it has the
// name; otherwise the program's own drawing for the current theme type is used
// (":/icons/kavlin/builtin/<light|dark>/icons/<name>.svg").
namespace BuiltinIcons {
QIcon themeIcon(const QString &name);
QString builtinPath(const QString &name, bool dark);
} // namespace BuiltinIcons
