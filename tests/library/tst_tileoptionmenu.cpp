// The option menu of a library tile against a scripted fake backend: which entries show
// for which bottle, the translator choice, and what removal sends to the backend.
#include "appitemwidget.h"
#include "localappoptionmenu.h"

#include "fakebackend.h"

#include <backend/bottlesconfig.h>
#include <catalogue/appsubmissiondialog.h>
#include <core/appsettings.h>
#include <core/startup.h>
#include <desktopentryname.h>
#include <machinepaths.h>
#include <runexeevent.h>
#include <widget/ddialog.h>
#include <widget/dmessagemanager.h>
#include <widgets/searchwidgets.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFontMetrics>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <functional>

using Lyr::Widget::DDialog;

namespace {

// The one program under test: programs() puts it first in the bottle and tile() gives it to the
// tile, so the backend's answers and the tile speak of the same entry.
const QString uuid = QStringLiteral("5f0c2a9e-1111-4d2b-9c1e-0123456789ab");

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The bottle's programs as the backend reports them, keyed by id. A count of 2 gives the tile's
// uuid and "other-1"; a count of 0 gives an empty object, a bottle with nothing left in it. The
// entries share one name and path, since the tests look at their number and at the tile's own
// entry.
QJsonObject programs(int count, const QString &path = QStringLiteral("C:\\app.exe"))
{
    QJsonObject result;
    for (int i = 0; i < count; ++i) {
        const QString id = i == 0 ? uuid : QStringLiteral("other-%1").arg(i);
        result.insert(id, QJsonObject { { "id", id }, { "name", "App" }, { "path", path } });
    }
    return result;
}

// The texts of the visible entries of a menu, in order.
QStringList visibleEntries(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions()) {
        // The menu keeps its entries and hides those that do not apply, so hidden ones have to be
        // skipped here.
        if (action->isVisible())
            texts << action->text();
    }
    return texts;
}

// Runs answer on the next modal dialog as soon as it is up.
void onNextDialog(std::function<void(DDialog *)> answer)
{
    // Has to be called before the action that opens the dialog: trigger() stays inside the
    // dialog's event loop until the dialog closes, and the timer is what still runs there. Locals
    // the answer captures by reference must live until the dialog has been answered.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        // The cast gives null while no modal widget is up, or one of another type, and the next
        // tick tries again.
        if (auto *dialog = qobject_cast<DDialog *>(QApplication::activeModalWidget())) {
            // Stopped before the answer runs, because an answer may itself wait in an event loop
            // and the next tick would start it a second time. The timer is inside its own signal
            // here, so it is deleted later and not at once.
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start(10);
}

} // namespace

// A test first scripts the backend's answers, then builds a tile and its LocalAppOptionMenu, opens
// the menu with buildOptionMenu() and triggers entries. Results are read from the entries, from
// the dialogs, which onNextDialog() answers from inside their event loop, and from the calls the
// fake recorded. The fake serves the whole class, and init() empties its scripts and records
// before each row. A second script() within a test stands for a backend whose state has changed
// since.
class TestTileOptionMenu : public QObject
{
    Q_OBJECT

private:
    FakeBackend m_fake;

    // Answers for a bottle with the given runner, programs and emulators, and empty replies for
    // the calls that change something. A test that wants a failure sets its error after this call,
    // since script() sets these replies anew. The prefix does not exist, so nothing of a real
    // bottle comes into play.
    void script(const QString &runner, int programCount, const QJsonObject &emulators = {},
                const QString &path = QStringLiteral("C:\\app.exe"))
    {
        m_fake.setReply("Bottles", "get",
            { json({ { "Path", "/nonexistent/prefix" }, { "Runner", runner },
                { "External_Programs", programs(programCount, path) } }) });
        m_fake.setReply("Bottles", "getEmulators", { json(emulators) });
        m_fake.setReply("Bottles", "removeExternalProgram", {});
        m_fake.setReply("Bottles", "delete", {});
        m_fake.setReply("Bottles", "setEmulator", {});
    }

    // The name is part of the desktop entry's file name and of the messages, the bottle and uuid
    // are the arguments of the backend calls. The tile is not shown; tests that need a window show
    // it themselves. The caller owns it.
    static AppItemWidget *tile(const QString &bottle)
    {
        auto *t = new AppItemWidget;
        t->setName("App");
        t->setBottleName(bottle);
        t->setProgramUuid(uuid);
        return t;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The bus must not be able to start an installed backend on demand: calls from these tests
        // delete bottles and programs. Checked before the fake starts and before anything is sent.
        QVERIFY(!QDBusConnection::sessionBus().interface()->activatableServiceNames().value().contains(
            "com.kavlin.KavlinWineLauncher"));
        QVERIFY(m_fake.start());
        // The program loads its icon font before it shows a tile; a text with one of its
        // glyphs drawn before the font is there keeps Qt's cached answer that no font has it.
        loadIconFont();
    }

    void init()
    {
        m_fake.clearScripts();
        m_fake.clearCalls();
        // Both answers are false by default, so "Delivery App" stays out of the lists the tests
        // expect unless they ask for it.
        m_fake.setReply("AppSubmissionInfo", "appSubmissionEntryVisible", { false });
        m_fake.setReply("AppSubmissionInfo", "getCanAppSubmit", { false });
    }

    void visibility_data()
    {
        QTest::addColumn<QString>("bottle");
        QTest::addColumn<QString>("runner");
        QTest::addColumn<int>("programCount");
        QTest::addColumn<bool>("desktopFile");
        QTest::addColumn<QStringList>("expected");

        const QString runner = "kavlin-wine10-stable";
        // The entries of an ordinary bottle with one program, in menu order. Most rows below are
        // this list with one entry taken out or renamed, so a new entry has to be added here and,
        // if it applies, to the public rows.
        const QStringList full { "Edit Details", "Advanced Debugging", "Quick Tools", "Packaged apps",
            "Dump Manifest", "Create Desktop Icon", "Feedback", "Uninstall" };
        // The list is taken by value, so full stays as it is for the rows that follow.
        auto without = [&](QStringList list, const QString &entry) {
            list.removeAll(entry);
            return list;
        };
        auto replaced = [&](QStringList list, const QString &from, const QString &to) {
            // The anchors limit the change to an entry that is exactly this text, not one that
            // contains it.
            list.replaceInStrings(QRegularExpression("^" + from + "$"), to);
            return list;
        };
        // The last entry still follows the number of programs: with one it reads "Uninstall", with
        // two "Delete".
        QTest::newRow("public bottle: four entries")
            << "public/shared" << runner << 1 << false
            << QStringList { "Edit Details", "Create Desktop Icon", "Feedback", "Uninstall" };
        QTest::newRow("public bottle, two programs")
            << "public/shared" << runner << 2 << false
            << QStringList { "Edit Details", "Create Desktop Icon", "Feedback", "Delete" };
        QTest::newRow("ordinary bottle, one program") << "My App" << runner << 1 << false << full;
        QTest::newRow("two programs: Delete")
            << "My App" << runner << 2 << false << replaced(full, "Uninstall", "Delete");
        // Matched inside the name: "ge-proton8" contains "-proton" although it does not end with
        // it.
        QTest::newRow("runner with -proton") << "My App"
                                             << "ge-proton8" << 1 << false << without(full, "Packaged apps");
        // A runner that is not known is treated like one that cannot be packaged.
        QTest::newRow("empty runner") << "My App"
                                      << "" << 1 << false << without(full, "Packaged apps");
        // A catalogue bottle is told by its name: "program-" and lower-case hex digits. Eight are
        // enough, and the next row has sixteen behind a folder part. Seven digits, or upper-case
        // ones, make it an ordinary bottle that keeps "Dump Manifest".
        QTest::newRow("catalogue bottle")
            << "program-1a2b3c4d" << runner << 1 << false << without(full, "Dump Manifest");
        QTest::newRow("catalogue bottle, long id")
            << "x/program-0123456789abcdef" << runner << 1 << false << without(full, "Dump Manifest");
        QTest::newRow("seven hex digits") << "program-1a2b3c4" << runner << 1 << false << full;
        QTest::newRow("upper-case hex digits") << "program-1A2B3C4D" << runner << 1 << false << full;
        QTest::newRow("desktop entry exists")
            << "My App" << runner << 1 << true << without(full, "Create Desktop Icon");
    }

    void visibility()
    {
        QFETCH(QString, bottle);
        QFETCH(QString, runner);
        QFETCH(int, programCount);
        QFETCH(bool, desktopFile);
        QFETCH(QStringList, expected);

        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QVERIFY(QDir().mkpath(desktop));
        // Named as the backend names the entries it makes.
        const QString entry = desktop + "/My App" + DesktopEntryName::tag(bottle, uuid);
        // Removed before and after the check: an entry left by an interrupted run would hide
        // "Create Desktop Icon" in rows that expect it.
        QFile::remove(entry);
        if (desktopFile) {
            QFile file(entry);
            // Opening for writing creates an empty file. That is enough, as the name alone
            // decides.
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        script(runner, programCount);

        QScopedPointer<AppItemWidget> t(tile(bottle));
        auto *menu = new LocalAppOptionMenu(t.data());
        QCOMPARE(visibleEntries(menu->buildOptionMenu()), expected);
        QFile::remove(entry);
    }

    void quickToolsAndNextShowing()
    {
        script("kavlin-wine10-stable", 1);
        QScopedPointer<AppItemWidget> t(tile("My App"));
        auto *menu = new LocalAppOptionMenu(t.data());
        // Kept to compare with the second opening, which has to return this same menu with its
        // entries brought up to date.
        QMenu *built = menu->buildOptionMenu();
        QCOMPARE(visibleEntries(menu->quickToolsMenu()),
            QStringList({ "Open in Terminal", "Open folder of app", "Open c-drive", "Registry Editor",
                "Importing the registry", "Internet Settings", "Quit All Apps" }));
        QCOMPARE(menu->action(LocalAppOptionMenu::Uninstall)->text(), QString("Uninstall"));

        // A second program and a deliverable one show at the next opening, in the same menu.
        m_fake.setReply("AppSubmissionInfo", "appSubmissionEntryVisible", { true });
        m_fake.setReply("AppSubmissionInfo", "getCanAppSubmit", { false });
        script("kavlin-wine10-stable", 2);
        // The same object again: code that holds the menu or one of its actions can keep the
        // pointer across openings.
        QCOMPARE(menu->buildOptionMenu(), built);
        QCOMPARE(menu->action(LocalAppOptionMenu::Uninstall)->text(), QString("Delete"));
        QVERIFY(menu->action(LocalAppOptionMenu::DeliveryApp)->isVisible());
        QVERIFY(!menu->action(LocalAppOptionMenu::DeliveryApp)->isEnabled());
        // The last call is taken, as the first opening may have asked too. The question names the
        // program alone, without its bottle.
        QCOMPARE(m_fake.calls("AppSubmissionInfo", "getCanAppSubmit").last().args, QVariantList { uuid });
    }

    void readsTheBottleOnce()
    {
        // One opening asks the backend for the bottle's configuration and its emulators once each.
        script("kavlin-wine10-stable", 2,
            { { "installed", QJsonObject { { "box64", "Box64 0.2" } } }, { "using", "box64" } });
        QScopedPointer<AppItemWidget> t(tile("My App"));
        auto *menu = new LocalAppOptionMenu(t.data());
        // Cleared after the menu object is made, so that the counts below belong to the opening
        // alone.
        m_fake.clearCalls();
        menu->buildOptionMenu();
        QCOMPARE(m_fake.calls("Bottles", "get").size(), 1);
        QCOMPARE(m_fake.calls("Bottles", "getEmulators").size(), 1);
        // Three entries draw on the two answers: the runner decides "Packaged apps", the emulators
        // the translator, the number of programs the last text. They have to share one reading; a
        // query for each entry would raise the counts above.
        QVERIFY(menu->action(LocalAppOptionMenu::PackagedApps)->isVisible());
        QVERIFY(menu->action(LocalAppOptionMenu::Translator)->isVisible());
        QCOMPARE(menu->action(LocalAppOptionMenu::Uninstall)->text(), QString("Delete"));
    }

    // With no answer the menu falls back to the cautious side. An unknown runner hides "Packaged
    // apps", unknown emulators hide the translator, and an unknown number of programs reads
    // "Delete", which does not promise that the whole bottle goes. "Dump Manifest" stays, because
    // it depends on the bottle's name.
    void failedQueriesHideEntries()
    {
        m_fake.setError("Bottles", "get");
        m_fake.setError("Bottles", "getEmulators");
        m_fake.setError("AppSubmissionInfo", "appSubmissionEntryVisible");
        m_fake.setError("AppSubmissionInfo", "getCanAppSubmit");
        QScopedPointer<AppItemWidget> t(tile("My App"));
        auto *menu = new LocalAppOptionMenu(t.data());
        QCOMPARE(visibleEntries(menu->buildOptionMenu()),
            QStringList({ "Edit Details", "Advanced Debugging", "Quick Tools", "Dump Manifest",
                "Create Desktop Icon", "Feedback", "Delete" }));
    }

    void translator()
    {
        // box86 is written first on purpose: QJsonObject keeps its keys sorted, so box64 comes
        // first in the menu.
        script("kavlin-wine10-stable", 1,
            { { "installed", QJsonObject { { "box86", "Box86 0.3" }, { "box64", "Box64 0.2" } } },
                { "using", "" } });
        QScopedPointer<AppItemWidget> t(tile("My App"));
        auto *menu = new LocalAppOptionMenu(t.data());
        menu->buildOptionMenu();
        QAction *translator = menu->action(LocalAppOptionMenu::Translator);
        QVERIFY(translator->isVisible());
        QCOMPARE(translator->menu(), menu->translatorMenu());
        QList<QAction *> entries = menu->translatorMenu()->actions();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0)->text(), QString("Box64 0.2"));
        // The text is the emulator's display name, the data its key. The key is what goes to the
        // backend.
        QCOMPARE(entries.at(1)->data().toString(), QString("box86"));
        // None in use: the first is shown checked, and nothing is sent for it.
        QVERIFY(entries.at(0)->isChecked());
        QVERIFY(!entries.at(1)->isChecked());
        QVERIFY(m_fake.calls("Bottles", "setEmulator").isEmpty());

        // The choice is sent without waiting for the reply, hence the wait before the arguments
        // are read.
        entries.at(1)->trigger();
        QVERIFY(m_fake.waitForCalls("Bottles", "setEmulator"));
        QCOMPARE(m_fake.calls("Bottles", "setEmulator").first().args, QVariantList({ "My App", "box86" }));

        // The backend now answers box86 in use: the entries are rebuilt at the next showing.
        script("kavlin-wine10-stable", 1,
            { { "installed", QJsonObject { { "box86", "Box86 0.3" }, { "box64", "Box64 0.2" } } },
                { "using", "box86" } });
        menu->buildOptionMenu();
        // Read again after the rebuild; the pointers in the old list must not be used any more.
        entries = menu->translatorMenu()->actions();
        QCOMPARE(entries.size(), 2);
        QVERIFY(!entries.at(0)->isChecked());
        QVERIFY(entries.at(1)->isChecked());

        // No emulator installed: the entry hides.
        script("kavlin-wine10-stable", 1, { { "installed", QJsonObject {} }, { "using", "" } });
        menu->buildOptionMenu();
        // The action pointer from the first opening is still good: the entry is hidden, not
        // deleted, while its submenu is emptied.
        QVERIFY(!translator->isVisible());
        QVERIFY(menu->translatorMenu()->actions().isEmpty());
    }

    void removal_data()
    {
        QTest::addColumn<int>("programCount");
        // Values 0 and 1 are button indexes, cancel and confirm. Key codes share the column
        // without a clash because they are larger than 1; Qt::Key_Space is 32.
        QTest::addColumn<int>("button"); // -1: closed with the window button; a key: pressed
        QTest::addColumn<QString>("confirmText");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<bool>("bottleDeleted");

        QTest::newRow("only program, confirmed") << 1 << 1 << "Confirm Uninstall" << true << true;
        QTest::newRow("only program, cancelled") << 1 << 0 << "Confirm Uninstall" << false << false;
        QTest::newRow("only program, window closed") << 1 << -1 << "Confirm Uninstall" << false << false;
        // One program is left after this removal, so the bottle must stay.
        QTest::newRow("two programs, confirmed") << 2 << 1 << "Confirm Delete" << true << false;
        // The keyboard never removes anything by itself: Enter or Space right away cancel.
        QTest::newRow("only program, Enter") << 1 << int(Qt::Key_Return) << "Confirm Uninstall" << false << false;
        QTest::newRow("only program, keypad Enter") << 1 << int(Qt::Key_Enter) << "Confirm Uninstall" << false
                                                    << false;
        QTest::newRow("two programs, Space") << 2 << int(Qt::Key_Space) << "Confirm Delete" << false << false;
        // Tab to Confirm, then Enter: the user chose it.
        QTest::newRow("only program, Tab and Enter") << 1 << int(Qt::Key_Tab) << "Confirm Uninstall" << true << true;
    }

    void removal()
    {
        QFETCH(int, programCount);
        QFETCH(int, button);
        QFETCH(QString, confirmText);
        QFETCH(bool, removed);
        QFETCH(bool, bottleDeleted);

        script("kavlin-wine10-stable", programCount);
        QScopedPointer<AppItemWidget> t(tile("My App"));
        auto *menu = new LocalAppOptionMenu(t.data());
        menu->buildOptionMenu();

        QString title;
        QString confirm;
        // Runs while trigger() below is still blocked. Title and button text are copied here
        // because the dialog is answered before trigger() returns.
        onNextDialog([&](DDialog *dialog) {
            title = dialog->title();
            confirm = dialog->getButton(1)->text();
            // After the removal the backend reports the bottle without programs.
            m_fake.setReply("Bottles", "get",
                { json({ { "Path", "/nonexistent/prefix" },
                    { "External_Programs", programs(programCount - 1) } }) });
            if (button < 0) {
                dialog->reject();
            } else if (button > 1) {
                // Keys go to the focus widget, and there is none to rely on until the dialog is
                // the active window.
                QTRY_VERIFY(dialog->isActiveWindow());
                if (button == Qt::Key_Tab) {
                    // One Tab has to lead from the button that holds the focus at first to
                    // Confirm. The Return sent afterwards then answers as Confirm.
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                    QCOMPARE(QApplication::focusWidget(), dialog->getButton(1));
                    button = Qt::Key_Return;
                }
                QTest::keyClick(QApplication::focusWidget(), Qt::Key(button));
                // The key answered the dialog.
                if (!QTest::qWaitFor([dialog] { return dialog->isHidden(); })) {
                    // Closed by hand before failing: otherwise trigger() would never return and
                    // the whole run would hang.
                    dialog->reject();
                    QFAIL("the key left the dialog open");
                }
            } else {
                dialog->getButton(button)->click();
            }
        });
        menu->action(LocalAppOptionMenu::Uninstall)->trigger();
        QCOMPARE(title, QString("Important Information"));
        QCOMPARE(confirm, confirmText);

        // One more blocking call: everything sent before it has reached the backend.
        BottlesConfig::instance()->get("sync");
        const auto removals = m_fake.calls("Bottles", "removeExternalProgram");
        // Besides the confirmed rows this covers the refusals: a cancelled dialog must send
        // neither a removal nor a deletion.
        QCOMPARE(removals.size(), removed ? 1 : 0);
        if (removed)
            QCOMPARE(removals.first().args, QVariantList({ "My App", uuid }));
        const auto deletions = m_fake.calls("Bottles", "delete");
        QCOMPARE(deletions.size(), bottleDeleted ? 1 : 0);
        if (bottleDeleted)
            QCOMPARE(deletions.first().args, QVariantList { "My App" });
    }

    // A removal the backend refused (an error reply, or "ok" false), or a deletion of the
    // bottle it refused, is said over the window: nothing failed is taken for done.
    void refusedRemovalIsShown_data()
    {
        // Names the step that fails. The text behind the colon comes from the backend, "scripted
        // failure" being the fake's own error text, and the name in front is the tile's.
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("message");
        QTest::newRow("removal, error reply") << "removal" << "App could not be removed: scripted failure";
        QTest::newRow("removal, ok false") << "removal ok false" << "App could not be removed: No space left on device";
        QTest::newRow("bottle deletion") << "deletion" << "The container of App could not be deleted: scripted failure";
    }
    void refusedRemovalIsShown()
    {
        QFETCH(QString, refused);
        QFETCH(QString, message);
        script("kavlin-wine10-stable", 1);
        if (refused == "removal")
            m_fake.setError("Bottles", "removeExternalProgram");
        else if (refused == "removal ok false")
            m_fake.setReply("Bottles", "removeExternalProgram", { QString(R"({"ok":false,"error":"No space left on device"})") });
        else
            m_fake.setError("Bottles", "delete");
        QScopedPointer<AppItemWidget> t(tile("My App"));
        // The message floats over the tile's window, so the tile has to be on screen here.
        t->show();
        auto *menu = new LocalAppOptionMenu(t.data());
        menu->buildOptionMenu();
        onNextDialog([&](DDialog *dialog) {
            // The bottle is reported empty, so that after a successful removal its deletion is
            // tried. Without this the "deletion" row would never reach the refused call.
            m_fake.setReply("Bottles", "get",
                { json({ { "Path", "/nonexistent/prefix" }, { "External_Programs", QJsonObject {} } }) });
            dialog->getButton(1)->click();
        });
        menu->action(LocalAppOptionMenu::Uninstall)->trigger();
        // Looks the messages up anew at each call, because QTRY_COMPARE repeats it until the
        // refusal has come back.
        const auto shown = [&t] {
            QStringList texts;
            for (auto *floating : t->window()->findChildren<Lyr::Widget::DFloatingMessage *>())
                texts << floating->message();
            return texts;
        };
        QTRY_COMPARE(shown(), QStringList { message });
        // A refused removal must end there: going on to the deletion would take the program away
        // with its bottle after all.
        QCOMPARE(m_fake.calls("Bottles", "delete").size(), refused == "deletion" ? 1 : 0);
    }

    // When the bottle's programs cannot be read, the dialog speaks of this program alone,
    // and confirming leaves the bottle in place even if it turns out empty afterwards.
    void removalWithFailedProgramQuery()
    {
        script("kavlin-wine10-stable", 1);
        // Set after script(), whose answer for "get" it replaces. The menu is not opened in this
        // test, so the entry has to do its own query when it is triggered.
        m_fake.setError("Bottles", "get");
        QScopedPointer<AppItemWidget> t(tile("My App"));
        auto *menu = new LocalAppOptionMenu(t.data());

        QString message;
        onNextDialog([&](DDialog *dialog) {
            message = dialog->message();
            // From here on the query works and reports an empty bottle. What the user confirmed
            // was the removal of one program, so this later answer must not widen it to the
            // bottle.
            m_fake.setReply("Bottles", "get",
                { json({ { "Path", "/nonexistent/prefix" }, { "External_Programs", QJsonObject {} } }) });
            dialog->getButton(1)->click();
        });
        menu->action(LocalAppOptionMenu::Uninstall)->trigger();
        QVERIFY(message.startsWith("There are multiple application shortcuts"));

        // A blocking call made last: a deletion sent before it would have arrived by now, which
        // makes the empty record below meaningful.
        BottlesConfig::instance()->get("sync");
        QCOMPARE(m_fake.calls("Bottles", "removeExternalProgram").size(), 1);
        QVERIFY(m_fake.calls("Bottles", "delete").isEmpty());
    }

    void quickToolCalls()
    {
        script("kavlin-wine10-stable", 1);
        // These three calls are not covered by script(), so they get their replies here.
        m_fake.setReply("Bottles", "run_command", {});
        m_fake.setReply("Bottles", "killWineServer", {});
        m_fake.setReply("Bottles", "createDesktopEntry", {});
        QScopedPointer<AppItemWidget> t(tile("My App"));
        auto *menu = new LocalAppOptionMenu(t.data());
        menu->buildOptionMenu();
        // Marked as running so that "Quit All Apps" has something to change: the tile must be back
        // to not running after it.
        t->setRunning(true);

        menu->action(LocalAppOptionMenu::RegistryEditor)->trigger();
        QVERIFY(m_fake.waitForCalls("Bottles", "run_command"));
        QCOMPARE(
            m_fake.calls("Bottles", "run_command").first().args, QVariantList({ "My App", "regedit.exe" }));

        menu->action(LocalAppOptionMenu::QuitAllApps)->trigger();
        QVERIFY(m_fake.waitForCalls("Bottles", "killWineServer"));
        QCOMPARE(m_fake.calls("Bottles", "killWineServer").first().args, QVariantList { "My App" });
        QVERIFY(!t->isRunning());

        menu->action(LocalAppOptionMenu::CreateDesktopIcon)->trigger();
        // No wait is needed, unlike for the two calls above: this one has reached the backend when
        // trigger() returns.
        QCOMPARE(m_fake.calls("Bottles", "createDesktopEntry").size(), 1);
        QCOMPARE(
            m_fake.calls("Bottles", "createDesktopEntry").first().args, QVariantList({ "My App", uuid }));
    }

    // "Create Desktop Icon" tells how it went, and once the entry is on the desktop the
    // menu no longer offers it.
    void desktopIconConfirmed_data()
    {
        QTest::addColumn<bool>("created");
        QTest::addColumn<QString>("message");
        QTest::newRow("created") << true << "The desktop icon of Notepad was created.";
        QTest::newRow("refused") << false << "The desktop icon of Notepad could not be created.";
    }
    // The tile is named "Notepad" and not "App", so message and file name prove that they follow
    // the tile's name and not the one the backend reports.
    void desktopIconConfirmed()
    {
        QFETCH(bool, created);
        QFETCH(QString, message);
        script("kavlin-wine10-stable", 1);
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QVERIFY(QDir().mkpath(desktop));
        const QString entry = desktop + "/Notepad" + DesktopEntryName::tag("My App", uuid);
        // An entry left by an earlier run would hide the menu entry this test has to trigger.
        QFile::remove(entry);
        if (created)
            m_fake.setReply("Bottles", "createDesktopEntry", { QString("{\"ok\":true}") });
        else
            m_fake.setError("Bottles", "createDesktopEntry");
        QScopedPointer<AppItemWidget> t(tile("My App"));
        t->setName("Notepad");
        t->show();
        auto *menu = new LocalAppOptionMenu(t.data());
        QVERIFY(visibleEntries(menu->buildOptionMenu()).contains("Create Desktop Icon"));
        menu->action(LocalAppOptionMenu::CreateDesktopIcon)->trigger();
        QStringList shown;
        // The messages are read once, without a retry: the outcome has to be on show as soon as
        // trigger() returns.
        for (auto *floating : t->window()->findChildren<Lyr::Widget::DFloatingMessage *>())
            shown << floating->message();
        QCOMPARE(shown, QStringList { message });
        // The fake only answers and writes no file, so the test puts the entry there. After a
        // refusal there is none, and the menu must go on offering it.
        if (created) {
            // What the backend writes.
            QFile file(entry);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
        }
        QCOMPARE(visibleEntries(menu->buildOptionMenu()).contains("Create Desktop Icon"), !created);
        QFile::remove(entry);
    }

    void associationsEntryOpensItsDialog()
    {
        script("kavlin-wine10-stable", 1);
        QScopedPointer<AppItemWidget> t(tile("My App"));
        auto *menu = new LocalAppOptionMenu(t.data());
        menu->buildOptionMenu();
        QString name;
        // The dialog is recognised by its accessible name, which does not change with the
        // translation.
        onNextDialog([&](DDialog *dialog) {
            name = dialog->accessibleName();
            dialog->getButton(0)->click();
        });
        menu->action(LocalAppOptionMenu::FileAssociations)->trigger();
        QCOMPARE(name, QString("fileassociations_export_dialog"));

        // The rating prompt opens the rating dialog.
        QCOMPARE(t->ui()->infoText->accessibleName(), QString("appitem_scoreapply_tips"));
        QVERIFY(t->ui()->infoText->text().startsWith("Invitation to Evaluate"));
        QString opened;
        // Armed again, because a helper timer answers one dialog and is then gone.
        onNextDialog([&](DDialog *dialog) {
            opened = dialog->accessibleName();
            dialog->reject();
        });
        // Emitted in place of a real press, which would need the prompt to be visible. The dialog
        // runs inside this line, so its name is known on the next.
        Q_EMIT t->ui()->infoText->pressed();
        QCOMPARE(opened, QString("applyscore_dialog"));
    }

    // The rating invitation ends with the icon font's arrow, which the tile's font can draw
    // (no missing-glyph box).
    void ratingInvitationArrowHasGlyph()
    {
        loadIconFont();
        script("kavlin-wine10-stable", 1);
        QScopedPointer<AppItemWidget> t(tile("My App"));
        // The object is made for its effect on the tile: its constructor fills the text read
        // below.
        new LocalAppOptionMenu(t.data());
        const QString text = t->ui()->infoText->text();
        QCOMPARE(text, QString("Invitation to Evaluate ") + QChar(0xE901));
        // Asks the label's own font, the one the text is drawn with. That the font is loaded
        // somewhere in the program would not be enough.
        QVERIFY(QFontMetrics(t->ui()->infoText->font()).inFontUcs4(0xE901));
    }

    // The invitation to rate is for a program whose latest run went well, as its bottle's
    // run record says (read in the background): not for one that never started (a crash,
    // a missing DLL) or never ran.
    void ratingInvitationOnlyAfterAGoodRun_data()
    {
        // A bare JSON word that goes into the file as it stands, without quotes.
        QTest::addColumn<QByteArray>("outcome"); // its entry in the bottle's fileinfo.cache; none when empty
        QTest::addColumn<bool>("invited");
        QTest::newRow("ran well") << QByteArray("true") << true;
        QTest::newRow("crashed or missed a DLL") << QByteArray("false") << false;
        QTest::newRow("never ran") << QByteArray() << false;
    }
    void ratingInvitationOnlyAfterAGoodRun()
    {
        QFETCH(QByteArray, outcome);
        QFETCH(bool, invited);
        // Turns the row's name into part of a file name: "ran well" gives the bottle
        // "rated-ran-well" and the program "program-ran-well". With a pair of their own the rows
        // cannot pick up each other's record.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString bottle = QStringLiteral("rated-") + tag;
        const QString program = QStringLiteral("program-") + tag;
        const QString folder = MachinePaths::bottlesDir() + QLatin1Char('/') + bottle;
        QVERIFY(QDir().mkpath(folder));
        if (!outcome.isEmpty()) {
            QFile file(folder + QStringLiteral("/fileinfo.cache"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"" + program.toUtf8() + "\": {\"exename\": \"a.exe\", \"successed\": " + outcome + "}}");
        }
        // Made before the tile, so that the signal of the background reading cannot come before
        // anyone listens.
        QSignalSpy known(RunExeEvents::instance(), &RunExeEvents::lastRunChanged);
        // Built by hand and not with tile(), which would set the shared uuid instead of this row's
        // program.
        QScopedPointer<AppItemWidget> t(new AppItemWidget);
        t->setName("App");
        t->setBottleName(bottle);
        t->setProgramUuid(program);
        new LocalAppOptionMenu(t.data());
        // Waits until the record has been read. The row without a record has nothing to wait for
        // and checks that the invitation is not shown to begin with.
        if (!outcome.isEmpty())
            QTRY_COMPARE(known.size(), 1);
        // isHidden() and not isVisible(): the tile is never shown, so isVisible() would be false
        // in every row.
        QCOMPARE(!t->ui()->infoText->isHidden(), invited);
    }

    // "Delivery App" opens the delivery form for the tile's program; "Dump Manifest" runs
    // the manifest export dialog.
    void catalogueFormsOpenForTheProgram()
    {
        script("kavlin-wine10-stable", 1);
        // The forms ask for the categories: a closed port answers at once.
        appSettings()->setOption("client.base_url.", "http://127.0.0.1:9");
        QScopedPointer<AppItemWidget> t(tile("My App"));
        auto *menu = new LocalAppOptionMenu(t.data());
        QString title;
        // "Dump Manifest" blocks until its dialog is closed and needs the timer. The delivery form
        // below is modal too, but its trigger() returns while it is open, so the test looks for it
        // afterwards.
        onNextDialog([&](DDialog *dialog) {
            title = dialog->title();
            dialog->reject();
        });
        menu->action(LocalAppOptionMenu::DumpManifest)->trigger();
        QCOMPARE(title, QString("Export Configuration"));

        menu->action(LocalAppOptionMenu::DeliveryApp)->trigger();
        AppSubmissionDialog *form = nullptr;
        // The form is a window of its own, so it is searched for among the top-level widgets; the
        // visibility test passes over forms that are not on show.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<AppSubmissionDialog *>(widget); found && found->isVisible())
                form = found;
        QVERIFY(form);
        QVERIFY(form->isModal());
        QCOMPARE(form->title(), QString("Delivery App"));
        // The pointer turns null when the form is destroyed. Closing it has to delete it, and as
        // that may happen later in the event loop the check is repeated.
        QPointer<AppSubmissionDialog> guard(form);
        form->getButton(0)->click();
        QTRY_VERIFY(!guard);
        // The setting is shared by the whole process, so it is emptied again for the tests that
        // follow.
        appSettings()->setOption("client.base_url.", QString());
    }

    // "Packaged apps" of a program inside its bottle opens the package information form
    // at once, named after the program.
    void packagedAppsOpensTheForm()
    {
        script("kavlin-wine10-stable", 1);
        QScopedPointer<AppItemWidget> t(tile("My App"));
        auto *menu = new LocalAppOptionMenu(t.data());
        QString opened;
        QString appName;
        // The form's texts are read before it is closed. The name field is found by its accessible
        // name, since the form has other line edits or may get some; its content has to be the
        // tile's name.
        onNextDialog([&](DDialog *dialog) {
            opened = dialog->accessibleName();
            for (auto *edit : dialog->findChildren<QLineEdit *>())
                if (edit->accessibleName() == "package_appname")
                    appName = edit->text();
            dialog->close();
        });
        menu->action(LocalAppOptionMenu::PackagedApps)->trigger();
        QCOMPARE(opened, QString("package_configure_dialog"));
        QCOMPARE(appName, QString("App"));
    }

    // A program outside its bottle is asked about first: the program alone or its folder,
    // each choice a button of its own name. Closing the question packages nothing.
    void packagedAppsAsksHowToPackagePortableSoftware()
    {
        // The empty emulators are there to reach the last argument. This path is outside the
        // scripted prefix, while the default "C:\app.exe" of the test above counts as inside and
        // skips the question.
        script("kavlin-wine10-stable", 1, {}, "/nonexistent/portable/app.exe");
        QScopedPointer<AppItemWidget> t(tile("My App"));
        auto *menu = new LocalAppOptionMenu(t.data());
        QString opened;
        QStringList buttons;
        onNextDialog([&](DDialog *dialog) {
            opened = dialog->accessibleName();
            // Collected in button order, because the comparison below fixes the order as well as
            // the names.
            for (int i = 0; i < dialog->buttonCount(); ++i)
                buttons << dialog->getButton(i)->accessibleName();
            dialog->close();
        });
        menu->action(LocalAppOptionMenu::PackagedApps)->trigger();
        QCOMPARE(opened, QString("appitem_packageg_reensoftwaretips_dialog"));
        QCOMPARE(buttons, QStringList({ "package_app_itself_btn", "package_folder_btn" }));
        // Had closing been taken for a choice, the package form would be the next modal window.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void rightClickAndOptionButton()
    {
        script("kavlin-wine10-stable", 1);
        QScopedPointer<AppItemWidget> t(tile("My App"));
        auto *menu = new LocalAppOptionMenu(t.data());
        t->show();
        // The click below needs a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(t.data()));
        QCOMPARE(menu->optionButton()->accessibleName(), QString("appitem_option"));

        // The menu opened by the button does not block, so its visibility is waited for after the
        // click.
        QTest::mouseClick(menu->optionButton(), Qt::LeftButton);
        QVERIFY(menu->menu());
        QTRY_VERIFY(menu->menu()->isVisible());
        QCOMPARE(menu->menu()->accessibleName(), QString("appitem_option_menu"));
        // Closed again, so that the right click below is an opening of its own.
        menu->menu()->hide();

        // A right click anywhere on the tile runs the same menu until it closes.
        QTimer::singleShot(0, menu->menu(), [m = menu->menu()] { m->close(); });
        // The event needs the same point twice, within the widget and on the screen, where the
        // menu is placed.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), t->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(t->ui(), &event);
        QVERIFY(!menu->menu()->isVisible());
        // At least one query for each of the two openings shows that the right click also brings
        // the entries up to date and does not just show the old menu.
        QVERIFY(m_fake.calls("Bottles", "getEmulators").size() >= 2);
    }
};

QTEST_MAIN(TestTileOptionMenu)
#include "tst_tileoptionmenu.moc"
