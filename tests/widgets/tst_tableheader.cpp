/*
 * Drives a header view with synthetic mouse events and a frame with real models, then reads back
 * sort state, section sizes and child widgets. The mouse tests build a fresh Table, disable a
 * section if needed, show the window and only then compute click positions from the live geometry.
 * The frame tests hand a view and a model to the frame and check what becomes of its header and
 * placeholder. No objects are shared between test methods, so they can run in any order.
 */
#include <frametableview.h>
#include <tableheaderview.h>

#include <QPointer>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QtTest>

// Header sections that cannot be clicked, and the frame's empty placeholder.
class TestTableHeader : public QObject
{
    Q_OBJECT

    struct Table {
        // Declared before the view so that it is destroyed after it.
        QStandardItemModel model;
        QTableView view;
        TableHeaderView *header = nullptr;
        Table()
        {
            model.setHorizontalHeaderLabels({"Name", "Version", "Size"});
            for (int i = 0; i < 3; ++i)
                model.appendRow({new QStandardItem(QString("n%1").arg(3 - i)),
                                 new QStandardItem(QString("v%1").arg(i)), new QStandardItem("1")});
            header = new TableHeaderView(Qt::Horizontal);
            // The view becomes the header's parent and deletes it, so the raw pointer is valid
            // only as long as the view.
            view.setHorizontalHeader(header);
            view.setModel(&model);
            view.setSortingEnabled(true);
            // A plain QHeaderView constructed directly starts with clickable sections off, unlike
            // the headers QTableView makes for itself.
            header->setSectionsClickable(true);
            view.resize(400, 200);
            // Sorting starts on column 0, so an indicator on section 1 can only come from a later
            // click.
            view.sortByColumn(0, Qt::AscendingOrder);
        }
        // Gives viewport coordinates for a logical section: one starting at 100 and 100 wide gives
        // x = 150. Call it after layout, since the sizes are read live.
        QPoint middleOf(int section) const
        {
            return QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                          header->height() / 2);
        }
    };

private Q_SLOTS:
    void defaults()
    {
        TableHeaderView header(Qt::Horizontal);
        QCOMPARE(header.height(), 37);
        QCOMPARE(header.sizeHint().height(), 37);
        header.lineWidth = 3;
        // The hint follows the field directly: 37 becomes 39 with no other call between.
        QCOMPARE(header.sizeHint().height(), 39);
        QVERIFY(header.isSortIndicatorShown());
        QVERIFY(header.stretchLastSection());
    }

    void clickEnabledListHasNoDuplicates()
    {
        TableHeaderView header(Qt::Horizontal);
        header.setSectionClickEnabled(1, false);
        // Disables section 1 a second time; a list holding it twice would still block it after the
        // single enable below.
        header.disableSectionClick(1);
        QVERIFY(!header.isSectionClickEnabled(1));
        header.setSectionClickEnabled(1, true); // one removal is enough
        QVERIFY(header.isSectionClickEnabled(1));
    }

    void pressesOnSections_data()
    {
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("sorts");
        QTest::newRow("enabled section sorts") << false << true;
        QTest::newRow("disabled section does not") << true << false;
    }
    void pressesOnSections()
    {
        QFETCH(bool, disabled);
        QFETCH(bool, sorts);
        Table t;
        if (disabled)
            t.header->disableSectionClick(1);
        t.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t.view));
        QTest::mouseClick(t.header->viewport(), Qt::LeftButton, {}, t.middleOf(1));
        QCOMPARE(t.header->sortIndicatorSection() == 1, sorts);
        // A double click may flip the order of an enabled section, but the indicator stays on that
        // section.
        QTest::mouseDClick(t.header->viewport(), Qt::LeftButton, {}, t.middleOf(1));
        QCOMPARE(t.header->sortIndicatorSection() == 1, sorts);
    }

    void disabledSectionStillResizes()
    {
        Table t;
        t.header->disableSectionClick(0);
        t.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t.view));
        const int before = t.header->sectionSize(0);
        // The last pixel inside section 0, close enough to the border for QHeaderView to start a
        // resize instead of a click.
        const QPoint edge(t.header->sectionViewportPosition(0) + before - 1, t.header->height() / 2);
        QTest::mousePress(t.header->viewport(), Qt::LeftButton, {}, edge);
        // The left button is marked as held because QHeaderView drops its resize state on a move
        // without buttons.
        QMouseEvent move(QEvent::MouseMove, edge + QPoint(30, 0), Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(t.header->viewport(), &move);
        QTest::mouseRelease(t.header->viewport(), Qt::LeftButton, {}, edge + QPoint(30, 0));
        QCOMPARE(t.header->sectionSize(0), before + 30);
        QCOMPARE(t.header->sortIndicatorSection(), 0);
    }

    void placeholderFollowsTheRows()
    {
        FrameTableView frame;
        QCOMPARE(frame.accessibleName(), QStringLiteral("FrameTableView"));
        QCOMPARE(frame.headerView()->accessibleName(), QStringLiteral("FrameTableView_tableHeaderView"));
        auto *model = new QStandardItemModel(0, 2, &frame);
        auto *tree = new QTreeView;
        frame.setView(tree, model);
        QCOMPARE(tree->header(), frame.headerView());
        frame.setEmptyPlaceholder("Nothing yet", QIcon());
        QPointer<QWidget> first = frame.emptyPlaceholder();
        frame.setEmptyPlaceholder("Still nothing", QIcon());
        // No event loop has run since the replacement, so a deletion merely queued would leave
        // this pointer set.
        QVERIFY(!first); // replaced at once
        int placeholders = 0;
        for (QWidget *w : frame.findChildren<QWidget *>())
            placeholders += dynamic_cast<FrameTableViewEmptyPlaceholder *>(w) ? 1 : 0;
        QCOMPARE(placeholders, 1);

        frame.resize(400, 300);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // Paints synchronously, so the checks below need no event loop.
        frame.repaint();
        QWidget *placeholder = frame.emptyPlaceholder();
        QVERIFY(placeholder->isVisible());
        QCOMPARE(placeholder->y(), tree->viewport()->geometry().top());
        // The placeholder fills the tree from below the header to the bottom: height 300 with the
        // viewport at 37 gives 263.
        QCOMPARE(placeholder->height(), tree->height() - tree->viewport()->geometry().top());

        model->appendRow({new QStandardItem("a"), new QStandardItem("b")});
        frame.repaint();
        QVERIFY(placeholder->isHidden());
    }

    void replacingTheViewKeepsTheHeader()
    {
        FrameTableView frame;
        frame.setView(new QTableView, new QStandardItemModel(0, 1));
        QPointer<TableHeaderView> header = frame.headerView();
        frame.setView(new QTreeView, new QStandardItemModel(0, 1));
        // Flushes pending deleteLater() calls; otherwise a header already queued for deletion
        // would still pass the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(header);
        QCOMPARE(qobject_cast<QTreeView *>(frame.itemView())->header(), header.data());
        QVERIFY(frame.emptyPlaceholder() == nullptr); // must be set again for the new view
    }
};

QTEST_MAIN(TestTableHeader)
#include "tst_tableheader.moc"
