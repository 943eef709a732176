// The My Apps page against the real daemon on the test's private bus: it lists the
// programs of two bottles, follows the daemon's four program signals, marks running
// programs (through the shipped process-listing script), and searches by name and pinyin.
#include "applocalview.h"
#include "appitemwidget.h"
#include "appitemwidgetstatemanager.h"
#include "libraryfixture.h"
#include "runstatebutton.h"

#include <backend/bottlesconfig.h>
#include <widgets/networkimage.h>
#include <widgets/searchwidgets.h>

#include <widget/dlabel.h>

#include <QDBusReply>
#include <QJsonDocument>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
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

        // Updated: found under its new name, tool tip with a blank.
        QJsonObject renamed = program(newUuid, QString::fromUtf8("画图"), "C:\\paint.exe", "2023-06-01 10:00:00");
        reply = bottles->call("updateExternalProgram", alpha, compact(renamed));
        QVERIFY(reply.isValid());
        QTRY_COMPARE(tileOf(newUuid)->name(), QString::fromUtf8("画图"));
        QCOMPARE(tileOf(newUuid)->ui()->icon->toolTip(), QString::fromUtf8("<b>画图</b> paint.exe"));
        QCOMPARE(m_page->searchApps("ht"), QStringList{QString::fromUtf8("画图")});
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

    // Only the rows near the visible part of a long list are shown; scrolling shows the rest.
    void longListShowsTilesAsItScrolls()
    {
        QJsonObject programs;
        for (int i = 0; i < 60; ++i) {
            const QString uuid = QString("33333333-0000-4000-8000-%1").arg(i, 12, 10, QChar('0'));
            programs.insert(uuid, LibraryFixture::program(uuid, QString("App %1").arg(i), "C:\\a.exe",
                                                          QString("2024-01-01 10:%1:00").arg(i, 2, 10, QChar('0'))));
        }
        QVERIFY(LibraryFixture::writeBottle("long", programs));
        SearchWidget search;
        AppLocalView page(&search);
        page.resize(900, 650);
        QSignalSpy loaded(&page, &AppLocalView::appsLoaded);
        page.show();
        QVERIFY(loaded.wait(30000));
        const QList<AppItemWidget *> grid = page.gridTiles();
        QCOMPARE(grid.size(), 60);
        QTRY_VERIFY(grid.first()->isVisible());
        QVERIFY(!grid.last()->isVisible());
        // A tile out of view has no widgets yet, but it is searched and follows the run
        // state; it shows both when it is made.
        AppItemWidget *last = grid.last();
        QVERIFY(!last->hasUi());
        AppItemWidgetStateManager::instance()->setProgramRunning(last->programUuid(), true);
        QVERIFY(last->isRunning());
        search.setText(last->name());
        AppItemWidget *copy = nullptr;
        for (AppItemWidget *result : page.resultTiles())
            if (result->programUuid() == last->programUuid())
                copy = result;
        QVERIFY(copy);
        QCOMPARE(state(copy), RunState::Quit);
        // Results far below the view are made and shown as they scroll into it.
        search.setText("App");
        QTRY_VERIFY(!page.hasPendingResults());
        QCOMPARE(page.resultTiles().size(), 60);
        AppItemWidget *lastResult = page.resultTiles().last();
        QVERIFY(!lastResult->isVisible());
        QVERIFY(!lastResult->hasUi());
        QScrollArea *results = scrollArea(page, "appsearchview_scrollarea");
        QVERIFY(results);
        QTRY_VERIFY(results->verticalScrollBar()->maximum() > 20 * page.resultTiles().first()->height());
        results->verticalScrollBar()->setValue(results->verticalScrollBar()->maximum());
        QTRY_VERIFY(lastResult->isVisible());
        QCOMPARE(lastResult->ui()->nameLabel->text(), lastResult->name());
        search.setText(QString());
        QVERIFY(!last->hasUi());
        QScrollArea *area = scrollArea(page, "applistview_bottomwidget");
        QVERIFY(area);
        // Thirty rows of tiles, laid out.
        QTRY_VERIFY(area->verticalScrollBar()->maximum() > 20 * grid.first()->height());
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QTRY_VERIFY(grid.last()->isVisible());
        QVERIFY(!grid.first()->isVisible());
        QCOMPARE(last->ui()->nameLabel->text(), last->name());
        QCOMPARE(state(last), RunState::Quit);
        QCOMPARE(last->height(), grid.first()->height());
        AppItemWidgetStateManager::instance()->setProgramRunning(last->programUuid(), false);
        QVERIFY(QDir(LibraryFixture::bottleFolder("long")).removeRecursively());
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
