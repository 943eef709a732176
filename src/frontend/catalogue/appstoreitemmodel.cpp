/*
 * Holds the rows of the catalogue list and keeps three things about each up to date: where its
 * application is installed, whether it runs or is being set up, and its icon. Pages of items enter
 * through appendStoreItems(), which matches them against a list of bottles fetched over D-Bus;
 * rows that arrive before the reply are noted and marked once it comes. From then on
 * AppItemWidgetStateManager watches the rows that are installed or being set up. Icons are asked
 * for by address and reach the waiting rows through onImageLoaded(), and while any are outstanding
 * the model holds the shared loading animation.
 */
#include "appstoreitemmodel.h"

#include <appitemwidgetstatemanager.h>
#include <appitemwidgetui.h>
#include <widgets/networkimage.h>

#include <QAbstractItemView>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QGuiApplication>
#include <QIcon>
#include <QStandardItem>
#include <QTimer>

#include <utility>

namespace AppStoreViewUtils {

StoreAppModelData::~StoreAppModelData() = default;

namespace {
// The function-local static makes the registration run once, however many items are created.
void registerModelData()
{
    static const int id = qRegisterMetaType<StoreAppModelData>("AppStoreViewUtils::StoreAppModelData");
    Q_UNUSED(id)
}
} // namespace

QStandardItem *createStoreItem(const OpenAPI::ToluClientAppInfo &info)
{
    registerModelData();
    auto *item = new QStandardItem(info.getAppName());
    item->setEditable(false);
    StoreAppModelData data;
    // Copies only the server's part of the record. The bottle name and program uuid stay unset
    // here, since they live in roles of their own and appData() adds them on reading.
    static_cast<OpenAPI::ToluClientAppInfo &>(data) = info;
    item->setData(QVariant::fromValue(data), AppStoreItemModel::AppDataRole);
    return item;
}

} // namespace AppStoreViewUtils

using AppStoreViewUtils::StoreAppModelData;

namespace {

// Writes where a row's application is installed (its bottle and program), or that it is not.
void writeInstallState(QStandardItem *item, const InstalledProgramRef &ref)
{
    item->setData(ref.found ? ref.bottleName : QString(), AppStoreItemModel::BottleNameRole);
    item->setData(ref.found ? ref.programUuid : QString(), AppStoreItemModel::ProgramUuidRole);
    item->setData(ref.found, AppStoreItemModel::InstalledRole);
}

} // namespace

AppStoreItemModel::AppStoreItemModel(QObject *parent)
    : QStandardItemModel(parent)
    , m_loader(new NetworkImageLoader(this))
{
    connect(m_loader, &NetworkImageLoader::imageLoaded, this, &AppStoreItemModel::onImageLoaded);
    connect(NetworkImageLabel::animationTimer(), &QTimer::timeout, this, &AppStoreItemModel::repaintLoadingIcons);
}

AppStoreItemModel::~AppStoreItemModel()
{
    // The animation hold is shared beyond this model, so it has to be given back here if icons are
    // still outstanding.
    setPendingHold(false);
    AppItemWidgetStateManager::instance()->unwatch(this);
}

// Changes the flag alone; the bottle name and program uuid keep their values, unlike in
// writeInstallState().
void AppStoreItemModel::setInstalled(const QModelIndex &index, bool installed)
{
    setData(index, installed, InstalledRole);
}

void AppStoreItemModel::setSetuping(const QModelIndex &index, bool setuping)
{
    setData(index, setuping, SetupingRole);
}

void AppStoreItemModel::setRunning(const QModelIndex &index, bool running)
{
    setData(index, running, RunningRole);
}

// A role that was never written reads as false, as it does for the two queries below.
bool AppStoreItemModel::isInstalled(const QModelIndex &index) const
{
    return index.data(InstalledRole).toBool();
}

bool AppStoreItemModel::isSetuping(const QModelIndex &index) const
{
    return index.data(SetupingRole).toBool();
}

bool AppStoreItemModel::isRunning(const QModelIndex &index) const
{
    return index.data(RunningRole).toBool();
}

// Joins the stored record with the location roles, which win over whatever the record holds. An
// index without a record gives a default one.
StoreAppModelData AppStoreItemModel::appData(const QModelIndex &index) const
{
    const QVariant value = index.data(AppDataRole);
    StoreAppModelData data;
    if (value.canConvert<StoreAppModelData>())
        data = value.value<StoreAppModelData>();
    data.bottleName = index.data(BottleNameRole).toString();
    data.programUuid = index.data(ProgramUuidRole).toString();
    return data;
}

bool AppStoreItemModel::refreshInstallState(const QModelIndex &index)
{
    return applyInstallState(index, AppStoreViewUtils::findInstalledProgram(appData(index)));
}

// Returns whether the application is installed. An index that is invalid or belongs to another
// model has no item, so nothing is written and the result is false.
bool AppStoreItemModel::applyInstallState(const QModelIndex &index, const InstalledProgramRef &ref)
{
    QStandardItem *item = itemFromIndex(index);
    if (!item)
        return false;
    writeInstallState(item, ref);
    if (ref.found)
        AppItemWidgetStateManager::instance()->watchStoreApp(ref.programUuid, index);
    return ref.found;
}

bool AppStoreItemModel::refreshInstallState(int row)
{
    return refreshInstallState(index(row, 0));
}

// Queued, so the request starts when control is back in the event loop and not within the caller.
void AppStoreItemModel::prefetchInstallState()
{
    QMetaObject::invokeMethod(this, &AppStoreItemModel::prefetchInstallStateNow, Qt::QueuedConnection);
}

void AppStoreItemModel::prefetchInstallStateNow()
{
    // A list adopted for the coming page is used as it is while still fresh; otherwise a new one
    // is asked for. Either way the reply is watched, so installStateReady() follows.
    if (!m_bottlesAdopted || !m_bottles.fresh())
        m_bottles.start();
    watchInstallState();
}

// Takes over a list that was asked for before this model needed it. One without a call is ignored,
// as watchInstallState() dereferences the call.
void AppStoreItemModel::adoptInstallState(AppStoreViewUtils::BottleListPrefetch early)
{
    if (!early.pending())
        return;
    m_bottles = std::move(early);
    m_bottlesAdopted = true;
    watchInstallState();
}

void AppStoreItemModel::watchInstallState()
{
    auto *watcher = new QDBusPendingCallWatcher(*m_bottles.pending(), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        // Deleted later because the watcher is the sender of this signal and its reply is still
        // read on the next line.
        watcher->deleteLater();
        markAwaitingRows(*watcher);
        emit installStateReady();
    });
}

void AppStoreItemModel::appendStoreItems(const QList<QStandardItem *> &items)
{
    // An adopted list serves one page only: after this, even for an empty page, the next prefetch
    // asks again.
    m_bottlesAdopted = false;
    if (items.isEmpty())
        return;
    if (!m_bottles.waiting()) {
        append(items, m_bottles.names());
        return;
    }
    // Looked up against no bottles, the rows are not installed until the list says so; the
    // list stays asked for (a later page takes it too).
    append(items, QSet<QString>());
    // Noted only after the insertion, because an item has no valid index before it is in the
    // model. Persistent indexes follow their rows when others are inserted or removed.
    for (QStandardItem *item : items)
        m_awaitingState.append(QPersistentModelIndex(item->index()));
}

bool AppStoreItemModel::awaitsInstallState(const QModelIndex &index) const
{
    return index.isValid() && m_awaitingState.contains(QPersistentModelIndex(index));
}

void AppStoreItemModel::markAwaitingRows(const QDBusPendingCall &call)
{
    if (m_awaitingState.isEmpty())
        return;
    const QSet<QString> bottles = AppStoreViewUtils::BottleListPrefetch::namesIn(call);
    // The list is emptied before any row changes, so code that reacts to a change and calls
    // awaitsInstallState() no longer sees these rows as waiting.
    const QList<QPersistentModelIndex> rows = std::exchange(m_awaitingState, {});
    AppItemWidgetStateManager *registry = AppItemWidgetStateManager::instance();
    for (const QPersistentModelIndex &row : rows) {
        if (!row.isValid())
            continue;
        // Only a row found installed changes (and is painted again); the others were
        // written as not installed when they went in.
        const InstalledProgramRef ref = AppStoreViewUtils::findInstalledProgram(appData(row), bottles);
        if (ref.found && applyInstallState(row, ref))
            setRunning(row, registry->isProgramRunning(ref.programUuid));
    }
}

// Looks the bottles up itself instead of using the prefetched list, so the row never joins those
// awaiting their state.
void AppStoreItemModel::appendStoreItem(QStandardItem *item)
{
    append({item}, AppStoreViewUtils::existingBottles());
}

void AppStoreItemModel::append(const QList<QStandardItem *> &items, const QSet<QString> &bottles)
{
    // Install states are written while the rows are not in the model yet, and the rows go
    // in together: one insertion for the views instead of one insertion and three changes
    // a row.
    QList<InstalledProgramRef> installed;
    // Kept in step with the items: entry i belongs to item i, which the second loop relies on.
    installed.reserve(items.size());
    for (QStandardItem *item : items) {
        StoreAppModelData data;
        const QVariant value = item->data(AppDataRole);
        if (value.canConvert<StoreAppModelData>())
            data = value.value<StoreAppModelData>();
        const InstalledProgramRef ref = AppStoreViewUtils::findInstalledProgram(data, bottles);
        writeInstallState(item, ref);
        installed.append(ref);
    }
    // The model owns the items from here on, and only now do they have indexes that can be
    // watched.
    invisibleRootItem()->appendRows(items);

    AppItemWidgetStateManager *registry = AppItemWidgetStateManager::instance();
    for (int i = 0; i < items.size(); ++i) {
        const QModelIndex index = items.at(i)->index();
        // Read again through the index, so that it now carries the program uuid written above.
        const StoreAppModelData data = appData(index);
        if (installed.at(i).found)
            registry->watchStoreApp(installed.at(i).programUuid, index);
        const QString idText = QString::number(data.getAppId());
        if (data.isAppIdValid() && registry->isAppSetuping(idText)) {
            qDebug() << "AppId" << idText << "is setuping, waiting for setuping finish";
            registry->watchSetupingStoreApp(idText, index);
        }
        if (installed.at(i).found)
            setRunning(index, registry->isProgramRunning(data.programUuid));
    }
}

void AppStoreItemModel::loadIcon(const QModelIndex &index, const QString &url)
{
    if (index.row() < 0 || index.column() < 0 || index.model() != this)
        return;
    // Parsed in the same mode as in askIcon(), since onImageLoaded() finds the waiting rows by
    // comparing addresses.
    const QUrl imageUrl(url, QUrl::TolerantMode);
    // The row is filed before the picture is asked for, so a quick answer finds it.
    m_pendingIcons.insert(imageUrl, QPersistentModelIndex(index));
    setPendingHold(true);
    askIcon(m_loader, url);
}

void AppStoreItemModel::askIcon(NetworkImageLoader *loader, const QString &url)
{
    // Decoded at the size the tile shows it: a row keeps a small picture, never the
    // downloaded one.
    loader->loadImage(QUrl(url, QUrl::TolerantMode), iconAskSize());
}

// The icon's side in device pixels: at a pixel ratio of 2, twice iconSide each way.
QSize AppStoreItemModel::iconAskSize()
{
    return QSize(AppItemWidgetUI::iconSide, AppItemWidgetUI::iconSide) * qApp->devicePixelRatio();
}

// Takes ownership of the loader and deletes the present one. Icons still asked of the old loader
// are then no longer delivered here, so this belongs before the first loadIcon().
void AppStoreItemModel::adoptImageLoader(NetworkImageLoader *loader)
{
    if (!loader || loader == m_loader)
        return;
    delete m_loader;
    m_loader = loader;
    m_loader->setParent(this);
    connect(m_loader, &NetworkImageLoader::imageLoaded, this, &AppStoreItemModel::onImageLoaded);
}

void AppStoreItemModel::onImageLoaded(const QUrl &url, const QPixmap &pixmap)
{
    const QList<QPersistentModelIndex> rows = m_pendingIcons.values(url);
    if (rows.isEmpty())
        return;
    // Removed before the rows change, so that the address already counts as settled when views
    // react. An address with no waiting rows, such as one asked for before clearItems(), was
    // dropped above.
    m_pendingIcons.remove(url);
    const QIcon icon(pixmap);
    for (const QPersistentModelIndex &row : rows) {
        if (row.isValid())
            setData(row, icon, Qt::DecorationRole);
    }
    if (m_pendingIcons.isEmpty())
        setPendingHold(false);
}

void AppStoreItemModel::repaintLoadingIcons()
{
    // Works only when the model's QObject parent is the view; with any other parent the loading
    // icons are not repainted from here.
    auto *view = qobject_cast<QAbstractItemView *>(QObject::parent());
    if (!view || m_pendingIcons.isEmpty())
        return;
    QWidget *viewport = view->viewport();
    const QRect area(0, 0, viewport->width(), viewport->height());
    for (const QPersistentModelIndex &row : qAsConst(m_pendingIcons)) {
        if (!row.isValid())
            continue;
        QRect rect = view->visualRect(row);
        // Narrows the repaint to the left 80 pixels of the row: QRect counts its right edge in, so
        // a left of 100 gives a right of 179. Text and button further right are not redrawn at
        // each tick.
        rect.setRight(rect.left() + 79);
        if (rect.intersects(area))
            viewport->update(rect);
    }
}

// Also forgets the waiting icons and install states, so late replies find no rows. The bottle list
// itself is kept for the next page.
void AppStoreItemModel::clearItems()
{
    setPendingHold(false);
    m_pendingIcons.clear();
    m_awaitingState.clear();
    clear();
    AppItemWidgetStateManager::instance()->unwatch(this);
}

void AppStoreItemModel::setPendingHold(bool hold)
{
    // Makes repeated calls harmless: three loadIcon() calls in a row take one hold, and a single
    // release ends it.
    if (hold == m_holdsAnimation)
        return;
    m_holdsAnimation = hold;
    NetworkImageLabel::holdAnimation(hold);
}
