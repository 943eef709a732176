// The two community pages follow the title-bar search field: a search 600 ms after the
// last change, the full list back at once for an empty field, nothing while the page is
// hidden, and a fresh full list each time the page is shown.
#include "appdeliverinfolistwidget.h"
#include "communitypages.h"
#include "wishlistviewcontainer.h"

#include "catalogueserver.h"

#include <core/appsettings.h>
#include <widgets/searchwidgets.h>

#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

namespace {
const QString wishList = "/tolu/client/appwish/list";
const QString wishSearch = "/tolu/client/appwish/search";
const QString deliveryList = "/tolu/client/appdeliverlist";
} // namespace

class TestCommunityPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void searchFieldDrivesThePage()
    {
        CatalogueServer server;
        QVERIFY(server.start());
        appSettings()->setOption("client.base_url.", server.baseUrl());
        server.setWishes({QJsonObject{{"wishAppId", "w1"}, {"appName", "Paint"}, {"hot", 1}, {"isLike", 0},
                                      {"wishTime", "2024-03-01 10:00:00"}, {"auditStatus", 1}}});

        QWidget window;
        auto *search = new SearchWidget(&window);
        auto *pages = new QStackedWidget(&window);
        auto *other = new QWidget;
        auto *wishes = new AppWishListView(search, pages);
        auto *deliveries = new AppSubmitView(search, pages);
        pages->addWidget(other);
        pages->addWidget(wishes);
        pages->addWidget(deliveries);
        window.resize(900, 700);
        pages->resize(900, 650);
        window.show();
        QCOMPARE(wishes->accessibleName(), QString("applistview_page_info"));
        QCOMPARE(deliveries->accessibleName(), QString("appdeliverinfo_page"));

        // Shown: the full list, loaded afresh.
        pages->setCurrentWidget(wishes);
        QTRY_COMPARE(server.requestCount(wishList), 1);
        QCOMPARE(wishes->stack()->currentWidget(), static_cast<QWidget *>(wishes->listWidget()));

        // Two changes within 600 ms run one search, for the last text.
        search->setText("p");
        search->setText("pa");
        QVERIFY(wishes->searchTimer()->isActive());
        QTRY_COMPARE(server.requestCount(wishSearch), 1);
        QCOMPARE(server.lastQuery(wishSearch).queryItemValue("appName"), QString("pa"));
        QCOMPARE(wishes->stack()->currentWidget(), static_cast<QWidget *>(wishes->searchWidget()));
        QTRY_COMPARE(wishes->searchWidget()->state(), int(AppSubmitListViewContainer::TableState));

        // An empty field shows the list at once, without a request.
        search->setText(QString());
        QCOMPARE(wishes->stack()->currentWidget(), static_cast<QWidget *>(wishes->listWidget()));
        QVERIFY(!wishes->searchTimer()->isActive());
        QCOMPARE(server.requestCount(wishList), 1);

        // Typing while another page shows searches nothing here.
        pages->setCurrentWidget(other);
        search->setText("mail");
        QVERIFY(!wishes->searchTimer()->isActive());

        // Shown again with text in the field: the full list, reloaded.
        pages->setCurrentWidget(wishes);
        QTRY_COMPARE(server.requestCount(wishList), 2);
        QCOMPARE(wishes->stack()->currentWidget(), static_cast<QWidget *>(wishes->listWidget()));
        QCOMPARE(server.requestCount(wishSearch), 1);

        // The delivery page works the same way.
        pages->setCurrentWidget(deliveries);
        QTRY_COMPARE(server.requestCount(deliveryList), 1);
        QCOMPARE(server.requestCount("/tolu/client/appdeliversearch"), 0);
        QVERIFY(!wishes->searchTimer()->isActive());
    }
};

QTEST_MAIN(TestCommunityPages)
#include "tst_communitypages.moc"
