// The community lists against the loopback catalogue server: deliveries and wishes page
// by page, server-side sorting from the header, searches, the empty and failure pages,
// the cells of a row, and supporting a wish (accepted, refused and unreachable).
#include "addwishdialog.h"
#include "appdeliverinfolistwidget.h"
#include "appsubmitlistdelegate.h"
#include "appsubmittableview.h"
#include "wishappsupportnotify.h"
#include "wishlistviewcontainer.h"

#include "catalogueserver.h"

#include <core/appsettings.h>
#include <widgets/searchwidgets.h>
#include <widgets/tableheaderview.h>

#include <widget/dlabel.h>
#include <widget/dmessagemanager.h>
#include <widget/dspinner.h>

#include <QPushButton>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

using OpenAPI::ToluClientAppDeliverInfo;
using OpenAPI::ToluClientAppWishInfo;

namespace {

// These paths are used both to replace the server's answers and to look up the requests it has
// received.
const QString deliveryList = "/tolu/client/appdeliverlist";
const QString deliverySearch = "/tolu/client/appdeliversearch";
const QString wishList = "/tolu/client/appwish/list";
const QString wishSearch = "/tolu/client/appwish/search";
const QString wishLike = "/tolu/client/appwish/like";

// Deliveries "App 00" (oldest) to "App <n-1>" (newest).
QList<QJsonObject> deliveries(int n)
{
    QList<QJsonObject> records;
    // The index is padded to two digits in the name and also used as the minute, so names and
    // times sort alike: 7 gives "App 07" at 10:07:00. Keep n at 60 or below, or the times stop
    // being valid.
    for (int i = 0; i < n; ++i)
        records << QJsonObject{{"appName", QString("App %1").arg(i, 2, 10, QChar('0'))},
                               {"packageVersion", "1.0"},
                               {"briefInfo", "An app"},
                               {"devName", "Dev"},
                               {"deliverType", 1},
                               {"createTime", QString("2024-01-01 10:%1:00").arg(i, 2, 10, QChar('0'))},
                               {"auditStatus", 2}};
    return records;
}

// Builds one wish as the server's JSON record. The hot argument is the number shown in the support
// column, and the time decides the default order of the list.
QJsonObject wish(const QString &id, const QString &name, int hot, int isLike, const QString &time, int audit = 1,
                 const QString &reason = QString())
{
    return {{"wishAppId", id}, {"appName", name}, {"packageVersion", "1.0"}, {"briefInfo", "Please"},
            {"hot", hot},      {"isLike", isLike}, {"wishTime", time},      {"auditStatus", audit},
            {"reason", reason}};
}

// Reads the texts from the model from top to bottom, so the result shows row order as well as row
// count, whether or not the rows are scrolled into view.
QStringList column(AppSubmitListViewContainer *list, int column)
{
    QStringList texts;
    QStandardItemModel *model = list->table()->itemModel();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->item(row, column)->text();
    return texts;
}

// Finds the row by the id stored in its support cell, because sorting and new wishes move rows.
// Returns null when the wish is not in the list, so check the result where that can happen.
QStandardItem *wishSupportItem(WishListViewContainer *list, const QString &id)
{
    QStandardItemModel *model = list->table()->itemModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStandardItem *item = model->item(row, WishListViewContainer::SupportColumn);
        if (item->data(WishListViewContainer::WishIdRole).toString() == id)
            return item;
    }
    return nullptr;
}

// Collects the messages from the whole widget tree below the given widget, which lets a test tell
// over which of two lists a message appeared.
QStringList floatingMessages(QWidget *over)
{
    QStringList texts;
    for (auto *message : over->findChildren<Lyr::Widget::DFloatingMessage *>())
        texts << message->message();
    return texts;
}

} // namespace

// Every test function, and every data row of one, runs between init() and cleanup() with a server
// of its own, so request counts start from zero and replaced answers do not leak into the next
// run.
class TestCommunityLists : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CatalogueServer> m_server;

private Q_SLOTS:
    void init()
    {
        m_server = std::make_unique<CatalogueServer>();
        QVERIFY(m_server->start());
        // The server's address is known only once it has started, and it must be set before a test
        // creates a list and sends the first request.
        appSettings()->setOption("client.base_url.", m_server->baseUrl());
    }
    void cleanup()
    {
        // Let the deleteLater of finished support requests run.
        QTRY_VERIFY(!WishAppSupportNotify::instance()->isPending("wish-1"));
        // Deferred deletions are delivered here explicitly, while the server still exists; only
        // then is it destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_server.reset();
    }

    void deliveriesPageBySortAndReload()
    {
        // With 20 records to a page, 45 give pages of 20, 20 and 5 and an empty fourth one, so the
        // test meets a full, a short and an empty page.
        m_server->setDeliveries(deliveries(45));
        AppDeliverInfoListWidget list;
        QSignalSpy counts(&list, &AppDeliverInfoListWidget::fetchedApps);
        list.resize(900, 600);
        list.show();
        list.reload();
        // Checked without returning to the event loop: reload() must enter the loading state
        // itself, before an answer can arrive.
        QCOMPARE(list.state(), int(AppSubmitListViewContainer::LoadingState));
        QTRY_COMPARE(list.state(), int(AppSubmitListViewContainer::TableState));
        const QUrlQuery first = m_server->lastQuery(deliveryList);
        QCOMPARE(first.queryItemValue("pageIndex"), QString("1"));
        QCOMPARE(first.queryItemValue("pageSize"), QString("20"));
        QCOMPARE(first.queryItemValue("field"), QString("create_time"));
        QCOMPARE(first.queryItemValue("sort"), QString("desc"));
        QCOMPARE(column(&list, 0).size(), 20);
        QCOMPARE(column(&list, 0).first(), QString("App 44"));
        // The signal reports the total on the server, 45, and not the 20 rows fetched so far.
        QCOMPARE(counts.last().first().toULongLong(), 45ULL);
        QVERIFY(list.headerButton()->isVisible());
        QCOMPARE(list.table()->header()->sortIndicatorSection(), int(AppDeliverInfoListWidget::DateColumn));
        // The columns fitted to their titles also hold their cells' whole texts.
        const QFontMetrics metrics(list.table()->font());
        // These are the delivery type, date and audit status columns. Each must be at least 20
        // pixels wider than its longest text in the table's font.
        for (int fitted : {4, 5, 6}) {
            for (const QString &text : column(&list, fitted))
                QVERIFY2(list.table()->columnWidth(fitted) >= metrics.horizontalAdvance(text) + 20, qPrintable(text));
        }

        // Scrolling to the bottom fetches the following pages; the empty fourth page keeps
        // the table, says so, and stops the paging.
        emit list.table()->reachedBottom();
        QVERIFY(list.table()->isLoading());
        QTRY_COMPARE(column(&list, 0).size(), 40);
        QVERIFY(!list.table()->isLoading());
        emit list.table()->reachedBottom();
        // 20 + 20 + 5 rows. The short third page does not end the paging; only the empty fourth
        // one does, which is why four requests are expected below.
        QTRY_COMPARE(column(&list, 0).size(), 45);
        emit list.table()->reachedBottom();
        QTRY_COMPARE(m_server->requestCount(deliveryList), 4);
        QTRY_VERIFY(floatingMessages(list.table()).contains("No more data to fetch"));
        QCOMPARE(list.state(), int(AppSubmitListViewContainer::TableState));
        QCOMPARE(column(&list, 0).size(), 45);
        emit list.table()->reachedBottom();
        QVERIFY(!list.table()->isLoading());
        // Proving that nothing is sent needs a pause: a wrongly started request gets 50 ms to
        // reach the server before the count is compared.
        QTest::qWait(50);
        QCOMPARE(m_server->requestCount(deliveryList), 4);

        // A section that is not sorted by changes nothing.
        list.table()->header()->setSortIndicator(AppDeliverInfoListWidget::NameColumn, Qt::AscendingOrder);
        QTest::qWait(50);
        QCOMPARE(m_server->requestCount(deliveryList), 4);

        // "Posting Date" ascending: the header is frozen and the rows cleared under the
        // spinner until the oldest first page is in.
        list.table()->header()->setSortIndicator(AppDeliverInfoListWidget::DateColumn, Qt::AscendingOrder);
        QVERIFY(!list.table()->header()->sectionsClickable());
        QVERIFY(list.centerSpinner()->isVisible());
        QCOMPARE(column(&list, 0).size(), 0);
        QTRY_COMPARE(column(&list, 0).size(), 20);
        QCOMPARE(column(&list, 0).first(), QString("App 00"));
        QCOMPARE(m_server->lastQuery(deliveryList).queryItemValue("sort"), QString("asc"));
        QCOMPARE(m_server->lastQuery(deliveryList).queryItemValue("pageIndex"), QString("1"));
        QVERIFY(list.table()->header()->sectionsClickable());
        QVERIFY(!list.centerSpinner()->isVisible());

        // Showing the page again starts over, newest first.
        list.reload();
        QTRY_COMPARE(list.state(), int(AppSubmitListViewContainer::TableState));
        // value(0) yields an empty string while the table has no rows, whereas first() must not be
        // called on an empty list; the retry loop may look at the column at such a moment.
        QTRY_COMPARE(column(&list, 0).value(0), QString("App 44"));
        QCOMPARE(column(&list, 0).size(), 20);
        // The ascending order chosen above does not survive a reload; the header's arrow goes back
        // along with the rows.
        QCOMPARE(list.table()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    }

    void emptyAndFailedLists_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("no records") << "records";
        QTest::newRow("code other than 200") << "code";
        QTest::newRow("server error") << "status";
    }
    void emptyAndFailedLists()
    {
        QFETCH(QString, answer);
        // Three ways to end up without rows: a good answer with no records, an answer whose code
        // is not 200, and an HTTP error. The second one claims a total of 3, yet a count of 0 is
        // expected below, so the total of a failed answer must not be passed on.
        if (answer == "records")
            m_server->setDeliveries({});
        else if (answer == "code")
            m_server->serve(deliveryList, R"({"result":false,"code":500,"data":{"list":[],"pagination":{"total":3}}})",
                            "application/json");
        else
            m_server->serveStatus(deliveryList, 500);
        AppDeliverInfoListWidget list;
        QSignalSpy counts(&list, &AppDeliverInfoListWidget::fetchedApps);
        list.resize(900, 600);
        list.show();
        list.reload();
        // The count is announced once even when the request fails, so whoever listens to it also
        // learns of an empty result.
        QTRY_COMPARE(counts.size(), 1);
        QCOMPARE(counts.first().first().toULongLong(), 0ULL);
        QCOMPARE(list.state(), int(AppSubmitListViewContainer::EmptyState));
        QVERIFY(list.emptyPage()->isVisible());
        QVERIFY(!list.table()->isVisible());
        // The header's button gives way to the one on the empty page, so the two are not offered
        // together.
        QVERIFY(!list.headerButton()->isVisible());
        QVERIFY(list.emptyButton()->isVisible());
    }

    void searchDeliveries()
    {
        m_server->setDeliveries(deliveries(45));
        AppDeliverInfoSearchWidget search;
        search.resize(900, 600);
        search.show();
        search.search("app 1");
        // The result line is blank until the answer is in, so no count from before is shown for
        // the new keyword.
        QCOMPARE(search.header()->subTitleLabel->text(), QString());
        QTRY_COMPARE(search.state(), int(AppSubmitListViewContainer::TableState));
        QCOMPARE(m_server->lastQuery(deliverySearch).queryItemValue("keyword"), QString("app 1"));
        // The lower-case keyword matches "App 10" to "App 19", which makes ten of the 45; "App 01"
        // does not contain "app 1".
        QCOMPARE(column(&search, 0).size(), 10);
        QCOMPARE(search.header()->subTitleLabel->text(), QString("Search results: 10 applications"));

        // "Posting Date" only starts the same search again from its first page.
        search.table()->header()->setSortIndicator(AppDeliverInfoListWidget::DateColumn, Qt::AscendingOrder);
        QTRY_COMPARE(m_server->requestCount(deliverySearch), 2);
        QTRY_COMPARE(column(&search, 0).size(), 10);
        QCOMPARE(m_server->lastQuery(deliverySearch).queryItemValue("keyword"), QString("app 1"));

        search.search("nothing like it");
        QTRY_COMPARE(search.state(), int(AppSubmitListViewContainer::EmptyState));
        QVERIFY(search.emptyPage()->textLabel->text().startsWith("No one has submitted the App"));
        QVERIFY(!search.headerButton()->isVisible());
        QCOMPARE(search.header()->subTitleLabel->text(), QString("Search results: 0 applications"));
    }

    void deliveryCells()
    {
        ToluClientAppDeliverInfo refused;
        refused.fromJsonObject(QJsonObject{{"appName", "Paint"}, {"briefInfo", "Draws\nand paints"},
                                           {"deliverType", 2}, {"createTime", "2024-05-01 08:00:00"},
                                           {"auditStatus", 3}, {"reason", "Crashes at start"}});
        QList<QStandardItem *> row = AppDeliverInfoListWidget::buildDeliveryRow(refused);
        QCOMPARE(row.size(), 7);
        // The cell shows the text on a single line, with the line break turned into a space, and
        // the tooltip keeps the original break.
        QCOMPARE(row[2]->text(), QString("Draws and paints"));
        QCOMPARE(row[2]->toolTip(), QString("Draws\nand paints"));
        QCOMPARE(row[4]->text(), QString("Update Delivery"));
        QCOMPARE(row[5]->text(), QString("2024-05-01"));
        QCOMPARE(row[6]->text(), QString("Not Approved"));
        QCOMPARE(row[6]->foreground().color(), QColor("#ef3835"));
        // The reason for a refusal travels in the WhatsThis role of the status cell.
        QCOMPARE(row[6]->data(Qt::WhatsThisRole).toString(), QString("Crashes at start"));
        // The row was never added to a model, so nothing else owns its items and the test has to
        // delete them before it reuses the variable.
        qDeleteAll(row);

        refused.setReason(QString());
        row = AppDeliverInfoListWidget::buildDeliveryRow(refused);
        // Without a reason the role stays unset; an empty string stored there would still be a
        // valid QVariant and fail this check.
        QVERIFY(!row[6]->data(Qt::WhatsThisRole).isValid());
        QVERIFY(!AppSubmitListDelegate::hasIcon(row[6]->index()));
        qDeleteAll(row);
    }

    void supportAWish_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("accepted") << "";
        QTest::newRow("refused") << "code";
        QTest::newRow("unreachable") << "status";
    }
    void supportAWish()
    {
        QFETCH(QString, failure);
        // wish-1 is not yet supported and stands at 5. wish-2 is already supported, and its audit
        // status with a reason gives the "Unable to adapt" cell used at the end.
        m_server->setWishes({wish("wish-1", "Paint Studio", 5, 0, "2024-03-02 10:00:00"),
                             wish("wish-2", "Paint Pro", 3, 1, "2024-03-01 10:00:00", 5, "Needs a driver")});
        if (failure == "code")
            m_server->serve(wishLike, R"({"result":false,"code":400})", "application/json");
        else if (failure == "status")
            m_server->serveStatus(wishLike, 500);
        WishListInfoWidget list;
        WishListInfoSearchWidget search;
        list.resize(900, 600);
        search.resize(900, 600);
        list.show();
        search.show();
        list.reload();
        search.search("paint");
        QTRY_COMPARE(column(&list, 0).size(), 2);
        QTRY_COMPARE(column(&search, 0).size(), 2);
        QCOMPARE(m_server->lastQuery(wishSearch).queryItemValue("appName"), QString("paint"));

        // These pointers are used to the end of the support checks, so a change of support has to
        // update the existing items; rebuilding the rows would leave them dangling.
        QStandardItem *inList = wishSupportItem(&list, "wish-1");
        QStandardItem *inSearch = wishSupportItem(&search, "wish-1");
        QVERIFY(inList && inSearch);
        QCOMPARE(inList->text(), QString("5"));
        QVERIFY(!inList->data(WishListViewContainer::WishLikedRole).toBool());

        // A real press on the thumb: both lists show the support at once.
        QTreeView *view = list.table();
        const QRect cell = view->visualRect(inList->index());
        QRect thumb;
        // The delegate works out where the thumb is drawn and returns it through the last
        // argument. Like visualRect(), the result is in viewport coordinates, which the mouse
        // events below need.
        AppSubmitListDelegate::textRect(cell, inList->index(), view->font(), &thumb);
        QVERIFY(!thumb.isNull());
        QSignalSpy clicked(list.table()->listDelegate(), &AppSubmitListDelegate::decoratedClicked);
        // One pixel left of the thumb must not count as a click, while its top-left pixel must.
        // The release completes the first press before the second begins.
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, thumb.topLeft() - QPoint(1, 0));
        QCOMPARE(clicked.size(), 0);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, thumb.topLeft() - QPoint(1, 0));
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, thumb.topLeft());
        // The click is reported on the press already; no release has been sent at this point.
        QCOMPARE(clicked.size(), 1);
        // Both lists go from 5 to 6 before the server has answered, since no event loop has run
        // since the press.
        QCOMPARE(inList->text(), QString("6"));
        QCOMPARE(inSearch->text(), QString("6"));
        QVERIFY(inSearch->data(WishListViewContainer::WishLikedRole).toBool());
        QTRY_COMPARE(m_server->requestCount(wishLike), 1);
        // A likeStatus of 1 adds the support; withdrawing it, further down, sends 2.
        QCOMPARE(m_server->lastJson(wishLike), (QJsonObject{{"wishAppId", "wish-1"}, {"likeStatus", 1}}));
        // Only when the wish is no longer pending has the answer been handled, and only then can
        // the final count be checked for all three outcomes.
        QTRY_VERIFY(!WishAppSupportNotify::instance()->isPending("wish-1"));

        if (failure.isEmpty()) {
            QCOMPARE(inList->text(), QString("6"));
            QCOMPARE(m_server->wishes().first().value("hot").toInt(), 6);
            // The second click withdraws the support.
            emit list.table()->listDelegate()->decoratedClicked(inList->index());
            QCOMPARE(inList->text(), QString("5"));
            QVERIFY(!inSearch->data(WishListViewContainer::WishLikedRole).toBool());
            QTRY_COMPARE(m_server->requestCount(wishLike), 2);
            QCOMPARE(m_server->lastJson(wishLike).value("likeStatus").toInt(), 2);
        } else {
            // The change is taken back everywhere and the user is told.
            QCOMPARE(inList->text(), QString("5"));
            QCOMPARE(inSearch->text(), QString("5"));
            QVERIFY(!inList->data(WishListViewContainer::WishLikedRole).toBool());
            // The message appears only over the list that was clicked; the search list takes its
            // count back silently.
            QVERIFY(floatingMessages(list.table()).join("").contains("could not be saved"));
            QVERIFY(floatingMessages(search.table()).isEmpty());
        }

        // The note icon of "Unable to adapt" is no thumb: nothing changes, nothing is sent.
        QStandardItemModel *model = list.table()->itemModel();
        const int row = wishSupportItem(&list, "wish-2")->row();
        QStandardItem *progress = model->item(row, WishListViewContainer::ProgressColumn);
        QCOMPARE(progress->text(), QString("Unable to adapt"));
        QCOMPARE(progress->data(Qt::WhatsThisRole).toString(), QString("Needs a driver"));
        // The number so far depends on the data row, 2 after an accepted support and its
        // withdrawal and 1 otherwise, so it is remembered instead of written out.
        const int likes = m_server->requestCount(wishLike);
        emit list.table()->listDelegate()->decoratedClicked(progress->index());
        QTest::qWait(50);
        QCOMPARE(m_server->requestCount(wishLike), likes);
        QCOMPARE(wishSupportItem(&list, "wish-2")->text(), QString("3"));
    }

    void wishSortColumns()
    {
        m_server->setWishes({wish("wish-1", "Little", 1, 0, "2024-03-02 10:00:00"),
                             wish("wish-3", "High", 9, 0, "2024-03-01 10:00:00")});
        WishListInfoWidget list;
        list.resize(900, 600);
        list.show();
        list.reload();
        // The default order is by wish time, newest first, which puts "Little" on top although
        // "High" has more support. The two orders differ on purpose, so the sort by support below
        // has a visible effect.
        QTRY_COMPARE(column(&list, 0), QStringList({"Little", "High"}));
        QCOMPARE(m_server->lastQuery(wishList).queryItemValue("field"), QString("wish_time"));

        list.table()->header()->setSortIndicator(WishListViewContainer::SupportColumn, Qt::DescendingOrder);
        QTRY_COMPARE(column(&list, 0), QStringList({"High", "Little"}));
        QCOMPARE(m_server->lastQuery(wishList).queryItemValue("field"), QString("hot"));
        QCOMPARE(m_server->lastQuery(wishList).queryItemValue("sort"), QString("desc"));

        WishListInfoSearchWidget search;
        search.resize(900, 600);
        search.show();
        // The letter "i" occurs in both names, so the search keeps both rows and their order can
        // be compared.
        search.search("i");
        QTRY_COMPARE(column(&search, 0).size(), 2);
        // The expected warning has to be registered before the header changes. The text must match
        // exactly, including its two spaces, and the test fails if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, "Dont support sort column:  0");
        search.table()->header()->setSortIndicator(WishListViewContainer::NameColumn, Qt::AscendingOrder);
        QTest::qWait(50);
        QCOMPARE(m_server->requestCount(wishSearch), 1);
        search.table()->header()->setSortIndicator(WishListViewContainer::SupportColumn, Qt::AscendingOrder);
        QTRY_COMPARE(m_server->requestCount(wishSearch), 2);
        // Ascending support puts 1 before 9; the keyword is sent again with the new order.
        QTRY_COMPARE(column(&search, 0), QStringList({"Little", "High"}));
        QCOMPARE(m_server->lastQuery(wishSearch).queryItemValue("appName"), QString("i"));
    }

    void postedWishShows()
    {
        m_server->setWishes({wish("wish-1", "Paint Studio", 5, 0, "2024-03-02 10:00:00")});
        WishListInfoWidget list;
        WishListInfoSearchWidget search;
        list.show();
        search.show();
        list.reload();
        search.search("paint");
        QTRY_COMPARE(column(&list, 0).size(), 1);
        QTRY_COMPARE(column(&search, 0).size(), 1);

        // Support added to an existing wish: its count and thumb in every list.
        WishSubmissionResult more;
        // The increment is added to the count already shown, 5 + 2 = 7, and the wish becomes
        // marked as supported.
        more.fromJsonObject(QJsonObject{{"wishAppId", "wish-1"}, {"hotIncrement", 2}, {"isNewWishApp", false}});
        // The slot is called by name, and invokeMethod() returns false if no slot fits. In the
        // same thread it runs at once, so the next line can check the other list: a result handed
        // to the search also changes the full list.
        QVERIFY(QMetaObject::invokeMethod(&search, "onSubmitSuccessed", Q_ARG(WishSubmissionResult, more)));
        QCOMPARE(wishSupportItem(&list, "wish-1")->text(), QString("7"));
        QVERIFY(wishSupportItem(&list, "wish-1")->data(WishListViewContainer::WishLikedRole).toBool());

        // A new wish: first row of the list; the search runs again.
        WishSubmissionResult created;
        created.fromJsonObject(QJsonObject{
            {"wishAppId", "wish-9"}, {"hotIncrement", 1}, {"isNewWishApp", true},
            {"newWishAppInfo", wish("wish-9", "Mail Pro", 1, 1, "2024-03-03 10:00:00")}});
        QVERIFY(QMetaObject::invokeMethod(&list, "onSubmitSuccessed", Q_ARG(WishSubmissionResult, created)));
        // The new row is there without a round trip to the server, built from the wish record
        // inside the result.
        QCOMPARE(column(&list, 0), QStringList({"Mail Pro", "Paint Studio"}));
        const int searches = m_server->requestCount(wishSearch);
        QVERIFY(QMetaObject::invokeMethod(&search, "onSubmitSuccessed", Q_ARG(WishSubmissionResult, created)));
        QTRY_COMPARE(m_server->requestCount(wishSearch), searches + 1);

        // "Make a Wish" opens a form whose accepted wish reaches the list that opened it.
        list.headerButton()->click();
        auto *form = list.findChild<AddWishDialog *>();
        QVERIFY(form && form->isVisible());
        emit form->submitSuccess(more);
        // The same result is applied a second time, so the count goes from 7 to 9.
        QCOMPARE(wishSupportItem(&list, "wish-1")->text(), QString("9"));
        // The guarded pointer turns null when the dialog is destroyed. Rejecting the form must
        // delete it, and the retry allows for a deletion that happens later in the event loop.
        QPointer<AddWishDialog> closed(form);
        form->reject();
        QTRY_VERIFY(!closed);
    }
};

QTEST_MAIN(TestCommunityLists)
#include "tst_communitylists.moc"
