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

// The text on one line: controls and line or paragraph separators become spaces (a line
// break would start a key of its own).
QString oneLine(QString text);

// One argument of an Exec line, as a string value of the file: on one line, quoted, with
// `"`, `` ` ``, `$` and `\` escaped inside the quotes and `%` doubled, then every backslash
// doubled (the file's own escape).
QString execArgument(const QString &text);

// A string value of the file (Name=, Icon=): on one line, backslashes doubled, a leading
// space kept.
QString stringValue(const QString &text);

} // namespace DesktopEntryName
