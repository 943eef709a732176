// A program tile's run road against the real daemon: the launcher script (a recording
// stand-in) gets the exact arguments, Quit reaches the daemon's killProgram, the end of a
// run runs the fixer once, and a launcher that cannot start leaves nothing running and is
// told, also when the tile that started it is gone.
#include "appitemwidget.h"
#include "appitemwidgetstatemanager.h"
#include "libraryfixture.h"
#include "runstatebutton.h"

#include "fakedesktopservices.h"
#include "kwbtest.h"

#include <backend/bottlesconfig.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString bottle = QStringLiteral("tile bottle");
const QString uuid = QStringLiteral("8a6c1b52-0c1e-4c55-9a57-2d1f6f0e7a01");
const QString missingDllLine = QStringLiteral(
    "0024:err:module:import_dll Library MSVCP140.dll (which is needed by L\"C:\\\\a.exe\") not found");
} // namespace

class TestAppTile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_share;
    QTemporaryDir m_record;
    FakeDesktopServices m_desktop;

    QString recordPath(const QString &name) const { return m_record.filePath(name); }
    QString launcherScript() const { return m_share.filePath("service/launcher.py"); }

    void setProgramPath(const QString &path)
    {
        QVERIFY(LibraryFixture::writeBottle(bottle, {{uuid, LibraryFixture::program(uuid, "Tile App", path)}}));
    }

    AppItemWidget *makeTile()
    {
        auto *tile = new AppItemWidget;
        tile->setName("Tile App");
        tile->setBottleName(bottle);
        tile->setProgramUuid(uuid);
        tile->setPath(BottlesConfig::instance()
                          ->get(bottle)
                          .value("External_Programs")
                          .toObject()
                          .value(uuid)
                          .toObject()
                          .value("path")
                          .toString());
        return tile;
    }

    QJsonObject waitForCall(int number)
    {
        const QString path = recordPath(QString("call-%1.json").arg(number));
        if (!QTest::qWaitFor([&] { return QFile::exists(path); }, 30000))
            qWarning() << "the launcher stand-in recorded no call" << number;
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    void writeLog(const QStringList &lines)
    {
        QFile log(LibraryFixture::bottleFolder(bottle) + "/logs/wine-program-" + uuid + ".txt");
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write((lines.join('\n') + '\n').toUtf8());
    }

    static RunState state(AppItemWidget *tile) { return tile->ui()->runButton->state(); }

private Q_SLOTS:
    void initTestCase()
    {
        // The repair that the fixer offers installs components: the daemon (started by the
        // first call below) has a component repository; its address is never asked here.
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QDBusMessage environment = QDBusMessage::createMethodCall(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "UpdateActivationEnvironment");
        environment << QVariant::fromValue(
            QMap<QString, QString>{{"KAVLIN_WINE_COMPONENTS_URL", "http://127.0.0.1:9/index.json"}});
        QCOMPARE(QDBusConnection::sessionBus().call(environment).type(), QDBusMessage::ReplyMessage);
        QVERIFY(m_share.isValid() && m_record.isValid());
        QVERIFY(QDir().mkpath(m_share.filePath("service")));
        QVERIFY(QFile::copy(QFINDTESTDATA("recording-launcher.py"), launcherScript()));
        QFile(launcherScript()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("KAVLIN_WINE_BUILDER_SHARE_DIR", m_share.path().toUtf8());
        qputenv("KWB_RECORD_DIR", m_record.path().toUtf8());
        QVERIFY(m_desktop.start(FakeDesktopServices::Notifications));
        setProgramPath("C:\\Program Files\\Tile\\tile.exe");
        QVERIFY(!BottlesConfig::instance()->get(bottle).isEmpty());
    }

    void init()
    {
        for (const QString &name : QDir(m_record.path()).entryList(QDir::Files))
            QFile::remove(recordPath(name));
        m_desktop.clear();
    }

    void runArguments_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("cli");
        QTest::newRow("drive path") << "C:\\Program Files\\Tile\\tile.exe" << false;
        QTest::newRow("bare drive") << "D:" << false;
        QTest::newRow("drive with two backslashes") << "e:\\\\" << false;
        QTest::newRow("linux console program") << KwbTest::winprog("console.exe") << true;
        QTest::newRow("linux window program") << KwbTest::winprog("window.exe") << false;
    }

    void runArguments()
    {
        QFETCH(QString, path);
        QFETCH(bool, cli);
        setProgramPath(path);
        QScopedPointer<AppItemWidget> tile(makeTile());
        tile->ui()->runButton->click();
        QCOMPARE(state(tile.data()), RunState::Quit);
        QVERIFY(AppItemWidgetStateManager::instance()->isProgramRunning(uuid));

        const QJsonObject call = waitForCall(0);
        QVERIFY(!call.isEmpty());
        QStringList expected{bottle, "--log-path",
                             LibraryFixture::bottleFolder(bottle) + "/logs/wine-program-" + uuid + ".txt"};
        if (cli)
            expected << "--cli";
        expected << "--uuid" << uuid;
        QCOMPARE(call.value("args").toVariant().toStringList(), expected);
        QCOMPARE(call.value("env").toObject().value("ATTACH_FILE_DIALOG").toString(), QString("1"));
        QCOMPARE(call.value("env").toObject().value("WINE_WMCLASS").toString(), QString("Tile App"));

        // The stand-in ends at once: the tile returns to Run.
        QTRY_COMPARE_WITH_TIMEOUT(state(tile.data()), RunState::Run, 30000);
        QVERIFY(!AppItemWidgetStateManager::instance()->isProgramRunning(uuid));
    }

    // One run's end runs the fixer once, whichever tiles show the program.
    void endOfRunRunsFixerOnce()
    {
        setProgramPath("C:\\tile.exe");
        writeLog({missingDllLine});
        QScopedPointer<AppItemWidget> tile(makeTile()), copy(makeTile());
        tile->ui()->runButton->click();
        QCOMPARE(state(copy.data()), RunState::Quit);
        waitForCall(0);
        QTRY_COMPARE_WITH_TIMEOUT(state(tile.data()), RunState::Run, 30000);
        QCOMPARE(state(copy.data()), RunState::Run);
        QCOMPARE(m_desktop.notifications().size(), 1);
        QVERIFY(m_desktop.notifications().first().actionCommand("_open").contains("--fixup"));
    }

    // Quit from another view of the program: the daemon kills the program, the tiles show
    // Run at once, and the end that follows runs no fixer.
    void quitKillsWithoutFixer()
    {
        setProgramPath("C:\\tile.exe");
        writeLog({missingDllLine});
        QFile(recordPath("hold")).open(QIODevice::WriteOnly);
        QScopedPointer<AppItemWidget> tile(makeTile()), copy(makeTile());
        tile->ui()->runButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recordPath("started")), 30000);
        // Quit is offered once the program's process exists.
        QTRY_VERIFY_WITH_TIMEOUT(copy->ui()->runButton->isEnabled(), 30000);

        copy->ui()->runButton->click();
        QCOMPARE(state(copy.data()), RunState::Run);
        QCOMPARE(state(tile.data()), RunState::Run);
        QVERIFY(!AppItemWidgetStateManager::instance()->isProgramRunning(uuid));

        // Ended by the daemon's killProgram (SIGTERM), not by the hold file.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recordPath("ended")), 30000);
        QFile ended(recordPath("ended"));
        ended.open(QIODevice::ReadOnly);
        QCOMPARE(ended.readAll().trimmed(), QByteArray("-15"));
        QFile::remove(recordPath("hold"));
        // The launcher's end: the run is counted off, and a fixer would have told by then.
        QTRY_COMPARE_WITH_TIMEOUT(AppItemWidgetStateManager::instance()->programRunCount(uuid), 0, 30000);
        QCOMPARE(m_desktop.notifications().size(), 0);
        QCOMPARE(state(tile.data()), RunState::Run);
    }

    // A double-click on Run starts the program once: the second click comes while the
    // start is under way and is no Quit. Quit comes back once the program's process exists.
    void doubleClickStartsOnce()
    {
        setProgramPath("C:\\tile.exe");
        QFile(recordPath("hold")).open(QIODevice::WriteOnly);
        QScopedPointer<AppItemWidget> tile(makeTile()), copy(makeTile());
        tile->show();
        QVERIFY(QTest::qWaitForWindowExposed(tile.data()));
        RunStateButton *button = tile->ui()->runButton;
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(state(tile.data()), RunState::Quit);
        QVERIFY(!button->isEnabled());
        QVERIFY(!copy->ui()->runButton->isEnabled());
        QVERIFY(AppItemWidgetStateManager::instance()->isProgramRunning(uuid));

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recordPath("started")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 30000);
        QVERIFY(copy->ui()->runButton->isEnabled());
        QCOMPARE(state(tile.data()), RunState::Quit);
        // One start, and nothing killed it.
        QVERIFY(!QFile::exists(recordPath("call-1.json")));
        QVERIFY(!QFile::exists(recordPath("ended")));

        QFile::remove(recordPath("hold"));
        QTRY_COMPARE_WITH_TIMEOUT(state(tile.data()), RunState::Run, 30000);
        QVERIFY(!AppItemWidgetStateManager::instance()->isProgramRunning(uuid));
        // Every run has ended: a second start would have left its call by now.
        QVERIFY(!QFile::exists(recordPath("call-1.json")));
    }

    // Two runs of one program: the program shows as running until the last one ends.
    void programRunsUntilItsLastRunEnds()
    {
        setProgramPath("C:\\tile.exe");
        QFile(recordPath("hold")).open(QIODevice::WriteOnly);
        QScopedPointer<AppItemWidget> tile(makeTile());
        tile->ui()->runButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recordPath("started")), 30000);
        // A second run of the same program that this process follows (a start by path).
        AppItemWidgetStateManager::instance()->addProgramRun(uuid);

        QCOMPARE(AppItemWidgetStateManager::instance()->programRunCount(uuid), 2);
        QFile::remove(recordPath("hold"));
        // The tile's run is over; the other one is not.
        QTRY_COMPARE_WITH_TIMEOUT(AppItemWidgetStateManager::instance()->programRunCount(uuid), 1, 30000);
        QCOMPARE(state(tile.data()), RunState::Quit);
        QVERIFY(AppItemWidgetStateManager::instance()->isProgramRunning(uuid));

        QCOMPARE(AppItemWidgetStateManager::instance()->removeProgramRun(uuid), 0);
        AppItemWidgetStateManager::instance()->setProgramRunning(uuid, false);
        QCOMPARE(state(tile.data()), RunState::Run);
    }

    void launcherThatCannotStart()
    {
        setProgramPath("C:\\tile.exe");
        QFile script(launcherScript());
        const auto permissions = script.permissions();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QScopedPointer<AppItemWidget> tile(makeTile());
        tile->show();
        tile->ui()->runButton->click();
        QTRY_COMPARE(state(tile.data()), RunState::Run);
        QVERIFY(!AppItemWidgetStateManager::instance()->isProgramRunning(uuid));
        QWidget *error = nullptr;
        QTRY_VERIFY((error = tile->window()->findChild<QWidget *>("appitem_launch_error")) != nullptr
                    || [&] {
                           for (QWidget *w : QApplication::topLevelWidgets())
                               if (w->objectName() == "appitem_launch_error" && w->isVisible())
                                   return (error = w) != nullptr;
                           return false;
                       }());
        script.setPermissions(permissions);
        delete error;
    }

    // The tile that started a run may be gone by its end (a search result replaced by a
    // new search, with no library tile of the program made): the failure is still told,
    // over the window the tile was in.
    void failureAfterTheTileIsGone()
    {
        setProgramPath("C:\\tile.exe");
        QFile script(launcherScript());
        const auto permissions = script.permissions();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QWidget window;
        AppItemWidget *tile = makeTile();
        tile->setParent(&window);
        window.show();
        tile->ui()->runButton->click();
        delete tile;
        QTRY_VERIFY(window.findChild<QWidget *>("appitem_launch_error"));
        QVERIFY(!AppItemWidgetStateManager::instance()->isProgramRunning(uuid));
        script.setPermissions(permissions);
    }
};

QTEST_MAIN(TestAppTile)
#include "tst_apptile.moc"
