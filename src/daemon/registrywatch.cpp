/*
 * Turns folder changes into at most one pending reading per bottle. watch() passes the bottle to
 * startWatching() on this object's thread, the only place where m_watcher and m_bottleOfFolder are
 * used, so these need no lock. The sets and stamps that taking() may touch from another thread are
 * guarded by m_mutex.
 */
#include "registrywatch.h"

#include "bottlestore.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <sys/stat.h>

namespace {

const char *const registryFiles[] = {"system.reg", "user.reg"};

bool statNoFollow(const QString &path, struct stat *st)
{
    return ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

RegistryWatch::RegistryWatch(std::function<void(const QString &bottle)> saved, QObject *parent)
    : QObject(parent)
    , m_saved(std::move(saved))
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &RegistryWatch::folderChanged);
}

QByteArray RegistryWatch::stamp(const QString &prefix)
{
    QByteArray stamp;
    for (const char *name : registryFiles) {
        struct stat st;
        // A missing file adds only its ';', so a file that appears or vanishes changes the stamp
        // too: with neither there it is ";;".
        if (statNoFollow(prefix + QLatin1Char('/') + QLatin1String(name), &st))
            stamp += QByteArray::number(quint64(st.st_ino)) + ':' + QByteArray::number(nanoseconds(st.st_mtim)) + ':'
                     + QByteArray::number(qint64(st.st_size));
        stamp += ';';
    }
    return stamp;
}

void RegistryWatch::watch(const QString &bottle)
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_requested.contains(bottle))
            return;
        // Entered before the queued call runs, so a second watch() in between does not start the
        // bottle twice.
        m_requested.insert(bottle);
    }
    QMetaObject::invokeMethod(this, [this, bottle] { startWatching(bottle); }, Qt::QueuedConnection);
}

void RegistryWatch::taking(const QString &bottle)
{
    // Stamped before the reading starts: a save during the reading gives a different stamp, so
    // folderChanged() asks for another one.
    const QByteArray now = stamp(BottleStore::bottlePath(bottle));
    QMutexLocker locker(&m_mutex);
    m_queued.remove(bottle);
    m_taken.insert(bottle, now);
}

void RegistryWatch::startWatching(const QString &bottle)
{
    const QString folder = QDir::cleanPath(BottleStore::bottlePath(bottle));
    if (!BottleStore::exists(bottle) || !m_watcher.addPath(folder)) {
        QMutexLocker locker(&m_mutex);
        // Forgetting the request lets a later watch() try again.
        m_requested.remove(bottle);
        return;
    }
    m_bottleOfFolder.insert(folder, bottle);
    // The association file older than a registry file: the registry was saved after it
    // was made, while nobody watched (the daemon was not running).
    bool stale = false;
    struct stat made;
    // Without an association file nothing counts as stale. Equal times do not either: made at 100
    // s, a registry file of 103 s is stale, one of 100 s is not.
    if (statNoFollow(folder + QStringLiteral("/assosiate.json"), &made)) {
        for (const char *name : registryFiles) {
            struct stat reg;
            if (statNoFollow(folder + QLatin1Char('/') + QLatin1String(name), &reg)
                && nanoseconds(reg.st_mtim) > nanoseconds(made.st_mtim))
                stale = true;
        }
    }
    {
        QMutexLocker locker(&m_mutex);
        m_taken.insert(bottle, stamp(folder));
        if (!stale || m_queued.contains(bottle))
            return;
        m_queued.insert(bottle);
    }
    m_saved(bottle);
}

void RegistryWatch::folderChanged(const QString &folder)
{
    const QString bottle = m_bottleOfFolder.value(folder);
    if (bottle.isEmpty())
        return;
    if (!m_watcher.directories().contains(folder)) {
        // The folder is gone (the bottle was deleted): a bottle made again under the
        // name is watched anew.
        m_bottleOfFolder.remove(folder);
        QMutexLocker locker(&m_mutex);
        m_requested.remove(bottle);
        m_taken.remove(bottle);
        return;
    }
    const QByteArray now = stamp(folder);
    {
        QMutexLocker locker(&m_mutex);
        // Other files change this folder as well, which the equal stamp filters out; a reading
        // still queued will cover this save.
        if (m_queued.contains(bottle) || now == m_taken.value(bottle))
            return;
        m_queued.insert(bottle);
    }
    // Called with the mutex released, as taking() locks it again.
    m_saved(bottle);
}
