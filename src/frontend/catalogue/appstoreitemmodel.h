#pragma once

#include <installer/appstoreviewutils.h>
#include <toluclientrecords.h>

#include <QList>
#include <QModelIndex>
#include <QMultiHash>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QStandardItemModel>
#include <QUrl>

class NetworkImageLoader;
class QStandardItem;

namespace AppStoreViewUtils {

// One catalogue row's value: the catalogue record and, once looked up, where the
// application is installed. The two local fields take no part in JSON.
class StoreAppModelData : public OpenAPI::ToluClientAppInfo
{
public:
    StoreAppModelData() = default;
    StoreAppModelData(const StoreAppModelData &) = default;
    StoreAppModelData &operator=(const StoreAppModelData &) = default;
    ~StoreAppModelData() override;

    QString bottleName;
    QString programUuid;
};

// A new row for a catalogue record (owned by the caller until a model takes it): its text
// is the application name, its data a record parsed from the record's JSON.
QStandardItem *createStoreItem(const OpenAPI::ToluClientAppInfo &info);

} // namespace AppStoreViewUtils

Q_DECLARE_METATYPE(AppStoreViewUtils::StoreAppModelData)

// The rows of a catalogue grid: one item per application with its record, the flags
// that decide its tile's button (installed, being set up, running), its local
// installation and, once loaded, its icon. Rows register with the run-state registry,
// which writes their setting-up and running flags whenever any view learns of a change.
// The model's parent is the view that shows it.
class AppStoreItemModel : public QStandardItemModel
{
    Q_OBJECT

public:
    enum Role {
        AppDataRole = Qt::UserRole,
        InstalledRole = Qt::UserRole + 1,
        SetupingRole = Qt::UserRole + 2,
        RunningRole = Qt::UserRole + 3,
        BottleNameRole = Qt::UserRole + 4,
        ProgramUuidRole = Qt::UserRole + 5,
    };

    explicit AppStoreItemModel(QObject *parent = nullptr);
    ~AppStoreItemModel() override;

    void setInstalled(const QModelIndex &index, bool installed);
    void setSetuping(const QModelIndex &index, bool setuping);
    void setRunning(const QModelIndex &index, bool running);
    bool isInstalled(const QModelIndex &index) const;
    bool isSetuping(const QModelIndex &index) const;
    bool isRunning(const QModelIndex &index) const;

    AppStoreViewUtils::StoreAppModelData appData(const QModelIndex &index) const;

    // Looks the row's installed copy up again; true when installed.
    bool refreshInstallState(const QModelIndex &index);
    // The same by row, for the run-state registry.
    Q_INVOKABLE bool refreshInstallState(int row);

    // Appends rows; their installed copies are looked up with one bottle list for all. When
    // the list asked for ahead is still on its way (the daemon may be starting), the rows
    // go in at once, shown as not installed, and those installed are marked when it comes,
    // before installStateReady: nothing waits on the bus, and the grid is not laid out again.
    void appendStoreItems(const QList<QStandardItem *> &items);
    // Whether a row appended before the bottle list came still waits for it.
    bool awaitsInstallState(const QModelIndex &index) const;
    // Asks for the bottle list the next appendStoreItems needs, ahead (when a page is
    // requested): from the event loop, so that the page's request goes out first.
    void prefetchInstallState();
    // The same at once, for a caller whose page request has gone out already.
    void prefetchInstallStateNow();
    // Takes over a bottle list asked for ahead at the program's start: until its answer
    // is taken by the first rows appended, it stands for the lists the first page's
    // requests ask for (the daemon is started for it while the window is made).
    void adoptInstallState(AppStoreViewUtils::BottleListPrefetch early);
    // Whether the bottle list asked for ahead is still on its way; installStateReady
    // follows when it arrives.
    bool waitsForInstallState() const { return m_bottles.waiting(); }
    // The bottle list asked for ahead (for tests: which call the next rows take).
    const AppStoreViewUtils::BottleListPrefetch &installStatePrefetch() const { return m_bottles; }
    void appendStoreItem(QStandardItem *item);

    // Asks for a row's icon; rows waiting for the same URL share one answer.
    void loadIcon(const QModelIndex &index, const QString &url);
    // Asks a loader for the icon of an address at the size a tile shows it; ahead of the
    // rows too: the answer is kept in the loaders' memory, or still on its way, when the
    // row asks.
    static void askIcon(NetworkImageLoader *loader, const QString &url);
    // The size icons are asked at (askIcon), in device pixels.
    static QSize iconAskSize();
    // Takes over a loader that icons were asked of ahead (askIcon), in place of its
    // own: the rows' asks for them are answered by what is on its way.
    void adoptImageLoader(NetworkImageLoader *loader);
    void clearItems();

    int pendingIconCount() const { return m_pendingIcons.size(); }
    NetworkImageLoader *imageLoader() const { return m_loader; }

Q_SIGNALS:
    // The bottle list asked for ahead arrived (or its call failed): rows appended now go in
    // without a wait.
    void installStateReady();

public Q_SLOTS:
    void onImageLoaded(const QUrl &url, const QPixmap &pixmap);
    void repaintLoadingIcons();

private:
    void setPendingHold(bool hold);
    // installStateReady once the bottle list asked for is in.
    void watchInstallState();
    void append(const QList<QStandardItem *> &items, const QSet<QString> &bottles);
    bool applyInstallState(const QModelIndex &index, const InstalledProgramRef &ref);
    // Marks the rows that went in before the bottle list with the answer of that call.
    void markAwaitingRows(const QDBusPendingCall &call);

    NetworkImageLoader *m_loader;
    QMultiHash<QUrl, QPersistentModelIndex> m_pendingIcons;
    bool m_holdsAnimation = false;
    AppStoreViewUtils::BottleListPrefetch m_bottles;
    bool m_bottlesAdopted = false;
    // Rows appended while the bottle list was on its way.
    QList<QPersistentModelIndex> m_awaitingState;
};
