/*
 * Decides from the form of the icon text alone: a leading slash leads to a checked copy, a theme
 * name passes unchanged, and the rest is refused.
 */
#include "entryicon.h"

#include "desktopicons.h"
#include "imagefiles.h"

namespace EntryIcon {

QString forEntry(const QString &icon, const QString &copyName, QString *why)
{
    if (icon.startsWith(QLatin1Char('/')))
        return DesktopIcons::copyChecked(icon, copyName, why);
    if (ImageFiles::isThemeName(icon))
        return icon;
    if (why)
        *why = icon.isEmpty() ? QStringLiteral("no icon is given")
                              : QStringLiteral("the icon is neither a file path nor a plain icon name");
    return QString();
}

} // namespace EntryIcon
