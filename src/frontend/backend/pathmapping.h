#pragma once

#include <QString>

// Mapping between the Windows paths that Wine programs see and the Unix files behind them,
// for one bottle. A bottle's prefix folder (its configuration's "Path", absolute and without
// a trailing slash) holds one folder "drive_<letter>" per drive and the folder "dosdevices"
// with one link per drive, named by the lower-case letter and a colon ("c:" -> ../drive_c,
// "z:" -> /).

// True for a text that begins with a drive letter, a colon and a backslash ("C:\x"), or
// that is a drive letter and a colon alone, optionally followed by one or two backslashes.
bool isWindowsDrivePath(const QString &path);

// The Unix path of a Windows path inside the bottle at prefix: prefix + "/dosdevices/" +
// the lower-case drive + the rest with slashes. When that path does not exist, each
// component is looked up on disk without regard to letter case (hidden entries and broken
// links are not found) and the on-disk names are used; when a component is not found in
// any case, the unresolved path is returned. Components are names, never patterns: "*",
// "?" and "[" in a stored path only ever match an entry with exactly that name. Line
// feeds, carriage returns and tabs become spaces. Only reads the file system.
QString windowsToUnixPath(const QString &prefix, const QString &winPath);

// The Windows path of a Unix path: below prefix + "/drive_<x>" or prefix + "/dosdevices/<x>:"
// it is on that drive ("X:\rest"); a path outside the prefix is on drive Z: (its leading
// separator stays, so "/home/u/a" gives "Z:\\home\u\a"); any other path inside the prefix is
// returned unchanged. Pure text function.
QString unixToWindowsPath(const QString &prefix, const QString &unixPath);
