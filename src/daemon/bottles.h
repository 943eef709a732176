#pragma once

#include "dbusobject.h"

#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVector>
#include <atomic>
#include <memory>

class Components;
class JobQueue;
class RegistryWatch;
namespace PrefixTools {
class PathMapper;
}

// "/com/kavlin/Manager/Bottles": every bottle of the user. Queries answer at once from
// the configuration files; changes of a prefix (creation, settings through the
// registry, components, dependencies, deletion) run as jobs, one at a time per bottle,
// and answer or signal when they are done.
// The methods live in files by concern: bottles.cpp the object and the store (create,
// list, delete), bottlesettings.cpp the settings, bottlecomponents.cpp components and
// dependencies, bottleprograms.cpp the programs; associations.cpp the file associations.
class Bottles : public QObject
{
    Q_OBJECT

public:
    Bottles(JobQueue *jobs, Components *components, QObject *parent = nullptr);
    ~Bottles() override;

    DBusObject *object() const { return m_object; }

    // Creates a bottle (blocking; run in a worker). Empty on success, else why not.
    QString createBottle(const QString &name, const QString &runner);

    // Blocking pieces of the bottle jobs, for the install scripts and offline components,
    // which run them inside jobs of the same bottle.
    Components *components() const { return m_components; }
    // Component switch of a bottle (DXVK, VKD3D): copies or restores its DLLs.
    QString applyGraphicsComponent(const QString &bottle, const QString &type, const QString &version);
    // A dependency and what it needs, from the component repository (or its download cache).
    QString installDependencies(const QString &bottle, const QString &name, bool reinstall,
                                const std::shared_ptr<std::atomic_bool> &cancel, QStringList *installed);
    // The program_added / program_updated row of a program entry.
    QJsonObject programListEntry(const QString &bottle, const QJsonObject &config, const QJsonObject &entry) const;

    // Starts making the "listAllPrograms" answer in the background, so that the first
    // call finds the configurations parsed and the rows encoded.
    void prepareProgramList();

    // Brings every bottle up to what new bottles are made with (user folders that follow
    // the user's folders, Wine's crash windows off), each as a job of its bottle, and
    // follows their registries for the association files.
    void keepUpBottles();

private:
    using Job = std::function<QString(const QString &bottle)>; // returns an error text

    void addMethods();
    void addSettingsMethods();
    void addComponentMethods();
    void addProgramMethods();

    // Runs a change as a job of the bottle and answers the call when it is done.
    void runChange(const QDBusMessage &call, const QString &bottle, Job job);
    bool checkBottle(const QDBusMessage &call, const QString &bottle);

    void handleGet(const QDBusMessage &call);
    void handleCreate(const QDBusMessage &call);
    void handleDelete(const QDBusMessage &call);
    void handleSetComponent(const QDBusMessage &call, const QString &type);
    void handleInstallDependency(const QDBusMessage &call, bool reinstall);
    void handleUpdateExternalProgram(const QDBusMessage &call);
    void handleRemoveExternalProgram(const QDBusMessage &call);
    void handleCreateDesktopEntry(const QDBusMessage &call);
    void handleKillProgram(const QDBusMessage &call);
    void handleRunCommand(const QDBusMessage &call);
    void handleScanLinks(const QDBusMessage &call);
    void handleListAllPrograms(const QDBusMessage &call);
    void handleListBottlePrograms(const QDBusMessage &call);
    void handleProgramFiles(const QDBusMessage &call, bool updaters);

    QString applyDependency(const QString &bottle, const QString &name);
    // One bottle's part of keepUpBottles (blocking, in a job of the bottle).
    void keepUp(const QString &bottle);

    void watchPrograms();

    // The "listAllPrograms" answer: the rows of every program of every bottle, as one
    // JSON array.
    QString programListText();
    // The rows of one bottle's programs as JSON text (joined by commas), with what they
    // were made from: the configuration's version and the sizes of the program files.
    struct ProgramRows {
        quint64 version = 0;
        QVector<qint64> sizes;
        QString text;
    };

    JobQueue *m_jobs;
    Components *m_components;
    DBusObject *m_object;

    // State of running jobs, read by the queries (guarded by m_stateMutex).
    mutable QMutex m_stateMutex;
    QHash<QString, QHash<QString, QString>> m_installingComponents; // bottle -> "type/name" -> state
    QHash<QString, QString> m_installingDependency;                  // bottle -> name
    QHash<QString, std::shared_ptr<std::atomic_bool>> m_cancels;     // bottle or bottle/type/name
    QSet<QString> m_creating;

    RegistryWatch *m_registryWatch;

    QTimer m_programWatch;
    QSet<QString> m_runningPrograms;
    // The scan of the processes' environments runs on the pool: reading another process's
    // environment waits for that process's memory lock, which must never hold up the
    // answers to calls. One scan at a time.
    QFuture<QStringList> m_programScan;

    // The rows of the last program list by bottle, made again only for a bottle whose
    // configuration or program sizes changed (guarded by m_listMutex).
    QMutex m_listMutex;
    QHash<QString, ProgramRows> m_programRows;
    QFuture<void> m_listPreparation;
};
