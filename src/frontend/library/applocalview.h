#pragma once

#include "programlistentry.h"

#include <QHash>
#include <QList>
#include <QMultiMap>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>

class AppItemWidget;
class DefaultAppsWidget;
class PageHeaderWidget;
class QGridLayout;
class QScrollArea;
class QStackedWidget;
class QDBusPendingCall;
class QUrl;
class SearchWidget;

// The library page "My Apps": one tile per installed program of every bottle, newest
// first, two to a row, under a header with the number of programs. It loads the list from
// the backend once after its first show, follows the backend's program signals (the
// application object calls the slots), marks programs that already run, filters by the
// title bar's search text (names and their pinyin) and starts a Windows program that is
// dropped on it or picked in its file dialog.
class AppLocalView : public QWidget
{
    Q_OBJECT

public:
    enum Page { EmptyPage = 0, ListPage = 1, AddAppPage = 2, NothingFoundPage = 3, ResultsPage = 4 };

    AppLocalView(SearchWidget *search, QWidget *parent = nullptr);
    ~AppLocalView() override;

    // The tile made for a program (its data set, registered with the run-state registry).
    AppItemWidget *createTile(QWidget *parent, const ProgramListEntry &entry, int index);

    // Search (every name once, in no particular order) and its result page.
    QStringList searchApps(const QString &keyword);
    void showSearchResults(const QStringList &names);
    static QString toPinyin(const QString &text) { return LibrarySearch::toPinyin(text); }

    // What the page shows, for the window and for tests. A program's library tile is made
    // when its row comes near the view; tiles() and gridTiles() make those still missing.
    int currentPage() const;
    QList<AppItemWidget *> tiles();
    // Library tiles in grid order (row by row).
    QList<AppItemWidget *> gridTiles();
    // The library tiles made so far.
    QList<AppItemWidget *> madeTiles() const;
    QList<AppItemWidget *> resultTiles() const;
    QString appCountText() const;
    QString searchText() const { return m_searchText; }
    // Result tiles still to be made after the first screenful (made from the event loop).
    bool hasPendingResults() const { return !m_pendingResults.isEmpty(); }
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

    // One installed program of the page: what the backend listed, and its tile once made.
    // The tile holds the program's data from then on.
    struct Program {
        ProgramListEntry entry;
        int index = 0;
        // The icon's tool tip after an update (empty: the one a new tile has).
        QString toolTip;
        AppItemWidget *tile = nullptr;
    };

    void loadApps();
    // Asks the backend for the program list; fetchPrograms() files its answer (asking
    // first when no request is on its way).
    void requestPrograms();
    bool fetchPrograms();
    void markRunning(AppItemWidget *tile, const ProgramListEntry &entry, const RunningPrograms &running);
    Program *addProgram(const ProgramListEntry &entry);
    AppItemWidget *tileOf(Program *program);
    ProgramListEntry entryOf(const Program *program) const;
    void placeTile(AppItemWidget *tile, int position);
    void layoutTiles();
    void placeRows();
    void showDefaultOrList();
    void updateAppCount();
    void clearSearchResults();
    void addSearchResultTile(const Program *program);
    void addPendingResults(int generation);
    void updateVisibleTiles();
    void updateVisibleResults();
    void syncTilePages();
    void rerunSearch();
    Program *findProgram(const QString &uuid) const;
    void forgetUuidOf(Program *program);
    QString pinyinOfName(const QString &name);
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
    // uuid. Tiles are made and shown only for rows near the visible part of the list, so
    // loading, scrolling or switching pages never visits thousands of widgets.
    QList<Program *> m_programs;
    QList<Program *> m_gridOrder;
    QMultiMap<QString, Program *> m_byName;
    QHash<QString, QList<Program *>> m_byUuid;
    QList<AppItemWidget *> m_shownTiles;
    int m_rowHeight = 0;
    PageHeaderWidget *m_header;
    QString m_searchText;
    int m_lastSearchPage = -1;
    QGridLayout *m_resultsGrid;
    QScrollArea *m_resultsArea;
    QList<QPointer<AppItemWidget>> m_resultTiles;
    // Programs whose result tiles are still to be made, and the search they belong to.
    QList<const Program *> m_pendingResults;
    int m_resultGeneration = 0;
    bool m_loaded = false;
    std::unique_ptr<QDBusPendingCall> m_programsCall;
    bool m_loading = false;
    // Programs the backend removed while the list was on its way: a list answered before
    // the removal still holds them.
    QSet<QString> m_removedWhileListing;
    int m_filedCount = 0;
    // Pinyin forms of the names seen, so a keystroke does not convert every name again.
    QHash<QString, QString> m_pinyinCache;
};
