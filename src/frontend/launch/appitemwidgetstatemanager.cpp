/*
 * Views are kept under text keys: tiles under program uuids, catalogue rows under program uuids
 * or, while being set up, app ids. A change of running or starting state is recorded in the
 * registry's own sets and counters first and then pushed to the views found under the key. Tiles
 * and models are held as plain pointers, so their destroyed signals prune the entries that mention
 * them. When a program is deleted, its catalogue rows are looked up again and move to the uuid the
 * model then reports.
 */
#include "appitemwidgetstatemanager.h"

#include <backend/bottlesconfig.h>

#include <QAbstractItemModel>
#include <QDebug>
#include <QFile>
#include <QPointer>

AppItemWidgetStateManager::AppItemWidgetStateManager()
{
    connect(BottlesConfig::instance(), &BottlesConfig::program_deleted, this,
            &AppItemWidgetStateManager::onProgramUuidDeleted);
}

AppItemWidgetStateManager::~AppItemWidgetStateManager() = default;

bool AppItemWidgetStateManager::isStoreModel(const QAbstractItemModel *model)
{
    // inherits() accepts subclasses too, and a null model gives false.
    return model && model->inherits("AppStoreItemModel");
}

bool AppItemWidgetStateManager::refreshInstallState(const QModelIndex &index)
{
    // An index hands out its model as const, while the lookup changes the model's data, hence the
    // cast.
    auto *model = const_cast<QAbstractItemModel *>(index.model());
    bool installed = false;
    // The method is found by name at run time, so its name, int argument and bool result must
    // match the model's invokable. A return value needs a direct call. If the call fails, the
    // answer stays false, the same as not installed.
    if (!QMetaObject::invokeMethod(model, "refreshInstallState", Qt::DirectConnection,
                                   Q_RETURN_ARG(bool, installed), Q_ARG(int, index.row())))
        qWarning() << "the catalogue model cannot refresh its install state";
    return installed;
}

void AppItemWidgetStateManager::watchLocalApp(const QString &programUuid, QObject *tile)
{
    // The cast succeeds only for objects that declare the interface; others are ignored, as is an
    // empty uuid.
    if (!qobject_cast<RunStateTile *>(tile) || programUuid.isEmpty())
        return;
    m_localAppWidgets.insert(programUuid, tile);
    // A tile is followed to its end once, however often it is registered: the tiles of the
    // library are re-bound to other programs as the view moves.
    if (m_watchedTiles.contains(tile))
        return;
    m_watchedTiles.insert(tile);
    // By the time destroyed arrives the tile is no more than a QObject, so the pointer is only
    // compared and never used to call it. The whole map is searched because one tile can stand
    // under several uuids.
    connect(tile, &QObject::destroyed, this, [this, tile] {
        m_watchedTiles.remove(tile);
        for (auto it = m_localAppWidgets.begin(); it != m_localAppWidgets.end();) {
            if (it.value() == tile)
                it = m_localAppWidgets.erase(it);
            else
                ++it;
        }
    });
}

void AppItemWidgetStateManager::unwatchLocalApp(const QString &programUuid, QObject *tile)
{
    // Removes every copy of the pair, so one call undoes repeated registration. The tile stays in
    // m_watchedTiles, and registering it again needs no second connection.
    m_localAppWidgets.remove(programUuid, tile);
}

void AppItemWidgetStateManager::followStoreModel(const QAbstractItemModel *model)
{
    // Installed rows are followed to their model's end as well: an entry never outlives
    // the model it points into, even when the model goes without calling unwatch.
    if (m_storeModels.contains(model))
        return;
    m_storeModels.insert(model);
    connect(model, &QObject::destroyed, this, [this, model] {
        m_storeModels.remove(model);
        // Only compares model pointers, which is all that can be done with a model already being
        // destroyed.
        unwatch(model);
    });
}

void AppItemWidgetStateManager::watchStoreApp(const QString &programUuid, const QModelIndex &index)
{
    if (!index.model() || programUuid.isEmpty())
        return;
    m_storeAppRows.insert(programUuid, index);
    qDebug() << "watching installed store app [ " << programUuid << " ] -> " << index;
    followStoreModel(index.model());
}

void AppItemWidgetStateManager::watchSetupingStoreApp(const QString &appId, const QModelIndex &index)
{
    const QAbstractItemModel *model = index.model();
    // Also stops an invalid index, whose model is null.
    if (!isStoreModel(model))
        return;
    // The row and the id are recorded before the model is told, so a view that reacts to the
    // changed role already finds isAppSetuping() true.
    m_setupingStoreRows.insert(appId, index);
    addSetupingApp(appId);
    const_cast<QAbstractItemModel *>(model)->setData(index, true, SetupingRole);
    if (!m_followedModels.contains(model)) {
        m_followedModels.insert(model);
        connect(model, &QObject::destroyed, this, [this, model] { unwatch(model); });
    }
}

void AppItemWidgetStateManager::unwatch(const QAbstractItemModel *model)
{
    auto removeRowsOf = [model](QMultiMap<QString, QModelIndex> &rows) {
        for (auto it = rows.begin(); it != rows.end();) {
            if (it.value().model() == model)
                it = rows.erase(it);
            else
                ++it;
        }
    };
    // Setting-up rows are stored only together with an entry in m_followedModels, so without one
    // there is nothing to search for. The app ids stay marked: the installation goes on even when
    // its rows are gone.
    if (m_followedModels.remove(model))
        removeRowsOf(m_setupingStoreRows);
    removeRowsOf(m_storeAppRows);
}

void AppItemWidgetStateManager::addSetupingApp(const QString &appId)
{
    m_setupingAppIds.insert(appId);
}

bool AppItemWidgetStateManager::isAppSetuping(const QString &appId) const
{
    return m_setupingAppIds.contains(appId);
}

bool AppItemWidgetStateManager::hasSetupingApps() const
{
    return !m_setupingAppIds.isEmpty();
}

bool AppItemWidgetStateManager::isProgramRunning(const QString &programUuid) const
{
    return m_runningProgramUuids.contains(programUuid);
}

QList<QObject *> AppItemWidgetStateManager::localAppWidgets(const QString &programUuid) const
{
    return m_localAppWidgets.values(programUuid);
}

QList<QModelIndex> AppItemWidgetStateManager::storeAppRows(const QString &programUuid) const
{
    return m_storeAppRows.values(programUuid);
}

QList<QModelIndex> AppItemWidgetStateManager::setupingStoreRows(const QString &appId) const
{
    return m_setupingStoreRows.values(appId);
}

void AppItemWidgetStateManager::setProgramRunning(const QString &programUuid, bool running)
{
    // Compared before the set is altered. Views are told on every call, even when the state is the
    // same, while programRunningChanged is kept for real changes.
    const bool changed = m_runningProgramUuids.contains(programUuid) != running;
    if (running)
        m_runningProgramUuids.insert(programUuid);
    else
        m_runningProgramUuids.remove(programUuid);

    // Tiles call back into the registry (and may run the fixer) while they are told:
    // work on copies, and skip a tile that went away in the meantime.
    QList<QPointer<QObject>> tiles;
    for (QObject *tile : m_localAppWidgets.values(programUuid))
        tiles << tile;
    for (const QPointer<QObject> &tile : qAsConst(tiles)) {
        if (auto *view = qobject_cast<RunStateTile *>(tile.data()))
            view->updateRunningState(running);
    }
    const QList<QModelIndex> rows = m_storeAppRows.values(programUuid);
    for (const QModelIndex &index : rows) {
        if (isStoreModel(index.model()) && m_storeModels.contains(index.model()))
            const_cast<QAbstractItemModel *>(index.model())->setData(index, running, RunningRole);
    }
    // Emitted last, when the record and the views already hold the new state.
    if (changed)
        Q_EMIT programRunningChanged(programUuid, running);
}

void AppItemWidgetStateManager::addProgramRun(const QString &programUuid)
{
    if (programUuid.isEmpty())
        return;
    // A missing entry starts at 0, so the first run makes it 1.
    ++m_programRuns[programUuid];
    setProgramRunning(programUuid, true);
}

int AppItemWidgetStateManager::removeProgramRun(const QString &programUuid)
{
    auto found = m_programRuns.find(programUuid);
    // A program without recorded runs answers 0, just as when its last run ends. With two runs,
    // the first removal answers 1 and the second 0, which also drops the entry. The running mark
    // itself is not touched here.
    if (found == m_programRuns.end())
        return 0;
    const int left = --found.value();
    if (left <= 0) {
        m_programRuns.erase(found);
        return 0;
    }
    return left;
}

void AppItemWidgetStateManager::setProgramStarting(const QString &programUuid, bool starting)
{
    if (programUuid.isEmpty())
        return;
    int &count = m_startingPrograms[programUuid];
    const bool before = count > 0;
    // Held at 0, so a settled report without a matching start cannot go negative and swallow the
    // next start. For two overlapping starts the count goes 1, 2, 1, 0, and tiles are told only at
    // the first and last step.
    count = qMax(0, count + (starting ? 1 : -1));
    const bool now = count > 0;
    // count refers into the hash and is invalid after the removal, so its result was taken into
    // now beforehand.
    if (!now)
        m_startingPrograms.remove(programUuid);
    if (before == now)
        return;
    QList<QPointer<QObject>> tiles;
    for (QObject *tile : m_localAppWidgets.values(programUuid))
        tiles << tile;
    for (const QPointer<QObject> &tile : qAsConst(tiles)) {
        if (auto *view = qobject_cast<RunStateTile *>(tile.data()))
            view->updateStartingState(now);
    }
}

void AppItemWidgetStateManager::onSetupingYmlDone(QString appInfoId, QString yamlFile, bool needRemove)
{
    // The key is the app id given to addSetupingApp(), whatever the parameter is called. An
    // installation that ended before it was marked stops here.
    if (!m_setupingAppIds.contains(appInfoId))
        return;
    qInfo() << "appInfoId [" << appInfoId << "] Setup done, check the widgets state...";
    const QList<QModelIndex> rows = m_setupingStoreRows.values(appInfoId);
    for (const QModelIndex &index : rows) {
        if (!isStoreModel(index.model()) || !m_followedModels.contains(index.model()))
            continue;
        const_cast<QAbstractItemModel *>(index.model())->setData(index, false, SetupingRole);
        // Done after the setting-up role is cleared, so the row can then show whether the
        // installation left an installed copy.
        refreshInstallState(index);
    }
    if (needRemove && !yamlFile.isEmpty())
        QFile::remove(yamlFile);
    // Cleared after the rows were told, so isAppSetuping() still answers true to code called from
    // the loop above.
    m_setupingAppIds.remove(appInfoId);
    m_setupingStoreRows.remove(appInfoId);
}

void AppItemWidgetStateManager::onProgramUuidDeleted(QString bottlesName, QString programUuid)
{
    Q_UNUSED(bottlesName)
    if (!m_localAppWidgets.contains(programUuid))
        return;
    // A copy, because the loop removes and inserts entries in the same map.
    const QList<QModelIndex> rows = m_storeAppRows.values(programUuid);
    for (const QModelIndex &index : rows) {
        const QAbstractItemModel *model = index.model();
        if (!isStoreModel(model) || !m_storeModels.contains(model))
            continue;
        refreshInstallState(index);
        // No installed copy is left, so all of this model's rows under the old uuid go at once;
        // rows of other models wait for their own turn in the loop.
        if (!index.data(InstalledRole).toBool()) {
            for (auto it = m_storeAppRows.begin(); it != m_storeAppRows.end();) {
                if (it.key() == programUuid && it.value().model() == model)
                    it = m_storeAppRows.erase(it);
                else
                    ++it;
            }
            continue;
        }
        // Another copy of the application is still installed. If uuid A was deleted and the model
        // now reports B, the row moves from A to B and follows B's runs from here on.
        const QString newUuid = index.data(ProgramUuidRole).toString();
        m_storeAppRows.remove(programUuid, index);
        m_storeAppRows.insert(newUuid, index);
        qDebug() << "programUuid updated: " << programUuid << " -> " << newUuid;
        const QList<QObject *> tiles = m_localAppWidgets.values(newUuid);
        qDebug() << "assosiated local app widgets: " << tiles;
        // The row may still show the deleted copy's running state. One tile of the new uuid is
        // asked for its state, and setProgramRunning() passes that on to the moved row; without
        // such a tile the row's running role is left alone.
        if (auto *view = tiles.isEmpty() ? nullptr : qobject_cast<RunStateTile *>(tiles.first())) {
            const bool running = view->isRunning();
            qWarning() << "program: " << newUuid << ", is running: " << (running ? "true" : "false");
            setProgramRunning(newUuid, running);
        }
    }
    // Dropped last. The tiles themselves stay followed until they are destroyed or registered
    // under another uuid.
    m_localAppWidgets.remove(programUuid);
}
