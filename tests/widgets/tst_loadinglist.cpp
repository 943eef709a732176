#include <backgroundtreeview.h>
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

    // Rounded bands behind the rows, 8 pixels in from both sides: the base colour on even
    // rows (unless turned off), a faint one on odd rows; outside them what lies behind.
    void rowBands_data()
    {
        QTest::addColumn<bool>("fillEvenRows");
        QTest::newRow("even rows filled") << true;
        QTest::newRow("even rows left open") << false;
    }

    void rowBands()
    {
        QFETCH(bool, fillEvenRows);
        QWidget behind;
        QPalette red = behind.palette();
        red.setColor(QPalette::Window, Qt::red);
        behind.setPalette(red);
        behind.setAutoFillBackground(true);
        behind.resize(300, 200);
        auto *view = new BackgroundTreeView(&behind);
        view->fillEvenRows = fillEvenRows;
        view->setGeometry(0, 0, 300, 200);
        view->setHeaderHidden(true);
        QStandardItemModel model(3, 1);
        view->setModel(&model);
        // Row 0 is the current row, which the style may mark: rows 1 and 2 are looked at.
        behind.show();
        QVERIFY(QTest::qWaitForWindowExposed(&behind));
        const QImage image = behind.grab().toImage();
        const QRect row0 = view->visualRect(model.index(2, 0)).translated(view->viewport()->pos());
        const QRect row1 = view->visualRect(model.index(1, 0)).translated(view->viewport()->pos());
        const QColor base = view->palette().color(QPalette::Active, QPalette::Base);
        const QColor even = image.pixelColor(150, row0.center().y());
        QCOMPARE(even, fillEvenRows ? base : QColor(Qt::red));
        // The margin at the left stays open on every row.
        QCOMPARE(image.pixelColor(3, row0.center().y()), QColor(Qt::red));
        QCOMPARE(image.pixelColor(3, row1.center().y()), QColor(Qt::red));
        // The odd band lays only a faint tint over what lies behind.
        const QColor odd = image.pixelColor(150, row1.center().y());
        QVERIFY2(odd.red() >= 230 && odd.green() <= 25 && odd.blue() <= 25 && odd != QColor(Qt::red),
                 qPrintable(odd.name()));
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
