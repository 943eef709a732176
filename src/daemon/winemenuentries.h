#pragma once

#include <QString>
#include <QStringList>

// The menu entries that Wine itself writes while a program is installed into a prefix
// (winemenubuilder: "<applications>/wine/Programs/<program>/<name>.desktop", each starting
// the program with "env WINEPREFIX=<prefix> wine ..."). When a bottle goes, its entries
// would start programs of a prefix that no longer exists.
namespace WineMenuEntries {

// Wine writes a few hundred bytes per entry and a handful of levels of start-menu
// folders; anything far beyond that is not its own and is left alone. A walk of Wine's
// folder looks at no more than maxEntries names in all, and no deeper than maxDepth.
inline constexpr int maxDepth = 8;
inline constexpr int maxEntries = 20000;

// The prefix that an entry's Exec value names with WINEPREFIX= (the value as read from
// the file, string escapes included), cleaned; empty when it names none.
QString prefixOfExec(const QString &execValue);

// Removes the regular files "*.desktop" under applicationsDir + "/wine" whose Exec line
// names one of the prefixes, and the folders there that this leaves empty. Links are
// neither followed nor removed; the walk is bounded in depth, count and file size.
// Returns the removed files.
QStringList removeEntriesOf(const QString &applicationsDir, const QStringList &prefixes);

// Where the user's desktop keeps what Wine writes for the programs of a prefix.
struct Places {
    QString applications;       // "<data home>/applications"
    QString desktopDirectories; // "<data home>/desktop-directories"
    QString mergedMenus;        // "<config home>/menus/applications-merged"
    QStringList desktops;       // the folders a prefix's Desktop may lead to
};

// Removes everything Wine wrote there for the programs of the prefixes: the entries of
// removeEntriesOf; Wine's entries at the top of the applications folder ("wine-*.desktop",
// the file types and URL schemes of the prefix's programs) whose Exec line names one of
// the prefixes; the desktop entries in the desktop folders whose Exec line names one of
// them, each with the Windows shortcut of the same name beside it ("<name>.lnk", which the
// program's installer put on the desktop it was given); the menu files ("wine-*.menu")
// that put a removed entry into the menu; and the directory files ("wine-*.directory") of
// those menus that no other menu file uses. Only regular files of the size Wine writes are
// read and removed (a link is neither followed nor removed), and nothing else in the
// folders is touched. Returns the removed files.
QStringList removeAllOf(const Places &places, const QStringList &prefixes);

// Wine's entries for the programs of a prefix start them with "env WINEPREFIX=<prefix>
// wine-stable ..." (the name Debian's Wine writes), which picks the 32-bit loader and fails
// where the kernel runs no 32-bit code. Rewrites the Exec line of such an entry (the same
// files as removeAllOf reads: the menu entries, Wine's entries at the top of the
// applications folder, the desktop entries) so that it starts the same command through
// the launcher script in the bottle, as every program of a bottle is started:
//   env WINEPREFIX="<prefix>" "<launcher>" "<bottle>" -- <Wine's arguments>
// (what follows "--" is the program's, never an option of the launcher script). The
// WINEPREFIX word stays, so the entry is still known as the prefix's. A menu entry
// (below "<applications>/wine") moves to a name of the bottle's own,
// "<name>-<DesktopEntryName::tag(bottle, "")>", and its menu file follows it: Wine names
// entries after the start menu's shortcut alone, and the same program installed into two
// bottles would otherwise leave one entry. An entry that names another prefix, or whose
// command is not Wine's loader (one rewritten before), is left as it is. The folders are
// walked by descriptor within the bounds above; only regular files of the size Wine
// writes are read; a file is replaced as a whole by a new one with its permissions (a
// link put in its place is replaced, never followed). Returns the rewritten files (by
// their new names).
QStringList startThroughLauncher(const Places &places, const QString &prefix, const QString &bottle,
                                 const QString &launcher);

// The Exec value (as read from the file, string escapes included) of an entry of the
// prefix rewritten as startThroughLauncher does; empty when it is left as it is.
QString execThroughLauncher(const QString &execValue, const QString &prefix, const QString &bottle,
                            const QString &launcher);

} // namespace WineMenuEntries
