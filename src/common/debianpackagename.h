#pragma once

#include <QString>
#include <QStringList>

// Debian's package-name syntax: at least two characters, lower-case letters, digits, "+",
// "-" and ".", starting with a letter or digit; optionally followed by ":" and an
// architecture name ("libvulkan1:i386"). Names from install scripts and other outside
// input are checked with this before any package tool or daemon sees them, so a name can
// never be read as an option, a path or a second name.
bool isValidDebianPackageName(const QString &name);

// True when the list is not empty and every name in it is valid.
bool areValidDebianPackageNames(const QStringList &names);
