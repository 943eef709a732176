#include "appstoreview.h"

#include "appstoreitemmodel.h"
#include "cataloguefirstload.h"

#include <core/eventlogwriter.h>
#include <toluhttpclient.h>
#include <widgets/custombuttons.h>
#include <widgets/loadinglist.h>
#include <widgets/searchwidgets.h>
#include <widgets/tipswidgets.h>

#include <widget/dfontsizemanager.h>
#include <widget/dlabel.h>

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QMetaEnum>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QStandardItem>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

using namespace OpenAPI;
using Lyr::Widget::DFontSizeManager;

namespace {

constexpr int pageSize = 20;
constexpr int searchDelayMs = 600;
// The longest the first page waits for the categories it is asked for after.
constexpr int categoriesWaitMs = 2000;
// How long the first page may take before its loading state is shown: two frames.
constexpr int firstLoadingDelayMs = 32;
constexpr qint64 catalogueEventTid = 1001400001;

void writeCatalogueEvent(QJsonObject event)
{
    event.insert(QStringLiteral("tid"), catalogueEventTid);
    EventLogWriter::instance()->writeEvent(event);
}

QString networkErrorName(QNetworkReply::NetworkError error)
{
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

QList<QStandardItem *> storeItems(const ToluClientAppInfoResponse &summary)
{
    QList<QStandardItem *> items;
    const QList<ToluClientAppInfo> apps = summary.getData().getList();
    items.reserve(apps.size());
    for (const ToluClientAppInfo &app : apps)
        items.append(AppStoreViewUtils::createStoreItem(app));
    return items;
}

ToluClientPagination firstPage()
{
    ToluClientPagination pagination;
    pagination.setPageIndex(1);
    pagination.setPageSize(pageSize);
    return pagination;
}

} // namespace

// ---- AppStoreSearchWidget

AppStoreSearchWidget::AppStoreSearchWidget(QWidget *parent)
    : StoreAppGridScrollView(parent)
    , m_pagination(firstPage())
    , m_client(ToluHttpClient::createApi(QString(), this))
{
    setAccessibleName(QStringLiteral("AppStoreSearchWidget"));
    setContentsMargins(0, 0, 0, 10);
    connect(m_client, &ToluClientDefaultApi::searchSignal, this, &AppStoreSearchWidget::onSearchResult);
    connect(m_client, &ToluClientDefaultApi::searchSignalError, this, &AppStoreSearchWidget::onSearchError);
    connect(this, &StoreAppGridScrollView::retry, this, [this] {
        setCurrentPage(LoadingPage);
        requestPage();
    });
    connect(this, &StoreAppGridScrollView::reachedBottom, this, &AppStoreSearchWidget::handleReachedBottom);
    connect(listView()->storeModel(), &AppStoreItemModel::installStateReady, this, [this] {
        if (m_pageHeld) {
            m_pageHeld = false;
            onSearchResult(std::exchange(m_heldPage, ToluClientAppInfoResponse()));
        }
    });
}

void AppStoreSearchWidget::search(const QString &keyword)
{
    setCurrentPage(LoadingPage);
    clearItems();
    restartSearch(keyword);
    if (!keyword.isEmpty())
        writeCatalogueEvent({ { QStringLiteral("action"), QStringLiteral("search_app") },
            { QStringLiteral("search_text"), keyword } });
}

void AppStoreSearchWidget::restartSearch(const QString &keyword)
{
    m_pagination.setPageIndex(1);
    m_keyword = keyword;
    m_moreMayExist = true;
    requestPage();
}

void AppStoreSearchWidget::requestPage()
{
    m_client->abortRequests();
    m_pageHeld = false;
    m_client->search(m_keyword, m_pagination);
    listView()->storeModel()->prefetchInstallState();
}

void AppStoreSearchWidget::onSearchResult(ToluClientAppInfoResponse summary)
{
    if (summary.getCode() == 200 && listView()->storeModel()->waitsForInstallState()) {
        m_heldPage = summary;
        m_pageHeld = true;
        return;
    }
    setLoading(false);
    if (summary.getCode() != 200) {
        qWarning() << "failed to search app: " << summary.asJson();
        setCurrentPage(NetworkErrorPage);
        return;
    }
    const QList<QStandardItem *> items = storeItems(summary);
    m_moreMayExist = !items.isEmpty();
    appendItems(items);
    if (m_pagination.getPageIndex() == 1 && items.isEmpty()) {
        setCurrentPage(EmptyPage);
        return;
    }
    setCurrentPage(GridPage);
    if (items.isEmpty())
        showFloatingMessage(tr("No more data to fetch"));
}

void AppStoreSearchWidget::onSearchError(ToluClientAppInfoResponse, QNetworkReply::NetworkError error_type,
                                         const QString &error_str)
{
    setLoading(false);
    qWarning() << "failed to search app: " << error_str << ", " << networkErrorName(error_type);
    setCurrentPage(NetworkErrorPage);
}

void AppStoreSearchWidget::handleReachedBottom()
{
    setLoading(true);
    loadNextPage();
}

void AppStoreSearchWidget::loadNextPage()
{
    if (!m_moreMayExist) {
        setLoading(false);
        return;
    }
    m_pagination.setPageIndex(m_pagination.getPageIndex() + 1);
    requestPage();
}

// ---- AppStoreCatelogWidget

AppStoreCatelogWidget::AppStoreCatelogWidget(QWidget *parent, FirstLoad firstLoad)
    : QStackedWidget(parent)
    , m_pagination(firstPage())
    , m_client(ToluHttpClient::createApi(QString(), this))
{
    m_pageSort.setSort(QStringLiteral("desc"));
    // The first request leaves first; the widgets are made while it is answered (the
    // answers come through the event loop, when the widgets are there). The categories
    // come first: the page shown first is the first category's, asked for once they are
    // in (the program may have asked for both at its start already).
    if (firstLoad == LoadAtOnce)
        startFirstLoad();

    m_loading = new LoadingWidget(this);
    m_resultPage = new QWidget(this);
    m_header = new PageHeaderWidget(m_resultPage);
    m_grid = new StoreAppGridScrollView(m_resultPage);
    // The bottle list the page's rows go in with is asked for right behind the requests
    // (or was, with them, at the program's start): the daemon may have to be started for
    // it.
    if (firstLoad == LoadAtOnce) {
        if (m_earlyPage) {
            m_grid->listView()->storeModel()->adoptInstallState(m_earlyPage->takeBottleList());
            m_grid->listView()->storeModel()->adoptImageLoader(m_earlyPage->takeImageLoader());
        }
        m_grid->listView()->storeModel()->prefetchInstallStateNow();
    }
    m_networkError = new NetworkErrorTipsWidget(m_resultPage);
    m_sortContainer = new QWidget(m_resultPage);
    m_sortSelector = new FlatComboBox(m_sortContainer);
    m_resultPage->setAccessibleName(QStringLiteral("appstore_catelog_resultpage"));

    m_header->setAccessibleName(QStringLiteral("appstore_catelog_header"));
    m_header->titleLabel->setText(tr("All Apps"));
    m_header->actionButton->hide();
    // The count line keeps its room while hidden: the grid below stays where it is when a
    // category's count comes and goes, and only the line is painted again.
    QSizePolicy countPolicy = m_header->subTitleLabel->sizePolicy();
    countPolicy.setRetainSizeWhenHidden(true);
    m_header->subTitleLabel->setSizePolicy(countPolicy);

    m_grid->setAccessibleName(QStringLiteral("appstore_catelog_appgrid"));
    m_grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_grid->setContentsMargins(0, 0, 0, 10);
    auto *blank = new QWidget(m_grid);
    blank->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_grid->addWidget(blank);

    // The sort selector stands at the right of the header row, its top 22 pixels below the
    // page's top and 10 from its right edge. Laid out beside the header (not placed over
    // it), the title and the selector never cover each other, whatever the page's width
    // and whichever page of the stack was current when the window was sized.
    auto *headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(10);
    headerRow->addWidget(m_header, 1, Qt::AlignTop);
    headerRow->addWidget(m_sortContainer, 0, Qt::AlignTop | Qt::AlignRight);
    auto *headerLayout = new QVBoxLayout;
    headerLayout->setContentsMargins(10, 10, 10, 10);
    headerLayout->setSpacing(0);
    headerLayout->addLayout(headerRow);
    headerLayout->addSpacing(10);
    auto *resultLayout = new QVBoxLayout(m_resultPage);
    resultLayout->setContentsMargins(0, 0, 0, 0);
    resultLayout->setSpacing(0);
    resultLayout->addLayout(headerLayout);
    resultLayout->addWidget(m_grid, 1);

    m_networkError->hide();

    m_sortSelector->setMaxVisibleItems(12);
    m_sortSelector->setMinimumWidth(64);
    m_sortSelector->setFixedHeight(m_sortSelector->sizeHint().height() - 14);
    DFontSizeManager::instance()->bind(m_sortSelector, DFontSizeManager::T7);
    m_sortContainer->setMinimumWidth(240);
    auto *sortLayout = new QHBoxLayout(m_sortContainer);
    sortLayout->setContentsMargins(0, 12, 0, 0);
    sortLayout->setSpacing(3);
    sortLayout->addWidget(m_sortSelector, 0, Qt::AlignRight | Qt::AlignTop);
    m_sortContainer->raise();

    addWidget(m_loading);
    addWidget(m_resultPage);
    m_waiting = new QWidget(this);
    addWidget(m_waiting);
    setCurrentIndex(0);

    connect(m_networkError, &NetworkErrorTipsWidget::retryClicked, this, &AppStoreCatelogWidget::onRetry);
    connect(m_grid, &StoreAppGridScrollView::reachedBottom, this, &AppStoreCatelogWidget::onLoadNextPage);
    connect(m_sortSelector, QOverload<int>::of(&QComboBox::activated), this,
            &AppStoreCatelogWidget::onSortFiledChanged);
    connect(m_client, &ToluClientDefaultApi::listAppsSignal, this, &AppStoreCatelogWidget::onListAppsDone);
    connect(m_client, &ToluClientDefaultApi::getCategoriesSignal, this, &AppStoreCatelogWidget::onGetCategoriesDone);
    connect(m_client, &ToluClientDefaultApi::listAppsSignalError, this,
            [this](ToluClientAppInfoResponse, QNetworkReply::NetworkError, const QString &error) {
                onListAppsError(error);
            });
    connect(m_client, &ToluClientDefaultApi::getCategoriesSignalError, this, &AppStoreCatelogWidget::onCategoriesError);

    {
        const QSignalBlocker blocker(m_sortSelector);
        m_sortSelector->clear();
        m_sortSelector->addItem(tr("Updated time"), QStringLiteral("update_time"));
        m_sortSelector->addItem(tr("App Installations"), QStringLiteral("download_count"));
        m_sortSelector->addItem(tr("App Ratings"), QStringLiteral("score"));
        m_sortSelector->setCurrentIndex(0);
    }

    if (firstLoad == LoadAtOnce) {
        showFirstLoading();
        m_header->subTitleLabel->hide();
    }
}

void AppStoreCatelogWidget::resizeEvent(QResizeEvent *event)
{
    QStackedWidget::resizeEvent(event);
    m_networkError->setGeometry(rect().adjusted(80, 80, -80, -80));
    if (!m_resultPage->isHidden())
        return;
    // The page of rows waits behind the loading page, and Qt lays out only the page shown:
    // it is laid out here at the size it will be shown at, as the stack and the grid's own
    // stack will place it, and the grid's tile pieces are made for that width now. The
    // first page of rows is then painted at once when it comes, with pieces made once.
    m_resultPage->setGeometry(contentsRect());
    m_resultPage->layout()->setGeometry(m_resultPage->contentsRect());
    m_grid->listView()->setGeometry(m_grid->contentsRect());
    m_grid->listView()->prepareTiles();
}

void AppStoreCatelogWidget::setLoading(bool loading)
{
    setCurrentIndex(loading ? 0 : 1);
    if (loading)
        m_loading->start();
    else
        m_loading->stop();
}

void AppStoreCatelogWidget::showFirstLoading()
{
    // The first page's loading state is painted only when the page takes longer than two
    // frames: a page that comes sooner is the first thing painted here.
    setCurrentWidget(m_waiting);
    QTimer::singleShot(firstLoadingDelayMs, this, [this] {
        if (currentWidget() == m_waiting)
            setLoading(true);
    });
}

bool AppStoreCatelogWidget::sendPageRequest()
{
    if (takeEarlyPage())
        return false;
    m_earlyPageWanted = false;
    m_client->abortRequests();
    m_pagination.setPageSize(m_pageSize);
    if (m_categoryChosen)
        m_client->listApps(m_pagination, m_pageSort, m_categoryId);
    else
        m_client->listApps(m_pagination, m_pageSort);
    return true;
}

void AppStoreCatelogWidget::requestPage()
{
    // The page taken over from the program's start asks for its bottle list itself.
    if (sendPageRequest())
        m_grid->listView()->storeModel()->prefetchInstallState();
}

void AppStoreCatelogWidget::startFirstLoad()
{
    m_pageAfterCategories = true;
    // Categories that are slow to come hold the first page back two seconds at most: the
    // page of all applications is asked for then (the first category's follows when they
    // come, as the sidebar chooses it).
    QTimer::singleShot(categoriesWaitMs, this, [this] {
        if (!m_pageAfterCategories || !m_categoriesPending || m_categoryChosen)
            return;
        m_pageAfterCategories = false;
        requestPage();
    });
    CatalogueFirstLoad *early = CatalogueFirstLoad::take();
    if (!early) {
        askCategories();
        return;
    }
    m_categoriesPending = true;
    // The program asked for the categories and the first category's page at its start:
    // their answers are taken over as if this page's own client had brought them.
    m_earlyPage = early;
    m_firstLoad = early;
    // What it handed over from the cache is replaced when the fresh answers differ.
    connect(early, &CatalogueFirstLoad::cachedPageDropped, this, &AppStoreCatelogWidget::restartFirstLoad);
    connect(early, &CatalogueFirstLoad::pageRenewed, this, &AppStoreCatelogWidget::renewPage);
    connect(early, &CatalogueFirstLoad::categoriesAnswered, this,
            [this](const ToluClientCategoriesResponse &summary, QNetworkReply::NetworkError type, const QString &error) {
                if (type == QNetworkReply::NoError)
                    onGetCategoriesDone(summary);
                else
                    onCategoriesError(summary, type, error);
            });
    connect(early, &CatalogueFirstLoad::pageAnswered, this,
            [this](int category, const ToluClientAppInfoResponse &summary, QNetworkReply::NetworkError type,
                   const QString &error) {
                if (!m_earlyPageWanted || category != m_categoryId) {
                    m_earlyPage.clear();
                    return;
                }
                m_earlyPageWanted = false;
                m_earlyPage.clear();
                if (type == QNetworkReply::NoError)
                    onListAppsDone(summary);
                else
                    onListAppsError(error);
            });
    // Through the event loop, as the page's own client would answer: its owner connects to
    // it after making it.
    QMetaObject::invokeMethod(early, &CatalogueFirstLoad::deliverCategories, Qt::QueuedConnection);
}

void AppStoreCatelogWidget::takeArrivedAnswers()
{
    if (!m_earlyPage)
        return;
    m_earlyPage->takeArrived();
    // The categories choose the first category (through the owner), which asks for its page
    // (takeEarlyPage): both are handed over here at once when they are in.
    m_earlyPage->deliverCategories();
    if (m_earlyPage && m_earlyPageWanted)
        m_earlyPage->deliverPage();
}

bool AppStoreCatelogWidget::showsCachedPage() const
{
    return m_firstLoad && m_categoryChosen && m_categoryId == m_firstLoad->cachedCategory()
        && m_pagination.getPageIndex() == 1 && !m_pageSort.isFieldSet() && !m_emptyingDue;
}

bool AppStoreCatelogWidget::firstPageComplete() const
{
    if (!m_answered)
        return false;
    return m_grid->currentIndex() != StoreAppGridScrollView::GridPage || m_grid->listView()->viewComplete();
}

bool AppStoreCatelogWidget::showsFirstPageAtTop() const
{
    return firstPageComplete() && m_categoryChosen && m_categoryId == m_firstCategoryId
        && m_pagination.getPageIndex() == 1 && !m_pageSort.isFieldSet() && !m_emptyingDue
        && m_grid->currentIndex() == StoreAppGridScrollView::GridPage
        && m_grid->listView()->verticalScrollBar()->value() == 0 && !m_networkError->isVisible();
}

void AppStoreCatelogWidget::restartFirstLoad()
{
    // Pages the user asked for since are live ones: they stay.
    if (!showsCachedPage())
        return;
    m_categoryNames.clear();
    m_firstCategoryId = -1;
    m_categoryChosen = false;
    m_categoryId = 0;
    m_moreMayExist = true;
    m_header->titleLabel->setText(tr("All Apps"));
    m_header->subTitleLabel->hide();
    m_grid->clearItems();
    m_grid->setCurrentPage(StoreAppGridScrollView::LoadingPage);
    m_networkError->hide();
    showFirstLoading();
    m_pageAfterCategories = true;
    m_categoriesPending = true;
    m_earlyPage = m_firstLoad;
    m_earlyPageWanted = false;
    emit categoriesReset();
    // The fresh categories (and the first page, when it is in) go in now, before the next
    // frame: the page goes from the cached answers to the fresh ones in one paint.
    takeArrivedAnswers();
}

void AppStoreCatelogWidget::renewPage(int category, const ToluClientAppInfoResponse &summary,
                                      QNetworkReply::NetworkError type, const QString &error)
{
    if (!showsCachedPage() || category != m_categoryId)
        return;
    // The rows shown are emptied as the answer goes in, as for a query's first page.
    m_emptyingDue = true;
    if (type == QNetworkReply::NoError)
        onListAppsDone(summary);
    else
        onListAppsError(error);
}

bool AppStoreCatelogWidget::takeEarlyPage()
{
    // The first category's first page in the default order is what the program asked for
    // at its start: that answer stands for this request.
    if (!m_earlyPage || !m_categoryChosen || m_earlyPage->pageCategory() != m_categoryId
        || m_pagination.getPageIndex() != 1 || m_pageSort.isFieldSet() || m_pageSize != pageSize)
        return false;
    m_client->abortRequests();
    m_earlyPageWanted = true;
    m_grid->listView()->storeModel()->prefetchInstallState();
    // Through the event loop, as the page's own client would answer: the query that asks
    // for it empties the page first.
    QMetaObject::invokeMethod(m_earlyPage, &CatalogueFirstLoad::deliverPage, Qt::QueuedConnection);
    return true;
}

void AppStoreCatelogWidget::noteFirstAnswer()
{
    if (m_answered)
        return;
    m_answered = true;
    emit firstPageAnswered();
}

void AppStoreCatelogWidget::refresh()
{
    showFirstLoading();
    m_header->subTitleLabel->hide();
    startFirstLoad();
}

void AppStoreCatelogWidget::askCategories()
{
    m_categoriesPending = true;
    m_client->getCategories();
}

void AppStoreCatelogWidget::onListAppsDone(ToluClientAppInfoResponse summary)
{
    // The rows go in at once; when the bottle list asked for with the page is still on its
    // way (the daemon may take a while to answer), the installed ones are marked as it comes.
    emptyPageIfDue();
    m_grid->setLoading(false);
    if (summary.getCode() != 200) {
        qWarning() << "list apps error: " << summary.asJson();
        setLoading(false);
        showNetworkError();
        noteFirstAnswer();
        return;
    }
    const ToluClientAppInfoTable table = summary.getData();
    m_header->subTitleLabel->setText(tr("This section includes %1 apps").arg(table.getPagination().getTotal()));
    m_header->subTitleLabel->show();

    const QList<QStandardItem *> items = storeItems(summary);
    m_moreMayExist = !items.isEmpty();
    m_grid->appendItems(items);
    if (m_pagination.getPageIndex() == 1 && items.isEmpty()) {
        m_grid->setCurrentPage(StoreAppGridScrollView::EmptyPage);
    } else {
        m_grid->setCurrentPage(StoreAppGridScrollView::GridPage);
        if (items.isEmpty())
            m_grid->showFloatingMessage(tr("No more data to fetch"));
    }
    setLoading(false);
    noteFirstAnswer();
}

void AppStoreCatelogWidget::onGetCategoriesDone(ToluClientCategoriesResponse summary)
{
    m_categoriesPending = false;
    if (summary.getCode() != 200) {
        qWarning() << "get categories error: " << summary.asJson();
        categoriesFailed();
        return;
    }
    const QList<ToluClientCategoryInfo> categories = summary.getData().getList();
    m_categoryNames.clear();
    m_firstCategoryId = categories.isEmpty() ? -1 : categories.first().getId();
    for (const ToluClientCategoryInfo &category : categories)
        m_categoryNames.insert(category.getId(), category.getName());
    if (!categories.isEmpty())
        emit categoriesFetched(categories);
    // The first page: the category chosen for them (the main window's sidebar shows the
    // first one) has asked for its own by now; when none was chosen (or there are none),
    // the page of all applications is asked for.
    if (m_pageAfterCategories) {
        m_pageAfterCategories = false;
        if (!m_categoryChosen)
            requestPage();
    }
}

void AppStoreCatelogWidget::onCategoriesError(ToluClientCategoriesResponse, QNetworkReply::NetworkError type,
                                              const QString &error)
{
    m_categoriesPending = false;
    qWarning() << "failed to get categories: " << error << ", " << networkErrorName(type);
    categoriesFailed();
}

void AppStoreCatelogWidget::categoriesFailed()
{
    showNetworkError();
    // Without categories there is no first page to show: the error stands for it, and
    // Retry asks for both again.
    if (m_pageAfterCategories)
        noteFirstAnswer();
}

void AppStoreCatelogWidget::onListAppsError(const QString &error)
{
    emptyPageIfDue();
    m_grid->setLoading(false);
    qWarning() << "failed to list apps: " << error;
    showNetworkError();
    noteFirstAnswer();
}

void AppStoreCatelogWidget::onNetworkError()
{
    showNetworkError();
}

void AppStoreCatelogWidget::showNetworkError()
{
    setLoading(false);
    m_grid->setCurrentPage(4);
    m_networkError->show();
    m_networkError->raise();
    m_sortContainer->raise();
    m_header->subTitleLabel->hide();
}

void AppStoreCatelogWidget::onRetry()
{
    m_networkError->hide();
    // The categories never came: they are asked for again, and the first page after them.
    if (m_pageAfterCategories) {
        setLoading(true);
        askCategories();
        return;
    }
    requestPage();
    if (m_categoryNames.isEmpty())
        askCategories();
}

void AppStoreCatelogWidget::startQuery()
{
    m_emptyingDue = true;
    QMetaObject::invokeMethod(this, &AppStoreCatelogWidget::emptyPageIfDue, Qt::QueuedConnection);
}

void AppStoreCatelogWidget::emptyPageIfDue()
{
    if (!m_emptyingDue)
        return;
    m_emptyingDue = false;
    m_grid->setCurrentPage(StoreAppGridScrollView::LoadingPage);
    m_grid->clearItems();
    m_networkError->hide();
}

void AppStoreCatelogWidget::queryCategory(int categoryId)
{
    const auto name = m_categoryNames.constFind(categoryId);
    if (name == m_categoryNames.constEnd())
        return;
    m_categoryId = categoryId;
    m_categoryChosen = true;
    m_pagination.setPageIndex(1);
    m_pageSort.setSort(QStringLiteral("desc"));
    m_moreMayExist = true;
    // The request goes out first; the page is emptied while it is answered.
    requestPage();
    startQuery();
    m_header->titleLabel->setText(name.value());
    m_header->subTitleLabel->hide();
    writeCatalogueEvent({ { QStringLiteral("action"), QStringLiteral("query_category") },
        { QStringLiteral("categoryId"), QString::number(categoryId) },
        { QStringLiteral("category"), name.value() } });
}

void AppStoreCatelogWidget::onSortFiledChanged(int index)
{
    const QString field = m_sortSelector->itemData(index).toString();
    m_pageSort.setField(field);
    m_pageSort.setSort(QStringLiteral("desc"));
    m_pagination.setPageIndex(1);
    m_moreMayExist = true;
    requestPage();
    startQuery();
    writeCatalogueEvent(
        { { QStringLiteral("action"), QStringLiteral("query_field") }, { QStringLiteral("value"), field } });
}

void AppStoreCatelogWidget::onLoadNextPage()
{
    // The bottom of the rows being replaced: the new first page is on its way.
    if (m_emptyingDue)
        return;
    m_networkError->hide();
    if (!m_moreMayExist)
        return;
    m_grid->setLoading(true);
    m_pagination.setPageIndex(m_pagination.getPageIndex() + 1);
    requestPage();
}

// ---- AppStoreView

AppStoreView::AppStoreView(SearchWidget *search, QWidget *parent)
    : QStackedWidget(parent)
    , m_search(search)
    , m_catelog(new AppStoreCatelogWidget(this, AppStoreCatelogWidget::LoadAtOnce))
    , m_delayTimer(new QTimer(this))
{
    setAccessibleName(QStringLiteral("appstoreview"));
    addWidget(m_catelog);
    m_delayTimer->setSingleShot(true);
    m_delayTimer->setInterval(searchDelayMs);
    if (m_search)
        connect(m_search, &SearchWidget::textChanged, this, &AppStoreView::onSearchTextChanged);
    connect(m_delayTimer, &QTimer::timeout, this, &AppStoreView::onSearchLimitTimeout);
}

void AppStoreView::onSearchTextChanged(const QString &searchText)
{
    if (!isVisible())
        return;
    m_delayTimer->stop();
    if (searchText.isEmpty())
        onSearchLimitTimeout();
    else
        m_delayTimer->start();
}

void AppStoreView::onSearchLimitTimeout()
{
    const QString text = m_search ? m_search->text() : QString();
    if (text.isEmpty()) {
        setCurrentIndex(0);
        return;
    }
    AppStoreSearchWidget *results = searchWidget();
    setCurrentWidget(results);
    results->search(text);
}

AppStoreSearchWidget *AppStoreView::searchWidget()
{
    // The results page (its grid and its own catalogue client) is made at the first search:
    // most starts never search, and the window's first frame waits for what the page makes.
    if (!m_searchResults) {
        m_searchResults = new AppStoreSearchWidget(this);
        addWidget(m_searchResults);
    }
    return m_searchResults;
}

void AppStoreView::showEvent(QShowEvent *event)
{
    QStackedWidget::showEvent(event);
    if (event->spontaneous())
        return;
    setCurrentIndex(0);
}
