#pragma once

#include "storeappgrid.h"

#include <toluclientrecords.h>

#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QPointer>
#include <QStackedWidget>

class CatalogueFirstLoad;
class FlatComboBox;
class LoadingWidget;
class NetworkErrorTipsWidget;
class PageHeaderWidget;
class QTimer;
class SearchWidget;
namespace OpenAPI {
class ToluClientDefaultApi;
}

// The search results of the catalogue page: pages of 20 applications for one keyword,
// the next page fetched when the user scrolls to the end. Every request drops the
// client's pending ones, so a reply for an older keyword never reaches the grid.
class AppStoreSearchWidget : public StoreAppGridScrollView
{
    Q_OBJECT

public:
    explicit AppStoreSearchWidget(QWidget *parent = nullptr);

    virtual void search(const QString &keyword);

    QString keyword() const { return m_keyword; }
    qint64 pageIndex() const { return m_pagination.getPageIndex(); }
    OpenAPI::ToluClientDefaultApi *client() const { return m_client; }

public Q_SLOTS:
    void onSearchResult(OpenAPI::ToluClientAppInfoResponse summary);
    void onSearchError(OpenAPI::ToluClientAppInfoResponse summary, QNetworkReply::NetworkError error_type,
                       const QString &error_str);

private:
    void restartSearch(const QString &keyword);
    void requestPage();
    void handleReachedBottom();
    void loadNextPage();

    OpenAPI::ToluClientPagination m_pagination;
    QString m_keyword;
    bool m_moreMayExist = true;
    OpenAPI::ToluClientDefaultApi *m_client;
    // A page that came before the bottle list asked for with it, until that list is in.
    OpenAPI::ToluClientAppInfoResponse m_heldPage;
    bool m_pageHeld = false;
};

// The category browser: the applications of one category (or of all) in the chosen
// order, 20 per page, with a header that names the category and counts its
// applications. It fetches the catalogue's categories for the main window's sidebar,
// which calls queryCategory back with the one the user picks. Its first load asks for
// the categories first and then for the page shown first: the category chosen for them
// (the sidebar chooses the first one), or all applications when none is chosen.
class AppStoreCatelogWidget : public QStackedWidget
{
    Q_OBJECT

public:
    // When the browser first asks for the categories and its page: at refresh(), or at
    // once as it is made, before its widgets, so that the requests are on their way while
    // the widgets are made (the catalogue page of the main window, which shows it at once).
    // A first load takes over what the program asked for at its start (CatalogueFirstLoad)
    // when it did.
    enum FirstLoad { LoadOnRefresh, LoadAtOnce };

    explicit AppStoreCatelogWidget(QWidget *parent = nullptr, FirstLoad firstLoad = LoadOnRefresh);

    void queryCategory(int categoryId);
    virtual void refresh();
    // Takes over, now, what the program's start has brought of the categories and of the
    // first page of the category they choose (through categoriesFetched), rather than on a
    // later turn of the event loop: called once the page's owner is connected to it, so that
    // the window's first frame can show them. What has not come yet follows as it comes.
    void takeArrivedAnswers();

    QMap<int, QString> categoryNames() const { return m_categoryNames; }
    StoreAppGridScrollView *grid() const { return m_grid; }
    PageHeaderWidget *header() const { return m_header; }
    NetworkErrorTipsWidget *networkErrorOverlay() const { return m_networkError; }
    FlatComboBox *sortSelector() const { return m_sortSelector; }
    OpenAPI::ToluClientDefaultApi *client() const { return m_client; }
    // Whether the first page has come and is drawn complete (its rows' install state and
    // icons in view are in), or its request has failed.
    bool firstPageComplete() const;
    // Whether it shows the first page of the first category in the default order, complete
    // and scrolled to its top: the page as a start first shows it.
    bool showsFirstPageAtTop() const;

Q_SIGNALS:
    void categoriesFetched(QList<OpenAPI::ToluClientCategoryInfo> categories);
    // Once, when a first page of applications has come (its rows are in the grid) or its
    // request has failed.
    void firstPageAnswered();
    // The categories shown were taken back (those of the cached first page, which the fresh
    // answer did not confirm): the owner shows none until categoriesFetched.
    void categoriesReset();

public Q_SLOTS:
    void onListAppsDone(OpenAPI::ToluClientAppInfoResponse summary);
    void onGetCategoriesDone(OpenAPI::ToluClientCategoriesResponse summary);
    void onNetworkError();
    void onRetry();
    void onLoadNextPage();
    void onSortFiledChanged(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void requestPage();
    // The request of the page the pagination names (dropping any pending one); false when
    // the page taken over from the program's start stands for it.
    bool sendPageRequest();
    void askCategories();
    // The categories, then the first page (see the class).
    void startFirstLoad();
    // Takes the page the program asked for at its start in place of a request, when it is
    // the page the pagination, the sort and the category name; true then.
    bool takeEarlyPage();
    void onCategoriesError(OpenAPI::ToluClientCategoriesResponse summary, QNetworkReply::NetworkError type,
                           const QString &error);
    // Whether the page still shows the first page handed over from the cache (the user has
    // not chosen another category, order or page since).
    bool showsCachedPage() const;
    // The fresh categories did not confirm the cached ones: the page goes back to its state
    // before any answer and takes the fresh answers as a first load does.
    void restartFirstLoad();
    // The fresh first page replaces the cached one shown.
    void renewPage(int category, const OpenAPI::ToluClientAppInfoResponse &summary, QNetworkReply::NetworkError type,
                   const QString &error);
    void categoriesFailed();
    void onListAppsError(const QString &error);
    void noteFirstAnswer();
    void setLoading(bool loading);
    // The first load's loading state, painted only when the page is slow to come.
    void showFirstLoading();
    void showNetworkError();
    // Empties the page for a new first page whose request was just made. The emptying
    // waits for the event loop, which is where the request is actually sent: done at once
    // it would hold the request back by as long as it takes.
    void startQuery();
    // Empties the page now if startQuery asked for it and it has not happened yet.
    void emptyPageIfDue();

    QMap<int, QString> m_categoryNames;
    // The first of the categories (the one the sidebar chooses first); -1 when none came.
    int m_firstCategoryId = -1;
    OpenAPI::ToluClientPagination m_pagination;
    OpenAPI::ToluClientFieldSort m_pageSort;
    int m_categoryId = 0;
    bool m_categoryChosen = false;
    int m_pageSize = 20;
    bool m_moreMayExist = true;
    bool m_emptyingDue = false;
    bool m_answered = false;
    // The first load waits for the categories: the first page is asked for after them.
    bool m_pageAfterCategories = false;
    // The categories asked for have not answered yet.
    bool m_categoriesPending = false;
    // What the program asked for at its start, while its page may still be taken over, and
    // whether the current query waits for that page.
    QPointer<CatalogueFirstLoad> m_earlyPage;
    bool m_earlyPageWanted = false;
    // The program's first load, which may still replace what it handed over from the cache.
    QPointer<CatalogueFirstLoad> m_firstLoad;
    OpenAPI::ToluClientDefaultApi *m_client;

    LoadingWidget *m_loading = nullptr;
    // A blank page shown while a first page may still come within two frames.
    QWidget *m_waiting = nullptr;
    QWidget *m_resultPage = nullptr;
    PageHeaderWidget *m_header = nullptr;
    StoreAppGridScrollView *m_grid = nullptr;
    NetworkErrorTipsWidget *m_networkError = nullptr;
    QWidget *m_sortContainer = nullptr;
    FlatComboBox *m_sortSelector = nullptr;
};

// The online catalogue page of the main window: the category browser, or the search
// results for the text of the title bar's search field (searched 600 ms after typing
// stops; an empty text brings the category browser back). The category browser asks for
// its first page as the view is made, before the rest of the view is built.
class AppStoreView : public QStackedWidget
{
    Q_OBJECT

public:
    AppStoreView(SearchWidget *search, QWidget *parent = nullptr);

    AppStoreCatelogWidget *catelogWidget() const { return m_catelog; }
    // The search results page, made when first asked for.
    AppStoreSearchWidget *searchWidget();

public Q_SLOTS:
    void onSearchTextChanged(const QString &searchText);
    void onSearchLimitTimeout();

protected:
    void showEvent(QShowEvent *event) override;

private:
    SearchWidget *m_search;
    AppStoreCatelogWidget *m_catelog;
    AppStoreSearchWidget *m_searchResults = nullptr;
    QTimer *m_delayTimer;
};
