#pragma once

#include <QString>

// The picture named by a desktop entry the daemon writes (a program's entry on the desktop,
// the entry of an exported file type), from an icon a bottle gives: its configuration or
// its registry, which its Windows programs write.
namespace EntryIcon {

// The icon of the program itself, for an entry that gets no picture of its own.
inline const QString programIcon = QStringLiteral("kavlin-wine-builder");

// What an entry may name for `icon`: a file path gives the checked copy of the picture's
// bytes (DesktopIcons::copyChecked, as `copyName`); a plain theme name
// (ImageFiles::isThemeName) is named as it is. Anything else (a relative path, "../", a
// name holding a hidden character) and a refused picture give an empty string, with the
// reason.
QString forEntry(const QString &icon, const QString &copyName, QString *why = nullptr);

} // namespace EntryIcon
