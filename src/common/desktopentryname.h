#pragma once

#include <QString>

// How the desktop entries that the daemon puts on the user's desktop for a program are
// named, for the daemon that writes and removes them and for the desktop program that
// looks for them: "<program name>-<tag>.desktop", where the tag is unique per bottle and
// program and independent of the program's name, which may change after the entry was made.
namespace DesktopEntryName {

// "-" + the first 12 hex digits of the SHA-256 of bottle + "\n" + program id + ".desktop".
QString tag(const QString &bottle, const QString &programId);

// Whether a file name is that of a desktop entry of the program.
bool isEntryOf(const QString &fileName, const QString &bottle, const QString &programId);

} // namespace DesktopEntryName
