#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

// Follows the registry files of the bottles ("user.reg" and "system.reg" in the prefix
// folder) and says when one of them was saved anew. Wine's server keeps the registry in
// memory and writes it out seconds after the last program of the prefix has ended (or
// after a while of changes), always as a new file renamed over the old one: each save
// shows as a change of the prefix folder. What was made from the registry (the bottle's
// association file) is made again then, not when the program ended.
class RegistryWatch : public QObject
{
    Q_OBJECT

public:
    // `saved` queues the work that reads the registry again; it is called on the
    // watcher's thread, at most once until that work has called taking().
    RegistryWatch(std::function<void(const QString &bottle)> saved, QObject *parent = nullptr);

    // Starts following the bottle's registry (any thread; nothing happens for a bottle
    // already followed). A registry saved after the bottle's association file was last
    // written (while nobody watched) counts as saved now.
    void watch(const QString &bottle);
    // Called by the queued work right before it reads the registry: what it reads is the
    // registry as saved now, and a later save calls `saved` again.
    void taking(const QString &bottle);

    // The identity of the registry files as saved now (which file, written when, how
    // large), without following a link in their place.
    static QByteArray stamp(const QString &prefix);

private:
    void startWatching(const QString &bottle);
    void folderChanged(const QString &folder);

    std::function<void(const QString &bottle)> m_saved;
    QFileSystemWatcher m_watcher;
    QMutex m_mutex;
    QSet<QString> m_requested;               // bottles watch() was called for
    QHash<QString, QString> m_bottleOfFolder; // prefix folder -> bottle
    QHash<QString, QByteArray> m_taken;       // bottle -> stamp of the registry last read
    QSet<QString> m_queued;                   // bottles whose reading is queued
};
