#pragma once

#include <widgets/loadinglist.h>

#include <QList>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QSet>
#include <QStackedWidget>

class AppListEmptyTipsWidget;
class AppStoreItemDelegate;
class AppStoreItemModel;
class NetworkErrorTipsWidget;
class QStandardItem;
class QTimer;

// How wide the tiles of a grid row are. Tiles are 364 pixels wide with 10 pixels of
// spacing around each; where the row is too narrow for one more column of those but wide
// enough for one more of tiles narrowed to no less than 330 pixels, the tiles are narrowed
// so that the columns fill the row (two columns in the main window's catalogue, whose
// row is a few pixels short of two full tiles).
namespace StoreGridMetrics {
constexpr int fullTileWidth = 364;
constexpr int minimumTileWidth = 330;
constexpr int tileHeight = 96;
constexpr int spacing = 10;
// layoutWidth: the width the view lays its rows out in (the viewport less the room kept
// for the vertical scroll bar).
int columnCount(int layoutWidth);
int tileWidth(int layoutWidth);
} // namespace StoreGridMetrics

// The tile grid of a catalogue page. It owns the rows and their delegate, asks for the
// icons of the rows on screen only (and drops those that scrolled away), and carries out
// the tiles' actions: Run and Quit of an installed application through the launcher and
// the backend, and Install through an installation session.
class AppStoreItemListView : public LoadingListView
{
    Q_OBJECT

public:
    // The tiles the main window's catalogue page shows before it is scrolled (two columns
    // of five rows): the icons asked for ahead of a first page's rows.
    static constexpr int firstViewTiles = 10;

    explicit AppStoreItemListView(QWidget *parent = nullptr);

    AppStoreItemModel *storeModel() const { return m_model; }
    AppStoreItemDelegate *storeDelegate() const { return m_delegate; }

    void clearItems();
    // The rows whose rectangle meets the viewport, found by probing it in half-tile steps.
    QList<QModelIndex> visibleIndexes() const;
    int requestedIconCount() const { return m_iconRequested.size(); }
    // Whether the rows in view are drawn complete: their install state and the icons asked
    // for them are in (or there are no rows).
    bool viewComplete() const;
    // The width the rows are laid out in and the tile width for it (StoreGridMetrics).
    int layoutWidth() const;
    int tileWidth() const;
    // Makes the delegate's tile pieces for the view's present width, before its rows are
    // painted (the view may still be hidden, sized by its owner).
    void prepareTiles();

    // Marks the first row of that app id (decimal) as being set up by a session started
    // elsewhere, and lets the registry clear it when that set-up ends.
    void markSetupingApp(const QString &appIdText);
    void setRunningState(const QModelIndex &index, bool running);

Q_SIGNALS:
    void appStarted(QModelIndex index);
    void appStoped(QModelIndex index);
    void appSetup(QModelIndex index);

public Q_SLOTS:
    // A transient warning over the view's window.
    void showErrorMessage(const QString &message);
    void onAppStarted(QModelIndex index);
    void onAppStoped(QModelIndex index);
    void onAppSetup(QModelIndex index);
    void onVisibilityCheckTimer();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;

private:
    void unloadInvisibleIcons();
    void loadVisibleIcons();
    void loadIconFor(const QModelIndex &index);
    // The check of the rows in view due after a show, once.
    void checkAfterShow();
    bool isRowVisible(const QModelIndex &index) const;

    AppStoreItemModel *m_model;
    AppStoreItemDelegate *m_delegate;
    QTimer *m_visibilityTimer;
    // A check of the rows in view is due after a show (at the first paint or the event
    // loop's next turn).
    bool m_showCheckDue = false;
    // The scroll bar is being shown or hidden from updateGeometries.
    bool m_placingScrollBar = false;
    QSet<QPersistentModelIndex> m_iconRequested;
};

// The paged container of a catalogue page: the grid and its loading, network-error and
// empty pages, with the signals to fetch the next page and to retry.
class StoreAppGridScrollView : public QStackedWidget
{
    Q_OBJECT

public:
    enum Page { GridPage = 0, LoadingPage = 1, NetworkErrorPage = 2, EmptyPage = 3 };

    explicit StoreAppGridScrollView(QWidget *parent = nullptr);

    void setCurrentPage(int page);
    void setLoading(bool loading);
    void clearItems();
    void appendItems(const QList<QStandardItem *> &items);
    void showFloatingMessage(const QString &text);

    AppStoreItemListView *listView() const { return m_list; }
    LoadingWidget *centerLoading() const { return m_centerLoading; }

Q_SIGNALS:
    void reachedBottom();
    void retry();

private:
    AppStoreItemListView *m_list;
    LoadingWidget *m_footerLoading;
    LoadingWidget *m_centerLoading;
    NetworkErrorTipsWidget *m_networkError;
    AppListEmptyTipsWidget *m_empty;
};
