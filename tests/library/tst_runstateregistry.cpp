// The run-state registry with real tiles and a catalogue-like item model.
#include "appitemwidget.h"
#include "appitemwidgetstatemanager.h"
#include "libraryprogramrun.h"
#include "runstatebutton.h"

#include <backend/bottlesconfig.h>
#include <catalogue/appstoreitemmodel.h>

#include <QApplication>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

using Roles = AppItemWidgetStateManager;

// The catalogue's item model with a refresh that looks the installed copy up in a table
// the test fills (the registry calls the most derived refreshInstallState(int)).
class StandInStoreModel : public AppStoreItemModel
{
    Q_OBJECT

public:
    using AppStoreItemModel::AppStoreItemModel;

    // App id of a row -> uuid of its installed copy (missing: not installed).
    QMap<QString, QString> installedCopies;

    // The item has to be in the model before its index is taken, since an item without a model has
    // an invalid index. The model owns the item from appendRow() on. The item's text is the app
    // id, which refreshInstallState() reads back.
    QModelIndex addApp(const QString &appId)
    {
        auto *item = new QStandardItem(appId);
        appendRow(item);
        return item->index();
    }

    // Q_INVOKABLE makes the method callable by name through the meta object, which is how a base
    // class pointer can reach it without a virtual. An app missing from the table yields an empty
    // uuid, so the row loses its old uuid, is marked not installed and the result is false. With
    // "100" mapped to "installed-uuid" the row gets that uuid and the result is true.
    Q_INVOKABLE bool refreshInstallState(int row)
    {
        const QModelIndex index = this->index(row, 0);
        const QString uuid = installedCopies.value(index.data().toString());
        setData(index, uuid, Roles::ProgramUuidRole);
        setData(index, !uuid.isEmpty(), Roles::InstalledRole);
        return !uuid.isEmpty();
    }
};

// The registry is one instance for the whole run, so entries outlive a slot; the tests therefore
// use uuids of their own ("u1" to "u5", "old", "copy", "lonely") and take back the running states
// they record without a tile. Tiles enter the registry when they get their uuid, catalogue rows
// when a test watches them. A change then goes in through a tile, the registry or a backend
// signal, and is checked at the other ends.
class TestRunStateRegistry : public QObject
{
    Q_OBJECT

private:
    AppItemWidgetStateManager *registry() { return AppItemWidgetStateManager::instance(); }

    // Setting the uuid registers the tile, so a test needs no watchLocalApp() of its own. The
    // bottle is the "b" that the deletion signals below name. The caller owns the tile.
    static AppItemWidget *tile(const QString &uuid)
    {
        auto *t = new AppItemWidget;
        t->setBottleName("b");
        t->setProgramUuid(uuid);
        return t;
    }
    static RunState state(AppItemWidget *t) { return t->ui()->runButton->state(); }

private Q_SLOTS:
    void runningStateReachesEveryTile()
    {
        QScopedPointer<AppItemWidget> a(tile("u1")), b(tile("u1")), other(tile("u2"));
        registry()->setProgramRunning("u1", true);
        // Telling the same state twice must not count twice: the single setRunning(false) below
        // has to end it.
        registry()->setProgramRunning("u1", true);
        QVERIFY(registry()->isProgramRunning("u1"));
        QCOMPARE(state(a.data()), RunState::Quit);
        QCOMPARE(state(b.data()), RunState::Quit);
        QCOMPARE(state(other.data()), RunState::Run);

        // One tile's own change reaches the other.
        b->setRunning(false);
        QVERIFY(!registry()->isProgramRunning("u1"));
        QCOMPARE(state(a.data()), RunState::Run);
        QVERIFY(!a->isRunning());
    }

    void notRunningIsToldEvenWhenNotRecorded()
    {
        QScopedPointer<AppItemWidget> a(tile("u3"));
        // updateRunningState() changes this tile alone and records nothing, which leaves tile and
        // registry in disagreement. The call below must reach the tile although the registry
        // already holds "not running"; a shortcut for unchanged values would leave the tile on
        // Quit.
        a->updateRunningState(true);
        QVERIFY(!registry()->isProgramRunning("u3"));
        registry()->setProgramRunning("u3", false);
        QCOMPARE(state(a.data()), RunState::Run);
    }

    void destroyedTilesLeave()
    {
        auto *a = tile("u4");
        registry()->watchLocalApp("u4", a); // a second registration of the same tile
        // One entry comes from tile(), one from the line above: duplicates are kept, and the
        // deletion below has to take out both.
        QCOMPARE(registry()->localAppWidgets("u4").size(), 2);
        delete a;
        QVERIFY(registry()->localAppWidgets("u4").isEmpty());
        registry()->setProgramRunning("u4", true); // nothing left to call
        registry()->setProgramRunning("u4", false);

        // A tile without a uuid must not be filed under the empty key, where unrelated tiles would
        // share their state.
        QScopedPointer<AppItemWidget> noUuid(tile(QString()));
        QVERIFY(registry()->localAppWidgets(QString()).isEmpty());
    }

    void setupingRows()
    {
        QStandardItemModel plain;
        plain.appendRow(new QStandardItem("x"));
        // A plain item model has no refreshInstallState(), so its row is not taken.
        registry()->watchSetupingStoreApp("100", plain.index(0, 0));
        QVERIFY(!registry()->isAppSetuping("100"));
        QVERIFY(!registry()->hasSetupingApps());

        QTemporaryDir dir;
        const QString yaml = dir.filePath("app.yml");
        // The temporary QFile creates the empty file and closes it at the end of the statement.
        // Without it the later check that the file is gone would prove nothing.
        QFile(yaml).open(QIODevice::WriteOnly);

        StandInStoreModel model;
        const QModelIndex row = model.addApp("100");
        registry()->watchSetupingStoreApp("100", row);
        QVERIFY(registry()->hasSetupingApps());
        QVERIFY(row.data(Roles::SetupingRole).toBool());

        // An id that is not being set up changes nothing, not even the file.
        registry()->onSetupingYmlDone("999", yaml, true);
        QVERIFY(QFile::exists(yaml));

        // The installed copy is entered before the setup is reported done, because the registry
        // refreshes the row during that call. The same call removes the file, clears the setup
        // mark and forgets the row.
        model.installedCopies.insert("100", "installed-uuid");
        registry()->onSetupingYmlDone("100", yaml, true);
        QVERIFY(!QFile::exists(yaml));
        QVERIFY(!registry()->hasSetupingApps());
        QVERIFY(!row.data(Roles::SetupingRole).toBool());
        QVERIFY(row.data(Roles::InstalledRole).toBool());
        QVERIFY(registry()->setupingStoreRows("100").isEmpty());
    }

    void storeRowsFollowRunsAndTheirModel()
    {
        QScopedPointer<AppItemWidget> t(tile("u5"));
        // On the heap, because the test deletes the model while the registry still watches one of
        // its rows.
        auto *model = new StandInStoreModel;
        const QModelIndex row = model->addApp("7");
        registry()->watchStoreApp("u5", row);
        t->setRunning(true);
        QVERIFY(row.data(Roles::RunningRole).toBool());
        t->setRunning(false);
        QVERIFY(!row.data(Roles::RunningRole).toBool());

        registry()->unwatch(model);
        QVERIFY(registry()->storeAppRows("u5").isEmpty());

        // A model that goes away without unwatching leaves no entry behind.
        registry()->watchStoreApp("u5", row);
        delete model;
        QVERIFY(registry()->storeAppRows("u5").isEmpty());
        // With the model gone, a state change must find no stale index to write to.
        registry()->setProgramRunning("u5", true);
        registry()->setProgramRunning("u5", false);
    }

    void deletedProgramMovesRowsToAnotherCopy()
    {
        QScopedPointer<AppItemWidget> old(tile("old")), copy(tile("copy"));
        // Told to the tile alone, not recorded in the registry, so the running mark expected on
        // the moved row can come only from the tile.
        copy->updateRunningState(true);
        StandInStoreModel model;
        const QModelIndex moving = model.addApp("1");
        const QModelIndex gone = model.addApp("2");
        // App "1" has a second copy to move to; app "2" has none, so its refresh ends in "not
        // installed".
        model.installedCopies.insert("1", "copy");
        registry()->watchStoreApp("old", moving);
        registry()->watchStoreApp("old", gone);

        // Both rows hang on "old". The registry drops that uuid with its tile, refreshes both rows
        // and files the one that found a copy under "copy".
        emit BottlesConfig::instance()->program_deleted("b", "old");
        QVERIFY(registry()->localAppWidgets("old").isEmpty());
        QVERIFY(registry()->storeAppRows("old").isEmpty());
        QCOMPARE(registry()->storeAppRows("copy"), QList<QModelIndex>{moving});
        QVERIFY(moving.data(Roles::RunningRole).toBool()); // the copy's tile runs
        QVERIFY(!gone.data(Roles::InstalledRole).toBool());

        // Without a library tile of the uuid nothing changes.
        registry()->watchStoreApp("lonely", gone);
        emit BottlesConfig::instance()->program_deleted("b", "lonely");
        QCOMPARE(registry()->storeAppRows("lonely"), QList<QModelIndex>{gone});
        // The registry outlives this model, which is on the stack, so the row under "lonely" is
        // taken out first.
        registry()->unwatch(&model);
    }

    // What a library run reports as a failed start, from the launcher script's exit, its
    // own messages and the end of the Wine log.
    void failedStartReason_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("reason");
        // The first line is ordinary Wine debug output, the second the failure. Its path has two
        // backslashes once the C++ escapes are resolved, and the expected reason keeps them.
        const QByteArray wineFailure = "0024:fixme:x:y stub\nwine: failed to open \"C:\\\\a.exe\": c0000135\n";
        // Exit code 0 gives no reason, whatever the log holds.
        QTest::newRow("clean end") << 0 << false << QByteArray("launcher: ignoring environment entry 'X'\n") << wineFailure << QString();
        // The remark about the ignored entry is passed over, and the reason loses its "launcher: "
        // prefix.
        QTest::newRow("script refusal")
            << 2 << false << QByteArray("launcher: ignoring environment entry 'X'\nlauncher: program u not found in bottle b\n")
            << QByteArray() << "program u not found in bottle b";
        QTest::newRow("wine could not start it") << 53 << false << QByteArray() << wineFailure
                                                 << "wine: failed to open \"C:\\\\a.exe\": c0000135";
        // A line that begins with "wine: " is not enough: this one reports no failure, so exit
        // code 1 counts as the program's own.
        QTest::newRow("program's own exit code") << 1 << false << QByteArray() << QByteArray("0024:err:x:y failed\nwine: configuration in \"/p\" has been updated.\n")
                                                 << QString();
        // A killed script gives no reason even though it left a message that would otherwise
        // qualify.
        QTest::newRow("script killed") << 9 << true << QByteArray("launcher: cannot start x\n") << QByteArray() << QString();
        // A console program whose DLL is missing, run without a terminal: the note about
        // the terminal is no reason, the DLL in the log is.
        QTest::newRow("missing DLL of a console program")
            << 53 << false
            << QByteArray("This application is a console application, launch in terminal\n"
                          "No terminal program was found: the console application runs without a window.\n")
            << QByteArray("0024:err:module:import_dll Library kwbmissing.dll (which is needed by L\"C:\\\\a.exe\") not found\n"
                          "0024:err:module:LdrInitializeThunk Importing dlls for L\"C:\\\\a.exe\" failed, status c0000135\n")
            << "kwbmissing.dll, which the program needs, is missing.";
    }

    // failureReason() works on its arguments alone, so no program is started here.
    void failedStartReason()
    {
        QFETCH(int, exitCode);
        QFETCH(bool, crashed);
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, log);
        QFETCH(QString, reason);
        QCOMPARE(LibraryProgramRun::failureReason(exitCode, crashed ? QProcess::CrashExit : QProcess::NormalExit, script, log),
                 reason);
    }
};

QTEST_MAIN(TestRunStateRegistry)
#include "tst_runstateregistry.moc"
