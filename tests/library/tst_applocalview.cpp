// The My Apps page against the real daemon on the test's private bus: it lists the
// programs of two bottles, follows the daemon's four program signals, marks running
// programs (through the shipped process-listing script), and searches by name and pinyin.
#include "applocalview.h"
#include "appitemwidget.h"
#include "appitemwidgetstatemanager.h"
#include "libraryfixture.h"
#include "localappoptionmenu.h"
#include "runstatebutton.h"

#include <backend/bottlesconfig.h>
#include <widgets/networkimage.h>
#include <widgets/searchwidgets.h>

#include <widget/dlabel.h>

#include <QDBusReply>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

namespace {
const QString alpha = QStringLiteral("alpha");
const QString beta = QStringLiteral("group/beta");
const QString noteUuid = QStringLiteral("11111111-0000-4000-8000-000000000001");
const QString chatUuid = QStringLiteral("11111111-0000-4000-8000-000000000002");
const QString calcUuid = QStringLiteral("11111111-0000-4000-8000-000000000003");
const QString newUuid = QStringLiteral("11111111-0000-4000-8000-000000000004");
const QString wechat = QString::fromUtf8("微信");

QStringList names(const QList<AppItemWidget *> &tiles)
{
    QStringList result;
    for (AppItemWidget *tile : tiles)
        result << tile->name();
    return result;
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
} // namespace

class TestAppLocalView : public QObject
{
    Q_OBJECT

private:
    SearchWidget *m_search = nullptr;
    AppLocalView *m_page = nullptr;
    QProcess m_running;

    AppItemWidget *tileOf(const QString &uuid) const
    {
        for (AppItemWidget *tile : m_page->tiles())
            if (tile->programUuid() == uuid)
                return tile;
        return nullptr;
    }
    static RunState state(AppItemWidget *tile) { return tile->ui()->runButton->state(); }

    void search(const QString &text) { m_search->setText(text); }
    // Every tile shows the program of its place in the grid, and every place in the
    // scroll area's view has its tile.
    static void verifyTiles(QScrollArea *area, const QList<AppItemWidget *> &tiles, const QStringList &order, int pitch)
    {
        QSet<QString> shown;
        for (AppItemWidget *tile : tiles) {
            const int position = tile->y() / pitch * 2 + (tile->x() > 0 ? 1 : 0);
            QCOMPARE(tile->programUuid(), order.at(position));
            QCOMPARE(tile->ui()->nameLabel->text(), tile->name());
            QVERIFY(tile->isVisible());
            shown << tile->programUuid();
        }
        const int top = area->verticalScrollBar()->value();
        for (int row = top / pitch; row <= (top + area->viewport()->height()) / pitch; ++row) {
            for (int position = row * 2; position < qMin(order.size(), row * 2 + 2); ++position)
                QVERIFY2(shown.contains(order.at(position)), qPrintable(QString::number(position)));
        }
    }
    static AppItemWidget *tileHolding(QWidget *widget)
    {
        while (widget && !qobject_cast<AppItemWidget *>(widget))
            widget = widget->parentWidget();
        return qobject_cast<AppItemWidget *>(widget);
    }
    // A page of its own with its search field above it, in a window of 900x650 not yet shown.
    struct PageWindow {
        QWidget window;
        SearchWidget *search = new SearchWidget(&window);
        AppLocalView *page = new AppLocalView(search, &window);
        PageWindow()
        {
            auto *layout = new QVBoxLayout(&window);
            layout->addWidget(search);
            layout->addWidget(page);
            window.resize(900, 650);
        }
    };
    static QScrollArea *scrollArea(const AppLocalView &page, const QString &name)
    {
        for (QScrollArea *candidate : page.findChildren<QScrollArea *>())
            if (candidate->accessibleName() == name)
                return candidate;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        using LibraryFixture::program;
        QVERIFY(LibraryFixture::writeBottle(alpha, {{noteUuid, program(noteUuid, "Note Editor", "C:\\note.exe", "2024-01-01 10:00:00")},
                                                    {chatUuid, program(chatUuid, wechat, "C:\\chat\\wx.exe", "2024-03-01 10:00:00")}}));
        QVERIFY(LibraryFixture::writeBottle(beta, {{calcUuid, program(calcUuid, "Calc", "C:\\calc.exe", "2024-02-01 10:00:00")}}));

        // A process of the Calc program, as the launcher script would leave it running.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("_ZEL_WINE_PROGRAM_UUID", calcUuid);
        m_running.setProcessEnvironment(env);
        m_running.start("sleep", {"300"});
        QVERIFY(m_running.waitForStarted());

        m_search = new SearchWidget;
        m_page = LibraryFixture::openLibraryPage(m_search);
        QVERIFY(m_page);
    }

    void cleanupTestCase()
    {
        delete m_page;
        delete m_search;
        m_running.kill();
        m_running.waitForFinished();
    }

    void listsProgramsOfTwoBottles()
    {
        QCOMPARE(m_page->currentPage(), int(AppLocalView::ListPage));
        // Newest first, two to a row.
        QCOMPARE(names(m_page->gridTiles()), (QStringList{wechat, "Calc", "Note Editor"}));
        QCOMPARE(m_page->appCountText(), QString("Installed apps 3,including unsuccessful apps"));
        AppItemWidget *calc = tileOf(calcUuid);
        QCOMPARE(calc->bottleName(), beta);
        QCOMPARE(calc->path(), QString("C:\\calc.exe"));
        QCOMPARE(calc->ui()->icon->toolTip(), QString("<b>Calc</b><br/>calc.exe"));
    }

    void marksRunningPrograms()
    {
        QCOMPARE(state(tileOf(calcUuid)), RunState::Quit);
        QCOMPARE(state(tileOf(noteUuid)), RunState::Run);
        QCOMPARE(state(tileOf(chatUuid)), RunState::Run);

        // The daemon reports the exit of the program's last process.
        // The daemon looks at the processes every 1.5 s: let it see the program run before it
        // ends, as it would for any real run.
        QTest::qWait(3500);
        m_running.kill();
        m_running.waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(state(tileOf(calcUuid)), RunState::Run, 20000);
    }

    void searchesByNameAndPinyin_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("name") << "note" << QStringList{"Note Editor"};
        QTest::newRow("name in another case") << "NOTE eD" << QStringList{"Note Editor"};
        QTest::newRow("pinyin initials") << "wx" << QStringList{wechat};
        QTest::newRow("characters") << wechat << QStringList{wechat};
        QTest::newRow("subsequence in a name and a pinyin form") << "e" << QStringList{"Note Editor", wechat};
        QTest::newRow("nothing") << "zzz" << QStringList();
        QTest::newRow("special characters are literal") << "C++" << QStringList();
    }

    void searchesByNameAndPinyin()
    {
        QFETCH(QString, keyword);
        QFETCH(QStringList, found);
        search(keyword);
        if (found.isEmpty()) {
            QCOMPARE(m_page->currentPage(), int(AppLocalView::NothingFoundPage));
        } else {
            QCOMPARE(m_page->currentPage(), int(AppLocalView::ResultsPage));
            QStringList shown = names(m_page->resultTiles());
            shown.sort();
            QCOMPARE(shown, found);
        }
        search(QString());
        QCOMPARE(m_page->currentPage(), int(AppLocalView::ListPage));
    }

    void searchIgnoredWhileHidden()
    {
        m_page->hide();
        search("zzz");
        QCOMPARE(m_page->searchText(), QString());
        m_search->clear();
        m_page->show();
        QCOMPARE(m_page->currentPage(), int(AppLocalView::ListPage));
    }

    // A result tile and the library tile are two views of one program.
    void resultTileSharesRunState()
    {
        search("calc");
        QCOMPARE(m_page->resultTiles().size(), 1);
        AppItemWidget *copy = m_page->resultTiles().first();
        AppItemWidget *tile = tileOf(calcUuid);
        QVERIFY(copy != tile);
        copy->setRunning(true);
        QCOMPARE(state(tile), RunState::Quit);
        tile->setRunning(false);
        QCOMPARE(state(copy), RunState::Run);
        search(QString());
    }

    void followsProgramSignals()
    {
        BottlesConfig *bottles = BottlesConfig::instance();
        using LibraryFixture::program;

        // Added: an older program goes to its place by time, not to the top.
        QSignalSpy added(bottles, &BottlesConfig::program_added);
        QDBusReply<QString> reply = bottles->call("updateExternalProgram", alpha,
                                                  compact(program(newUuid, "Paint", "C:\\paint.exe", "2023-06-01 10:00:00")));
        QVERIFY2(reply.isValid(), qPrintable(reply.error().message()));
        QTRY_VERIFY(tileOf(newUuid));
        QCOMPARE(names(m_page->gridTiles()), (QStringList{wechat, "Calc", "Note Editor", "Paint"}));
        QCOMPARE(m_page->appCountText(), QString("Installed apps 4,including unsuccessful apps"));
        QCOMPARE(m_page->searchApps("paint"), QStringList{"Paint"});

        // Updated: found under its new name, tool tip with a blank.
        QJsonObject renamed = program(newUuid, QString::fromUtf8("画图"), "C:\\paint.exe", "2023-06-01 10:00:00");
        reply = bottles->call("updateExternalProgram", alpha, compact(renamed));
        QVERIFY(reply.isValid());
        QTRY_COMPARE(tileOf(newUuid)->name(), QString::fromUtf8("画图"));
        QCOMPARE(tileOf(newUuid)->ui()->icon->toolTip(), QString::fromUtf8("<b>画图</b> paint.exe"));
        QCOMPARE(m_page->searchApps("ht"), QStringList{QString::fromUtf8("画图")});
        QCOMPARE(m_page->searchApps("paint"), QStringList());
        m_page->slotAppStarsUpdate(QString::fromUtf8("画图"), 4);
        QCOMPARE(tileOf(newUuid)->stars(), 4);

        // Removed while the results show: the search runs again.
        search("ht");
        QCOMPARE(m_page->resultTiles().size(), 1);
        bottles->removeExternalProgram(alpha, newUuid);
        QTRY_VERIFY(!tileOf(newUuid));
        QCOMPARE(m_page->currentPage(), int(AppLocalView::NothingFoundPage));
        search(QString());
        QCOMPARE(m_page->appCountText(), QString("Installed apps 3,including unsuccessful apps"));
        QCOMPARE(names(m_page->gridTiles()), (QStringList{wechat, "Calc", "Note Editor"}));
    }

    // The daemon removes a program after it answered the list the page asked for on its
    // first show: the removal reaches the page before the list is read, and the program
    // does not come back with the list.
    void programRemovedWhileTheListIsOnItsWay()
    {
        SearchWidget search;
        AppLocalView page(&search);
        QSignalSpy loaded(&page, &AppLocalView::appsLoaded);
        page.resize(900, 650);
        page.show(); // the list is asked for
        page.slotAppRemoved(alpha, noteUuid);
        QVERIFY(loaded.wait(30000));
        QCOMPARE(names(page.gridTiles()), (QStringList{wechat, "Calc"}));
        QCOMPARE(page.appCountText(), QString("Installed apps 2,including unsuccessful apps"));
    }

    void emptyLibraryShowsTheEmptyView()
    {
        QVERIFY(QDir(LibraryFixture::bottleFolder(alpha)).removeRecursively());
        QVERIFY(QDir(LibraryFixture::bottleFolder(beta)).removeRecursively());
        SearchWidget search;
        AppLocalView page(&search);
        QSignalSpy loaded(&page, &AppLocalView::appsLoaded);
        page.show();
        QVERIFY(loaded.wait(30000));
        QCOMPARE(page.currentPage(), int(AppLocalView::EmptyPage));
        QVERIFY(page.tiles().isEmpty());
    }

    // A long list has tiles only for the rows near the view: scrolling binds the pool's
    // tiles to the programs that come near, and every program is reached, by scrolling
    // and by Tab, on the list and on the results. A program's run state, its data and its
    // bottle's menu follow it into whichever tile shows it.
    void longListBindsTilesNearTheView()
    {
        // 300 programs, the oldest 40 in a public bottle (whose tiles have a menu of their
        // own).
        QJsonObject programs;
        QJsonObject shared;
        for (int i = 0; i < 300; ++i) {
            const QString uuid = QString("33333333-0000-4000-8000-%1").arg(i, 12, 10, QChar('0'));
            const QJsonObject entry = LibraryFixture::program(
                uuid, QString("App %1").arg(i, 3, 10, QChar('0')), "C:\\a.exe",
                QDateTime(QDate(2024, 1, 1), QTime(10, 0)).addSecs(60 * i).toString("yyyy-MM-dd HH:mm:ss"));
            (i < 40 ? shared : programs).insert(uuid, entry);
        }
        QVERIFY(LibraryFixture::writeBottle("long", programs));
        QVERIFY(LibraryFixture::writeBottle("public/long", shared));
        PageWindow shown;
        QWidget &window = shown.window;
        SearchWidget &search = *shown.search;
        AppLocalView &page = *shown.page;
        QSignalSpy loaded(&page, &AppLocalView::appsLoaded);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(loaded.wait(30000));
        const QStringList order = page.gridUuids();
        QCOMPARE(order.size(), 300);
        QScrollArea *area = scrollArea(page, "applistview_bottomwidget");
        QVERIFY(area);
        QTRY_VERIFY(area->verticalScrollBar()->maximum() > 100 * 60);

        // A program far below the view runs: its tile shows it once it is bound.
        const QString far = order.at(290);
        AppItemWidgetStateManager::instance()->setProgramRunning(far, true);

        // The tiles at the top show programs of the private bottle, with its menu.
        QList<QPointer<AppItemWidget>> topTiles;
        for (AppItemWidget *tile : page.tiles()) {
            QCOMPARE(tile->bottleName(), QString("long"));
            QVERIFY(tile->findChild<LocalAppOptionMenu *>()->buildOptionMenu()->actions().size() > 4);
            topTiles << tile;
        }

        // Scrolled through in steps: every tile shows the program of its place, every
        // place in view has its tile, and the pool stays small.
        const int pitch = page.tiles().first()->height() + 10;
        int largestPool = 0;
        for (int value = 0;; value = qMin(value + area->viewport()->height() / 2, area->verticalScrollBar()->maximum())) {
            area->verticalScrollBar()->setValue(value);
            QCoreApplication::processEvents();
            verifyTiles(area, page.tiles(), order, pitch);
            largestPool = qMax(largestPool, page.madeTiles().size());
            if (value == area->verticalScrollBar()->maximum())
                break;
        }
        QVERIFY2(largestPool <= 2 * (3 * area->viewport()->height() / pitch + 6),
                 qPrintable(QString::number(largestPool)));

        // At the bottom: the far program's tile shows it running; a tile of the top that
        // shows a program of the public bottle now has that bottle's menu.
        AppItemWidget *farTile = nullptr;
        AppItemWidget *reused = nullptr;
        for (AppItemWidget *tile : page.tiles()) {
            if (tile->programUuid() == far)
                farTile = tile;
            else if (topTiles.contains(tile) && tile->bottleName() == QLatin1String("public/long"))
                reused = tile;
        }
        QVERIFY(farTile);
        QCOMPARE(state(farTile), RunState::Quit);
        QVERIFY(reused);
        QCOMPARE(state(reused), RunState::Run);
        QCOMPARE(reused->findChild<LocalAppOptionMenu *>()->buildOptionMenu()->actions().size(), 4);
        QPointer<AppItemWidget> firstTile = reused;
        // Its actions act on the program it shows now.
        const QString shownUuid = firstTile->programUuid();
        firstTile->setRunning(true);
        QVERIFY(AppItemWidgetStateManager::instance()->isProgramRunning(shownUuid));
        QVERIFY(!AppItemWidgetStateManager::instance()->isProgramRunning(order.first()));
        firstTile->setRunning(false);
        QCOMPARE(AppItemWidgetStateManager::instance()->localAppWidgets(shownUuid),
                 QList<QObject *>{firstTile.data()});
        AppItemWidgetStateManager::instance()->setProgramRunning(far, false);

        // Back at the top, Tab goes from tile to tile in grid order, past the view, which
        // follows the focus; the pool stays as it was.
        area->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        AppItemWidget *top = page.tiles().first();
        QCOMPARE(top->programUuid(), order.first());
        top->ui()->runButton->setFocus();
        QStringList visited{order.first()};
        const int pool = page.madeTiles().size();
        for (int press = 0; press < 120; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCoreApplication::processEvents();
            AppItemWidget *tile = tileHolding(QApplication::focusWidget());
            QVERIFY2(tile, qPrintable(QString::number(press)));
            if (tile->programUuid() != visited.last())
                visited << tile->programUuid();
            QVERIFY(area->viewport()->rect().intersects(
                QRect(tile->mapTo(area->viewport(), QPoint(0, 0)), tile->rect().size())));
        }
        QVERIFY(visited.size() > 30);
        QCOMPARE(visited, order.mid(0, visited.size()));
        QVERIFY(page.madeTiles().size() <= pool + 4);

        // The results of a search that finds them all: bound as they scroll, the last one
        // reached at the bottom.
        search.setText("App");
        QCOMPARE(page.currentPage(), int(AppLocalView::ResultsPage));
        const QStringList results = page.resultUuids();
        QCOMPARE(results.size(), 300);
        QVERIFY(page.resultTiles().size() < 80);
        QScrollArea *resultsArea = scrollArea(page, "appsearchview_scrollarea");
        QVERIFY(resultsArea);
        QTRY_VERIFY(resultsArea->verticalScrollBar()->maximum() > 100 * 60);
        resultsArea->verticalScrollBar()->setValue(resultsArea->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        QTRY_VERIFY(!page.hasPendingResults());
        AppItemWidget *lastResult = page.resultTiles().last();
        QCOMPARE(lastResult->programUuid(), results.last());
        verifyTiles(resultsArea, page.resultTiles(), results, pitch);
        QVERIFY(page.resultTiles().size() < 80);
        search.setText(QString());
        QVERIFY(QDir(LibraryFixture::bottleFolder("long")).removeRecursively());
        QVERIFY(QDir(LibraryFixture::bottleFolder("public/long")).removeRecursively());
    }

    // Every program's icon is decoded into memory once the list is shown: the first search
    // shows the icons of programs the list never showed in its first frame, with no
    // place-holder, and its scroll bar with its rows.
    void firstSearchShowsIconsFromMemory()
    {
        const QString bottle = QStringLiteral("icons");
        const QString iconFolder = LibraryFixture::bottleFolder(bottle) + "/icons";
        QVERIFY(QDir().mkpath(iconFolder));
        QJsonObject programs;
        QHash<QString, QRgb> colourOf;
        for (int i = 0; i < 60; ++i) {
            const QString uuid = QString("44444444-0000-4000-8000-%1").arg(i, 12, 10, QChar('0'));
            const QString icon = iconFolder + QString("/app%1.png").arg(i);
            const QColor colour = QColor::fromHsv(i * 6, 255, 255);
            QImage picture(8, 8, QImage::Format_ARGB32);
            picture.fill(colour);
            QVERIFY(picture.save(icon, "PNG"));
            QJsonObject entry = LibraryFixture::program(
                uuid, QString("Tool %1").arg(i, 2, 10, QChar('0')), "C:\\t.exe",
                QDateTime(QDate(2024, 1, 1), QTime(10, 0)).addSecs(60 * i).toString("yyyy-MM-dd HH:mm:ss"));
            entry.insert("icon", icon);
            programs.insert(uuid, entry);
            colourOf.insert(uuid, colour.rgb());
        }
        QVERIFY(LibraryFixture::writeBottle(bottle, programs));
        const auto cleanup = qScopeGuard([&] { QDir(LibraryFixture::bottleFolder(bottle)).removeRecursively(); });
        PageWindow shown;
        QWidget &window = shown.window;
        SearchWidget &search = *shown.search;
        AppLocalView &page = *shown.page;
        QSignalSpy prepared(NetworkImageLabel::sharedLoader(), &NetworkImageLoader::filesPrepared);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(prepared.wait(30000));
        QSet<QString> shownByTheList;
        for (AppItemWidget *tile : page.tiles())
            shownByTheList << tile->programUuid();

        // The programs of one bottle's tens: most never had a tile of the list.
        search.setText("Tool 1");
        QCOMPARE(page.currentPage(), int(AppLocalView::ResultsPage));
        // The rows go with their scroll bar: more of them than the view holds, so it shows
        // as they do, not a turn of the event loop later.
        QScrollArea *resultsArea = scrollArea(page, "appsearchview_scrollarea");
        QVERIFY(resultsArea);
        QVERIFY(resultsArea->verticalScrollBar()->isVisible());
        QVERIFY(resultsArea->verticalScrollBar()->maximum() > 0);
        int unseen = 0;
        for (AppItemWidget *tile : page.resultTiles()) {
            if (!tile->isVisible())
                continue;
            unseen += shownByTheList.contains(tile->programUuid()) ? 0 : 1;
            QVERIFY2(!tile->ui()->icon->isLoading(), qPrintable(tile->name()));
            const QImage shown = tile->ui()->icon->icon().pixmap(8, 8).toImage();
            QCOMPARE(shown.pixel(4, 4), colourOf.value(tile->programUuid()));
        }
        QVERIFY(unseen > 0);
        search.setText(QString());
    }

    void runnableDrops_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("runnable");
        QTest::newRow("exe") << QUrl::fromLocalFile("/tmp/a.exe") << true;
        QTest::newRow("capital suffix") << QUrl::fromLocalFile("/tmp/SETUP.EXE") << true;
        QTest::newRow("msi") << QUrl::fromLocalFile("/tmp/a.msi") << true;
        QTest::newRow("bat") << QUrl::fromLocalFile("/tmp/a.bat") << true;
        QTest::newRow("shortcut") << QUrl::fromLocalFile("/tmp/a.lnk") << false;
        QTest::newRow("folder") << QUrl::fromLocalFile(QDir::tempPath()) << false;
        QTest::newRow("remote") << QUrl("https://example.org/a.exe") << false;
    }

    void runnableDrops()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, runnable);
        QCOMPARE(AppLocalView::isRunnableFile(url), runnable);
    }
};

QTEST_MAIN(TestAppLocalView)
#include "tst_applocalview.moc"
