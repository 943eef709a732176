#pragma once

#include "safefiles.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <functional>

// The component repository: an index (JSON, at MachinePaths::componentsIndexUrl(), http://
// or file://) lists for each section "runner", "dxvk", "vkd3d" and "dependencies" the
// items by name: {"version", "url" (absolute or relative to the index), "sha256",
// "depends" (dependencies only), ...}. Archives are downloaded into a cache named by
// their SHA-256, verified before anything in them is used, and unpacked so that no entry
// lands outside its target folder. Safe to call from worker threads.
namespace ComponentRepository {

using Progress = std::function<void(qint64 received, qint64 total)>;

// Bounds of one download, so that a slow or silent server cannot keep a job (and the
// bottle waiting for it) busy for ever.
struct DownloadLimits {
    int answerSeconds = 30;         // the reply has begun by then
    int stallSeconds = 30;          // never longer without data
    qint64 minBytesPerWindow = 30 * 1024; // at least this much in every stallSeconds once the reply began
    int deadlineSeconds = 2 * 60 * 60;    // the whole download
    qint64 maxBytes = qint64(4) * 1024 * 1024 * 1024;
    // Free space left on the disk of the file: a download whose declared length would eat
    // into it is refused before it is written, and one that gets there while it is
    // written is ended (the disk is looked at again every freeSpaceCheckBytes).
    qint64 keepFreeBytes = qint64(128) * 1024 * 1024;
};
inline constexpr qint64 freeSpaceCheckBytes = qint64(8) * 1024 * 1024;
// The limits of the daemon's downloads. "KAVLIN_WINE_DOWNLOAD_TIMEOUT" (seconds, default
// 30) sets the answer and stall times; the deadline is 240 times that. Read once.
DownloadLimits downloadLimits();

// Bounds of one unpacking: the bytes written and the number of entries, and a cancel flag
// looked at between blocks.
struct ExtractLimits {
    qint64 maxBytes = qint64(8) * 1024 * 1024 * 1024;
    int maxEntries = 100000;
    const std::atomic_bool *cancel = nullptr;
};
// The unpacked size allowed for an item of the index: its declared "size" (unpacked bytes)
// with a quarter and 1 MiB to spare, else 100 times the archive's size (at least 256 MiB,
// at most the default above).
ExtractLimits extractLimits(const QJsonObject &item, qint64 archiveBytes);

// The last index read (from the cache file when it has not been fetched in this run).
QJsonObject index();
// Fetches the index again; false (and the cached one kept) when that fails.
bool refreshIndex(QString *error = nullptr);
// One item of a section, or an empty object.
QJsonObject item(const QString &section, const QString &name);
QStringList names(const QString &section);

// The verified archive of the item in the download cache, downloading it when it is not
// there. Empty on failure (with the reason), after a cancel too.
QString fetch(const QString &section, const QString &name, const Progress &progress,
              const std::atomic_bool *cancel, QString *error);

// Unpacks an archive into dest (made empty first). A single top-level folder is
// stripped ("dxvk-2.3/x64/..."), unless it is one of the folders of the layout itself
// ("bin", "x64", "system32", "drive_c", ...). Entries that are absolute or hold "..",
// symbolic links that lead out of the unpacked tree once every link on their way is
// followed, hard links through symbolic links, more bytes or entries than the limits, and
// a cancel make the whole unpacking fail and leave nothing behind. The daemon's own
// folders may lie below a symbolic link (a home on a linked path): the unpacking works in
// their resolved path.
bool extract(const QString &archive, const QString &dest, QString *error, const ExtractLimits &limits = ExtractLimits());

// Whether the path `relative` below root stays inside root when every symbolic link on its
// way (the last part too) is followed as the kernel would; a part that does not exist ends
// the walk inside.
bool staysInsideTree(const QString &root, const QString &relative);

// Downloads url into a file (no checksum), for the index and the archives. A window of
// stallSeconds in which nothing arrived ends the download as a server that "sent nothing",
// before any speed is judged. The file is made anew (createFile) and synced; on a failure
// nothing is left at its name.
bool download(const QUrl &url, const QString &file, const Progress &progress, const std::atomic_bool *cancel,
              QString *error, const DownloadLimits &limits = downloadLimits());

// A new empty file at `path` for a download or an export to be written into, by
// descriptor: whatever a program put at its name (a link, a pipe, a file, a folder) is
// removed first, never followed or opened, and what is opened is a regular file of this
// user with one name. Invalid, with the reason, when it cannot be made.
SafeFiles::Descriptor createFile(const QString &path, QString *why);

// Gives the finished file `from` the name `to`, by descriptors of the two folders their
// paths name: whatever is at `to` (a file, a link, a pipe) is replaced, never followed or
// opened, and the file is never copied (a move to another file system fails). False, with
// the reason, when it failed; `from` is then left where it was.
bool replaceFile(const QString &from, const QString &to, QString *why = nullptr);

QString cacheDir();
// Where unpacked DXVK, VKD3D and dependency archives are kept: <data>/components/<section>/<name>.
QString componentDir(const QString &section, const QString &name);

} // namespace ComponentRepository
