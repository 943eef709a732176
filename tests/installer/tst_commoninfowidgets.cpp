// The information item and the information dialog base: rows, links, removal and the
// animated height.
#include <commoninfowidgets.h>

#include <QFormLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QtTest>

class TestCommonInfoWidgets : public QObject
{
    Q_OBJECT

    static QStringList labelTexts(QWidget *widget)
    {
        // The search goes through nested children too, so headings, row captions and values all
        // turn up here.
        QStringList texts;
        for (QLabel *label : widget->findChildren<QLabel *>())
            texts << label->text();
        return texts;
    }

private Q_SLOTS:
    // A subtitle depends on its title: with an empty title, "sub" does not appear in any label of
    // the widget.
    void headingOnlyWithTitle()
    {
        CommonInfoItemWidget untitled(QString(), QStringLiteral("sub"));
        QVERIFY(!labelTexts(&untitled).contains(QStringLiteral("sub")));
        CommonInfoItemWidget titled(QStringLiteral("Head"), QStringLiteral("sub"));
        QVERIFY(labelTexts(&titled).contains(QStringLiteral("Head")));
        QVERIFY(labelTexts(&titled).contains(QStringLiteral("sub")));
    }

    // Equal action texts give two links that both report their text; removing a link by
    // its text removes both and never a plain label of the same text.
    void actionLinks()
    {
        CommonInfoItemWidget item{QString(), QString()};
        item.addActionsRow(QStringLiteral("Fix: "), {QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b")})
            ->addRowWithTips(QStringLiteral("Value: "), QStringLiteral("a"), QStringLiteral("tip"));
        QSignalSpy clicked(&item, &CommonInfoItemWidget::actionClicked);
        QList<QLabel *> links;
        for (QLabel *label : item.findChildren<QLabel *>()) {
            if (label->text() == QLatin1String("a") && label->cursor().shape() == Qt::PointingHandCursor)
                links << label;
        }
        // Three labels read "a", but the one from the tip row is plain text without the hand
        // cursor, so the filter leaves the two links.
        QCOMPARE(links.size(), 2);
        for (QLabel *link : links)
            QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(clicked.size(), 2);
        QCOMPARE(clicked.at(1).at(0).toString(), QStringLiteral("a"));

        // Row 0 starts with the links a, a and b. Removing "a" takes two of them and leaves b, so
        // the count goes from 3 to 1.
        QCOMPARE(item.fieldAt(0).count(), 3);
        item.fieldAt(0).removeLink(QStringLiteral("a"));
        QCOMPARE(item.fieldAt(0).count(), 1);
        item.fieldAt(1).removeLink(QStringLiteral("a"));
        QCOMPARE(item.fieldAt(1).count(), 2);
        // Only rows 0 and 1 exist; an index past the end gives an empty field instead of failing.
        QCOMPARE(item.fieldAt(5).count(), 0);
    }

    void dialogItems()
    {
        CommonInfoBaseDialog dialog;
        auto *item = new CommonInfoItemWidget(QString(), QString());
        item->addRow(QStringLiteral("Name: "), QStringLiteral("<b>x</b>"));
        dialog.addItemWidget(item);
        dialog.addItemWidget(new QLabel(QStringLiteral("plain")));
        QCOMPARE(dialog.itemCount(), 2);
        QCOMPARE(dialog.itemWidgetAt(0), item);
        // Null has two causes here: entry 1 is a plain QLabel, not an item widget, and index 7 is
        // past the end.
        QVERIFY(!dialog.itemWidgetAt(1));
        QVERIFY(!dialog.itemWidgetAt(7));
        // Values are shown as plain text, so "<b>x</b>" appears literally and cannot bring markup
        // into the dialog.
        QCOMPARE(qobject_cast<QLabel *>(item->form()->itemAt(0, QFormLayout::FieldRole)->widget())->textFormat(),
                 Qt::PlainText);

        // Hidden: nothing moves. Visible: removing an item shrinks the dialog by its height
        // plus the spacing, animated.
        dialog.takeItemAt(1);
        QCOMPARE(dialog.itemCount(), 1);
        QCOMPARE(dialog.heightAnimation()->state(), QAbstractAnimation::Stopped);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Geometry and item height are read before hiding, since both may change afterwards.
        const QRect before = dialog.geometry();
        const int itemHeight = item->height();
        dialog.hideItemAt(0);
        QVERIFY(!item->isVisible());
        QCOMPARE(dialog.heightAnimation()->state(), QAbstractAnimation::Running);
        // The 20 is the spacing that goes with the item. An item 60 high in a dialog whose bottom
        // is at 399 gives an end value of 319, while the top left corner stays put.
        QCOMPARE(dialog.heightAnimation()->endValue().toRect().bottom(), before.bottom() - itemHeight - 20);
        QCOMPARE(dialog.heightAnimation()->endValue().toRect().topLeft(), before.topLeft());
        // A hidden item keeps its place in the count, unlike one taken out with takeItemAt.
        QCOMPARE(dialog.itemCount(), 1);
    }
};

QTEST_MAIN(TestCommonInfoWidgets)
#include "tst_commoninfowidgets.moc"
