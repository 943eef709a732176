// The library with real Wine under Xvfb: the main window with a populated library (its
// screenshot is kept in the build's artifacts), and a tile's Run that starts the window
// test program through the real launcher script: the tile shows it running, the launch
// tracer sees its window, and the tile returns to Run when the program quits, also when
// the search result tile that started it is gone by then; a start the launcher script
// refuses is shown with its reason.
#include "applocalview.h"
#include "appitemwidget.h"
#include "appitemwidgetstatemanager.h"
#include "indexview.h"
#include "libraryfixture.h"
#include "mainwindow.h"
#include "runstatebutton.h"

#include "kwbtest.h"

#include <appbootingstatemanager.h>
#include <widget/ddialog.h>
#include <widgets/searchwidgets.h>

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

namespace {
const QString wineBottle = QStringLiteral("wine bottle");
const QString windowUuid = QStringLiteral("22222222-0000-4000-8000-000000000001");
const QString noteUuid = QStringLiteral("22222222-0000-4000-8000-000000000003");

QString windowsPath(const QString &unixPath)
{
    return QStringLiteral("Z:") + QString(unixPath).replace(QLatin1Char('/'), QLatin1Char('\\'));
}
} // namespace

class TestLibraryWine : public QObject
{
    Q_OBJECT

private:
    Mainwindow *m_window = nullptr;

    AppItemWidget *tileOf(const QString &uuid) const
    {
        for (AppItemWidget *tile : m_window->indexView()->appLocalView()->tiles())
            if (tile->programUuid() == uuid)
                return tile;
        return nullptr;
    }

    // The message a start that failed shows, as its title and text; empty while none shows.
    QString launchError() const
    {
        const auto *error = m_window->findChild<Lyr::Widget::DDialog *>(QStringLiteral("appitem_launch_error"));
        return error ? error->title() + QStringLiteral(": ") + error->message() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        KWB_REQUIRE_WINE();
        KWB_REQUIRE_X11();
        using LibraryFixture::program;
        // Note Editor's file is not there: Wine refuses its start, in a prefix that is ready
        // (a bottle without one would first have a prefix made, which takes long).
        QVERIFY(LibraryFixture::writeBottle(
            wineBottle, {{windowUuid, program(windowUuid, "Window Test", windowsPath(KwbTest::winprog("window.exe")),
                                              "2024-05-01 12:00:00", "6 400 300 kwb-library")},
                         {noteUuid, program(noteUuid, "Note Editor", "C:\\note\\note.exe", "2024-03-01 12:00:00")}}));
        QVERIFY(LibraryFixture::makePrefix(wineBottle));
        QVERIFY(LibraryFixture::writeBottle(
            "office",
            {{"22222222-0000-4000-8000-000000000002",
              program("22222222-0000-4000-8000-000000000002", QString::fromUtf8("微信"), "C:\\wx\\wechat.exe", "2024-04-01 12:00:00")},
             {"22222222-0000-4000-8000-000000000004",
              program("22222222-0000-4000-8000-000000000004", "Versioned Tool", "C:\\v\\versioned.exe", "2024-02-01 12:00:00")}}));

        m_window = new Mainwindow;
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QTRY_VERIFY(m_window->indexView()->pagesBuilt());
        m_window->showMyApps();
        QVERIFY(m_window->indexView()->appLocalView());
        QTRY_VERIFY_WITH_TIMEOUT(m_window->indexView()->appLocalView()->tiles().size() == 4, 60000);
    }

    void cleanupTestCase()
    {
        delete m_window;
        LibraryFixture::stopPrefixes();
    }

    void screenshotOfThePopulatedLibrary()
    {
        QTest::qWait(300); // let the first paints settle
        const QPixmap picture = m_window->grab();
        QVERIFY(!picture.isNull());
        const QString dir = qEnvironmentVariable("KWB_BUILD_DIR") + QStringLiteral("/artifacts");
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(picture.save(dir + QStringLiteral("/library-mainwindow.png")));
    }

    void runShowsRunningUntilTheProgramQuits()
    {
        AppItemWidget *tile = tileOf(windowUuid);
        QVERIFY(tile);
        QSignalSpy traced(AppBootingStateManager::instance(), &AppBootingStateManager::launchResult);
        tile->ui()->runButton->click();
        QCOMPARE(tile->ui()->runButton->state(), RunState::Quit);

        // The program's window appears (the launch tracer's verdict) ...
        KWB_WAIT_UNLESS_FAILED(!traced.isEmpty(), launchError(), 60000);
        QCOMPARE(traced.first().at(0).toString(), windowUuid);
        QVERIFY(traced.first().at(1).toBool());
        QCOMPARE(tile->ui()->runButton->state(), RunState::Quit);

        // ... and the program ends after its few seconds: the tile shows Run again.
        QTRY_COMPARE_WITH_TIMEOUT(tile->ui()->runButton->state(), RunState::Run, 60000);
        QVERIFY(!tile->isRunning());
    }

    // A run started from a search result goes on when the search changes and its result
    // tile goes away or shows another program: its end still returns the library tile to
    // Run, and leaves the other program alone.
    void runEndOutlivesItsResultTile()
    {
        AppLocalView *view = m_window->indexView()->appLocalView();
        m_window->searchWidget()->setText(QStringLiteral("Window"));
        QTRY_COMPARE(view->resultTiles().size(), 1);
        QPointer<AppItemWidget> result = view->resultTiles().first();
        AppItemWidget *tile = tileOf(windowUuid);
        QVERIFY(result && result != tile);
        QSignalSpy traced(AppBootingStateManager::instance(), &AppBootingStateManager::launchResult);
        result->ui()->runButton->click();
        QCOMPARE(tile->ui()->runButton->state(), RunState::Quit);
        KWB_WAIT_UNLESS_FAILED(!traced.isEmpty(), launchError(), 60000);

        m_window->searchWidget()->setText(QStringLiteral("Editor"));
        QTRY_VERIFY(!result || result->programUuid() != windowUuid);
        QCOMPARE(view->resultTiles().size(), 1);
        AppItemWidget *note = view->resultTiles().first();
        QCOMPARE(note->programUuid(), noteUuid);
        QTRY_COMPARE_WITH_TIMEOUT(tile->ui()->runButton->state(), RunState::Run, 60000);
        QVERIFY(!AppItemWidgetStateManager::instance()->isProgramRunning(windowUuid));
        QCOMPARE(note->ui()->runButton->state(), RunState::Run);
        QVERIFY(!AppItemWidgetStateManager::instance()->isProgramRunning(noteUuid));
        m_window->searchWidget()->setText(QString());
    }

    // A start that Wine refuses (the program's file is not there) returns the tile to Run
    // and says why.
    void failedStartShowsTheReason()
    {
        AppItemWidget *tile = tileOf(noteUuid);
        QVERIFY(tile);
        tile->ui()->runButton->click();
        Lyr::Widget::DDialog *error = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((error = m_window->findChild<Lyr::Widget::DDialog *>("appitem_launch_error")), 60000);
        QCOMPARE(tile->ui()->runButton->state(), RunState::Run);
        QCOMPARE(error->title(), QStringLiteral("Failed to start Note Editor"));
        QVERIFY2(error->message().startsWith(QStringLiteral("wine: failed to open \"C:\\\\note\\\\note.exe\"")), qPrintable(error->message()));
        delete error;
    }
};

QTEST_MAIN(TestLibraryWine)
#include "tst_librarywine.moc"
