#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// What /proc tells about a process, read directly (no shell, no globbing).
namespace WineProcessInfo {

// True when the process runs Wine: it maps Wine's Unix-side ntdll ("ntdll.so", or
// "ntdll.dll.so" of older Wine) or a Wine preloader ("wine-preloader",
// "wine64-preloader"). Debian's Wine has no preloader, so ntdll is what counts there.
bool isWineProcess(quint32 pid);

// The value of the environment entry that begins with prefix (which ends with "="),
// the last one when there are several. hasEntry is false when the process, its
// environment or the entry cannot be found.
QByteArray environmentEntry(quint32 pid, const QByteArray &prefix, bool *hasEntry);

// The process's start time in clock ticks since boot (0 when unknown): with the pid it
// names one process, even after the pid is reused.
quint64 startTime(quint32 pid);

// True when a Wine process of this user runs in the Wine prefix (its WINEPREFIX names the
// folder, compared after resolving links). Reads /proc only.
bool prefixHasWineProcess(const QString &prefix);

// True when a process of this user carries the program id of a run
// ("_ZEL_WINE_PROGRAM_UUID=<id>" in its environment): the launcher gives it to the
// program, and every process the program starts inherits it. Reads /proc only.
bool programHasProcess(const QString &programUuid);

// True when the Wine server of the prefix runs: a process whose working folder is the
// server folder Wine names after the prefix folder's device and inode ("server-<dev>-<ino>",
// in hexadecimal), and that still accepts clients on its socket (a server being ended
// closes it at once). Without it, any Wine process started in the prefix starts a new
// server and brings the whole prefix up again (wineboot, services, the desktop). Reads
// /proc only.
bool prefixServerRunning(const QString &prefix);

// The processes whose parent is the given process. Reads /proc only.
QList<quint32> childProcesses(quint32 pid);

} // namespace WineProcessInfo
