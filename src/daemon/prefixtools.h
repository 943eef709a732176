#pragma once

#include "shelllink.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <sys/stat.h>

// File-level helpers on a Wine prefix: path mapping, shortcut (.lnk) reading, program
// discovery and the processes of a program.
namespace PrefixTools {

// "C:\\Program Files\\x.exe" -> "<prefix>/dosdevices/c:/Program Files/x.exe", the parts
// looked up without regard to case. Other texts come back unchanged.
QString windowsToUnix(const QString &prefix, const QString &path);

// Maps Windows paths as windowsToUnix does, for a batch of look-ups (such as the list of
// all programs): each folder is read at most once, however many paths go through it.
class PathMapper
{
public:
    // The Unix path, and the size of the file there (0 when there is none).
    QString toUnix(const QString &prefix, const QString &path, qint64 *size = nullptr);

private:
    struct Folder {
        bool exists = false;
        bool whole = true; // all its names are listed
        QStringList entries;
    };
    const Folder &folder(const QString &path);
    QString findPart(const QString &dir, const QString &name, bool *found);

    QHash<QString, Folder> m_folders;
};
QString unixToWindows(const QString &prefix, const QString &path);

// Shortcut files (.lnk) are read by the one reader in src/common (shelllink.h).
using ::ShellLink;
using ::parseShellLink;
using ::maxShellLinkBytes;

struct Shortcut {
    QString file; // its path, for names and messages
    ShellLink link;
};
// The shortcuts of the prefix: start menus and desktops of every user. Only folders inside
// the prefix (and the user's own desktop folder, which Wine links a bottle's desktops to)
// are searched, each walked by descriptor: no link below them is followed, no folder
// deeper than maxShortcutDepth is entered, and at most maxShortcutFiles files are listed.
// Each file is read through the folder the walk opened, never again by its path. When
// `wanted` is given, only the files it accepts (by path and status) are read and listed.
QList<Shortcut> shortcuts(const QString &prefix,
                          const std::function<bool(const QString &file, const struct stat &info)> &wanted = {});
inline constexpr int maxShortcutFiles = 4096;
inline constexpr int maxShortcutDepth = 8;

// True for Wine's own placeholder programs and libraries ("Wine builtin DLL" stubs) of the
// prefix: a file of its drive C: ("<prefix>/dosdevices/c:/..." or "<prefix>/drive_c/..."),
// opened below "<prefix>/drive_c" without following a link below it; only a regular file
// is read.
bool isWinePlaceholder(const QString &prefix, const QString &file);

// The most names of one folder that path mapping looks at.
inline constexpr int maxMappedNames = 20000;

// Processes of this user whose environment holds "_ZEL_WINE_PROGRAM_UUID=<uuid>" and a
// WINEPREFIX that is the prefix (both resolved).
QList<int> processesOfProgram(const QString &uuid, const QString &prefix);
// Processes of this user that work in a folder: their working folder, an open file or
// their WINEPREFIX lies in it.
QList<int> processesUsing(const QString &folder);
// Ends the processes that work in a folder (SIGKILL), waiting up to timeoutMs for them to
// be gone. True when none is left.
bool endProcessesUsing(const QString &folder, int timeoutMs = 10000);

// Every program uuid found in the environment of this user's processes.
QStringList runningProgramUuids();

// A stable program id for a discovered executable, so listing it twice gives the same id.
QString discoveredId(const QString &bottle, const QString &path);

} // namespace PrefixTools
