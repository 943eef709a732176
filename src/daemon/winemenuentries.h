#pragma once

#include <QString>
#include <QStringList>

// The menu entries that Wine itself writes while a program is installed into a prefix
// (winemenubuilder: "<applications>/wine/Programs/<program>/<name>.desktop", each starting
// the program with "env WINEPREFIX=<prefix> wine ..."). When a bottle goes, its entries
// would start programs of a prefix that no longer exists.
namespace WineMenuEntries {

// The prefix that an entry's Exec value names with WINEPREFIX= (the value as read from
// the file, string escapes included), cleaned; empty when it names none.
QString prefixOfExec(const QString &execValue);

// Removes the regular files "*.desktop" under applicationsDir + "/wine" whose Exec line
// names one of the prefixes, and the folders there that this leaves empty. Links are
// neither followed nor removed; the walk is bounded in depth, count and file size.
// Returns the removed files.
QStringList removeEntriesOf(const QString &applicationsDir, const QStringList &prefixes);

} // namespace WineMenuEntries
