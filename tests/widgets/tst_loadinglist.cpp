#include <loadinglist.h>

#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

// Paging: reachedBottom() at the end of what is loaded, quiet while a page is fetched,
// and the footer directly under the final row.
class TestLoadingList : public QObject
{
    Q_OBJECT

    static void fill(QStandardItemModel &model, int rows)
    {
        for (int i = 0; i < rows; ++i)
            model.appendRow(new QStandardItem(QStringLiteral("row %1").arg(i)));
    }

    template <class View>
    static void pagingSignalsStayQuietWhileLoading()
    {
        View view;
        QStandardItemModel model;
        fill(model, 100);
        view.setModel(&model);
        view.resize(300, 200);
        auto *footer = new QWidget;
        footer->setFixedHeight(50);
        view.setFooterWidget(footer);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QSignalSpy spy(&view, &View::reachedBottom);
        QScrollBar *bar = view.verticalScrollBar();
        bar->setValue(bar->maximum());
        QCOMPARE(spy.count(), 1);

        // The owner sends its request: no signal until the page has arrived.
        const int plainMax = bar->maximum();
        view.setLoading(true);
        QCOMPARE(bar->maximum(), plainMax + 50);
        QVERIFY(footer->isVisible());
        bar->setValue(0);
        bar->setValue(bar->maximum());
        QCOMPARE(spy.count(), 1);

        // The page arrived.
        fill(model, 20);
        view.setLoading(false);
        QVERIFY(!footer->isVisible());
        QCoreApplication::processEvents();
        bar->setValue(bar->maximum());
        QCOMPARE(spy.count(), 2);
    }

private Q_SLOTS:
    void listViewPaging() { pagingSignalsStayQuietWhileLoading<LoadingListView>(); }
    void treeViewPaging() { pagingSignalsStayQuietWhileLoading<LoadingTreeView>(); }

    void footerSitsUnderTheFinalRow_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("tree");
        QTest::newRow("list, 3 rows") << 3 << false;
        QTest::newRow("list, empty") << 0 << false;
        QTest::newRow("tree with header, 3 rows") << 3 << true;
        QTest::newRow("tree with header, empty") << 0 << true;
    }
    void footerSitsUnderTheFinalRow()
    {
        QFETCH(int, rows);
        QFETCH(bool, tree);
        QStandardItemModel model;
        fill(model, rows);
        QScopedPointer<QAbstractItemView> view(tree ? static_cast<QAbstractItemView *>(new LoadingTreeView)
                                                    : new LoadingListView);
        LoadingList *list = tree ? static_cast<LoadingList *>(static_cast<LoadingTreeView *>(view.data()))
                                 : static_cast<LoadingListView *>(view.data());
        view->setModel(&model);
        view->resize(300, 300);
        auto *footer = new QWidget;
        footer->setFixedHeight(64);
        list->setFooterWidget(footer);
        QCOMPARE(footer->parentWidget(), view->viewport());
        QVERIFY(footer->isHidden());
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.data()));
        list->setLoading(true);
        const int expectedTop = rows ? view->visualRect(model.index(rows - 1, 0)).bottom() + 1 : 0;
        QCOMPARE(footer->geometry(), QRect(0, expectedTop, view->viewport()->width(), 64));
    }

    void unchangedLoadingStateDoesNothing()
    {
        LoadingListView view;
        QStandardItemModel model;
        fill(model, 5);
        view.setModel(&model);
        auto *footer = new QWidget;
        footer->setFixedHeight(40);
        view.setFooterWidget(footer);
        view.resize(200, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setLoading(true);
        footer->setGeometry(1, 2, 3, 40); // moved by someone: only a new layout moves it back
        view.setLoading(true);
        QCOMPARE(footer->geometry(), QRect(1, 2, 3, 40));
        QVERIFY(view.isLoading());
    }

    void nullFooterRemovesTheOldOneLater()
    {
        LoadingListView view;
        QPointer<QWidget> old = new QWidget;
        view.setFooterWidget(old);
        view.setFooterWidget(nullptr);
        QVERIFY(old); // deleted later, not at once
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!old);
        QVERIFY(view.footerWidget() == nullptr);
        view.setLoading(true); // nothing to lay out
        QVERIFY(view.isLoading());
    }

    void loadingWidgetSpins()
    {
        LoadingWidget widget;
        QCOMPARE(widget.accessibleName(), QStringLiteral("LoadingWidget"));
        widget.start();
        QVERIFY(widget.isSpinning());
        widget.stop();
        QVERIFY(!widget.isSpinning());
    }
};

QTEST_MAIN(TestLoadingList)
#include "tst_loadinglist.moc"
