#pragma once

#include <QByteArray>
#include <QString>

// Windows shortcut files (.lnk). They are written by the programs of a bottle, or come
// from anywhere with a file the user opens: only a regular file of this user with one name
// is read (a link, a named pipe or a device is refused without waiting, through SafeFiles),
// at most maxShellLinkBytes of it, and every size and offset in it is checked.
struct ShellLink {
    bool valid = false;
    QString target;    // Windows path of the target
    QString arguments;
    QString workingDir;
    QString iconLocation;
    QString error;     // why the file is not a shortcut (empty for one without a file target)
};

// The shortcut in `data`; not valid (with the reason in `error`) when it is broken or names
// no file target.
ShellLink parseShellLink(const QByteArray &data);
inline constexpr qint64 maxShellLinkBytes = 1024 * 1024;
