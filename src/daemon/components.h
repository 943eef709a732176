#pragma once

#include "dbusobject.h"

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QWaitCondition>
#include <QString>
#include <atomic>
#include <functional>

class JobQueue;

// "/com/kavlin/Manager/Components": the runners, DXVK and VKD3D versions installed once
// for every bottle. Also the one place that downloads and unpacks them, for the Bottles
// object too (a bottle switching to a missing DXVK version installs it here).
class Components : public QObject
{
    Q_OBJECT

public:
    Components(JobQueue *jobs, QObject *parent = nullptr);

    DBusObject *object() const { return m_object; }

    // Types: "runner", "dxvk", "vkd3d", and "dependencies" for the dependency archives.
    static bool isKnownType(const QString &type);
    static bool isInstalled(const QString &type, const QString &name);
    // Where an installed DXVK/VKD3D version or dependency is unpacked (runners: the runner folder).
    static QString installDir(const QString &type, const QString &name);

    // Thread-safe and blocking: installs the component when it is missing (cancel is looked
    // at while it waits for another installation of the same component, while it downloads
    // and while it unpacks). Reports the
    // download through "updateProgress" (and onProgress), and "refresh" when the lists
    // changed. onDownload runs before a download starts, onSetup before unpacking.
    bool ensureInstalled(const QString &type, const QString &name, const std::atomic_bool *cancel, QString *error,
                         const std::function<void()> &onDownload = {},
                         const std::function<void(qint64, qint64)> &onProgress = {},
                         const std::function<void()> &onSetup = {});

    QString listJson() const;
    void emitRefresh() const;

    // Reads the index again in the background and tells the program when it changed.
    void refreshIndexInBackground();

private:
    void install(const QDBusMessage &call);

    JobQueue *m_jobs;
    DBusObject *m_object;
    QMutex m_installMutex;           // guards m_installing
    QWaitCondition m_installDone;
    QSet<QString> m_installing;      // "type/name" being installed
};
