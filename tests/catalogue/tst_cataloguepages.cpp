// The catalogue pages against the loopback catalogue server and the real daemon (which
// the installed-program lookup asks): the category browser with its categories, paging
// and sort, the search 600 ms after typing stops with a stale reply left out, the error,
// empty and retry pages, icons asked for the rows on screen only (before their tiles are
// first painted), the tile's four states following the run-state registry, tiles painted
// from pieces as the template renders them, and Install through the installation session.
#include "catalogueserver.h"
#include "firstpaintprobe.h"
#include "indexview.h"
#include "kwbtest.h"

#include <appitemwidgetstatemanager.h>
#include <catalogue/appstoreitemdelegate.h>
#include <catalogue/appstoreitemmodel.h>
#include <apiclient/toluclientdefaultapi.h>
#include <apiclient/toluclienthttprequest.h>
#include <catalogue/appstoreview.h>
#include <catalogue/cataloguefirstload.h>
#include <core/appsettings.h>
#include <runstatebutton.h>
#include <widgets/custombuttons.h>
#include <widgets/networkimage.h>
#include <widgets/searchwidgets.h>
#include <widgets/tipswidgets.h>

#include <widget/dmessagemanager.h>
#include <widget/dlabel.h>

#include <QComboBox>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QThreadPool>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>

#include <signal.h>

using namespace OpenAPI;

namespace {

const QString appsPath = QStringLiteral("/tolu/client/apps");
const QString searchPath = QStringLiteral("/tolu/client/search");
const QString categoriesPath = QStringLiteral("/tolu/client/categories");
const QString installedUuid = QStringLiteral("33333333-0000-4000-8000-000000000001");

QStringList floatingTexts(QWidget *over)
{
    QStringList texts;
    for (auto *message : over->findChildren<Lyr::Widget::DFloatingMessage *>())
        texts << message->message();
    return texts;
}

RunState tileState(AppStoreItemListView *list, int row)
{
    auto *delegate = list->storeDelegate();
    QWidget *tile = delegate->createTemplateWidget();
    delegate->updateTemplateWidget(tile, list->storeModel()->index(row, 0));
    const RunState state = tile->findChild<StoreAppItemUI *>()->runButton->state();
    delete tile;
    return state;
}

// A row painted on an opaque ground, from pieces or from the filled template.
QImage paintedRow(AppStoreItemListView *list, int row, bool fromTemplate)
{
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = QRect(0, 0, 364, 96);
    QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(list->viewport()->palette().color(QPalette::Base));
    QPainter painter(&image);
    const QModelIndex index = list->storeModel()->index(row, 0);
    if (fromTemplate)
        list->storeDelegate()->paintFromTemplate(&painter, option, index);
    else
        list->storeDelegate()->paint(&painter, option, index);
    return image;
}

// Shows the catalogue page with its categories and its first page of 20 rows.
bool showCatalogue(AppStoreCatelogWidget &page)
{
    page.resize(800, 600);
    page.show();
    QSignalSpy fetched(&page, &AppStoreCatelogWidget::categoriesFetched);
    page.refresh();
    return QTest::qWaitFor([&] { return fetched.count() == 1; }, 5000)
        && QTest::qWaitFor([&] { return page.grid()->listView()->storeModel()->rowCount() == 20; }, 5000);
}

void scrollToEnd(StoreAppGridScrollView *grid)
{
    QScrollBar *bar = grid->listView()->verticalScrollBar();
    bar->setValue(0);
    bar->setValue(bar->maximum());
}

} // namespace

class TestCataloguePages : public QObject
{
    Q_OBJECT

private:
    CatalogueServer m_server;
    int m_case = 0;

    void restoreCatalogue()
    {
        m_server.serve(categoriesPath, CatalogueServer::replyFile(QStringLiteral("categories.json")),
                       "application/json");
        m_server.serveGeneratedCatalogue(45);
        m_server.setDelay(searchPath, 0);
        m_server.setDelay(categoriesPath, 0);
        m_server.setDelay(appsPath, 0);
    }

    // A grid of 800x300 on that page, shown.
    static bool showGrid(StoreAppGridScrollView &grid, int page)
    {
        grid.resize(800, 300);
        grid.setCurrentPage(page);
        grid.show();
        return QTest::qWaitForWindowExposed(&grid);
    }

    QList<QStandardItem *> items(int first, int count)
    {
        ToluClientAppInfoResponse reply;
        reply.fromJson(QString::fromUtf8(m_server.generatedPage(1, first + count - 1)));
        QList<QStandardItem *> result;
        const QList<ToluClientAppInfo> apps = reply.getData().getList();
        for (int i = first - 1; i < apps.size(); ++i)
            result << AppStoreViewUtils::createStoreItem(apps.at(i));
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        restoreCatalogue();
        appSettings()->setOption("client.base_url.", m_server.baseUrl());
        // "App 1" of the made-up catalogue (app id 1001) is installed.
        QVERIFY(KwbTest::writeBottle(QStringLiteral("program-1001"),
                                     {{installedUuid, QJsonObject{{"id", installedUuid},
                                                                  {"name", "App 1"},
                                                                  {"path", "C:\\app1\\app1.exe"}}}}));
    }

    void init()
    {
        restoreCatalogue();
        m_server.clearRequests();
        // Icon requests of an earlier case can reach the server after its view is gone (on
        // a loaded machine, well into the next case): each case's icons have addresses of
        // their own, and only those are counted.
        m_server.tagIcons(QString::number(++m_case));
    }

    void categoriesPagingAndSort()
    {
        AppStoreCatelogWidget page;
        page.resize(800, 600);
        page.show();
        QList<QList<ToluClientCategoryInfo>> categories;
        connect(&page, &AppStoreCatelogWidget::categoriesFetched, this,
                [&categories](const QList<ToluClientCategoryInfo> &list) { categories << list; });
        QCOMPARE(m_server.requestCount(appsPath), 0);
        page.refresh();
        QTRY_COMPARE(categories.size(), 1);
        const QList<ToluClientCategoryInfo> list = categories.first();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(1).getName(), QStringLiteral("Games"));
        AppStoreItemModel *model = page.grid()->listView()->storeModel();
        QTRY_COMPARE(model->rowCount(), 20);
        QVERIFY(!m_server.lastQuery(appsPath).hasQueryItem(QStringLiteral("category")));
        QCOMPARE(m_server.lastQuery(appsPath).queryItemValue(QStringLiteral("sort")), QStringLiteral("desc"));
        QCOMPARE(page.header()->subTitleLabel->text(), QStringLiteral("This section includes 45 apps"));

        // An unknown category asks nothing; a known one starts again at page 1.
        page.queryCategory(99);
        QCOMPARE(m_server.requestCount(appsPath), 1);
        page.queryCategory(2);
        QTRY_COMPARE(m_server.requestCount(appsPath), 2);
        QCOMPARE(m_server.lastQuery(appsPath).queryItemValue(QStringLiteral("category")), QStringLiteral("2"));
        QCOMPARE(m_server.lastQuery(appsPath).queryItemValue(QStringLiteral("pageIndex")), QStringLiteral("1"));
        QCOMPARE(page.header()->titleLabel->text(), QStringLiteral("Games"));
        QTRY_COMPARE(model->rowCount(), 20);
        QCOMPARE(model->item(0)->text(), QStringLiteral("App 1"));
        // The installed state of a page's rows, from the bottle list asked for with the page
        // (the rows may go in before it).
        QTRY_VERIFY(model->isInstalled(model->index(0, 0)));
        QVERIFY(!model->isInstalled(model->index(1, 0)));

        // Paging on scroll: 20, 40, 45, then an empty page and no further request.
        for (int expected : {40, 45}) {
            scrollToEnd(page.grid());
            QTRY_COMPARE(model->rowCount(), expected);
            QVERIFY(!page.grid()->listView()->isLoading());
        }
        QCOMPARE(m_server.lastQuery(appsPath).queryItemValue(QStringLiteral("pageIndex")), QStringLiteral("3"));
        const int before = m_server.requestCount(appsPath);
        scrollToEnd(page.grid());
        QTRY_COMPARE(m_server.requestCount(appsPath), before + 1);
        QTRY_VERIFY(!page.grid()->listView()->isLoading());
        QCOMPARE(model->rowCount(), 45);
        QCOMPARE(page.grid()->currentIndex(), int(StoreAppGridScrollView::GridPage));
        scrollToEnd(page.grid());
        QTest::qWait(300);
        QCOMPARE(m_server.requestCount(appsPath), before + 1);

        // Sort: the chosen field, page 1 again, the category kept.
        page.onSortFiledChanged(2);
        QTRY_COMPARE(m_server.requestCount(appsPath), before + 2);
        const QUrlQuery sorted = m_server.lastQuery(appsPath);
        QCOMPARE(sorted.queryItemValue(QStringLiteral("field")), QStringLiteral("score"));
        QCOMPARE(sorted.queryItemValue(QStringLiteral("sort")), QStringLiteral("desc"));
        QCOMPARE(sorted.queryItemValue(QStringLiteral("category")), QStringLiteral("2"));
        QCOMPARE(sorted.queryItemValue(QStringLiteral("pageIndex")), QStringLiteral("1"));
        QTRY_COMPARE(model->rowCount(), 20);
    }

    // The main window's catalogue page asks for the categories as it is made: before it is
    // shown or the event loop turns, so they are on their way while the rest of the page is
    // made and painted. Its first page is asked for once they are in, once.
    void catalogueViewAsksAsItIsMade()
    {
        SearchWidget search;
        AppStoreView view(&search);
        AppStoreCatelogWidget *page = view.catelogWidget();
        QCOMPARE(page->client()->findChildren<OpenAPI::ToluClientHttpRequestWorker *>().size(), 1);
        QTRY_COMPARE(m_server.requestCount(categoriesPath), 1);
        view.resize(800, 600);
        view.show();
        QTRY_COMPARE(page->grid()->listView()->storeModel()->rowCount(), 20);
        QCOMPARE(m_server.requestCount(appsPath), 1);
        QCOMPARE(m_server.requestCount(categoriesPath), 1);
    }

    // The main window's side bar opens on the catalogue, whose page is made once the window
    // has been painted, not before: it then brings the side bar its categories and shows
    // the first one's rows, each asked for once.
    void catalogueMadeAfterTheWindowsFirstPaint()
    {
        SearchWidget search;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *index = new IndexView(&search, &window);
        layout->addWidget(index);
        window.resize(950, 650);
        index->initPages();
        FirstPaintProbe firstPaint(&window, [index] { return index->pagesBuilt(); });
        window.show();
        QTRY_VERIFY(firstPaint.seen);
        QVERIFY(!firstPaint.held);
        QTRY_VERIFY(index->pagesBuilt());
        QCOMPARE(index->currentPage(), int(IndexView::CataloguePage));
        AppStoreItemModel *model = index->storeView()->catelogWidget()->grid()->listView()->storeModel();
        QTRY_COMPARE(model->rowCount(), 20);
        QStandardItem *categories = index->sidebarModel()->item(IndexView::AllAppsGroup);
        QCOMPARE(categories->rowCount(), index->storeView()->catelogWidget()->categoryNames().size());
        QCOMPARE(categories->child(0)->data(IndexView::CategoryIdRole).toString(),
                 m_server.lastQuery(appsPath).queryItemValue(QStringLiteral("category")));
        QCOMPARE(m_server.requestCount(appsPath), 1);
        QCOMPARE(m_server.requestCount(categoriesPath), 1);
    }

    void tilePiecesMadeOnceBeforeTheRows_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("one column") << 560;
        QTest::newRow("the main window's catalogue: two columns") << 760;
        QTest::newRow("three columns") << 1150;
    }

    // The catalogue page makes its tiles' pieces while its first page is on its way, at
    // the width its grid is shown at once the rows come: they are made once, and the rows
    // are painted with them. A page shown at another width later makes them again, once.
    void tilePiecesMadeOnceBeforeTheRows()
    {
        QFETCH(int, width);
        m_server.hold(appsPath);
        auto release = qScopeGuard([this] { m_server.releaseHeld(); });
        SearchWidget search;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(10, 10, 10, 10);
        auto *view = new AppStoreView(&search, &window);
        layout->addWidget(view);
        window.resize(width, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        AppStoreItemListView *list = view->catelogWidget()->grid()->listView();
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(appsPath), 1, 30000);
        QCOMPARE(list->storeModel()->rowCount(), 0);
        QCOMPARE(list->storeDelegate()->tilePiecesMade(), 1);

        m_server.releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(list->storeModel()->rowCount(), 20, 30000);
        QTRY_VERIFY(list->isVisible());
        const int shownTileWidth = list->tileWidth();
        (void)list->viewport()->grab();
        QCOMPARE(list->storeDelegate()->tilePiecesMade(), 1);

        const int shownWidth = list->width();
        window.resize(width + 400, 600);
        QTRY_VERIFY(list->width() > shownWidth);
        (void)list->viewport()->grab();
        QCOMPARE(list->storeDelegate()->tilePiecesMade(), list->tileWidth() == shownTileWidth ? 1 : 2);
    }

    // A start that shows the main window asks for the categories and the first category's
    // first page at once, on a thread of its own; the main window's catalogue page takes
    // them over: each is asked for once, and the page shows the first category's rows.
    void programsFirstLoadTakenOver()
    {
        // No icon at hand from earlier cases: each is downloaded.
        QVERIFY(NetworkImageLoader::cacheWriters()->waitForDone(30000));
        NetworkImageLoader::clearMemoryCache();
        QDir(NetworkImageLoader::cacheDir()).removeRecursively();
        CatalogueFirstLoad::start(m_server.baseUrl());
        QTRY_COMPARE(m_server.requestCount(appsPath), 1);
        QCOMPARE(m_server.requestCount(categoriesPath), 1);
        // The first view's icons are fetched and decoded right behind the page, before the
        // page is made: each is in the cache (written once it was handed over) first.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.iconRequestCount(), int(AppStoreItemListView::firstViewTiles), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(QDir(NetworkImageLoader::cacheDir()).entryList(QDir::Files).size(),
                                  int(AppStoreItemListView::firstViewTiles), 30000);
        // Decoded again, a cache file would now give the default picture: the rows must take
        // the pictures decoded at first, from memory.
        QVERIFY(NetworkImageLoader::cacheWriters()->waitForDone(30000));
        const QDir cache(NetworkImageLoader::cacheDir());
        for (const QString &name : cache.entryList(QDir::Files)) {
            QFile file(cache.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(file.write("not a picture") > 0);
        }
        SearchWidget search;
        AppStoreView view(&search);
        AppStoreCatelogWidget *page = view.catelogWidget();
        QCOMPARE(page->client()->findChildren<OpenAPI::ToluClientHttpRequestWorker *>().size(), 0);
        QList<ToluClientCategoryInfo> categories;
        // As the main window's sidebar does: the first category is shown when they come.
        connect(page, &AppStoreCatelogWidget::categoriesFetched, page, [page, &categories](const QList<ToluClientCategoryInfo> &list) {
            categories = list;
            page->queryCategory(list.first().getId());
        });
        // The answers that are in by now are taken over at once, without a turn of the event
        // loop (the main window does this before its first frame): the first category is
        // chosen and its rows are in, whether or not the bottle list has come.
        page->takeArrivedAnswers();
        QVERIFY(!categories.isEmpty());
        QCOMPARE(page->header()->titleLabel->text(), categories.first().getName());
        QCOMPARE(page->grid()->listView()->storeModel()->rowCount(), 20);
        QCOMPARE(page->grid()->currentIndex(), int(StoreAppGridScrollView::GridPage));
        view.resize(800, 600);
        view.show();
        QTRY_COMPARE(page->grid()->listView()->storeModel()->rowCount(), 20);
        QVERIFY(!categories.isEmpty());
        QCOMPARE(page->header()->titleLabel->text(), categories.first().getName());
        QCOMPARE(m_server.requestCount(appsPath), 1);
        QCOMPARE(m_server.requestCount(categoriesPath), 1);
        QCOMPARE(m_server.lastQuery(appsPath).queryItemValue(QStringLiteral("category")),
                 QString::number(categories.first().getId()));
        // The icons of the first view's rows were asked for right behind the page; the rows
        // in view take them over (in memory, or still on their way) without asking again:
        // each icon once.
        AppStoreItemModel *model = page->grid()->listView()->storeModel();
        // The rows in view ask for their icons once the view has laid them out, which may be
        // after the rows are in: wait for that before waiting for the icons.
        QTRY_VERIFY_WITH_TIMEOUT(page->grid()->listView()->requestedIconCount() > 0, 30000);
        // Decodes of any later row run at idle priority: on a loaded machine they may wait long.
        QTRY_COMPARE_WITH_TIMEOUT(model->pendingIconCount(), 0, 30000);
        const int inView = page->grid()->listView()->requestedIconCount();
        const QImage defaultIcon = QIcon(model->imageLoader()->defaultImage()).pixmap(16).toImage();
        for (int row = 0; row < qMin(inView, int(AppStoreItemListView::firstViewTiles)); ++row) {
            QVERIFY(!model->item(row)->icon().isNull());
            QVERIFY2(model->item(row)->icon().pixmap(16).toImage() != defaultIcon, qPrintable(QString::number(row)));
        }
        const int icons = qMax(inView, int(AppStoreItemListView::firstViewTiles));
        QTRY_COMPARE(m_server.iconRequestCount(), icons);
        QTest::qWait(300);
        QCOMPARE(m_server.iconRequestCount(), icons);
        // Only one page is taken over: the next is asked for by the page itself.
        QVERIFY(!CatalogueFirstLoad::take());
        scrollToEnd(page->grid());
        QTRY_COMPARE(m_server.requestCount(appsPath), 2);
        QCOMPARE(m_server.lastQuery(appsPath).queryItemValue(QStringLiteral("pageIndex")), QStringLiteral("2"));
    }

    // The bottle list asked for at the program's start stands for the lists the first
    // page's requests ask for, until the first rows go in with it; later pages ask anew.
    void earlyBottleListTakenOver()
    {
        AppStoreViewUtils::BottleListPrefetch early;
        early.start();
        const QDBusPendingCall *asked = early.pending();
        AppStoreItemModel model;
        QSignalSpy ready(&model, &AppStoreItemModel::installStateReady);
        model.adoptInstallState(std::move(early));
        model.prefetchInstallStateNow();
        model.prefetchInstallState();
        QTRY_VERIFY(ready.count() >= 2);
        QCOMPARE(model.installStatePrefetch().pending(), asked);
        model.appendStoreItems(items(1, 2));
        QVERIFY(!model.installStatePrefetch().pending());
        QVERIFY(model.isInstalled(model.index(0, 0)));
        QVERIFY(!model.isInstalled(model.index(1, 0)));
        model.prefetchInstallStateNow();
        QVERIFY(model.installStatePrefetch().pending());
        QVERIFY(model.installStatePrefetch().pending() != asked);
    }

    // Rows that come while the bottle list asked for with them is on its way (the daemon
    // busy or still starting) go in at once, as not installed; when the list comes, the
    // installed row is marked (Quit: its program runs), without the rows going in again
    // and without a change to the other row.
    void rowsGoInBeforeTheBottleList()
    {
        AppItemWidgetStateManager *registry = AppItemWidgetStateManager::instance();
        AppStoreViewUtils::existingBottles(); // the daemon is up
        const QDBusReply<uint> daemon = QDBusConnection::sessionBus().interface()->servicePid(KwbTest::daemonService);
        QVERIFY(daemon.isValid() && daemon.value() > 0);
        registry->setProgramRunning(installedUuid, true);
        auto notRunning = qScopeGuard([registry] { registry->setProgramRunning(installedUuid, false); });

        AppStoreItemListView list;
        list.resize(800, 400);
        AppStoreItemModel *model = list.storeModel();
        QCOMPARE(::kill(pid_t(daemon.value()), SIGSTOP), 0);
        auto resume = qScopeGuard([&daemon] { ::kill(pid_t(daemon.value()), SIGCONT); });
        model->prefetchInstallStateNow();
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy relaid(model, &QAbstractItemModel::layoutChanged);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy ready(model, &AppStoreItemModel::installStateReady);
        model->appendStoreItems(items(1, 2));
        QCOMPARE(model->rowCount(), 2);
        QVERIFY(model->awaitsInstallState(model->index(0, 0)));
        QCOMPARE(tileState(&list, 0), RunState::Install);
        QCOMPARE(tileState(&list, 1), RunState::Install);

        resume.dismiss();
        QCOMPARE(::kill(pid_t(daemon.value()), SIGCONT), 0);
        QVERIFY(ready.wait(30000));
        QVERIFY(!model->awaitsInstallState(model->index(0, 0)));
        QCOMPARE(model->appData(model->index(0, 0)).programUuid, installedUuid);
        QCOMPARE(tileState(&list, 0), RunState::Quit);
        QCOMPARE(tileState(&list, 1), RunState::Install);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(relaid.count(), 0);
        QVERIFY(!changed.isEmpty());
        for (const QList<QVariant> &change : qAsConst(changed)) {
            QCOMPARE(change.at(0).toModelIndex().row(), 0);
            QCOMPARE(change.at(1).toModelIndex().row(), 0);
        }
        // Once the list is in, the installed state follows the registry as for any row.
        registry->setProgramRunning(installedUuid, false);
        QCOMPARE(tileState(&list, 0), RunState::Run);
    }

    // The first page is asked for once the categories are in, and only the page that is
    // shown: the first category's where one is chosen for them (as the main window's
    // sidebar does), all applications where none is; and all applications without them
    // when they do not come within two seconds.
    void firstPageAfterTheCategories_data()
    {
        QTest::addColumn<bool>("categoriesCome");
        QTest::addColumn<bool>("chooseFirst");
        QTest::newRow("first category chosen") << true << true;
        QTest::newRow("no category chosen") << true << false;
        QTest::newRow("categories late") << false << true;
    }

    void firstPageAfterTheCategories()
    {
        QFETCH(bool, categoriesCome);
        QFETCH(bool, chooseFirst);
        AppStoreCatelogWidget page;
        page.resize(800, 600);
        page.show();
        if (chooseFirst) {
            connect(&page, &AppStoreCatelogWidget::categoriesFetched, &page,
                    [&page](const QList<ToluClientCategoryInfo> &list) { page.queryCategory(list.first().getId()); });
        }
        AppStoreItemModel *model = page.grid()->listView()->storeModel();
        m_server.hold(categoriesPath);
        auto release = qScopeGuard([this] { m_server.releaseHeld(); });
        page.refresh();
        // The categories are asked for; the page waits for them. (The first request of a
        // client works out its machine headers first: on a loaded machine that takes a while.)
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(categoriesPath), 1, 30000);
        QCoreApplication::processEvents();
        QCOMPARE(m_server.requestCount(appsPath), 0);
        QCOMPARE(model->rowCount(), 0);

        if (!categoriesCome) {
            QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 20, 20000);
            QCOMPARE(m_server.requestCount(appsPath), 1);
            QVERIFY(!m_server.lastQuery(appsPath).hasQueryItem(QStringLiteral("category")));
            return;
        }
        m_server.releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 20, 30000);
        QCOMPARE(m_server.requestCount(appsPath), 1);
        QCOMPARE(m_server.lastQuery(appsPath).hasQueryItem(QStringLiteral("category")), chooseFirst);
    }

    // The header's title and the sort selector show whole, side by side: the page was
    // sized while the loading page was current, and a long category name is shown later.
    void headerTitleAndSortSelectorDoNotOverlap_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 800;
        QTest::newRow("narrow") << 520;
    }

    void headerTitleAndSortSelectorDoNotOverlap()
    {
        QFETCH(int, width);
        AppStoreCatelogWidget page;
        page.resize(width, 600);
        QVERIFY(showCatalogue(page));
        for (const QString &title : {QStringLiteral("All Apps"), QStringLiteral("Office and Productivity Tools")}) {
            page.header()->titleLabel->setText(title);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QLabel *titleLabel = page.header()->titleLabel;
            QComboBox *sort = page.sortSelector();
            const QRect titleRect(titleLabel->mapTo(&page, QPoint()), titleLabel->size());
            const QRect sortRect(sort->mapTo(&page, QPoint()), sort->size());
            QVERIFY2(!titleRect.intersects(sortRect), qPrintable(title));
            QVERIFY(titleLabel->width() >= titleLabel->sizeHint().width());
            QVERIFY(sort->width() >= sort->minimumSizeHint().width());
            QVERIFY(page.rect().contains(titleRect));
            QVERIFY(page.rect().contains(sortRect));
            QVERIFY(sort->isVisible());
        }
    }

    // Choosing a category gives the header its new title and hides the count, which keeps
    // its room, and shows the loading page: while the reply is out the header and the
    // loading page are painted once, and the grid stays put.
    void categoryChangeIsPaintedOnce()
    {
        AppStoreCatelogWidget page;
        QVERIFY(showCatalogue(page));
        QTest::qWait(100);
        QCoreApplication::sendPostedEvents(); // paints still due go now
        const auto gridTop = [&page] { return page.grid()->mapTo(&page, QPoint(0, 0)).y(); };
        const int shownTop = gridTop();

        // Paints of the widget; only those of all of it when whole (the loading page's
        // spinner has its corner repainted as it turns).
        struct PaintCounter : QObject {
            explicit PaintCounter(bool whole)
                : whole(whole)
            {
            }
            const bool whole;
            int paints = 0;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    paints += !whole
                        || QRegion(static_cast<QWidget *>(watched)->rect())
                               .subtracted(static_cast<QPaintEvent *>(event)->region())
                               .isEmpty();
                return false;
            }
        } header(false), loading(true);
        page.header()->installEventFilter(&header);
        page.grid()->widget(StoreAppGridScrollView::LoadingPage)->installEventFilter(&loading);
        m_server.setDelay(appsPath, 800);
        page.queryCategory(2);
        QTest::qWait(400);
        QCOMPARE(page.header()->titleLabel->text(), QStringLiteral("Games"));
        QCOMPARE(page.grid()->currentIndex(), int(StoreAppGridScrollView::LoadingPage));
        QCOMPARE(header.paints, 1);
        QCOMPARE(loading.paints, 1);
        // The hidden count keeps its room: the grid does not move up and back down.
        QVERIFY(!page.header()->subTitleLabel->isVisible());
        QCOMPARE(gridTop(), shownTop);
        m_server.setDelay(appsPath, 0);
        QTRY_COMPARE(page.grid()->currentIndex(), int(StoreAppGridScrollView::GridPage));
        QVERIFY(page.header()->subTitleLabel->isVisible());
        QCOMPARE(gridTop(), shownTop);
    }

    // The rows of the previous category are still shown for a moment after another is
    // chosen (the page is emptied once the request is out): reaching their bottom asks for
    // no next page, and the new category's first page replaces them whole.
    void newCategoryIsNotPagedBeforeItsFirstPage()
    {
        AppStoreCatelogWidget page;
        QVERIFY(showCatalogue(page));
        AppStoreItemModel *model = page.grid()->listView()->storeModel();
        const int before = m_server.requestCount(appsPath);

        page.queryCategory(2);
        emit page.grid()->reachedBottom();
        // The page empties itself on the next turn of the event loop: done here, so that the
        // rows counted below are the new category's, not the old ones still shown.
        QCoreApplication::sendPostedEvents(&page, QEvent::MetaCall);
        QCOMPARE(model->rowCount(), 0);
        QTRY_COMPARE(page.grid()->currentIndex(), int(StoreAppGridScrollView::GridPage));
        QTRY_COMPARE(model->rowCount(), 20);
        // A next page would have been asked for at the bottom signal, before the first page
        // came: the wait only lets a stray request that is already on its way arrive.
        QTest::qWait(200);
        QCOMPARE(m_server.requestCount(appsPath), before + 1);
        QCOMPARE(m_server.lastQuery(appsPath).queryItemValue(QStringLiteral("pageIndex")), QStringLiteral("1"));
        QCOMPARE(model->rowCount(), 20);
        QCOMPARE(model->item(0)->text(), QStringLiteral("App 1"));
    }

    // A refused reply (code other than 200, for the categories or a page) or a failed
    // request shows the error overlay; Retry asks for the same page again.
    void errorPagesAndRetry_data()
    {
        QTest::addColumn<bool>("breakCategories");
        QTest::addColumn<bool>("httpFailure");
        QTest::newRow("categories code 500") << true << false;
        QTest::newRow("page code 500") << false << false;
        QTest::newRow("page HTTP 500") << false << true;
    }

    void errorPagesAndRetry()
    {
        QFETCH(bool, breakCategories);
        QFETCH(bool, httpFailure);
        AppStoreCatelogWidget page;
        page.resize(800, 600);
        page.show();
        const QByteArray refused = R"({"result": false, "code": 500, "msg": "broken"})";
        if (breakCategories)
            m_server.serve(categoriesPath, refused, "application/json");
        page.refresh();
        if (breakCategories) {
            // Without categories no first page is asked for: the error stands for it.
            QTRY_VERIFY(page.networkErrorOverlay()->isVisible());
            QCOMPARE(m_server.requestCount(appsPath), 0);
        } else {
            QTRY_COMPARE(page.grid()->listView()->storeModel()->rowCount(), 20);
            QTRY_COMPARE(page.categoryNames().size(), 2);
            m_server.serveGeneratedCatalogue(0);
            if (httpFailure)
                m_server.serveStatus(appsPath, 500);
            else
                m_server.serve(appsPath, refused, "application/json");
            scrollToEnd(page.grid());
        }
        QTRY_VERIFY(page.networkErrorOverlay()->isVisible());
        QCOMPARE(page.grid()->currentIndex(), 4);
        QVERIFY(!page.header()->subTitleLabel->isVisible());

        restoreCatalogue();
        const int categoryRequests = m_server.requestCount(categoriesPath);
        const QString pageIndex = m_server.lastQuery(appsPath).queryItemValue(QStringLiteral("pageIndex"));
        emit page.networkErrorOverlay()->retryClicked();
        QVERIFY(!page.networkErrorOverlay()->isVisible());
        QTRY_COMPARE(page.grid()->currentIndex(), int(StoreAppGridScrollView::GridPage));
        QCOMPARE(m_server.lastQuery(appsPath).queryItemValue(QStringLiteral("pageIndex")),
                 breakCategories ? QStringLiteral("1") : pageIndex);
        QTRY_COMPARE(m_server.requestCount(categoriesPath), categoryRequests + (breakCategories ? 1 : 0));
        if (breakCategories) {
            QTRY_COMPARE(page.categoryNames().size(), 2);
            QTRY_COMPARE(page.grid()->listView()->storeModel()->rowCount(), 20);
            QCOMPARE(m_server.requestCount(appsPath), 1);
        }
    }

    void searchAfterTypingStops()
    {
        SearchWidget search;
        AppStoreView view(&search);
        view.resize(800, 600);
        view.show();
        QTRY_VERIFY(m_server.requestCount(appsPath) > 0); // the first showing loads the catalogue
        // The results page is made when it is first needed, not with the view.
        QVERIFY(!view.findChild<AppStoreSearchWidget *>());
        AppStoreSearchWidget *results = view.searchWidget();
        AppStoreItemModel *model = results->listView()->storeModel();

        // Typed and deleted again within the delay: no search, the catalogue stays.
        search.setText(QStringLiteral("ab"));
        search.setText(QString());
        QTest::qWait(800);
        QCOMPARE(m_server.requestCount(searchPath), 0);
        QCOMPARE(view.currentIndex(), 0);

        search.setText(QStringLiteral("App 1"));
        QCOMPARE(m_server.requestCount(searchPath), 0);
        QTRY_COMPARE(m_server.requestCount(searchPath), 1);
        QCOMPARE(view.currentIndex(), 1);
        QCOMPARE(m_server.lastQuery(searchPath).queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded),
                 QStringLiteral("App 1"));
        QTRY_COMPARE(model->rowCount(), 11); // App 1, App 10 ... App 19

        // A reply that comes after a newer search was asked for is left out.
        m_server.setDelay(searchPath, 1500);
        search.setText(QStringLiteral("App 2"));
        QTRY_COMPARE(m_server.requestCount(searchPath), 2);
        m_server.setDelay(searchPath, 0);
        search.setText(QStringLiteral("App 33"));
        QTRY_COMPARE(m_server.requestCount(searchPath), 3);
        QTRY_COMPARE(model->rowCount(), 1);
        QTest::qWait(2000);
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->item(0)->text(), QStringLiteral("App 33"));

        // Nothing found: the empty page.
        search.setText(QStringLiteral("nothing like it"));
        QTRY_COMPARE(results->currentIndex(), int(StoreAppGridScrollView::EmptyPage));

        // Typing while the page is hidden changes nothing; showing it shows the catalogue.
        view.hide();
        const int searches = m_server.requestCount(searchPath);
        search.setText(QStringLiteral("App 4"));
        QTest::qWait(800);
        QCOMPARE(m_server.requestCount(searchPath), searches);
        view.show();
        QCOMPARE(view.currentIndex(), 0);
    }

    void iconsOnlyForVisibleRows()
    {
        // The pages above had these icons downloaded already: start from empty caches (once
        // their files are written).
        QVERIFY(NetworkImageLoader::cacheWriters()->waitForDone(30000));
        QVERIFY(QDir(NetworkImageLoader::cacheDir()).removeRecursively());
        NetworkImageLoader::clearMemoryCache();
        StoreAppGridScrollView grid;
        grid.resize(780, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.appendItems(items(1, 45));
        AppStoreItemListView *list = grid.listView();
        // A resize schedules the visibility check that asks for the rows on screen.
        grid.resize(800, 300);
        QTRY_VERIFY(m_server.iconRequestCount() > 0);
        QTRY_COMPARE(list->storeModel()->pendingIconCount(), 0);
        const int visible = list->visibleIndexes().size();
        QVERIFY(visible > 0 && visible < 45);
        QCOMPARE(m_server.iconRequestCount(), visible);
        QCOMPARE(list->requestedIconCount(), visible);
        QVERIFY(!list->storeModel()->item(0)->icon().isNull());

        // Scrolled to the end: the new rows are asked for, the rows gone are dropped.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QTRY_VERIFY(list->storeModel()->item(44)->data(Qt::DecorationRole).value<QIcon>().isNull() == false);
        QVERIFY(m_server.iconRequestCount() < 45);
        QVERIFY(list->storeModel()->item(0)->data(Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(list->requestedIconCount(), list->visibleIndexes().size());
    }

    void iconsAskedBeforeTheRowsArePainted()
    {
        // A page of rows shown on the grid has the icons of the rows in view asked for by
        // the time its tiles are first painted, even when that paint comes before the
        // event loop's next turn (as it does beside the first paint of a new page).
        StoreAppGridScrollView grid;
        QVERIFY(showGrid(grid, StoreAppGridScrollView::LoadingPage));
        AppStoreItemListView *list = grid.listView();
        grid.appendItems(items(1, 45));
        grid.setCurrentPage(StoreAppGridScrollView::GridPage);
        list->viewport()->repaint();
        const int visible = list->visibleIndexes().size();
        QVERIFY(visible > 0 && visible < 45);
        QCOMPARE(list->requestedIconCount(), visible);
        QTRY_COMPARE(list->storeModel()->pendingIconCount(), 0);
        QCOMPARE(list->requestedIconCount(), visible);
    }

    // Rows that need a scroll bar are laid out with it: the bar shows as they are laid out,
    // not a turn of the event loop later (a frame painted without it, then the rows painted
    // again), and hides as they go; the rows stay within the narrower viewport.
    void scrollBarPlacedWithTheRows()
    {
        StoreAppGridScrollView grid;
        QVERIFY(showGrid(grid, StoreAppGridScrollView::GridPage));
        AppStoreItemListView *list = grid.listView();
        QVERIFY(!list->verticalScrollBar()->isVisible());
        const int wide = list->viewport()->width();
        grid.appendItems(items(1, 45));
        list->doItemsLayout();
        QVERIFY(list->verticalScrollBar()->isVisible());
        QVERIFY(list->viewport()->width() < wide);
        const QList<QModelIndex> shown = list->visibleIndexes();
        QVERIFY(shown.size() > 2);
        for (const QModelIndex &index : shown)
            QVERIFY2(list->visualRect(index).right() < list->viewport()->width(), qPrintable(QString::number(index.row())));
        grid.clearItems();
        list->doItemsLayout();
        QVERIFY(!list->verticalScrollBar()->isVisible());
        QCOMPARE(list->viewport()->width(), wide);
    }

    void tileStatesFollowTheRegistry()
    {
        AppStoreItemListView list;
        list.resize(800, 400);
        list.storeModel()->appendStoreItems(items(1, 2));
        AppStoreItemModel *model = list.storeModel();
        AppItemWidgetStateManager *registry = AppItemWidgetStateManager::instance();

        // "App 1" is installed (its program of that name in "program-1001"), "App 2" not.
        QCOMPARE(model->appData(model->index(0, 0)).programUuid, installedUuid);
        QCOMPARE(model->appData(model->index(0, 0)).bottleName, QStringLiteral("program-1001"));
        QCOMPARE(tileState(&list, 0), RunState::Run);
        QCOMPARE(tileState(&list, 1), RunState::Install);

        registry->setProgramRunning(installedUuid, true);
        QCOMPARE(tileState(&list, 0), RunState::Quit);
        registry->setProgramRunning(installedUuid, false);
        QCOMPARE(tileState(&list, 0), RunState::Run);

        // A set-up announced anywhere marks the row; its end looks the row up again.
        emit registry->signalAppSetuping(QStringLiteral("1002"));
        QCOMPARE(tileState(&list, 1), RunState::Installing);
        registry->onSetupingYmlDone(QStringLiteral("1002"), QString(), false);
        QCOMPARE(tileState(&list, 1), RunState::Install);

        // Installed wins over being set up; running wins over everything.
        model->setSetuping(model->index(0, 0), true);
        QCOMPARE(tileState(&list, 0), RunState::Run);
        model->setRunning(model->index(1, 0), true);
        QCOMPARE(tileState(&list, 1), RunState::Quit);
        model->setRunning(model->index(1, 0), false);

        // A new row of a program that runs already shows Quit.
        registry->setProgramRunning(installedUuid, true);
        AppStoreItemListView other;
        other.storeModel()->appendStoreItems(items(1, 1));
        QCOMPARE(tileState(&other, 0), RunState::Quit);
        registry->setProgramRunning(installedUuid, false);
        QCOMPARE(tileState(&other, 0), RunState::Run);
    }

    void paintedTilesLookAsTheTemplateRendersThem()
    {
        struct Row
        {
            const char *name;
            int recommend, score;
            const char *brief;
        };
        const QString longText
            = QStringLiteral("A name far too long to fit beside its icon in one tile line");
        const QList<Row> rows = {
            { "App 1", 0, 0, "Short" },
            { "Notes", 1, 3,
                "A brief that runs on well past the edge of the tile and is cut with an ellipsis" },
            { "A name far too long to fit beside its icon in one tile line", 0, 5, "" },
            { "A name far too long to fit beside its icon in one tile line", 1, 4, "x" },
            { "名字 中文", 1, 7, "简介" },
            { "AVAWAY To Ty", 0, 2, "WAVE Yo! AVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAV" },
            { "שלום עולם", 0, 1, "Notes مرحبا 12" }, // right-to-left words in a left-to-right tile
        };
        QList<QStandardItem *> made;
        for (const Row &row : rows) {
            ToluClientAppInfo info;
            info.setAppName(QString::fromUtf8(row.name));
            info.setPackageVersion(QStringLiteral("1.2.3"));
            info.setBriefInfo(QString::fromUtf8(row.brief));
            info.setRecommend(row.recommend);
            info.setScore(row.score);
            made << AppStoreViewUtils::createStoreItem(info);
        }
        QWidget window;
        AppStoreItemListView list(&window);
        window.resize(800, 600);
        window.show();
        AppStoreItemModel *model = list.storeModel();
        model->appendStoreItems(made);
        QPixmap picture(48, 48);
        picture.fill(Qt::darkCyan);
        model->item(1)->setData(QIcon(picture), Qt::DecorationRole);
        model->item(2)->setData(QIcon(picture), Qt::DecorationRole);
        model->setInstalled(model->index(1, 0), true);
        model->setRunning(model->index(2, 0), true);
        model->setSetuping(model->index(3, 0), true);

        // Each row twice: the second time from pieces made before.
        for (int round = 0; round < 2; ++round) {
            for (int row = 0; row < rows.size(); ++row)
                QVERIFY2(paintedRow(&list, row, false) == paintedRow(&list, row, true),
                    qPrintable(QStringLiteral("row %1").arg(row)));
        }
        // A new look is followed: the pieces are made again.
        const QImage before = paintedRow(&list, 1, false);
        QPalette look = list.viewport()->palette();
        look.setColor(QPalette::Highlight, Qt::yellow);
        look.setColor(QPalette::Text, Qt::yellow);
        list.viewport()->setPalette(look);
        QFont font = list.viewport()->font();
        font.setPointSize(font.pointSize() + 3);
        list.viewport()->setFont(font);
        QVERIFY(paintedRow(&list, 1, false) != before);
        for (int row = 0; row < rows.size(); ++row)
            QVERIFY2(paintedRow(&list, row, false) == paintedRow(&list, row, true),
                qPrintable(QStringLiteral("row %1 in a new look").arg(row)));
    }

    void gridColumnsFillTheRow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("narrow: one full tile") << 560 << 1;
        QTest::newRow("the main window's catalogue: two tiles") << 760 << 2;
        QTest::newRow("wide: three tiles") << 1150 << 3;
    }

    // The tiles of a row fill it: as many columns as tiles of at least 330 pixels fit, none
    // wider than 364, each inside the viewport, and less than a tile left over at the end.
    void gridColumnsFillTheRow()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QWidget window;
        window.resize(width + 40, 400);
        auto *list = new AppStoreItemListView(&window);
        list->setGeometry(20, 0, width, 400);
        list->storeModel()->appendStoreItems(items(1, 8));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(StoreGridMetrics::columnCount(list->layoutWidth()), columns);
        const QRect first = list->visualRect(list->storeModel()->index(0, 0));
        QVERIFY(first.width() >= StoreGridMetrics::minimumTileWidth);
        QVERIFY(first.width() <= StoreGridMetrics::fullTileWidth);
        QCOMPARE(first.height(), StoreGridMetrics::tileHeight);
        int inFirstRow = 0;
        int rowEnd = 0;
        for (int row = 0; row < 8; ++row) {
            const QRect rect = list->visualRect(list->storeModel()->index(row, 0));
            if (rect.top() != first.top())
                continue;
            ++inFirstRow;
            QVERIFY2(rect.right() < list->viewport()->width(), qPrintable(QString::number(row)));
            rowEnd = qMax(rowEnd, rect.right());
        }
        QCOMPARE(inFirstRow, columns);
        QVERIFY(list->viewport()->width() - rowEnd < StoreGridMetrics::minimumTileWidth + StoreGridMetrics::spacing);
    }

    // The grid's viewport paints all of itself: around the rows, what the window shows
    // there without the grid; each row, its template rendered over that. On a plain
    // window colour (tiles laid on it beforehand) and on a gradient (filled, then drawn
    // over), with a row under the mouse, whose live tile lies over it.
    void gridShowsTheWindowBeneath_data()
    {
        QTest::addColumn<QBrush>("background");
        QTest::addColumn<bool>("hover");
        QTest::newRow("plain colour") << QBrush(QColor(0xe8, 0xf0, 0xd8)) << false;
        QLinearGradient gradient(0, 0, 800, 600);
        gradient.setColorAt(0, QColor(0x20, 0x40, 0x90));
        gradient.setColorAt(1, QColor(0xf0, 0xc0, 0x30));
        QTest::newRow("gradient") << QBrush(gradient) << false;
        QTest::newRow("plain colour, a row hovered") << QBrush(QColor(0x30, 0x30, 0x38)) << true;
    }
    void gridShowsTheWindowBeneath()
    {
        QFETCH(QBrush, background);
        QFETCH(bool, hover);
        QWidget window;
        QPalette look = window.palette();
        look.setBrush(QPalette::Window, background);
        window.setPalette(look);
        window.resize(800, 600);
        auto *list = new AppStoreItemListView(&window);
        list->setGeometry(20, 30, 760, 400);
        list->storeModel()->appendStoreItems(items(1, 3));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (hover) {
            QTest::mouseMove(list->viewport(), list->visualRect(list->storeModel()->index(1, 0)).center());
            QTRY_VERIFY(list->storeDelegate()->hoveredRow().isValid());
        }
        const auto grab = [&window] {
            return window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        const QImage shown = grab();
        list->hide();
        const QImage beneath = grab();
        list->show();

        // What the window without the grid shows, each row's template rendered over it.
        QImage expected = beneath;
        QPainter painter(&expected);
        for (int row = 0; row < 3; ++row) {
            const QModelIndex index = list->storeModel()->index(row, 0);
            const QRect rect(list->viewport()->mapTo(&window, list->visualRect(index).topLeft()),
                list->visualRect(index).size());
            QImage tile = beneath.copy(rect);
            QPainter tilePainter(&tile);
            QStyleOptionViewItem option;
            option.initFrom(list->viewport());
            option.rect = QRect(QPoint(0, 0), rect.size());
            if (hover && row == 1)
                list->storeDelegate()->hoveredTemplateWidget()->render(&tilePainter);
            else
                list->storeDelegate()->paintFromTemplate(&tilePainter, option, index);
            tilePainter.end();
            painter.drawImage(rect.topLeft(), tile);
        }
        painter.end();
        QVERIFY(shown != beneath);
        if (background.style() == Qt::SolidPattern) {
            QCOMPARE(shown, expected);
        } else {
            // A gradient filled from the grid's own origin steps through its colours from
            // another start: a channel may differ by one.
            int most = 0;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    const QRgb a = shown.pixel(x, y);
                    const QRgb b = expected.pixel(x, y);
                    most = std::max({ most, qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)),
                        qAbs(qBlue(a) - qBlue(b)), qAbs(qAlpha(a) - qAlpha(b)) });
                }
            }
            QVERIFY2(most <= 2, qPrintable(QString::number(most)));
        }
    }

    void installGoesThroughTheInstallationSession()
    {
        // The catalogue's record of "App 1" says what the real installation session finds
        // in the bottle program-1001: the application is installed already, so the session
        // refuses and the tile goes back to Run.
        m_server.serve(QStringLiteral("/tolu/client/appInfo"),
                       R"({"result":true,"code":200,"data":{"AppInfo":{"appId":1001,"appInfoId":"gen-1","appName":"App 1"}}})",
                       "application/json");
        QWidget window;
        AppStoreItemListView list(&window);
        window.resize(800, 600);
        window.show();
        list.storeModel()->appendStoreItems(items(1, 3));
        QCOMPARE(tileState(&list, 0), RunState::Run);
        emit list.appSetup(list.storeModel()->index(0, 0));
        QCOMPARE(tileState(&list, 0), RunState::Installing);
        QTRY_COMPARE(m_server.requestCount(QStringLiteral("/tolu/client/appInfo")), 1);
        const QUrlQuery query = m_server.lastQuery(QStringLiteral("/tolu/client/appInfo"));
        QCOMPARE(query.queryItemValue(QStringLiteral("appInfoId")), QStringLiteral("gen-1"));
        QTRY_COMPARE(floatingTexts(&window), QStringList{QStringLiteral("App 1 has been installed")});
        QTRY_COMPARE(tileState(&list, 0), RunState::Run);
        QCOMPARE(m_server.requestCount(QStringLiteral("/tolu/client/downloadYml/gen-1")), 0);
        m_server.serve(QStringLiteral("/tolu/client/appInfo"), CatalogueServer::replyFile(QStringLiteral("appinfo.json")),
                       "application/json");
    }
};

QTEST_MAIN(TestCataloguePages)
#include "tst_cataloguepages.moc"
