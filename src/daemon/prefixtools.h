#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

// File-level helpers on a Wine prefix: path mapping, shortcut (.lnk) reading, program
// discovery and the processes of a program.
namespace PrefixTools {

// "C:\\Program Files\\x.exe" -> "<prefix>/dosdevices/c:/Program Files/x.exe", the parts
// looked up without regard to case. Other texts come back unchanged.
QString windowsToUnix(const QString &prefix, const QString &path);
QString unixToWindows(const QString &prefix, const QString &path);

struct ShellLink {
    bool valid = false;
    QString target;    // Windows path of the target
    QString arguments;
    QString workingDir;
    QString iconLocation;
};
ShellLink readShellLink(const QString &file);
ShellLink parseShellLink(const QByteArray &data);

// The shortcut files of the prefix: start menus and desktops of every user.
QStringList shortcutFiles(const QString &prefix);

// True for Wine's own placeholder programs and libraries ("Wine builtin DLL" stubs).
bool isWinePlaceholder(const QString &file);

// Processes of this user whose environment holds "_ZEL_WINE_PROGRAM_UUID=<uuid>".
QList<int> processesOfProgram(const QString &uuid);
// Every program uuid found in the environment of this user's processes.
QStringList runningProgramUuids();

// A stable program id for a discovered executable, so listing it twice gives the same id.
QString discoveredId(const QString &bottle, const QString &path);

} // namespace PrefixTools
