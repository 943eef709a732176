// The tile option menu on the My Apps page against the real daemon on the test's private
// bus: a rename and an icon change through "Edit Details" and the removal of programs
// reach the daemon, and the page's tiles follow its program signals.
#include "appitemwidget.h"
#include "applocalview.h"
#include "apppropertydlg.h"
#include "libraryfixture.h"
#include "localappoptionmenu.h"

#include <backend/bottlereaders.h>
#include <backend/bottlesconfig.h>
#include <widget/ddialog.h>
#include <widgets/custombuttons.h>
#include <widgets/searchwidgets.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {
const QString solo = QStringLiteral("solo");
// The slash makes this name a nested one, so the calls that take a bottle name here are tried with
// a plain name and with one that holds a path separator.
const QString pair = QStringLiteral("team/pair");
const QString soloUuid = QStringLiteral("22222222-0000-4000-8000-000000000001");
const QString firstUuid = QStringLiteral("22222222-0000-4000-8000-000000000002");
const QString secondUuid = QStringLiteral("22222222-0000-4000-8000-000000000003");

// Runs answer on the next modal dialog of type T as soon as it is up.
template<typename T> void onNextDialog(std::function<void(T *)> answer)
{
    // Call this before the action that opens the dialog. A modal dialog holds up its caller in a
    // nested event loop, and the timer fires inside that loop, every 10 ms, until a dialog of type
    // T is the active modal one.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            // Stopped before answer runs, since a click in there may spin the event loop and a
            // second timeout would answer twice. The timer is deleted later because this lambda
            // belongs to its own signal.
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start(10);
}
} // namespace

// The tests share one page and two bottles and change them for good, so their order counts: Qt
// Test runs the slots as declared. The first program is renamed, the second removed, then the solo
// one, and both removal tests expect the first to be still there.
class TestLibraryActions : public QObject
{
    Q_OBJECT

private:
    SearchWidget *m_search = nullptr;
    AppLocalView *m_page = nullptr;

    // Goes by uuid because the rename test changes a tile's name. Null means the program has no
    // tile, which the removal tests wait for.
    AppItemWidget *tileOf(const QString &uuid) const
    {
        for (AppItemWidget *tile : m_page->tiles())
            if (tile->programUuid() == uuid)
                return tile;
        return nullptr;
    }

    // Takes a null tile, so a missing one fails the caller's check and does not crash the run.
    static LocalAppOptionMenu *menuOf(AppItemWidget *tile)
    {
        return tile ? tile->findChild<LocalAppOptionMenu *>() : nullptr;
    }

    // Confirms the removal dialog of the tile's program.
    void removeThroughMenu(const QString &uuid, const QString &expectedConfirm)
    {
        LocalAppOptionMenu *menu = menuOf(tileOf(uuid));
        QVERIFY(menu);
        // The menu is not popped up here, so the test builds it before it asks for the removal
        // action.
        menu->buildOptionMenu();
        QString confirm;
        onNextDialog<Lyr::Widget::DDialog>([&](Lyr::Widget::DDialog *dialog) {
            // The label is read before the click closes the dialog. With no dialog answered,
            // confirm stays empty and the comparison below fails.
            confirm = dialog->getButton(1)->text();
            dialog->getButton(1)->click();
        });
        menu->action(LocalAppOptionMenu::Uninstall)->trigger();
        QCOMPARE(confirm, expectedConfirm);
    }

private Q_SLOTS:
    void initTestCase()
    {
        using LibraryFixture::program;
        QVERIFY(
            LibraryFixture::writeBottle(solo, { { soloUuid, program(soloUuid, "Solo", "C:\\solo.exe") } }));
        QVERIFY(LibraryFixture::writeBottle(pair,
            { { firstUuid, program(firstUuid, "First", "C:\\first.exe") },
                { secondUuid, program(secondUuid, "Second", "C:\\second.exe") } }));
        m_search = new SearchWidget;
        m_page = LibraryFixture::openLibraryPage(m_search);
        QVERIFY(m_page);
        QCOMPARE(m_page->tiles().size(), 3);
    }

    void cleanupTestCase()
    {
        // The page goes first, as it was opened with the search widget.
        delete m_page;
        delete m_search;
    }

    void everyTileHasTheMenu()
    {
        for (AppItemWidget *tile : m_page->tiles())
            QVERIFY(menuOf(tile));
    }

    void renameAndIconReachDaemonAndTile()
    {
        LocalAppOptionMenu *menu = menuOf(tileOf(firstUuid));
        QVERIFY(menu);
        const QString icon = QDir::temp().filePath("tst_libraryactions-icon.png");
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(icon));

        bool opened = false;
        onNextDialog<AppPropertyDlg>([&](AppPropertyDlg *dialog) {
            opened = true;
            dialog->setIconFile(icon);
            dialog->editButton()->click();
            dialog->nameEdit()->setText("Renamed");
            QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
            // Closing ends the modal dialog, so that trigger() below can return.
            dialog->close();
        });
        menu->action(LocalAppOptionMenu::EditDetails)->trigger();
        QVERIFY(opened);

        // The stored entry is read without waiting: the change must be there once trigger() is
        // back. The tile follows a signal, so it gets up to ten seconds.
        const QJsonObject entry = bottlePrograms(pair).value(firstUuid).toObject();
        QCOMPARE(entry.value("name").toString(), QString("Renamed"));
        QCOMPARE(entry.value("icon").toString(), icon);
        QCOMPARE(entry.value("path").toString(), QString("C:\\first.exe")); // untouched
        QTRY_COMPARE_WITH_TIMEOUT(tileOf(firstUuid)->name(), QString("Renamed"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(tileOf(firstUuid)->icon(), icon, 10000);
    }

    // One of two programs: only it goes; the bottle and the other program stay.
    void deleteOneOfTwo()
    {
        removeThroughMenu(secondUuid, "Confirm Delete");
        QTRY_VERIFY_WITH_TIMEOUT(!tileOf(secondUuid), 10000);
        QVERIFY(tileOf(firstUuid));
        const QJsonObject programs = bottlePrograms(pair);
        QCOMPARE(programs.keys(), QStringList { firstUuid });
        QVERIFY(QFileInfo::exists(LibraryFixture::bottleFolder(pair) + "/bottle.yml"));
    }

    // The only program: it and then its bottle go.
    void uninstallOnlyProgram()
    {
        removeThroughMenu(soloUuid, "Confirm Uninstall");
        QTRY_VERIFY_WITH_TIMEOUT(!tileOf(soloUuid), 10000);
        // The folder has its own, longer wait because the bottle goes after its program.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(LibraryFixture::bottleFolder(solo)), 30000);
        QVERIFY(!BottlesConfig::instance()->list().contains(solo));
        QVERIFY(tileOf(firstUuid));
    }
};

QTEST_MAIN(TestLibraryActions)
#include "tst_libraryactions.moc"
