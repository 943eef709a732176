#pragma once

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
// ("bin", "x64", "system32", "drive_c", ...). Entries that are absolute, hold "..", or links that point out of dest make
// the whole unpacking fail and leave nothing behind.
bool extract(const QString &archive, const QString &dest, QString *error);

// Downloads url into a file (no checksum), for the index and the archives.
bool download(const QUrl &url, const QString &file, const Progress &progress, const std::atomic_bool *cancel,
              QString *error);

QString cacheDir();
// Where unpacked DXVK, VKD3D and dependency archives are kept: <data>/components/<section>/<name>.
QString componentDir(const QString &section, const QString &name);

} // namespace ComponentRepository
