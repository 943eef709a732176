#include "builtinicons.h"

#include <gui/dguiapplicationhelper.h>

#include <QFile>

namespace BuiltinIcons {

QString builtinPath(const QString &name, bool dark)
{
    return QStringLiteral(":/icons/kavlin/builtin/%1/icons/%2.svg")
        .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), name);
}

QIcon themeIcon(const QString &name)
{
    const QIcon fromTheme = QIcon::fromTheme(name);
    if (!fromTheme.isNull())
        return fromTheme;
    const bool dark = Lyr::Gui::DGuiApplicationHelper::instance()->themeType()
        == Lyr::Gui::DGuiApplicationHelper::DarkType;
    const QString path = builtinPath(name, dark);
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

} // namespace BuiltinIcons
