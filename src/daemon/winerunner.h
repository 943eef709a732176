#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runners are folders runnersDir()/<name> holding bin/wine and bin/wineserver. Wine is
// always started with an argument list, never through a shell.
namespace WineRunner {

// The runner of a new bottle when the caller names none.
inline const char *defaultRunner = "kavlin-wine10-stable";

QString runnerDir(const QString &name);
// The runner's "bin/wine": the loader of 32-bit prefixes (Debian's wrapper for the system
// Wine), and of every prefix in runners that have a single loader.
QString wine(const QString &name);
// The runner's 64-bit loader: "bin/wine64" where the runner has one, else "bin/wine".
QString wine64(const QString &name);
// The loader that runs programs in the prefix: the 32-bit one only for an existing
// prefix that is not known to be 64-bit (bottles made before bottles were 64-bit keep
// working as they were), the 64-bit one for 64-bit prefixes and new ones.
QString loader(const QString &name, const QString &prefix);
QString wineserver(const QString &name);
bool isInstalled(const QString &name);
QStringList installedRunners();
// Why a name cannot be a runner's folder name, or empty.
QString nameError(const QString &name);

// Makes the folders of the runners that stand for the installed system Wine. The mapping
// is the file "system-runners.json" in the runners folder ({"runner name": "folder with
// wine and wineserver"}); without it Debian's /usr/bin Wine is registered as the
// default runner.
void registerSystemRunners();

// The runner's version as its 64-bit loader's "--version" prints it, or empty.
QString version(const QString &name);

// WINEPREFIX, WINELOADER (so that Wine starts its other processes with the same loader,
// and 32-bit ones with the loader beside it), and WINEARCH=win64 for a prefix still to
// be made.
QProcessEnvironment environment(const QString &runner, const QString &prefix);

struct Result {
    bool ok = false; // started, ended normally with exit code 0
    int exitCode = -1;
    bool crashed = false; // ended by a signal; exitCode is then the signal's number
    QByteArray out;
    QByteArray err;
    // Why the run failed, for a message: Wine's own tools (reg, regedit) print their errors on
    // standard output, and a crash prints nothing at all, so this falls back from the error
    // output to the standard output to the exit code.
    QString reason() const;
};

// "wine <args>" in the prefix, waiting up to timeoutMs. A prefix that another Wine made
// is brought up to the runner's Wine first (updatePrefixQuietly).
Result run(const QString &runner, const QString &prefix, const QStringList &args, int timeoutMs = 300000,
           const QStringList &extraEnv = {});
// "wineserver <args>" for the prefix.
Result server(const QString &runner, const QString &prefix, const QStringList &args, int timeoutMs = 120000);
// "wine <args>" in the prefix without a display (no DISPLAY, no WAYLAND_DISPLAY), so that
// what it runs shows no window: wineboot's "The Wine configuration in ... is being
// updated" while a prefix is made or updated. A Wine server it starts must end (the caller
// waits with server(... "-w")) before a program with a display joins it: the session's
// desktop process, started without a display, would show none of that program's windows.
Result runWithoutDisplay(const QString &runner, const QString &prefix, const QStringList &args,
                         int timeoutMs = 600000);

// The runner's "wine.inf", whose time stamp Wine compares with the prefix's
// ".update-timestamp" at every start; empty when it is not found.
QString wineInf(const QString &runner);
// Whether the prefix was made by (or last updated to) another Wine than the runner's, so
// that Wine's next start in it updates it: a prefix whose ".update-timestamp" is neither
// the runner's wine.inf time stamp nor "disable".
bool prefixOutOfDate(const QString &runner, const QString &prefix);
// Whether a Wine server runs for the prefix (a process whose working folder is the
// server folder Wine names after the prefix folder's device and inode).
bool serverRunning(const QString &prefix);
// Updates a prefix that is out of date, without a display (Wine's own update at the next
// start would show its "being updated" window), and waits for its Wine server to end.
// Nothing is done while a Wine server runs for the prefix: a program of it already runs.
void updatePrefixQuietly(const QString &runner, const QString &prefix);

// Starts "wine <args>" in the prefix without waiting for it (the prefix brought up to date
// first, as run() does).
bool startDetached(const QString &runner, const QString &prefix, const QStringList &args);

// Registry changes applied in one "wine reg import" run.
struct RegValue {
    enum Kind { String, Dword, DeleteValue };
    QString key; // e.g. "HKEY_CURRENT_USER\\Software\\Wine\\DllOverrides"
    QString name;
    Kind kind = String;
    QString text;
    quint32 number = 0;
};
// The .reg text (UTF-16 with BOM) for the changes; empty when a key, name or text holds a
// control character (it could end the line and add entries of its own).
QByteArray regFile(const QList<RegValue> &values);
bool applyRegistry(const QString &runner, const QString &prefix, const QList<RegValue> &values,
                   QString *error = nullptr);
// Removes the registry files (".kwb-XXXXXX.reg" in the prefix) that applyRegistry of a
// killed daemon left behind, never following a link at their place: called at start,
// before any applyRegistry runs. Returns how many were removed.
int removeRegistryLeftovers(const QString &prefix);
// "wine reg query" of one value; empty when missing.
QString queryRegistry(const QString &runner, const QString &prefix, const QString &key, const QString &name);

} // namespace WineRunner
