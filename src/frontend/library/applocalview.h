#pragma once

#include "programlistentry.h"
#include "tilegrid.h"

#include <QHash>
#include <QList>
#include <QMultiMap>
#include <QPointer>
#include <QSet>
#include <QVector>
#include <QWidget>

#include <memory>

class AppItemWidget;
class DefaultAppsWidget;
class PageHeaderWidget;
class QScrollArea;
class QStackedWidget;
class QDBusPendingCall;
class QUrl;
class SearchWidget;

// The library page "My Apps": one tile per installed program of every bottle, newest
// first, two to a row, under a header with the number of programs. Tiles exist only for
// the rows near the view and are re-bound to other programs as it moves (TileGrid), on
// the list and on the page of search results alike. It loads the list from
// the backend once after its first show, follows the backend's program signals (the
// application object calls the slots), marks programs that already run, filters by the
// title bar's search text (names and their pinyin) and starts a Windows program that is
// dropped on it or picked in its file dialog.
class AppLocalView : public QWidget, private TileBinder
{
    Q_OBJECT

public:
    enum Page { EmptyPage = 0, ListPage = 1, AddAppPage = 2, NothingFoundPage = 3, ResultsPage = 4 };

    AppLocalView(SearchWidget *search, QWidget *parent = nullptr);
    ~AppLocalView() override;

    // Search (every name once, in no particular order) and its result page.
    QStringList searchApps(const QString &keyword);
    void showSearchResults(const QStringList &names);
    static QString toPinyin(const QString &text) { return LibrarySearch::toPinyin(text); }

    // What the page shows, for the window and for tests. tiles() and resultTiles() are the
    // tiles bound to programs near the view, in grid order (row by row), after the ones
    // still to be made there are made.
    int currentPage() const;
    QList<AppItemWidget *> tiles();
    QList<AppItemWidget *> gridTiles() { return tiles(); }
    QList<AppItemWidget *> resultTiles();
    // Every tile of the library's pool, bound or not.
    QList<AppItemWidget *> madeTiles() const;
    // The uuids of all programs of the list and of the results, in grid order.
    QStringList gridUuids() const;
    QStringList resultUuids() const;
    QString appCountText() const;
    QString searchText() const { return m_searchText; }
    // Result tiles near the view still to be made (made from the event loop).
    bool hasPendingResults() const;
    bool isLoading() const { return m_loading; }

    static bool isRunnableFile(const QUrl &url);

public Q_SLOTS:
    void slotAddApp();
    void slotAppRemoved(QString bottleName, QString programId);
    void slotAppAdded(QString bottle_name, QString uuid, QString program_obj);
    void slotAppUpdated(QString bottle_name, QString uuid, QString program_obj);
    void slotAppStarsUpdate(QString appName, int score);
    void onSearchTextChanged(const QString &text);

Q_SIGNALS:
    // A load of the program list has ended (whatever its outcome).
    void appsLoaded();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Q_INVOKABLE void onShowAppsClicked();
    Q_INVOKABLE void onAddAppClicked();

    // One installed program of the page: what the backend listed. While a library tile
    // shows it, the tile holds its data (a rating given on it), and gives it back when it
    // is bound to another program.
    struct Program {
        ProgramListEntry entry;
        int index = 0;
        // The icon's tool tip after an update (empty: the one a new tile has).
        QString toolTip;
    };

    void loadApps();
    // Decodes every program's icon file into memory at the tiles' size, at idle, so that a
    // tile that first shows it (a search's result) shows it in its first frame.
    void prepareIcons();
    // The icons of the rows a search for the first of these keys shows, then those of the
    // next key's, a key per turn of the event loop.
    void prepareFirstKeyIcons(const QString &keys);
    // The names a search finds, as searchApps finds them (without its log line).
    QStringList matchingNames(const LibrarySearch &search);
    // Asks the backend for the program list; fetchPrograms() files its answer (asking
    // first when no request is on its way).
    void requestPrograms();
    bool fetchPrograms();
    // Marks a program of the list running when it is (the backend tells its end).
    void markRunning(const ProgramListEntry &entry, const RunningPrograms &running);
    void onProgramExited(const QString &uuid);
    Program *addProgram(const ProgramListEntry &entry);
    static AppItemWidget *makeTile(QWidget *holder);
    // The tiles of the list and of the search results (TileBinder): a result tile is a
    // second view of its program, which shows what the library tile shows (or the
    // program's data when that tile is not bound) and follows the same run state.
    AppItemWidget *makeGridTile(TileGrid *grid, QWidget *holder) override;
    void bindGridTile(TileGrid *grid, AppItemWidget *tile, const void *item, int position) override;
    void releaseGridTile(TileGrid *grid, AppItemWidget *tile, const void *item) override;
    static void bindTile(AppItemWidget *tile, const ProgramListEntry &entry, const QString &toolTip, int index);
    void bindLibraryTile(AppItemWidget *tile, const Program *program);
    void bindResultTile(AppItemWidget *tile, const Program *program, int position);
    static ProgramListEntry entryOfTile(const AppItemWidget *tile);
    ProgramListEntry entryOf(const Program *program) const;
    void layoutTiles();
    void showDefaultOrList();
    void updateAppCount();
    void syncTilePages();
    void rerunSearch();
    Program *findProgram(const QString &uuid) const;
    void forgetUuidOf(Program *program);
    QString pinyinOfName(const QString &name);
    // Every name of the list once, in the order of the names, with its pinyin form: what a
    // keystroke searches (made again after the names changed).
    struct SearchName {
        QString name;
        QString pinyin;
    };
    const QVector<SearchName> &searchIndex();
    void runFile(const QString &path);

    SearchWidget *m_search;
    QStackedWidget *m_stack;
    DefaultAppsWidget *m_emptyView;
    QWidget *m_addAppsPage;
    QWidget *m_gridHolder;
    QScrollArea *m_listArea;
    QWidget *m_listPage;
    QWidget *m_resultsPage;
    // The programs as filed, in grid order (newest first), by name (for the search) and by
    // uuid. Tiles exist only for rows near the visible part of the list, so loading,
    // scrolling or switching pages never visits thousands of widgets.
    QList<Program *> m_programs;
    QList<Program *> m_gridOrder;
    QMultiMap<QString, Program *> m_byName;
    QHash<QString, QList<Program *>> m_byUuid;
    TileGrid *m_listGrid = nullptr;
    PageHeaderWidget *m_header;
    QString m_searchText;
    int m_lastSearchPage = -1;
    QScrollArea *m_resultsArea;
    TileGrid *m_resultsGrid = nullptr;
    // Programs seen running when they were listed, by uuid, with their bottles: their
    // ends are followed.
    QHash<QString, QString> m_followedRuns;
    bool m_loaded = false;
    std::unique_ptr<QDBusPendingCall> m_programsCall;
    bool m_loading = false;
    // Programs the backend removed while the list was on its way: a list answered before
    // the removal still holds them.
    QSet<QString> m_removedWhileListing;
    int m_filedCount = 0;
    // Pinyin forms of the names seen, so a keystroke does not convert every name again.
    QHash<QString, QString> m_pinyinCache;
    QVector<SearchName> m_searchIndex;
    bool m_searchIndexValid = false;
};
