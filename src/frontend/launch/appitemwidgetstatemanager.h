#pragma once

#include <core/dsingleton.h>

#include <QHash>
#include <QModelIndex>
#include <QMultiMap>
#include <QObject>
#include <QSet>
#include <QString>

class QAbstractItemModel;

// A view of one installed program that shows whether it runs (a library tile). Views are
// QObjects that declare this interface (Q_INTERFACES), so the registry can follow their
// lifetime without knowing their widget class.
class RunStateTile
{
public:
    virtual ~RunStateTile() = default;
    virtual bool isRunning() const = 0;
    // Shows the state without telling the registry.
    virtual void updateRunningState(const bool &running) = 0;
    // A start of the program is under way (true) or has settled (false): a view that can
    // end the program does not offer that meanwhile.
    virtual void updateStartingState(bool starting) { Q_UNUSED(starting) }
};
#define RunStateTile_iid "com.kavlin.KavlinWineBuilder.RunStateTile"
Q_DECLARE_INTERFACE(RunStateTile, RunStateTile_iid)

// The process-wide run-state registry: which installed programs run (by program uuid) and
// which catalogue applications are being set up (by app id, as decimal text). Library
// tiles and catalogue rows register here and are called back whenever any view of the
// same program learns of a start or an end, so every view shows one state. GUI thread
// only; it stores nothing and sends nothing to the backend.
//
// Catalogue rows belong to models whose class is "AppStoreItemModel" (recognised by its
// meta-object). The registry writes their roles Qt::UserRole+2 (setting up) and +3
// (running) through setData, reads +1 (installed) and +5 (program uuid), and asks the
// model to look a row's installed copy up again through its invokable
// `refreshInstallState(int row)`. Rows of any other model are ignored.
class AppItemWidgetStateManager : public QObject, public Lyr::Core::DSingleton<AppItemWidgetStateManager>
{
    Q_OBJECT
    friend class Lyr::Core::DSingleton<AppItemWidgetStateManager>;

public:
    enum StoreRole {
        InstalledRole = Qt::UserRole + 1,
        SetupingRole = Qt::UserRole + 2,
        RunningRole = Qt::UserRole + 3,
        BottleNameRole = Qt::UserRole + 4,
        ProgramUuidRole = Qt::UserRole + 5,
    };

    void watchLocalApp(const QString &programUuid, QObject *tile);
    // The tile shows another program now (or none): it is no view of this one any more.
    void unwatchLocalApp(const QString &programUuid, QObject *tile);
    void watchStoreApp(const QString &programUuid, const QModelIndex &index);
    void watchSetupingStoreApp(const QString &appId, const QModelIndex &index);
    void unwatch(const QAbstractItemModel *model);

    void addSetupingApp(const QString &appId);
    bool isAppSetuping(const QString &appId) const;
    bool hasSetupingApps() const;

    bool isProgramRunning(const QString &programUuid) const;
    // Records the state and tells every tile and catalogue row of the program.
    void setProgramRunning(const QString &programUuid, bool running);

    // The runs of a program that this process follows to their end, whoever started them
    // (a library tile, a run of the program's file by path): the program shows as running
    // while any of them is alive. Adding a run marks the program running; removing one
    // answers how many are left, and the caller marks the program stopped at none.
    void addProgramRun(const QString &programUuid);
    int removeProgramRun(const QString &programUuid);
    int programRunCount(const QString &programUuid) const { return m_programRuns.value(programUuid); }

    // A start of the program is under way: from the launch until its process exists, the
    // start fails or the launch trace reports. Starts are counted; every tile of the
    // program is told when the first begins and when the last settles.
    void setProgramStarting(const QString &programUuid, bool starting);
    bool isProgramStarting(const QString &programUuid) const { return m_startingPrograms.value(programUuid) > 0; }

    // Read access for the views and tests.
    QList<QObject *> localAppWidgets(const QString &programUuid) const;
    QList<QModelIndex> storeAppRows(const QString &programUuid) const;
    QList<QModelIndex> setupingStoreRows(const QString &appId) const;

    // True when the model is a catalogue item model the registry acts on.
    static bool isStoreModel(const QAbstractItemModel *model);

public Q_SLOTS:
    // The end of an installation: the app id's rows stop showing "setting up" and look
    // their installed copy up; the YAML file is removed when asked.
    void onSetupingYmlDone(QString appInfoId, QString yamlFile, bool needRemove);

Q_SIGNALS:
    // Emitted by the installation session when it marks an application as being set up.
    void signalAppSetuping(QString appId);
    // The program's recorded state changed (setProgramRunning): it runs, or no longer.
    void programRunningChanged(const QString &programUuid, bool running);

private Q_SLOTS:
    void onProgramUuidDeleted(QString bottlesName, QString programUuid);

private:
    AppItemWidgetStateManager();
    ~AppItemWidgetStateManager() override;

    void followStoreModel(const QAbstractItemModel *model);
    static bool refreshInstallState(const QModelIndex &index);

    QMultiMap<QString, QModelIndex> m_setupingStoreRows;
    QSet<QString> m_setupingAppIds;
    QSet<const QAbstractItemModel *> m_followedModels;
    QMultiMap<QString, QObject *> m_localAppWidgets;
    QSet<QObject *> m_watchedTiles;
    QMultiMap<QString, QModelIndex> m_storeAppRows;
    QSet<QString> m_runningProgramUuids;
    QHash<QString, int> m_programRuns;
    QHash<QString, int> m_startingPrograms;
    // Models of installed rows, followed so that no entry outlives its model.
    QSet<const QAbstractItemModel *> m_storeModels;
};
