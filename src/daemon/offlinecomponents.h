#pragma once

#include "dbusobject.h"

#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

class Bottles;
class JobQueue;

// "/com/kavlin/Manager/OfflineDependency": dependencies moved between machines as files.
// An export writes "<name>.tar" per dependency into a folder: a plain tar holding
// "manifest.json" (the repository's entry of the dependency with its "name" and "sha256")
// and "payload" (the repository's archive, whose SHA-256 that is). Archives given to the
// check and the import are untrusted: they may hold exactly those two regular files and
// nothing else; only regular files are read, each within a time limit; the payload must
// match the manifest's SHA-256, and the manifest the component repository's entry of that
// name (the cached index serves offline), so that only what the repository vouches for is
// ever unpacked or run. A verified payload goes
// into the download cache and the dependency installs as an online one would.
class OfflineComponents : public QObject
{
    Q_OBJECT

public:
    OfflineComponents(JobQueue *jobs, Bottles *bottles, QObject *parent = nullptr);

    DBusObject *object() const { return m_object; }

    static constexpr qint64 maxManifestBytes = 64 * 1024;

    struct Archive {
        QString file;
        QString error;       // why the archive cannot be used
        QJsonObject manifest;
        QString name;
        QStringList depends;
    };
    // Reads the manifest of an archive (payloadTo: where to write the payload, or empty).
    static Archive read(const QString &file, const QString &payloadTo = QString());

private:
    void exportDeps(const QDBusMessage &call);
    void importDeps(const QDBusMessage &call);
    void checkDeps(const QDBusMessage &call);
    void check(const QDBusMessage &call, const QStringList &files);
    void getDependencies(const QDBusMessage &call);

    void report(const QString &type, const QJsonObject &info);
    QString exportOne(const QString &name, const QString &folder);
    QString importOne(const QString &bottle, const Archive &archive);

    JobQueue *m_jobs;
    Bottles *m_bottles;
    DBusObject *m_object;
    mutable QMutex m_mutex;
    int m_exports = 0;
    int m_imports = 0;
    QHash<QString, QJsonObject> m_exportStatus;
    QHash<QString, QJsonObject> m_importStatus;
    QHash<QString, QStringList> m_checkedDepends; // name -> depends, from the last check
};
