// The add-application page and its chosen-file tile, offscreen: which drops each source
// page takes, the tabs, the tile's badge, and the check that looks at the chosen item.
#include "addappswidget.h"
#include "addfilewidget.h"
#include "chosenfilecheck.h"

#include <gui/dpalette.h>
#include <widget/dlabel.h>
#include <widget/dlistview.h>
#include <widget/dspinner.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using Lyr::Gui::DPalette;

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    // Makes the parent folders first, so a nested path such as "portable/bin/app.exe" needs no
    // step of its own. The file is closed, and so flushed, when the function returns.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Drops the URLs on the widget; true when the drop was taken.
bool drop(QWidget *widget, const QList<QUrl> &urls)
{
    QMimeData data;
    data.setUrls(urls);
    // Qt hands a drop only to a widget that accepted the drag entering it, so the enter event goes
    // first and a refusal there ends the attempt. Both events start out ignored: accepted means
    // that a handler took them.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

// QIcon has no comparison of its own, so the tabs test compares the pixels of two icons drawn at
// the same size.
QImage iconImage(const QVariant &decoration)
{
    return decoration.value<QIcon>().pixmap(80, 80).toImage();
}

} // namespace

// The files are made once in initTestCase() and no test changes them afterwards, so the tests do
// not depend on each other's order. A new file for a row belongs in initTestCase() too.
class TestAddApps : public QObject
{
    Q_OBJECT

private:
    // Removes the folder and the files in it when the test object goes.
    QTemporaryDir m_dir;

    // Only joins the names and does not look at the disk, so it also serves for files that must be
    // missing, such as "gone.exe".
    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The length 4 is needed because the text ends in a zero byte, which a plain string would
        // lose. With the 60 zeros the file is 64 bytes long.
        writeFile(path("setup.exe"), QByteArray("MZ\x90\x00", 4) + QByteArray(60, '\0'));
        writeFile(path("text.exe"), "this is no program");
        writeFile(path("empty.exe"), "");
        writeFile(path("setup.msi"), QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(100, '\0'));
        // Has the first two bytes of a program under an installer's name: the check must not take
        // one kind for the other.
        writeFile(path("fake.msi"), "MZ but not an installer package");
        writeFile(path("install.yml"), "name: app\nsteps: []\n");
        // Four letters and three control bytes make the length 7; without it the array would end
        // at the zero byte and the file would be plain text.
        writeFile(path("binary.yml"), QByteArray("name\0\x01\x02", 7));
        // One folder below the chosen one, where the program must be found. In "deep" it lies four
        // folders down and must not be; the depths between are not pinned by these tests.
        writeFile(path("portable/bin/app.exe"), "MZ" + QByteArray(62, '\0'));
        writeFile(path("docs/readme.txt"), "text");
        QVERIFY(QDir().mkpath(path("empty")));
        writeFile(path("deep/a/b/c/d/app.exe"), "MZ" + QByteArray(62, '\0'));
        writeFile(path("Folder.MSI.d/tool.EXE"), "MZ" + QByteArray(62, '\0'));
        // A link to a folder that holds a program is not followed.
        QVERIFY(QDir().mkpath(path("linked")));
        QVERIFY(QFile::link(path("portable"), path("linked/portable")));
        // A folder of more names than the check looks at, first in order: a program beside
        // it is found, one in a folder after it is not looked for.
        for (const QString &folder : {QStringLiteral("beside/Aaa"), QStringLiteral("buried/a")}) {
            QVERIFY(QDir().mkpath(path(folder)));
            // Counts from 0 to 20000 inclusive, which makes 20001 files in each of the two
            // folders.
            for (int i = 0; i <= 20000; ++i) {
                const QByteArray name = QFile::encodeName(path(folder + QStringLiteral("/f%1").arg(i)));
                // A bare open and close leaves an empty file. writeFile() would run mkpath() again
                // for each of these 40002 names. O_EXCL makes a name that already exists fail
                // here.
                const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                QVERIFY(fd >= 0);
                ::close(fd);
            }
        }
        // Sorts after the folder "Aaa", so it is found only when a folder's own files are looked
        // at before the contents of its subfolders.
        writeFile(path("beside/zz.exe"), "MZ" + QByteArray(62, '\0'));
        writeFile(path("buried/b/app.exe"), "MZ" + QByteArray(62, '\0'));
    }

    void check_data()
    {
        // The column names and types must match the QFETCH lines in check().
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("valid");
        QTest::newRow("program") << "setup.exe" << true;
        QTest::newRow("exe without MZ header") << "text.exe" << false;
        QTest::newRow("empty exe") << "empty.exe" << false;
        // No step of initTestCase() makes this file.
        QTest::newRow("missing file") << "gone.exe" << false;
        QTest::newRow("installer package") << "setup.msi" << true;
        QTest::newRow("msi without signature") << "fake.msi" << false;
        QTest::newRow("install script") << "install.yml" << true;
        QTest::newRow("binary install script") << "binary.yml" << false;
        QTest::newRow("folder with a program below") << "portable" << true;
        QTest::newRow("folder without program") << "docs" << false;
        QTest::newRow("empty folder") << "empty" << false;
        QTest::newRow("program too deep") << "deep" << false;
        QTest::newRow("program behind a folder link") << "linked" << false;
        QTest::newRow("program beside a crowded folder") << "beside" << true;
        QTest::newRow("program past the names looked at") << "buried" << false;
        QTest::newRow("nothing chosen") << "" << false;
    }

    void check()
    {
        QFETCH(QString, item);
        QFETCH(bool, valid);
        // For an empty item path() would return the temporary folder itself, which is a real
        // choice, so a null string is passed instead.
        QCOMPARE(ChosenFileCheck::isValidItem(item.isEmpty() ? QString() : path(item)), valid);
    }

    // The tile says "checking" at once and the result only after the check has looked at
    // the item; a failed check is shown in the warning colour.
    void tileReportsCheck_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("valid");
        QTest::newRow("valid") << "setup.exe" << true;
        QTest::newRow("invalid") << "text.exe" << false;
    }

    void tileReportsCheck()
    {
        QFETCH(QString, item);
        QFETCH(bool, valid);
        AddFileWidget tile;
        QCOMPARE(tile.checkState(), AddFileWidget::Idle);
        // Created before the path and the file are set, so that a quick check cannot report
        // unheard.
        QSignalSpy finished(&tile, &AddFileWidget::checkFinished);
        tile.setCheckPath(path(item));
        tile.setFile(QPixmap(64, 64), item);
        // The event loop has not run since the two setters, so the state, the text and the spinner
        // must have been set within those calls.
        QCOMPARE(tile.checkState(), AddFileWidget::Checking);
        QCOMPARE(tile.statusLabel()->text(), QString("文件校验中，请稍等..."));
        QVERIFY(tile.spinner()->isPlaying());

        // wait() counts only signals sent while it waits, so this also fails if the result is
        // reported from inside setFile().
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().first().toBool(), valid);
        QCOMPARE(tile.checkState(), valid ? AddFileWidget::Valid : AddFileWidget::Invalid);
        QCOMPARE(tile.statusLabel()->text(),
            valid ? QString("该文件为有效文件") : QString("该文件解析错误，请重新选择"));
        QCOMPARE(
            tile.statusLabel()->foregroundColorType(), valid ? DPalette::TextTips : DPalette::TextWarning);
        QVERIFY(!tile.spinner()->isPlaying());
        // The tile itself is never shown, so isVisible() would be false in any case; isHidden()
        // reads the spinner's own flag.
        QVERIFY(tile.spinner()->isHidden());
    }

    // A second choice while a check runs: each check ends with its own item, the later
    // one writes last.
    void secondChoiceWritesLast()
    {
        AddFileWidget tile;
        QSignalSpy finished(&tile, &AddFileWidget::checkFinished);
        // Both choices are made without a turn of the event loop between them, so the second comes
        // before the tile can have handled a queued result of the first.
        tile.setCheckPath(path("text.exe"));
        tile.setFile(QPixmap(64, 64), "text.exe");
        tile.setCheckPath(path("setup.exe"));
        tile.setFile(QPixmap(64, 64), "setup.exe");
        // The overtaken check is not dropped: it reports as well, and first. The results are false
        // for text.exe, then true for setup.exe.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
        QCOMPARE(finished.at(0).first().toBool(), false);
        QCOMPARE(finished.at(1).first().toBool(), true);
        QCOMPARE(tile.statusLabel()->text(), QString("该文件为有效文件"));
    }

    void roundedPixmap()
    {
        // Three vertical bands; scaled to cover 46 x 56 (168 x 56), the middle cut is the
        // green band only.
        QImage source(300, 100, QImage::Format_ARGB32);
        // Red fills the whole image; the loops then paint columns 100 to 199 green and 200 to 299
        // blue.
        source.fill(Qt::red);
        for (int x = 100; x < 200; ++x)
            for (int y = 0; y < 100; ++y)
                source.setPixelColor(x, y, Qt::green);
        for (int x = 200; x < 300; ++x)
            for (int y = 0; y < 100; ++y)
                source.setPixelColor(x, y, Qt::blue);
        // The scale is 56 / 100, so each band becomes 56 wide and green covers columns 56 to 111.
        // The cut starts at (168 - 46) / 2 = 61 and ends at 106, inside green with 5 columns to
        // spare on either side.
        const QImage result = FileIconWidget::roundedPixmap(QPixmap::fromImage(source), 6).toImage();
        QCOMPARE(result.size(), QSize(46, 56));
        QCOMPARE(result.pixelColor(23, 28), QColor(Qt::green));
        // Tells a centred cut from the alternatives: column 2 would be red if the image were cut
        // from its left edge or squeezed into 46 columns, while the middle pixel would be green
        // when squeezed too.
        QCOMPARE(result.pixelColor(2, 28), QColor(Qt::green));
        QCOMPARE(result.pixelColor(0, 0).alpha(), 0); // rounded corner
        // A small source is scaled up to cover.
        QPixmap small(10, 10);
        small.fill(Qt::blue);
        const QImage up = FileIconWidget::roundedPixmap(small, 6).toImage();
        // The 10 x 10 source grows to 56 x 56 and loses 5 columns on each side. Column 45 is the
        // last one, and row 28 is far from the rounded corners, so the colour there is full.
        QCOMPARE(up.pixelColor(45, 28), QColor(Qt::blue));
    }

    void longNameElidedWithToolTip()
    {
        FileIconWidget tile(nullptr);
        const QString name = QString(60, 'a') + ".exe";
        tile.setFile(QPixmap(64, 64), name);
        QCOMPARE(tile.nameLabel()->toolTip(), name);
        // Cutting in the middle keeps the ending of the name in sight; the tool tip carries the
        // whole name.
        QCOMPARE(tile.nameLabel()->elideMode(), Qt::ElideMiddle);
        // Holds although the tile has never been shown.
        QCOMPARE(tile.nameLabel()->width(), 112);
    }

    void localPageDrops_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("name");
        // Nothing in these tests creates files under /data: the drop is decided by the address,
        // not by what is on the disk.
        QTest::newRow("upper-case ending")
            << QList<QUrl> { QUrl::fromLocalFile("/data/SETUP.EXE") } << true << "SETUP.EXE";
        // The file name has no ending at all; the ".MSI" in its folder's name is enough for the
        // page to take it.
        QTest::newRow("ending in a folder name")
            << QList<QUrl> { QUrl::fromLocalFile(path("Folder.MSI.d/readme")) } << true << "readme";
        QTest::newRow("install script")
            << QList<QUrl> { QUrl::fromLocalFile(path("install.yml")) } << true << "install.yml";
        // The first address decides: the program behind it does not rescue the drop.
        QTest::newRow("only the first of several")
            << QList<QUrl> { QUrl::fromLocalFile("/data/readme.txt"), QUrl::fromLocalFile("/data/a.exe") }
            << false << "";
        // Has the right ending but is no local file.
        QTest::newRow("web address") << QList<QUrl> { QUrl("https://example.com/setup.exe") } << false << "";
        QTest::newRow("other file") << QList<QUrl> { QUrl::fromLocalFile("/data/notes.txt") } << false << "";
    }

    void localPageDrops()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, taken);
        QFETCH(QString, name);
        AddLocalFileWidget page;
        QVERIFY(page.acceptDrops());
        QCOMPARE(drop(&page, urls), taken);
        // Page 1 holds the tile of the chosen file, page 0 the drop area.
        QCOMPARE(page.currentPage(), taken ? 1 : 0);
        QCOMPARE(page.fileName(), name);
        // Once a file is taken the page refuses further drops, until the badge leads back to the
        // drop area.
        QCOMPARE(page.acceptDrops(), !taken);
        if (taken) {
            QCOMPARE(page.filePath(), urls.first().toLocalFile());
            // Ties the check to the dropped file. Its result is not awaited here;
            // tileReportsCheck() covers that.
            QCOMPARE(page.tile()->checkPath(), page.filePath());
        }
    }

    void greenPageDrops()
    {
        AddGreenFileWidget page;
        // One page gets all three drops, so the two refusals must also leave it ready to take the
        // third.
        QVERIFY(!drop(&page, { QUrl::fromLocalFile(path("setup.exe")) }));
        QCOMPARE(page.currentPage(), 0);
        QVERIFY(!drop(&page, { QUrl("https://example.com/portable/") }));
        QVERIFY(drop(&page, { QUrl::fromLocalFile(path("portable")) }));
        QCOMPARE(page.currentPage(), 1);
        QCOMPARE(page.folderPath(), path("portable"));
        // For a folder the tool tip is the whole path, not just the last name as for a file.
        QCOMPARE(page.tile()->iconTile()->nameLabel()->toolTip(), path("portable"));
    }

    // The badge lives in the window on the tile's corner, hides with the tile, and leads
    // back to the drop area.
    void badgeFollowsTileAndDeletes()
    {
        QWidget window;
        window.resize(800, 700);
        auto *page = new AddLocalFileWidget(&window);
        page->resize(700, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(drop(page, { QUrl::fromLocalFile(path("setup.exe")) }));
        FileIconWidget *icon = page->tile()->iconTile();
        auto *badge = icon->deleteBadge();
        // As a child of the window the badge does not vanish by itself when the page is hidden, so
        // the hiding and showing checked below have to be passed on to it.
        QCOMPARE(badge->parentWidget(), &window);
        QTRY_VERIFY(badge->isVisible());
        // Placed on the corner once the tile has been laid out and painted.
        QTRY_COMPARE(badge->pos(), icon->mapTo(&window, QPoint(icon->width() - 1, 0)) - QPoint(16, 16));

        // The window grows: the badge follows the tile at its next repaint.
        window.resize(1000, 800);
        // The window has no layout, so its own resize leaves the page as it was; this one makes
        // the tile move.
        page->resize(900, 700);
        // Paints at once, without the event loop, which is why the next comparison needs no retry.
        icon->repaint();
        // The badge's top left lies 16 left of and 16 above the tile's top right pixel: with that
        // pixel at (400, 100) in the window, the badge is at (384, 84).
        QCOMPARE(badge->pos(), icon->mapTo(&window, QPoint(icon->width() - 1, 0)) - QPoint(16, 16));

        page->hide();
        QVERIFY(!badge->isVisible());
        page->show();
        QVERIFY(badge->isVisible());

        // Undoes what a taken drop did: the drop area is back and drops are accepted again.
        QTest::mouseClick(badge, Qt::LeftButton);
        QCOMPARE(page->currentPage(), 0);
        QVERIFY(page->acceptDrops());
        QVERIFY(!badge->isVisible());
        // The path stays until the next choice.
        QCOMPARE(page->fileName(), QString("setup.exe"));
    }

    void tabs()
    {
        AddAppsWidget widget;
        widget.resize(900, 700);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        AddAppsHelperWidget *tabs = widget.helper();
        QStandardItemModel *model = tabs->tabModel();
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->item(1)->text(), QString("在线文件"));
        QCOMPARE(tabs->currentTab(), 0);
        QCOMPARE(tabs->pageStack()->currentIndex(), 0);
        QCOMPARE(iconImage(model->item(0)->data(Qt::DecorationRole)),
            iconImage(QIcon(AddAppsHelperWidget::tabIcon(0, true))));
        // The current tab is kept apart from the list's selection: tab 0 is current and has its
        // active icon while nothing is selected.
        QVERIFY(!tabs->tabList()->selectionModel()->hasSelection());

        // Each row is 136 high, whatever the item's own size hint says.
        QCOMPARE(tabs->tabList()->visualRect(model->index(1, 0)).height(), 136);

        // Item views take mouse events on their viewport, and visualRect() is in the viewport's
        // coordinates, so both must be used together.
        auto click = [&](int row) {
            QTest::mouseClick(tabs->tabList()->viewport(), Qt::LeftButton, {},
                tabs->tabList()->visualRect(model->index(row, 0)).center());
        };
        click(2);
        QCOMPARE(tabs->currentTab(), 2);
        QCOMPARE(tabs->pageStack()->currentIndex(), 2);
        QCOMPARE(iconImage(model->item(2)->data(Qt::DecorationRole)),
            iconImage(QIcon(AddAppsHelperWidget::tabIcon(2, true))));
        // The tab left behind must fall back to its inactive icon.
        QCOMPARE(iconImage(model->item(0)->data(Qt::DecorationRole)),
            iconImage(QIcon(AddAppsHelperWidget::tabIcon(0, false))));
        // A click on the tab that is already current must not switch its icon off.
        click(2);
        QCOMPARE(iconImage(model->item(2)->data(Qt::DecorationRole)),
            iconImage(QIcon(AddAppsHelperWidget::tabIcon(2, true))));

        // The keyboard moves the highlight only.
        tabs->tabList()->setFocus();
        // Starts from row 2, which the clicks above made the list's current index, so Up lands on
        // row 1 while tab 2 stays open.
        QTest::keyClick(tabs->tabList(), Qt::Key_Up);
        QCOMPARE(tabs->tabList()->currentIndex().row(), 1);
        QCOMPARE(tabs->currentTab(), 2);
        QCOMPARE(tabs->pageStack()->currentIndex(), 2);

        // Run changes nothing.
        tabs->onlinePage()->lineEdit()->setText("https://example.com/a.exe");
        // The address was typed while tab 2 was open; the online page must still have it after the
        // switch and after Run.
        click(1);
        QTest::mouseClick(tabs->runButton(), Qt::LeftButton);
        QCOMPARE(tabs->pageStack()->currentIndex(), 1);
        QCOMPARE(tabs->onlinePage()->onlinePath(), QString("https://example.com/a.exe"));
    }
};

// Supplies the QApplication that the widgets need. The include after it is required because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestAddApps)
#include "tst_addapps.moc"
