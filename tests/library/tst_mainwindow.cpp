// The main window and its navigation: title-bar menu entries, the catalogue built once
// after the first show and every other page on its first visit, the sidebar's pages and
// the catalogue's categories.
#include "applocalview.h"
#include "appitemwidget.h"
#include "appitemwidgetstatemanager.h"
#include "indexview.h"
#include "mainwindow.h"

#include "firstpaintprobe.h"
#include "kwbtest.h"

#include <app/programsubsystems.h>
#include <core/eventlogwriter.h>
#include <catalogue/appstoreview.h>
#include <catalogue/communitypages.h>
#include <widgets/searchwidgets.h>
#include <widgets/sidebarview.h>

#include <widget/dtitlebar.h>

#include <QApplication>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

// Drives one Mainwindow, made and shown in initTestCase, through its sidebar, pages, search field
// and menu, and checks what is made at which moment. Qt Test runs the slots in the order they are
// declared, and the order matters here: the tests that expect a page not to be made yet come
// before those that visit it, and a page once made stays made for the rest of the run. The
// programs that initTestCase files are the tiles that the later My Apps tests count on.
class TestMainwindow : public QObject
{
    Q_OBJECT

private:
    Mainwindow *m_window = nullptr;
    // Stand-ins of the tools that describe the machine, which note each run in a file.
    QTemporaryDir m_tools;
    QString toolRuns() const { return m_tools.filePath(QStringLiteral("runs")); }

    // Hidden entries are put in parentheses, so one comparison of lists covers both the order and
    // the visibility of the entries.
    QStringList texts(QMenu *menu)
    {
        QStringList result;
        for (QAction *action : menu->actions())
            result << (action->isVisible() ? action->text() : "(" + action->text() + ")");
        return result;
    }
    IndexView *view() const { return m_window->indexView(); }
    // Groups are the top rows of the model and pages their children. The index is looked up afresh
    // on each call, because categoriesReplaceThePlaceholder() changes the rows under a group.
    QModelIndex item(int group, int row) const
    {
        QStandardItemModel *model = view()->sidebarModel();
        return model->index(row, 0, model->index(group, 0));
    }
    QModelIndexList selected() const { return view()->sidebar()->selectionModel()->selectedIndexes(); }
    // Matches the accessible name, not the object name, and gives null when no area has it, so
    // callers verify the result before use.
    static QScrollArea *scrollArea(QWidget *page, const QString &name)
    {
        for (QScrollArea *area : page->findChildren<QScrollArea *>())
            if (area->accessibleName() == name)
                return area;
        return nullptr;
    }
    // Every tile shown in the area lies wholly inside its view, clear of its scroll bar.
    static QString tilesCut(QScrollArea *area, const QList<AppItemWidget *> &tiles)
    {
        // View, scroll bar and tiles have different parents; mapped to the area's own coordinates,
        // their rectangles can be compared.
        const QRect view(area->viewport()->mapTo(area, QPoint(0, 0)), area->viewport()->size());
        const QScrollBar *bar = area->verticalScrollBar();
        const QRect barRect(bar->mapTo(area, QPoint(0, 0)), bar->size());
        QStringList cut;
        int shown = 0;
        for (AppItemWidget *tile : tiles) {
            // A tile scrolled out of sight still counts as visible to Qt, so rows below the view
            // are checked too; that is why only the left and right edges are compared with the
            // view.
            if (!tile->isVisible())
                continue;
            ++shown;
            const QRect rect(tile->mapTo(area, QPoint(0, 0)), tile->geometry().size());
            // QRect::right() is the last column inside the rectangle, so a tile flush with the
            // edge passes: in a view 700 wide from 0, right() is 699, and a tile at 360 that is
            // 340 wide ends at 699 too.
            if (rect.left() < view.left() || rect.right() > view.right() || rect.intersects(barRect))
                cut << QStringLiteral("%1 at %2..%3 (view to %4, bar from %5)")
                           .arg(tile->name()).arg(rect.left()).arg(rect.right()).arg(view.right()).arg(barRect.left());
        }
        // Without this floor an area showing no tiles would give an empty string, which callers
        // take as success.
        if (shown < 4)
            cut << QStringLiteral("only %1 tiles shown").arg(shown);
        return cut.join(QStringLiteral("; "));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tools.isValid());
        for (const QString &tool : {QStringLiteral("lspci"), QStringLiteral("lscpu")}) {
            QFile script(m_tools.filePath(tool));
            QVERIFY(script.open(QIODevice::WriteOnly));
            // Each run appends the tool's name, so the file tells which tools ran and how often.
            // The quotes keep a path with spaces in one piece.
            script.write("#!/bin/sh\necho " + tool.toUtf8() + " >> '" + toolRuns().toUtf8() + "'\n");
            script.close();
            // A new file is not executable; the search through PATH would pass it over and find
            // the machine's own tool.
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        qputenv("PATH", QFile::encodeName(m_tools.path()) + ':' + qgetenv("PATH"));
        m_window = new Mainwindow;
        QCOMPARE(m_window->size(), QSize(950, 700));
        // Programs enough for more rows of tiles than My Apps has room for.
        QJsonObject many;
        // The number is padded to twelve digits in the id and to two in the minute: 7 gives an id
        // ending in 000000000007 and the time 10:07:00. Ids and creation times are therefore all
        // different.
        for (int i = 0; i < 14; ++i) {
            const QString id = QStringLiteral("44444444-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            many.insert(id, QJsonObject{{"id", id}, {"name", QStringLiteral("Tile %1").arg(i)}, {"path", "C:\\t.exe"},
                                        {"icon", ""}, {"arguments", ""}, {"envs", QJsonObject()}, {"stars", 0},
                                        {"created_time", QStringLiteral("2023-01-01 10:%1:00").arg(i, 2, 10, QLatin1Char('0'))}});
        }
        QVERIFY(KwbTest::writeBottle(QStringLiteral("many tiles"), many));
        // Making the window alone builds neither the pages nor the Feedback entry; both wait for
        // show().
        QVERIFY(!view()->pagesBuilt());
        QVERIFY(!m_window->feedbackAction());
        QVERIFY(m_window->titlebarShadowEnabled());
        QVERIFY(!(m_window->windowFlags() & Qt::WindowMaximizeButtonHint));
        // The first frame is the window's final layout: the side bar (on the catalogue) and
        // the menu are there when it is painted, and the search field's clear button, so
        // that nothing of the field changes after it. The catalogue page is made right after
        // that frame, not before it.
        FirstPaintProbe firstPaint(m_window, [this] {
            // The three rows are the top-level groups. The search field is tested for null before
            // its line edit is asked, so a missing field makes the condition false instead of
            // crashing.
            const auto *search = m_window->findChild<SearchWidget *>();
            return view()->sidebarModel()->rowCount() == 3 && view()->currentPage() == IndexView::CataloguePage
                && !view()->pagesBuilt() && m_window->feedbackAction() && search
                && search->lineEdit()->isClearButtonEnabled();
        });
        // The probe has to exist before this call, or the first paint could pass without being
        // looked at.
        m_window->show();
        // Waiting for the paint first tells a window that was never painted from one painted with
        // the wrong content.
        QTRY_VERIFY(firstPaint.seen);
        QVERIFY(firstPaint.held);
        QTRY_VERIFY(view()->pagesBuilt());
        QCOMPARE(m_window->titlebar()->disableFlags(), Qt::WindowFlags(Qt::CustomizeWindowHint));
    }

    // Also runs when initTestCase failed early; the pointer is then still null, and deleting null
    // does nothing.
    void cleanupTestCase() { delete m_window; }

    // No event-log library is installed here: the start-up usage event would be dropped,
    // and the machine is not described for it (no lspci, lscpu).
    void noMachineDescriptionForADroppedEvent()
    {
        // The precondition of the whole test: if events could be written, a run of the tools would
        // be expected.
        QVERIFY(!EventLogWriter::instance()->canWrite());
        // The event's task starts with the window and waited for its first paint, which
        // initTestCase saw.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
        // Looked at only after the thread pool has drained, so a missing file means that no tool
        // was run, not that none has run yet.
        QFile runs(toolRuns());
        QVERIFY2(!runs.exists(), runs.open(QIODevice::ReadOnly) ? runs.readAll().constData() : "");
    }

    void menuPlacement_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("empty") << QStringList() << QStringList{"Feedback", "Forums"};
        QTest::newRow("three entries: Forums appended fifth")
            << QStringList{"a", "b", "c"} << QStringList{"Feedback", "a", "b", "c", "Forums"};
        // Forums takes index 4 once Feedback stands at 0: with a, b and c at 1 to 3 it comes
        // before d. With three entries or fewer, index 4 is at or past the end and it is appended.
        QTest::newRow("four entries: Forums before the fifth")
            << QStringList{"a", "b", "c", "d"} << QStringList{"Feedback", "a", "b", "c", "Forums", "d"};
        // The hidden entry keeps its place in the list: Feedback 0, a 1, (Feedback) 2, c 3, so
        // Forums is at 4, ahead of d.
        QTest::newRow("the toolkit's feedback entry stays hidden and counts")
            << QStringList{"a", "Feedback", "c", "d"} << QStringList{"Feedback", "a", "(Feedback)", "c", "Forums", "d"};
    }

    void menuPlacement()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QMenu menu;
        for (const QString &text : before)
            menu.addAction(text);
        // Declared after the menu, the two actions are destroyed before it and take themselves out
        // of it.
        QAction feedback("Feedback"), forums("Forums");
        Mainwindow::placeMenuActions(&menu, &feedback, &forums);
        QCOMPARE(texts(&menu), after);
    }

    void builtOnceAfterFirstShow()
    {
        QMenu *menu = m_window->titlebar()->menu();
        QVERIFY(m_window->feedbackAction());
        QCOMPARE(menu->actions().first(), m_window->feedbackAction());
        const int entries = menu->actions().size();
        m_window->hide();
        m_window->show();
        // Gives the event loop time to run anything the second show might have queued; a second
        // catalogue page made late would otherwise go unnoticed.
        QTest::qWait(50);
        m_window->initTitlebarMenu();
        QCOMPARE(menu->actions().size(), entries);
        QCOMPARE(m_window->findChildren<AppStoreView *>().size(), 1);
    }

    // Has to run before any test that visits another page, since the checks that those pages are
    // not made would then fail.
    void opensOnTheCatalogue()
    {
        QCOMPARE(view()->currentPage(), int(IndexView::CataloguePage));
        QCOMPARE(selected(), QModelIndexList{item(IndexView::AllAppsGroup, 0)});
        QCOMPARE(item(IndexView::MyGroup, 0).data().toString(), QString("My Apps"));
        QCOMPARE(item(IndexView::CommunityGroup, 1).data().toString(), QString("Wish Wall"));
        // Only the page shown is made at start.
        QVERIFY(view()->pageBuilt(IndexView::CataloguePage));
        for (int page : {IndexView::MyAppsPage, IndexView::DeliveryPage, IndexView::WishWallPage})
            QVERIFY2(!view()->pageBuilt(page), qPrintable(QString::number(page)));
        QVERIFY(!view()->appLocalView());
        // Searched by type as well, which would also find a page that was made without pageBuilt()
        // reporting it.
        QVERIFY(m_window->findChildren<AppLocalView *>().isEmpty());
        QVERIFY(m_window->findChildren<AppSubmitView *>().isEmpty());
        QVERIFY(m_window->findChildren<AppWishListView *>().isEmpty());
    }

    // A program the backend filed while My Apps did not exist yet (its signals reached no
    // page) is on the page once it is made: the page lists the backend's programs. Asking
    // for My Apps from elsewhere makes it too.
    void myAppsMadeLaterListsEarlierPrograms()
    {
        const QString uuid = QStringLiteral("33333333-0000-4000-8000-000000000001");
        QVERIFY(KwbTest::writeBottle(
            QStringLiteral("filed before my apps"),
            QJsonObject{{uuid, QJsonObject{{"id", uuid}, {"name", "Filed Early"}, {"path", "C:\\early\\early.exe"},
                                           {"icon", ""}, {"arguments", ""}, {"envs", QJsonObject()}, {"stars", 0},
                                           {"created_time", "2024-01-01 10:00:00"}}}}));
        // Checked again after the program is filed: had the page been made by now, the test would
        // not show that a later page lists earlier programs.
        QVERIFY(!view()->appLocalView());
        m_window->showMyApps();
        QCOMPARE(view()->currentPage(), int(IndexView::MyAppsPage));
        QCOMPARE(selected(), QModelIndexList{item(IndexView::MyGroup, 0)});
        AppLocalView *page = view()->appLocalView();
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && !page->tiles().isEmpty(), 60000);
        QStringList names;
        for (AppItemWidget *tile : page->tiles())
            names << tile->name();
        QVERIFY2(names.contains("Filed Early"), qPrintable(names.join(',')));
        // Back to the catalogue for the next test; My Apps is only left, not unmade.
        view()->onItemClicked(item(IndexView::AllAppsGroup, 0));
    }

    // In the window's fixed size, both columns of tiles stand clear of the scroll bar, in the
    // library and in its search results.
    void myAppsTilesClearTheScrollBar()
    {
        m_window->showMyApps();
        AppLocalView *page = view()->appLocalView();
        QVERIFY(page);
        // At least 14, not exactly: the programs of initTestCase are joined by the one from the
        // test before.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->tiles().size() >= 14, 60000);
        QScrollArea *list = scrollArea(page, "applistview_bottomwidget");
        QVERIFY(list);
        // The bar has to be showing, or its rectangle would say nothing about the room it takes
        // from the tiles.
        QTRY_VERIFY(list->verticalScrollBar()->isVisible());
        QTRY_COMPARE(tilesCut(list, page->gridTiles()), QString());
        m_window->searchWidget()->setText("Tile");
        QScrollArea *results = scrollArea(page, "appsearchview_scrollarea");
        QVERIFY(results);
        // Until the search has delivered all its results, the tiles looked at would be only part
        // of them.
        QTRY_VERIFY(!page->hasPendingResults());
        QTRY_VERIFY(results->verticalScrollBar()->isVisible());
        QTRY_COMPARE(tilesCut(results, page->resultTiles()), QString());
        m_window->searchWidget()->setText(QString());
        view()->onItemClicked(item(IndexView::AllAppsGroup, 0));
    }

    // Tab moves from the header's button through the tiles' buttons, and each shows that it
    // has the focus: no stop holds the focus unseen.
    void myAppsShowsTheKeyboardFocus()
    {
        m_window->showMyApps();
        AppLocalView *page = view()->appLocalView();
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->tiles().size() >= 14, 60000);
        m_window->activateWindow();
        // Qt reports a focus widget only in an active window, and a request to the window system
        // may go unanswered where no window manager runs, so the window is made active inside Qt
        // too.
        QApplication::setActiveWindow(m_window);
        QTRY_VERIFY(m_window->isActiveWindow());
        QWidget *add = nullptr;
        for (QWidget *w : page->findChildren<QWidget *>())
            if (w->accessibleName() == QLatin1String("applistview_addappbtn"))
                add = w;
        QVERIFY(add);
        add->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), add);
        QStringList stops;
        for (int i = 0; i < 4; ++i) {
            QWidget *before = QApplication::focusWidget();
            QTest::keyClick(before, Qt::Key_Tab);
            QWidget *stop = QApplication::focusWidget();
            QVERIFY(stop && stop != before);
            AppItemWidget *tile = nullptr;
            // Climbs from the focused button through its parents until it meets a tile; a stop
            // outside the tiles ends at the top with null and fails the check below.
            for (QWidget *w = stop; w && !tile; w = w->parentWidget())
                tile = qobject_cast<AppItemWidget *>(w);
            QVERIFY2(tile && qobject_cast<QPushButton *>(stop), stop->metaObject()->className());
            stops << tile->name() + "/" + stop->accessibleName();
            const QImage focused = stop->grab().toImage();
            // The same button is drawn with and without the focus; equal pictures would mean that
            // the user cannot see where the focus is.
            stop->clearFocus();
            QVERIFY2(stop->grab().toImage() != focused, qPrintable(stops.last()));
            // The next Tab is sent to the focus widget, and after clearFocus() there would be
            // none.
            stop->setFocus(Qt::TabFocusReason);
        }
        qInfo() << "Tab stops" << stops;
        view()->onItemClicked(item(IndexView::AllAppsGroup, 0));
    }

    // Each page is made on its first visit, once; the pages not visited yet stay unmade.
    void pageBuiltOnFirstVisit_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("type");
        QTest::newRow("App Delivery") << int(IndexView::CommunityGroup) << 0 << int(IndexView::DeliveryPage)
                                      << "AppSubmitView";
        QTest::newRow("Wish Wall") << int(IndexView::CommunityGroup) << 1 << int(IndexView::WishWallPage)
                                   << "AppWishListView";
        // From here on the rows return to pages already made, by an earlier test, at start or by
        // the first row, and check that they are shown again without a second copy.
        QTest::newRow("My Apps again") << int(IndexView::MyGroup) << 0 << int(IndexView::MyAppsPage) << "AppLocalView";
        QTest::newRow("All Apps again") << int(IndexView::AllAppsGroup) << 0 << int(IndexView::CataloguePage)
                                        << "AppStoreView";
        QTest::newRow("App Delivery again") << int(IndexView::CommunityGroup) << 0 << int(IndexView::DeliveryPage)
                                            << "AppSubmitView";
    }

    void pageBuiltOnFirstVisit()
    {
        QFETCH(int, group);
        QFETCH(int, row);
        QFETCH(int, page);
        QFETCH(QString, type);
        // A stacked widget is the parent of its pages, so the catalogue page leads to it.
        auto *stack = qobject_cast<QStackedWidget *>(view()->storeView()->parentWidget());
        QVERIFY(stack);
        // The stack has all four places from the start, also for pages not made yet, so a page's
        // number is its index in the stack throughout.
        QCOMPARE(stack->count(), 4);
        QList<bool> builtBefore;
        for (int index = 0; index < stack->count(); ++index)
            builtBefore << view()->pageBuilt(index);

        view()->onItemClicked(item(group, row));
        QCOMPARE(view()->currentPage(), page);
        QVERIFY(view()->pageBuilt(page));
        QCOMPARE(stack->currentWidget()->metaObject()->className(), qPrintable(type));
        QVERIFY(stack->currentWidget()->isVisible());
        // Still four: a page made now takes the place kept for it and does not shift the others.
        QCOMPARE(stack->count(), 4);
        for (int index = 0; index < stack->count(); ++index) {
            if (index != page)
                QCOMPARE(view()->pageBuilt(index), builtBefore.at(index));
        }
        if (page == IndexView::MyAppsPage) {
            QCOMPARE(view()->appLocalView(), stack->currentWidget());
            QTRY_VERIFY_WITH_TIMEOUT(!view()->appLocalView()->isLoading(), 60000);
        }
        QCOMPARE(m_window->findChildren<AppLocalView *>().size(), view()->pageBuilt(IndexView::MyAppsPage) ? 1 : 0);
    }

    void navigation_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("page");
        QTest::newRow("My Apps") << int(IndexView::MyGroup) << 0 << int(IndexView::MyAppsPage);
        QTest::newRow("App Delivery") << int(IndexView::CommunityGroup) << 0 << int(IndexView::DeliveryPage);
        QTest::newRow("Wish Wall") << int(IndexView::CommunityGroup) << 1 << int(IndexView::WishWallPage);
        QTest::newRow("All Apps") << int(IndexView::AllAppsGroup) << 0 << int(IndexView::CataloguePage);
    }

    void navigation()
    {
        QFETCH(int, group);
        QFETCH(int, row);
        QFETCH(int, page);
        // Filled before each visit, so that the empty field afterwards shows that navigating
        // cleared it.
        m_window->searchWidget()->setText("abc");
        view()->onItemClicked(item(group, row));
        QCOMPARE(view()->currentPage(), page);
        QVERIFY(m_window->searchWidget()->text().isEmpty());
    }

    void groupRowsToggle()
    {
        view()->onItemClicked(item(IndexView::MyGroup, 0));
        const QModelIndex group = view()->sidebarModel()->index(IndexView::CommunityGroup, 0);
        QVERIFY(view()->sidebar()->isExpanded(group));
        m_window->searchWidget()->setText("x");
        // A click on a group row only folds or unfolds it: the page stays, but the search is
        // cleared as with a page row. The second click below leaves the group open for the tests
        // that follow.
        view()->onItemClicked(group);
        QVERIFY(!view()->sidebar()->isExpanded(group));
        QCOMPARE(view()->currentPage(), int(IndexView::MyAppsPage));
        QVERIFY(m_window->searchWidget()->text().isEmpty());
        view()->onItemClicked(group);
        QVERIFY(view()->sidebar()->isExpanded(group));
    }

    void showMyApps()
    {
        // Starts from another page, so that both the page and the selected row have to change.
        view()->onItemClicked(item(IndexView::CommunityGroup, 1));
        m_window->showMyApps();
        QCOMPARE(view()->currentPage(), int(IndexView::MyAppsPage));
        QCOMPARE(selected(), QModelIndexList{item(IndexView::MyGroup, 0)});
    }

    void categoriesReplaceThePlaceholder()
    {
        // An empty answer leaves the All Apps row in place, so the group is not left without a row
        // to click.
        view()->onCategoriesFetched({});
        QCOMPARE(item(IndexView::AllAppsGroup, 0).data().toString(), QString("All Apps"));

        // Leaves the catalogue first, so that the check below shows that the arrival of categories
        // brings it back.
        view()->onItemClicked(item(IndexView::MyGroup, 0));
        // The ids and names are deliberately unsorted: the rows must follow the order given, not
        // that of the ids (1, 5, 777) or of the names, which would put Office second.
        view()->onCategoriesFetched({{5, "Games"}, {777, "Unknown"}, {1, "Office"}});
        QStandardItemModel *model = view()->sidebarModel();
        QStandardItem *group = model->item(IndexView::AllAppsGroup);
        QCOMPARE(group->rowCount(), 3);
        QCOMPARE(group->child(0)->text(), QString("Games"));
        QCOMPARE(group->child(2)->text(), QString("Office"));
        QCOMPARE(group->child(0)->data(IndexView::CategoryIdRole).toInt(), 5);
        QVERIFY(!group->child(0)->icon().isNull());
        QVERIFY(group->child(1)->icon().isNull()); // no picture for that id
        QCOMPARE(view()->currentPage(), int(IndexView::CataloguePage));
        QVERIFY(selected().contains(item(IndexView::AllAppsGroup, 0)));
    }

    // What the application object asks of the library: whether a catalogue application is
    // being set up.
    void registryForTheApplication()
    {
        ProgramSubsystems subsystems;
        // The state manager is one object for the whole process, so this also shows that no
        // earlier test left an entry behind.
        QVERIFY(!subsystems.hasSetupingApps());
        AppItemWidgetStateManager::instance()->addSetupingApp("42");
        QVERIFY(subsystems.hasSetupingApps());
        // Ends the set-up that addSetupingApp() noted under the same id; the entry has to go
        // although the last argument is false.
        AppItemWidgetStateManager::instance()->onSetupingYmlDone("42", QString(), false);
        QVERIFY(!subsystems.hasSetupingApps());
    }

    void quitAndCloseAreNeverRefused()
    {
        QVERIFY(m_window->confirmQuit());
        QJsonObject event = Mainwindow::startupEvent();
        QCOMPARE(event.value("tid").toInt(), 1001400000);
        QCOMPARE(event.value("version").toString(), QString("3.5.0.4"));
        // The writer adds the machine's description, only for an event it writes.
        QVERIFY(!event.contains("machine"));
        // Parsing with the exact format gives an invalid date for any other layout, so this checks
        // the form of the time without depending on the clock.
        QVERIFY(QDateTime::fromString(event.value("time").toString(), "yyyy-MM-dd hh:mm:ss").isValid());
    }
};

QTEST_MAIN(TestMainwindow)
#include "tst_mainwindow.moc"
