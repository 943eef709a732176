// A catalogue tile with real Wine under Xvfb: Run starts the installed program's window
// through the launcher script (the launch tracer sees the window) and Quit ends it
// through the backend; the tile shows Quit while it runs and Run at once after Quit.
#include "catalogueserver.h"
#include "kwbtest.h"
#include "../library/libraryfixture.h"

#include <appbootingstatemanager.h>
#include <appitemwidgetstatemanager.h>
#include <catalogue/appstoreitemdelegate.h>
#include <catalogue/appstoreitemmodel.h>
#include <catalogue/storeappgrid.h>
#include <runstatebutton.h>

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

using namespace OpenAPI;

namespace {

// Ties the tile to the installed program: the bottle entry written below carries this id, and the
// first record of the generated catalogue must carry it too, which the test checks before it
// starts anything.
const QString uuid = QStringLiteral("44444444-0000-4000-8000-000000000001");
const QByteArray windowTitle = "kwb-catalogue-tile";

// Processes of this machine whose command line carries the window's title.
int windowProcesses()
{
    int count = 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        // Entries of /proc that are not processes have no cmdline, and a process may end after the
        // listing; in both cases open() fails and the entry is not counted.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(windowTitle))
            ++count;
    }
    return count;
}

// Builds a throwaway tile for row 0 and reads its button, so each call samples the state that the
// delegate would show at that moment.
RunState tileState(AppStoreItemListView *list)
{
    QWidget *tile = list->storeDelegate()->createTemplateWidget();
    list->storeDelegate()->updateTemplateWidget(tile, list->storeModel()->index(0, 0));
    const RunState state = tile->findChild<StoreAppItemUI *>()->runButton->state();
    delete tile;
    return state;
}

} // namespace

class TestCatalogueWine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        KWB_REQUIRE_WINE();
        KWB_REQUIRE_X11();
        // Wine maps drive Z: to the root of the file system, so /a/window.exe becomes
        // Z:\a\window.exe.
        const QString exe = QStringLiteral("Z:") + KwbTest::winprog("window.exe").replace('/', '\\');
        // The title is the last program argument; that puts it on the command line, where
        // windowProcesses() looks for it.
        QVERIFY(LibraryFixture::writeBottle(
            QStringLiteral("program-1001"),
            {{uuid, LibraryFixture::program(uuid, QStringLiteral("App 1"), exe, QStringLiteral("2024-05-01 12:00:00"),
                                            QStringLiteral("120 400 300 ") + QString::fromLatin1(windowTitle))}}));
        QVERIFY(LibraryFixture::makePrefix(QStringLiteral("program-1001")));
    }

    void cleanupTestCase() { LibraryFixture::stopPrefixes(); }

    void runStartsTheWindowAndQuitEndsIt()
    {
        CatalogueServer server;
        QVERIFY(server.start());
        server.serveGeneratedCatalogue(1);
        ToluClientAppInfoResponse reply;
        reply.fromJson(QString::fromUtf8(server.generatedPage(1, 1)));
        QCOMPARE(reply.getData().getList().size(), 1);

        AppStoreItemListView list;
        list.storeModel()->appendStoreItem(AppStoreViewUtils::createStoreItem(reply.getData().getList().first()));
        const QModelIndex row = list.storeModel()->index(0, 0);
        QCOMPARE(list.storeModel()->appData(row).programUuid, uuid);
        QCOMPARE(tileState(&list), RunState::Run);
        // With none running beforehand, a count above zero later can only come from this run.
        QCOMPARE(windowProcesses(), 0);

        // The spy has to exist before the start is requested, or an early result would be missed.
        QSignalSpy traced(AppBootingStateManager::instance(), &AppBootingStateManager::launchResult);
        emit list.appStarted(row);
        QCOMPARE(tileState(&list), RunState::Quit);
        QVERIFY(AppItemWidgetStateManager::instance()->isProgramRunning(uuid));
        QTRY_VERIFY_WITH_TIMEOUT(!traced.isEmpty(), 90000);
        QCOMPARE(traced.first().at(0).toString(), uuid);
        QVERIFY(traced.first().at(1).toBool()); // its window appeared
        QVERIFY(windowProcesses() > 0);

        // The tile is back at Run with no wait in between, while the processes get up to 60
        // seconds to go; the state is read again afterwards to catch a late change back.
        emit list.appStoped(row);
        QCOMPARE(tileState(&list), RunState::Run);
        QTRY_COMPARE_WITH_TIMEOUT(windowProcesses(), 0, 60000);
        QCOMPARE(tileState(&list), RunState::Run);
        QVERIFY(!AppItemWidgetStateManager::instance()->isProgramRunning(uuid));
    }
};

QTEST_MAIN(TestCatalogueWine)
#include "tst_cataloguewine.moc"
