#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class FileLock;

namespace YAML {
class Node;
}

// The bottles on disk: each bottle is the folder bottlesDir()/<name> holding the Wine
// prefix, its configuration "bottle.yml" and its "logs" folder. Names may hold "/"
// ("public/x"). The configuration is kept as JSON in memory and as YAML on disk, written
// through a temporary file and a rename so that a killed daemon never leaves a broken one.
// Every function is thread-safe; update() is an atomic read-modify-write, also against the
// daemon of another login of the user working on the same bottles folder (a lock file in
// bottlesDir()/.locks for each bottle's configuration).
namespace BottleStore {

// Why a name cannot be a bottle name (empty, absolute, "..", hidden or empty parts, parts
// that begin or end with a space, control characters or line separators, more than
// maxNameParts parts, inside another bottle), or an empty text when it can.
QString nameError(const QString &name);
inline constexpr int maxNameParts = 6;
// list() looks at no more names below the bottles folder than these.
inline constexpr int maxListedEntries = 100000;

// Limits of a stored configuration, well below what the YAML reader copes with (it
// refuses nesting of about 500 levels).
inline constexpr int maxConfigDepth = 32;
inline constexpr int maxConfigBytes = 8 * 1024 * 1024;
inline constexpr qint64 maxConfigValues = 1000000;
// The nesting depth of a JSON value (0 for a scalar), counted up to limit + 1.
int nestingDepth(const QJsonValue &value, int limit);
// Why a configuration cannot be stored (too deep, too large, or it would not read back
// from the file exactly as given), or an empty text when it can. save() refuses such a
// configuration and leaves the file as it was.
QString storableError(const QJsonObject &config);

// How long a change waits for the lock of a bottle's configuration while another process
// holds it, before it fails with FileLock::busyText ("the bottle \"<name>\" is busy: it is in
// use by another process"): on the thread that answers the bus, where every other call
// waits meanwhile, and on the threads of jobs. Another daemon of the user holds it only
// for one change.
inline constexpr int lockWaitOnBusMs = 2000;
inline constexpr int lockWaitMs = 10000;

QString bottlesDir();
QString bottlePath(const QString &name);
QString configPath(const QString &name);
bool exists(const QString &name);

// Names of all bottles, sorted.
QStringList list();

// The stored configuration (empty object and *ok false when missing or unreadable, with
// the reason in *why). Parsed configurations are kept in memory with the bytes they were
// parsed from: a load reads the file and parses it again only when its bytes differ, so a
// change on disk, by this process or behind its back, shows at once. *version, when
// given, is a number that changes whenever the configuration of this name does (0 when
// it is unreadable).
QJsonObject load(const QString &name, bool *ok = nullptr, quint64 *version = nullptr, QString *why = nullptr);
// Runs work(0) ... work(count - 1) side by side, on workers of the global thread pool and
// on the calling thread, and returns when all are done.
void sideBySide(int count, const std::function<void(int index)> &work);
// False, with the reason in *error, when the configuration was not written (the file
// is then as it was).
bool save(const QString &name, const QJsonObject &config, QString *error = nullptr);
// Writes a file inside a bottle whole, the way every file the daemon writes in a bottle is
// written: the content goes to a new file beside it, which then replaces the old one by a
// rename. A link planted at the file's place is replaced, never written through, and
// every folder from the bottle's folder to the file must be a real folder (one that is
// missing is made; a link, even to a folder of the bottle, refuses the write). A Windows
// program of the bottle can change any of these, so no check is made beforehand: the
// folders are opened one by one without following links, and the file is made in the
// last one. relativePath is like "bottle.yml" or "manifests/x.yml". False, with the
// reason in *error, when the file was not written (a full disk among the reasons: every
// write, the flush to the disk and the rename are checked), and the file is as it was.
// The new file is locked (FileLock) until it has replaced the old one, so that another
// daemon's start never takes it for a leftover.
bool writeBottleFile(const QString &name, const QString &relativePath, const QByteArray &content,
                     QString *error = nullptr);
// The same below any folder: a bottle being made, a folder the user chose. The folder
// itself may be reached through links; what lies below it may not.
bool writeFileBelow(const QString &folder, const QString &relativePath, const QByteArray &content,
                    QString *error = nullptr);
// Loads, hands the configuration to edit, saves when edit returns true. False, with the
// reason in *error, when the configuration cannot be read or the change was not written.
bool update(const QString &name, const std::function<bool(QJsonObject &)> &edit, QString *error = nullptr);

// The configuration of a new bottle.
QJsonObject defaultConfig(const QString &name, const QString &runner);

// The configuration as "get" answers it: the stored keys plus "Path", with every key the
// program reads present.
QJsonObject forReply(const QString &name, const QJsonObject &config);

// Folders left behind by a creation or deletion that was killed, temporary files of
// interrupted writes and unheld lock files, removed at start. Only what no live daemon
// owns is a leftover: a creation, deletion or write holds a lock for its life (the daemon
// of another login may be at work in the same bottles folder), and a leftover is removed
// only when its lock can be taken. stopPrefix is called first for each leftover folder,
// to end the processes still working in it (a killed daemon's copy or Wine processes
// would write the folder anew after it was removed). Returns the leftover folders that
// could not be removed, to be tried again later with cleanFolders.
QStringList cleanLeftovers(const std::function<void(const QString &prefix)> &stopPrefix = {});
QStringList cleanFolders(const QStringList &folders, const std::function<void(const QString &prefix)> &stopPrefix = {});

// Where a creation builds a prefix before it is moved to its place, with the lock that
// marks the folder as this creation's (*lock holds it until the creation ends: release it
// with removeAndRelease once the folder is moved or removed). Empty, with the reason in
// *error, when no lock could be made.
QString newStagingDir(FileLock *lock, QString *error = nullptr);

// Takes a bottle out of the list at once (its folder is renamed to a hidden name, under
// the lock of its configuration, so that no write of another daemon lands in it
// half-way) and removes its files. False, with the reason in *error, when the bottle
// could not be taken out; its files are then untouched.
bool removeBottleFolder(const QString &name, QString *error = nullptr);

// YAML <-> JSON for the configuration file.
QJsonValue yamlToJson(const YAML::Node &node);
QByteArray jsonToYaml(const QJsonObject &object);
// A configuration file's text; *ok false (and *why, when given, saying why) for text that
// is no YAML mapping, is larger than maxConfigBytes, nested deeper than maxConfigDepth,
// stands for more than maxConfigValues values, or holds an alias inside the node it names.
QJsonObject parseYaml(const QByteArray &text, bool *ok, QString *why = nullptr);

} // namespace BottleStore
