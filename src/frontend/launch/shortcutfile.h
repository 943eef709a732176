#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// A Windows shortcut (.lnk) that the user opens with the program: an installer put it on
// the desktop or in a start menu of a bottle. What it starts is the program of the bottle
// it leads to, started as from its tile; a shortcut to a file outside every bottle (drive
// Z:) starts that file as a file given by path does.
struct ShortcutStart {
    QString bottleName;  // with programUuid: a program of a bottle
    QString programUuid;
    QString path;        // else: a Unix path to run
    QString error;       // else: why the shortcut starts nothing (for the user)
};

// One program of a bottle, as the bottle's configuration lists it.
struct ShortcutCandidate {
    QString bottleName;
    QString bottleFolder;
    QString uuid;
    QJsonObject entry; // its "path", "linkpath" and "created_time" are looked at
};

namespace ShortcutFile {

// Reads the shortcut at `path` (a bounded read of a regular file, as every shortcut is
// read) and looks among the programs of every bottle (asked of the backend) for the one it
// starts (see choose).
ShortcutStart resolve(const QString &path);

// The choice among the programs of the bottles for a shortcut file at `linkFile` whose
// target is the Windows path `target`: first the programs made from that very shortcut
// file ("linkpath"), then the programs whose "path" is the target (letter case and "/" or
// "\" aside), those of a bottle whose folder holds the shortcut first; among equals the
// newest ("created_time"): a later installer of the same program overwrote the shortcut.
// Without such a program, a target on drive Z: is the Unix file it names. Pure: reads
// nothing but the arguments.
ShortcutStart choose(const QString &linkFile, const QString &target, const QList<ShortcutCandidate> &candidates);

} // namespace ShortcutFile
