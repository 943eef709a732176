/*
 * Sends made-up drag and drop events to a file drop area, and mouse clicks to a warning bar and a
 * row of links, then checks their state and the signals they emit. Cases that start with QFETCH
 * run once per row of the function with the same name and a _data suffix. The temporary folder is
 * shared by the whole run, so files made by one case stay for the later ones. Names that stand for
 * missing files, ghost.exe and no-longer-there.exe, must therefore never be created in it.
 */
#include <custombuttons.h>
#include <installerformwidgets.h>

#include <widget/diconbutton.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The installer drop area with real temporary files, the warning bar and the link row.
class TestInstallerForm : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Returns an empty string when the file can't be opened. Opening for writing truncates, so
    // asking for the same name again for each data row leaves the same two bytes.
    QString makeFile(const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write("MZ");
        return path;
    }

    // Sends a drag-enter and a drop with these URLs; returns whether each was accepted.
    static QPair<bool, bool> drop(QWidget *target, const QList<QUrl> &urls)
    {
        // The events keep only a pointer to this object, so it has to outlive both of them.
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint pos = target->rect().center();
        QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Cleared beforehand, so that a true result can only come from the handling of the event.
        enter.setAccepted(false);
        QApplication::sendEvent(target, &enter);
        QDropEvent dropEvent(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        dropEvent.setAccepted(false);
        QApplication::sendEvent(target, &dropEvent);
        return {enter.isAccepted(), dropEvent.isAccepted()};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // A directory with a program's suffix shows that a matching name alone isn't enough to be
        // selected.
        QVERIFY(QDir(dir.path()).mkdir("folder.exe"));
    }

    void drops_data()
    {
        QTest::addColumn<QStringList>("names"); // dropped in order; "remote" is an http URL
        QTest::addColumn<QString>("selected");  // empty: refused
        QTest::newRow("upper-case EXE") << QStringList{"SETUP.EXE"} << "SETUP.EXE";
        QTest::newRow("msi") << QStringList{"tool.msi"} << "tool.msi";
        QTest::newRow("bat refused") << QStringList{"run.bat"} << "";
        QTest::newRow("folder refused") << QStringList{"folder.exe"} << "";
        QTest::newRow("missing file refused") << QStringList{"ghost.exe"} << "";
        // run.bat is skipped and a.exe wins over b.msi: the first suitable file counts, not the
        // first or last URL.
        QTest::newRow("first accepted of several") << QStringList{"run.bat", "a.exe", "b.msi"} << "a.exe";
        QTest::newRow("remote refused on drop") << QStringList{"remote"} << "";
    }
    void drops()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, selected);
        // ghost.exe is left out on purpose, while run.bat is made, so that its refusal is due to
        // its type and not to a missing file.
        for (const char *existing : {"SETUP.EXE", "tool.msi", "run.bat", "a.exe", "b.msi"})
            QVERIFY(!makeFile(existing).isEmpty());
        QList<QUrl> urls;
        for (const QString &name : names)
            urls << (name == "remote" ? QUrl("http://127.0.0.1:9/setup.exe") : QUrl::fromLocalFile(dir.filePath(name)));

        // This widget is never shown, so the checks below use isHidden(); isVisible() would be
        // false for its children whatever their state.
        FileSelectWidget widget;
        widget.resize(400, 250);
        QSignalSpy spy(&widget, &FileSelectWidget::fileSelectionChanged);
        const auto accepted = drop(&widget, urls);
        QVERIFY(accepted.first); // any URLs are accepted on entry
        QCOMPARE(accepted.second, !selected.isEmpty());
        if (selected.isEmpty()) {
            QCOMPARE(spy.count(), 0);
            QVERIFY(widget.selectedFile().isEmpty());
            QVERIFY(!widget.plusButton()->isHidden());
        } else {
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.at(0).at(0).toString(), dir.filePath(selected));
            QCOMPARE(widget.selectedFile(), dir.filePath(selected));
            QCOMPARE(widget.shownFileName(), selected);
            QVERIFY(widget.plusButton()->isHidden());
            QVERIFY(!widget.card()->isHidden());
        }
    }

    void refusedDropKeepsTheSelectionAndCloseBadgeClears()
    {
        const QString exe = makeFile("keep.exe");
        FileSelectWidget widget;
        widget.resize(400, 250);
        // Shown for real, because the geometry checks need a finished layout and isVisible() needs
        // a visible window.
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QSignalSpy spy(&widget, &FileSelectWidget::fileSelectionChanged);
        drop(&widget, {QUrl::fromLocalFile(exe)});
        drop(&widget, {QUrl::fromLocalFile(makeFile("other.bat"))});
        QCOMPARE(widget.selectedFile(), exe);
        // Still the one signal from keep.exe: the refused drop neither cleared the path nor
        // announced it again.
        QCOMPARE(spy.count(), 1);

        // The badge sits on the card's top-right corner, 16 px inside.
        const QRect card = widget.card()->geometry();
        QCOMPARE(widget.clearButton()->geometry().left(), card.left() + card.width() - 16);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. With a card top of
        // 40, the badge's last row is 55.
        QCOMPARE(widget.clearButton()->geometry().bottom() + 1, card.top() + 16);

        QTest::mouseClick(widget.clearButton(), Qt::LeftButton);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toString(), QString());
        QVERIFY(widget.selectedFile().isEmpty());
        QVERIFY(widget.plusButton()->isVisible());
        QVERIFY(widget.card()->isHidden());

        widget.selectPath(dir.filePath("no-longer-there.exe")); // a stale dialog answer
        QCOMPARE(spy.count(), 2);
    }

    void warningBarColours_data()
    {
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<int>("borderAlpha");
        QColor red(245, 80, 88);
        red.setAlphaF(0.1);
        // 0.1 of 255 is about 25, so the border is expected at about 45, a little stronger than
        // the fill.
        QTest::newRow("alert tint") << red << red.alpha() + 20;
        // 255 + 20 would leave the valid alpha range, so the sum has to stop at 255.
        QTest::newRow("opaque stays opaque") << QColor(10, 20, 30) << 255;
    }
    void warningBarColours()
    {
        QFETCH(QColor, fill);
        QFETCH(int, borderAlpha);
        QCOMPARE(DependencyWarningWidget::borderColor(fill).alpha(), borderAlpha);
        // rgb() reports full opacity whatever the alpha is, so this compares only red, green and
        // blue.
        QCOMPARE(DependencyWarningWidget::borderColor(fill).rgb(), fill.rgb());
    }

    void warningBarAlertAndClose()
    {
        DependencyWarningWidget bar;
        QColor red(245, 80, 88);
        // Set as a fraction because QColor compares channels at 16 bits; a rounded 8-bit alpha
        // could differ from the bar's colour.
        red.setAlphaF(0.1);
        // Without this check the comparison after setAlert() would also pass for a bar that is red
        // from the start.
        QVERIFY(bar.fillColor() != red);
        bar.setAlert(true);
        QCOMPARE(bar.fillColor(), red);

        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(!bar.closeWidget()->isVisible());
        bar.setClosable(true);
        QVERIFY(bar.closeWidget()->isVisible());
        QSignalSpy spy(&bar, &DependencyWarningWidget::closeClicked);
        QTest::mouseClick(bar.closeWidget(), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QVERIFY(bar.isVisible()); // the owner hides it
    }

    void linksAreUniqueAndClickable()
    {
        LinksContainer links;
        links.resize(200, 40);
        links.show();
        QVERIFY(QTest::qWaitForWindowExposed(&links));
        links.addLink("wine32");
        // Has to be registered before the call that warns; the test also fails if the message
        // never comes.
        QTest::ignoreMessage(QtWarningMsg, "Link with text \"wine32\" already exists");
        links.addLink("wine32");
        links.addLink("Wine32"); // case matters
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(links.linkTexts(), (QStringList{"wine32", "Wine32"}));

        QSignalSpy spy(&links, &LinksContainer::linkClicked);
        QTest::mouseClick(links.linkLabels().at(1), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Wine32"));

        QVERIFY(!links.removeLink("unknown"));
        QVERIFY(links.removeLink("wine32"));
        QCOMPARE(links.linkTexts(), QStringList{"Wine32"});
        QVERIFY(links.minimumHeight() >= 40);
    }

    void manyLinksWrap()
    {
        LinksContainer links;
        // Twelve such names are far too wide for one row of 300 pixels, so the last label has to
        // end up on a lower row.
        for (int i = 0; i < 12; ++i)
            links.addLink(QStringLiteral("package-number-%1").arg(i));
        links.resize(300, 400);
        links.show();
        QVERIFY(QTest::qWaitForWindowExposed(&links));
        const QList<LinkLabel *> labels = links.linkLabels();
        QVERIFY(labels.last()->y() > labels.first()->y());
        // QRect::right() is the last column inside the label, so being below the width means that
        // nothing is cut off.
        for (const LinkLabel *l : labels)
            QVERIFY(l->geometry().right() < links.width());
    }
};

QTEST_MAIN(TestInstallerForm)
#include "tst_installerform.moc"
