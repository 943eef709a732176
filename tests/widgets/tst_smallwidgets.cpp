/*
 * Puts small shared widgets through simulated input and checks their signals, state and painted
 * pixels. Helper classes at the top make hidden effects visible: one style counts scroll bar
 * draws, one parent counts the presses that reach it, and one delegate fills plain labels as row
 * templates. Events are either sent straight to a widget, which handles them before the call
 * returns, or simulated by QTest, often after waiting for the window to be exposed. The theme type
 * is shared by the whole application, so init() sets it to light before each test and data row.
 */
#include <bottlessetupicon.h>
#include <clippedtexttip.h>
#include <cachedscrollbar.h>
#include <custombuttons.h>
#include <detailbuttons.h>
#include <imagepickers.h>
#include <searchwidgets.h>
#include <sidebarview.h>
#include <templatewidgetdelegate.h>
#include <tipswidgets.h>

#include <gui/dguiapplicationhelper.h>
#include <widget/dcommandlinkbutton.h>
#include <widget/dlabel.h>
#include <widget/dsuggestbutton.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QListView>
#include <QVBoxLayout>
#include <QtTest>

using Lyr::Gui::DGuiApplicationHelper;

namespace {

// A widget that only paints the shared hover background, to look at its pixels.
class Backdrop : public QWidget, public CustomButtonBase
{
public:
    // The size puts (20, 15) in the middle of the background and (0, 0) on its corner, the two
    // pixels the tests read.
    Backdrop() { resize(40, 30); }

protected:
    void paintEvent(QPaintEvent *) override { paintHoverBackground(this); }
};

// Counts the scroll bars it draws; a translucent one draws them at half opacity.
class CountingStyle : public QProxyStyle
{
public:
    // QProxyStyle takes ownership of the base style, so callers can pass a freshly created one.
    CountingStyle(QStyle *base, bool translucent)
        : QProxyStyle(base)
        , translucent(translucent)
    {
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
        const QWidget *widget) const override
    {
        if (control == CC_ScrollBar) {
            // Counted before the base style draws, so the number tells how often a scroll bar was
            // really asked for and not shown from a kept picture.
            ++scrollBars;
            if (translucent)
                painter->setOpacity(0.5);
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
    const bool translucent;
    // Mutable because drawComplexControl() is const; tests set it to 0 before the grab they
    // measure.
    mutable int scrollBars = 0;
};

QImage renderTransparent(QWidget *w)
{
    // The image starts transparent and render() is not given DrawWindowBackground, so the alpha
    // read later comes from what the widget paints itself and not from a window background.
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Used as a parent: Qt passes a mouse press that a child does not accept on to its parent, so a
// count of 0 shows that the child kept it.
class Recorder : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

class RowTemplate : public QLabel
{
public:
    // The last text the delegate put in, which lets a test tell which row the widget stands for.
    QString shown;
};

class LabelDelegate : public TemplateWidgetDelegate
{
public:
    using TemplateWidgetDelegate::TemplateWidgetDelegate;

protected:
    QWidget *createTemplateWidget() const override
    {
        auto *w = new RowTemplate;
        // The fixed height becomes the row height, which templateRowsAndTheLiveWidget() expects to
        // be 30.
        w->setFixedHeight(30);
        return w;
    }
    void updateTemplateWidget(QWidget *widget, const QModelIndex &index) const override
    {
        // RowTemplate has no Q_OBJECT, so qobject_cast cannot be used; the cast relies on the
        // widget coming from createTemplateWidget().
        auto *label = static_cast<RowTemplate *>(widget);
        label->shown = index.data().toString();
        label->setText(label->shown);
    }
};

void sendMouseMove(QWidget *w, const QPoint &pos, Qt::MouseButtons buttons = Qt::NoButton)
{
    // The position is in the widget's own coordinates. A move has no button of its own, so the
    // first button argument stays NoButton, and a drag is told by the buttons held.
    QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

// Behaviour and signals of the small shared widgets.
class TestSmallWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Also undoes the dark theme that a test switched on and did not switch back.
    void init() { DGuiApplicationHelper::instance()->setThemeType(DGuiApplicationHelper::LightType); }

    void hoverBackgroundAlphaAndRadius_data()
    {
        QTest::addColumn<float>("opacity");
        QTest::addColumn<bool>("squareCorners");
        QTest::newRow("full") << 1.0f << false;
        QTest::newRow("half") << 0.5f << false;
        QTest::newRow("invisible") << 0.0f << false;
        QTest::newRow("square corners") << 1.0f << true;
    }
    void hoverBackgroundAlphaAndRadius()
    {
        QFETCH(float, opacity);
        QFETCH(bool, squareCorners);
        Backdrop w;
        w.opacity = opacity;
        // With customRadius set, the radius of 0 counts and the corners are square; otherwise the
        // style's radius applies and 0 is ignored.
        w.customRadius = squareCorners;
        w.radius = 0;
        const QImage image = renderTransparent(&w);
        const int full = Lyr::Gui::DPalette::defaultColor(Lyr::Gui::DPalette::ObviousBackground, false).alpha();
        // The alpha in the middle must be the theme colour's alpha times the opacity, so half of
        // it at 0.5; a difference of 1 is allowed for rounding.
        QVERIFY(qAbs(image.pixelColor(20, 15).alpha() - qRound(full * opacity)) <= 1);
        // The corner pixel is painted only with square corners and an opacity above 0; rounded
        // corners leave it transparent.
        QCOMPARE(image.pixelColor(0, 0).alpha() > 0, squareCorners && opacity > 0);
    }

    void radiusFollowsTheStyleUnlessCustom()
    {
        Backdrop w;
        w.radius = 0; // ignored while customRadius is false
        QCOMPARE(renderTransparent(&w).pixelColor(0, 0).alpha(), 0);
    }

    void iconButtonIsRaisedOnlyUnderThePointer()
    {
        CustomIconButton button;
        button.flatWhenIdle = true;
        // The button starts flat, so the first check can pass only if the Enter event raised it.
        button.setFlat(true);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(&button, &enter);
        QVERIFY(!button.isFlat());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &leave);
        QVERIFY(button.isFlat());
    }

    void tipPicturesFollowTheTheme()
    {
        AppListEmptyTipsWidget page;
        QCOMPARE(page.accessibleName(), QStringLiteral("applist_empty_tipswidget"));
        QCOMPARE(page.iconLabel->size(), QSize(300, 148));
        // The label's accessible name carries the path of its picture, which lets the test see
        // which of the two is shown.
        QCOMPARE(page.iconLabel->accessibleName(), QStringLiteral(":/images/appstorelist_empty.svg"));
        QCOMPARE(page.iconLabel->pixmap(Qt::ReturnByValue).size(), QSize(300, 148));
        // Hidden on purpose: the picture must follow the theme even while the page is not visible.
        page.hide();
        DGuiApplicationHelper::instance()->setThemeType(DGuiApplicationHelper::DarkType);
        QCOMPARE(page.iconLabel->accessibleName(), QStringLiteral(":/images/appstorelist_empty_dark.svg"));
        // The signal is emitted by hand with UnknownType while the theme is still dark; the dark
        // picture must stay.
        emit DGuiApplicationHelper::instance()->themeTypeChanged(DGuiApplicationHelper::UnknownType);
        QCOMPARE(page.iconLabel->accessibleName(), QStringLiteral(":/images/appstorelist_empty_dark.svg"));
    }

    void plainTipPageAndRetry()
    {
        CommonTipsWidget page;
        page.setText("Nothing here");
        QVERIFY(page.iconLabel->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(page.textLabel->text(), QStringLiteral("Nothing here"));
        page.addButton(new QPushButton("One"));
        page.addButton(new QPushButton("Two"));
        // picture, spacing, text, then spacing + button twice
        QCOMPARE(page.tipsLayout->count(), 7);
        // Items 0 to 2 are the picture, spacing and text, so item 3 is the spacing in front of the
        // first button.
        QCOMPARE(page.tipsLayout->itemAt(3)->spacerItem()->sizeHint().height(), 45);

        NetworkErrorTipsWidget network;
        QCOMPARE(network.accessibleName(), QStringLiteral("networkerr_tipswidget"));
        QSignalSpy spy(&network, &NetworkErrorTipsWidget::retryClicked);
        network.show();
        QVERIFY(QTest::qWaitForWindowExposed(&network));
        QTest::mouseClick(network.retryButton, Qt::LeftButton);
        QTest::mouseClick(network.retryButton, Qt::LeftButton);
        // Each click is reported, so the button must still take clicks after the first retry.
        QCOMPARE(spy.count(), 2);
    }

    void detailButtonToggles()
    {
        DetailControlButton button;
        QSignalSpy expand(&button, &DetailControlButton::expand);
        QSignalSpy shrink(&button, &DetailControlButton::shrink);
        // Both signals write to one list, because two separate counts could not show that they
        // alternate.
        QStringList order;
        connect(&button, &DetailControlButton::expand, [&] { order << "expand"; });
        connect(&button, &DetailControlButton::shrink, [&] { order << "shrink"; });
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        // Only presses are sent, without a release, so the toggle must act on the press. Three of
        // them leave the button expanded.
        for (int i = 0; i < 3; ++i)
            QTest::mousePress(button.button(), Qt::LeftButton);
        QCOMPARE(order, (QStringList{"expand", "shrink", "expand"}));
        QCOMPARE(button.caption(), QStringLiteral("Put away details"));
        QCOMPARE(button.arrowPath(), QStringLiteral(":/images/arrow-down.svg"));

        // The first text is for the collapsed state, the second for the expanded one. The button
        // is expanded here, so its caption changes to "Less" at once.
        button.setTexts("More", "Less");
        QCOMPARE(button.caption(), QStringLiteral("Less"));

        // The key goes to the widget itself, not to the link button inside it, and makes the
        // fourth toggle.
        QTest::keyClick(&button, Qt::Key_Space);
        QCOMPARE(order.size(), 4);
        QCOMPARE(button.caption(), QStringLiteral("More"));
        QTest::keyClick(&button, Qt::Key_A); // swallowed, no toggle
        QCOMPARE(order.size(), 4);

        // Space on the focused link button: one toggle per key press.
        button.button()->setFocus();
        QTest::keyClick(button.button(), Qt::Key_Space);
        // If the link button and the widget around it both acted on the same key, the size would
        // be 6 instead of 5.
        QCOMPARE(order.size(), 5);
        QCOMPARE(button.caption(), QStringLiteral("Less"));
    }

    void helpPopupOpensOnHover()
    {
        QWidget window;
        auto *help = new HelpHoverButton("Explains the switch", &window);
        help->move(20, 20);
        window.resize(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(help->accessibleName(), QStringLiteral("help_hover_button"));
        QCOMPARE(help->iconPath(), QStringLiteral(":/images/light/help.svg"));
        // The hover event is made by hand, coming from outside at (-1, -1), so the test does not
        // depend on where the real pointer is.
        QHoverEvent enter(QEvent::HoverEnter, QPointF(5, 5), QPointF(-1, -1));
        QCoreApplication::sendEvent(help, &enter);
        QVERIFY(help->popupWidget()->isVisible());
        const QPoint first = help->popupWidget()->pos();
        // The popup opens next to the point (7, 7) of the button, 6 further right and down, so 13
        // from its corner each way; up to 4 pixels of difference in total are accepted.
        QVERIFY((first - (help->mapToGlobal(QPoint(7, 7)) + QPoint(6, 6))).manhattanLength() <= 4);
        help->move(40, 40);
        QCoreApplication::sendEvent(help, &enter);
        QCOMPARE(help->popupWidget()->pos(), first); // still open: not moved
        DGuiApplicationHelper::instance()->setThemeType(DGuiApplicationHelper::DarkType);
        // The theme is part of the icon path, so the path shows that the button followed the
        // switch.
        QCOMPARE(help->iconPath(), QStringLiteral(":/images/dark/help.svg"));
        help->popupWidget()->hide();
    }

    void imagePickers()
    {
        AddImageButton add;
        QCOMPARE(add.size(), QSize(72, 72));
        const QColor idle = add.panelColor();
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(&add, &enter);
        // Under the pointer the panel stands out from the window colour: darker in the light
        // theme, lighter in the dark one.
        QVERIFY(add.panelColor().lightness() < add.palette().color(QPalette::Window).lightness());
        // The pointer has not left yet, so the hover colour itself must change with the theme.
        DGuiApplicationHelper::instance()->setThemeType(DGuiApplicationHelper::DarkType);
        QVERIFY(add.panelColor().lightness() > add.palette().color(QPalette::Window).lightness());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&add, &leave);
        // Without the pointer the panel has the palette's plain button colour, here that of the
        // dark theme.
        QCOMPARE(add.panelColor(), add.palette().color(QPalette::Button));
        Q_UNUSED(idle);

        AppEntryIconEditor editor;
        QCOMPARE(editor.size(), QSize(96, 96));
        editor.setIconSize(64);
        // Setting the icon size resizes the whole editor, which stays square.
        QCOMPARE(editor.size(), QSize(64, 64));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QSignalSpy clicked(&editor, &AppEntryIconEditor::clicked);
        // The signal comes with the press and for the left button only, so no release is sent
        // here.
        QTest::mousePress(&editor, Qt::RightButton);
        QTest::mousePress(&editor, Qt::MiddleButton);
        QCOMPARE(clicked.count(), 0);
        QTest::mousePress(&editor, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    void searchFieldReportsEveryChange()
    {
        SearchWidget search;
        QCOMPARE(search.accessibleName(), QStringLiteral("search-edit"));
        QCOMPARE(search.placeholderText(), QStringLiteral("Search"));
        search.show();
        QVERIFY(QTest::qWaitForWindowExposed(&search));
        // The clear button comes after the first paint; a field given text before it is
        // shown has it at once.
        QTRY_VERIFY(search.lineEdit()->isClearButtonEnabled());
        SearchWidget filled;
        // This field is never shown, so the clear button cannot be waiting for a paint.
        filled.setText(QStringLiteral("wine"));
        QVERIFY(filled.lineEdit()->isClearButtonEnabled());
        QSignalSpy spy(&search, &SearchWidget::searchTextChange);
        QTest::keyClicks(search.lineEdit(), "wi");
        search.setText(QString());
        // Two typed letters make two reports, and clearing the text from code makes the third.
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.last().at(0).toString(), QString());

        // The field is empty by now, so the empty text after the key press shows that "x" was not
        // taken. The click must not give it the focus either.
        search.setSearchEnabled(false);
        QTest::keyClicks(search.lineEdit(), "x");
        QTest::mouseClick(search.lineEdit(), Qt::LeftButton);
        QVERIFY(search.text().isEmpty());
        QVERIFY(!search.lineEdit()->hasFocus());
        QCOMPARE(spy.count(), 3);
    }

    void highlightTextPressAndHover()
    {
        Recorder parent;
        auto *text = new HightLightText("Rate it");
        text->setParent(&parent);
        parent.resize(100, 40);
        text->resize(80, 20);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QSignalSpy pressed(text, &HightLightText::pressed);
        QTest::mousePress(text, Qt::RightButton);
        QCOMPARE(pressed.count(), 0);
        // The right press is not reported, yet it does not reach the parent.
        QCOMPARE(parent.presses, 0); // swallowed
        QTest::mousePress(text, Qt::LeftButton);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(parent.presses, 0);

        const QColor highlight = text->palette().color(QPalette::Highlight);
        // The text colour is read after a repaint because it is set while painting; repaint()
        // paints at once, where update() would only queue it.
        text->repaint();
        QCOMPARE(text->palette().color(QPalette::Text), highlight);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(text, &enter);
        text->repaint();
        // lighter(120) is a colour 20 percent brighter, so hovering changes the shade and not the
        // hue.
        QCOMPARE(text->palette().color(QPalette::Text), highlight.lighter(120));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(text, &leave);
        text->repaint();
        QCOMPARE(text->palette().color(QPalette::Text), highlight);
        // Disabled, it is plain disabled text and takes no press.
        text->setEnabled(false);
        text->repaint();
        QCOMPARE(text->palette().color(QPalette::Disabled, QPalette::Text),
                 QApplication::palette(text).color(QPalette::Disabled, QPalette::Text));
        QTest::mousePress(text, Qt::LeftButton);
        QCOMPARE(pressed.count(), 1);
    }

    void pageHeaderWithoutAction()
    {
        PageHeaderWidget header;
        QCOMPARE(header.accessibleName(), QStringLiteral("appstore_catelog_header"));
        header.titleLabel->setText("My Apps");
        header.subTitleLabel->setText("All installed programs");
        // The button is hidden before the header is first shown, so the layout is checked without
        // it.
        header.actionButton->hide();
        header.resize(500, 80);
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));
        // Both labels must start at the very left edge, with no margin from the layout.
        QCOMPARE(header.titleLabel->x(), 0);
        QCOMPARE(header.subTitleLabel->x(), 0);
        QCOMPARE(header.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }

    void sidebarRowsHaveOneSize()
    {
        SidebarView view;
        QStandardItemModel model;
        auto *group = new QStandardItem("Store");
        // A name too long for the row must not make it wider; the size hints below are the same
        // for a group and a plain row.
        group->appendRow(new QStandardItem("A page with a very long name that does not fit"));
        model.appendRow(group);
        model.appendRow(new QStandardItem("My Apps"));
        view.setModel(&model);
        auto *delegate = qobject_cast<SideBarItemDelegate *>(view.itemDelegate());
        QVERIFY(delegate);
        QStyleOptionViewItem option;
        QCOMPARE(delegate->sizeHint(option, model.index(0, 0)), QSize(160, 38));
        QCOMPARE(delegate->sizeHint(option, model.index(1, 0)), QSize(160, 38));
        view.expandAll();
        view.resize(200, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The height in the view must agree with the delegate's size hint, also for a row that
        // comes after an expanded group.
        QCOMPARE(view.visualRect(model.index(1, 0)).height(), 38);
        QVERIFY(!view.grab().isNull()); // every row paints
    }

    void onlyLeafRowsShowTheSelection_data()
    {
        QTest::addColumn<bool>("selectGroup");
        QTest::newRow("leaf selected") << false;
        QTest::newRow("group selected") << true;
    }
    void onlyLeafRowsShowTheSelection()
    {
        QFETCH(bool, selectGroup);
        SidebarView view;
        QStandardItemModel model;
        model.appendRow(new QStandardItem("My Apps"));
        auto *group = new QStandardItem("Store");
        group->appendRow(new QStandardItem("Games"));
        model.appendRow(group);
        view.setModel(&model);
        view.expandAll();
        view.resize(200, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QModelIndex selected = selectGroup ? model.index(1, 0) : model.index(0, 0);
        // With the view's usual selection mode this also selects the row, so a group really is
        // selected although it must not look so.
        view.setCurrentIndex(selected);
        const QRect row = view.visualRect(selected);
        // A point inside the rounded background, left of where the text starts.
        const QPoint probe = view.viewport()->mapTo(&view, QPoint(row.left() + 14, row.center().y()));
        const QColor painted = view.grab().toImage().pixelColor(probe);
        const QColor highlight = view.palette().color(QPalette::Active, QPalette::Highlight);
        // Compares both ways: a selected leaf must show exactly the highlight colour, and a
        // selected group must not.
        QCOMPARE(painted == highlight, !selectGroup);
    }

    // The keys move the focus from row to row and leave the selection on the page shown;
    // Return, Enter or Space does what a click on the focused row does.
    void sidebarKeyboard()
    {
        SidebarView view;
        QStandardItemModel model;
        auto *mine = new QStandardItem("My");
        mine->appendRow(new QStandardItem("My Apps"));
        auto *community = new QStandardItem("Community");
        community->appendRow(new QStandardItem("App Delivery"));
        community->appendRow(new QStandardItem("Wish Wall"));
        model.appendRow(mine);
        model.appendRow(community);
        view.setModel(&model);
        view.expandAll();
        view.resize(200, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Pages are children of their group, so each index is made with the group's index as its
        // parent.
        const QModelIndex myApps = model.index(0, 0, model.index(0, 0));
        const QModelIndex delivery = model.index(0, 0, model.index(1, 0));
        const QModelIndex wishes = model.index(1, 0, model.index(1, 0));
        QSignalSpy clicked(&view, &QAbstractItemView::clicked);
        // The navigation selects the page it shows without making it current.
        view.selectionModel()->select(myApps, QItemSelectionModel::ClearAndSelect);
        // No row is current yet; getting the focus must make the selected page current, so that
        // the keys start from it.
        QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(&view, &focusIn);
        QCOMPARE(view.currentIndex(), myApps);

        QTest::keyClick(&view, Qt::Key_Down); // the group row "Community"
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(view.currentIndex(), delivery);
        // Two steps down pass the group row and reach its first page, while the selection and so
        // the page shown stay where they were.
        QCOMPARE(view.selectionModel()->selectedIndexes(), QModelIndexList{myApps});
        QCOMPARE(clicked.count(), 0);

        const QList<Qt::Key> keys{Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space};
        for (Qt::Key key : keys) {
            clicked.clear();
            view.selectionModel()->select(myApps, QItemSelectionModel::ClearAndSelect);
            view.setCurrentIndex(wishes);
            // setCurrentIndex() moves the selection as well, so it is put back on another page;
            // only then does the key press prove that it selects the focused row.
            view.selectionModel()->select(myApps, QItemSelectionModel::ClearAndSelect);
            QTest::keyClick(&view, key);
            // One click for one key press: a key handled both by the view and by its base class
            // would give two.
            QCOMPARE(clicked.count(), 1);
            QCOMPARE(clicked.first().first().toModelIndex(), wishes);
            QCOMPARE(view.selectionModel()->selectedIndexes(), QModelIndexList{wishes});
        }

        // Left goes from a page up to its group, and closes the group; Right opens it.
        QTest::keyClick(&view, Qt::Key_Left);
        QCOMPARE(view.currentIndex(), model.index(1, 0));
        QCOMPARE(view.selectionModel()->selectedIndexes(), QModelIndexList{wishes});
        QTest::keyClick(&view, Qt::Key_Left);
        QVERIFY(!view.isExpanded(model.index(1, 0)));
        QTest::keyClick(&view, Qt::Key_Right);
        QVERIFY(view.isExpanded(model.index(1, 0)));
        // The list was last cleared before Space, so this is still that one click; Left and Right
        // have added none.
        QCOMPARE(clicked.count(), 1);
    }

    // A scroll bar shown again as it was is not drawn again; one that changed, is hovered,
    // drawn by a style that may animate it, or drawn translucent is drawn as QScrollBar
    // draws it. Either way it shows the very pixels of a plain scroll bar.
    void scrollBarKeepsItsPicture_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("translucent");
        // Tells whether an unchanged bar may be shown again without the style drawing it.
        QTest::addColumn<bool>("kept");
        QTest::newRow("Fusion") << QStringLiteral("Fusion") << false << true;
        QTest::newRow("Windows") << QStringLiteral("Windows") << false << false;
        QTest::newRow("translucent") << QStringLiteral("Fusion") << true << false;
    }
    void scrollBarKeepsItsPicture()
    {
        QFETCH(QString, style);
        QFETCH(bool, translucent);
        QFETCH(bool, kept);
        // Declared before the bars so that it is destroyed after them: setStyle() does not take
        // ownership of the style.
        CountingStyle counting(QStyleFactory::create(style), translucent);
        CachedScrollBar cached(Qt::Vertical);
        QScrollBar plain(Qt::Vertical);
        // The list needs one common pointer type, hence the cast. Both bars get the same style,
        // range and size, so their pictures can be compared.
        for (QScrollBar *bar : { static_cast<QScrollBar *>(&cached), &plain }) {
            bar->setStyle(&counting);
            bar->setRange(0, 500);
            bar->setPageStep(100);
            bar->resize(14, 300);
        }
        const auto picture = [](QWidget &widget) { return widget.grab().toImage(); };
        const QImage first = picture(cached);
        QCOMPARE(first, picture(plain));
        // The first grabs of both bars were counted too, so the count starts again for the second
        // grab of the unchanged bar.
        counting.scrollBars = 0;
        QCOMPARE(picture(cached), first);
        // A kept picture needs no drawing at all; otherwise the style is asked exactly once.
        QCOMPARE(counting.scrollBars, kept ? 0 : 1);

        cached.setValue(250);
        plain.setValue(250);
        const QImage moved = picture(cached);
        // A picture kept from before the new value would still equal the first one.
        QVERIFY(moved != first);
        QCOMPARE(moved, picture(plain));

        // Under the pointer a part may be hovered, which only QScrollBar knows.
        cached.setAttribute(Qt::WA_UnderMouse);
        counting.scrollBars = 0;
        picture(cached);
        // The value has not changed since the last grab, so only the hover attribute can be the
        // reason for drawing again, even in the row where pictures are kept.
        QVERIFY(counting.scrollBars > 0);
    }

    void templateRowsAndTheLiveWidget()
    {
        QListView view;
        QStandardItemModel model;
        for (const char *name : {"alpha", "beta", "gamma"})
            model.appendRow(new QStandardItem(name));
        view.setModel(&model);
        auto *delegate = new LabelDelegate(&view);
        view.setItemDelegate(delegate);
        view.resize(200, 200);
        // The template is made only when needed: there is none before the view is shown.
        QVERIFY(delegate->baseTemplateWidget() == nullptr);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(delegate->baseTemplateWidget() != nullptr);
        QCOMPARE(delegate->baseTemplateWidget()->objectName(), QStringLiteral("template_base"));
        QVERIFY(delegate->baseTemplateWidget()->isHidden());
        QCOMPARE(view.visualRect(model.index(1, 0)).height(), 30); // the template's size hint
        // The picture template is no child of the view, yet looks like one.
        QPalette palette = view.viewport()->palette();
        palette.setColor(QPalette::WindowText, QColor(1, 2, 3));
        view.viewport()->setPalette(palette);
        QFont font = view.viewport()->font();
        // Three points larger, so the font surely differs from the one the template had.
        font.setPointSize(font.pointSize() + 3);
        view.viewport()->setFont(font);
        // No event loop runs after the viewport's changes, so the template must have taken them
        // over already.
        QCOMPARE(delegate->baseTemplateWidget()->palette().color(QPalette::WindowText), QColor(1, 2, 3));
        QCOMPARE(delegate->baseTemplateWidget()->font(), font);

        auto *live = static_cast<RowTemplate *>(delegate->hoveredTemplateWidget());
        const QRect second = view.visualRect(model.index(1, 0));
        sendMouseMove(view.viewport(), second.center());
        QVERIFY(live->isVisible());
        // The live widget covers exactly the row under the pointer and shows that row's text.
        QCOMPARE(live->geometry(), second);
        QCOMPARE(live->shown, QStringLiteral("beta"));

        // A drag does not move the live widget.
        const QRect third = view.visualRect(model.index(2, 0));
        // The press is held during the next move, which makes it a drag from the second row to the
        // third.
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, second.center());
        sendMouseMove(view.viewport(), third.center(), Qt::LeftButton);
        QCOMPARE(live->geometry(), second);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, third.center());
        // Only this move, made with no button held, brings the live widget to the third row.
        sendMouseMove(view.viewport(), third.center() + QPoint(0, 1));
        QCOMPARE(live->geometry(), third);
        sendMouseMove(view.viewport(), second.center());

        // The model changes: the live widget follows on the next paint of its row.
        model.item(1)->setText("BETA");
        // repaint() paints before it returns, so the new text can be checked on the next line.
        view.viewport()->repaint();
        QCOMPARE(live->shown, QStringLiteral("BETA"));

        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(view.viewport(), &leave);
        QVERIFY(live->isHidden());
        // Leaving the view must clear the hovered row as well as hide the widget.
        QVERIFY(!delegate->hoveredRow().isValid());
    }
    // A suggest button is drawn in the highlight colour only while it can be pressed:
    // disabled, it looks like any disabled button. A click on it then reaches the form's
    // watch instead of the button, and once enabled only the button.
    void disabledSuggestButtonLooksAndActsDisabled()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *suggest = new Lyr::Widget::DSuggestButton(QStringLiteral("Submit"), &window);
        auto *plain = new QPushButton(QStringLiteral("Cancel"), &window);
        for (QPushButton *button : {static_cast<QPushButton *>(suggest), plain}) {
            // Both buttons get the same size, so the same point of each can be compared.
            button->setFixedSize(160, 36);
            layout->addWidget(button);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A point of the button's face, clear of its frame and its centred text.
        const auto face = [](QWidget *button) { return button->grab().toImage().pixelColor(8, button->height() / 2); };
        const QColor enabled = face(suggest);
        // The two must differ while enabled; otherwise their being equal when disabled would prove
        // nothing.
        QVERIFY(enabled != face(plain));
        suggest->setEnabled(false);
        plain->setEnabled(false);
        QVERIFY(face(suggest) != enabled);
        QCOMPARE(face(suggest), face(plain));

        int watched = 0;
        QSignalSpy clicked(suggest, &QPushButton::clicked);
        // The watch is set while the button is disabled and stays in place after it is enabled,
        // which the last click relies on.
        onClickWhileDisabled(suggest, &window, [&watched] { ++watched; });
        QTest::mouseClick(suggest, Qt::LeftButton);
        QCOMPARE(watched, 1);
        QCOMPARE(clicked.count(), 0);
        // A press that ends outside the button is no click.
        QTest::mousePress(suggest, Qt::LeftButton);
        QTest::mouseRelease(suggest, Qt::LeftButton, {}, QPoint(-5, -5));
        QCOMPARE(watched, 1);
        suggest->setEnabled(true);
        QTest::mouseClick(suggest, Qt::LeftButton);
        // The watch stays at 1 while the button counts its first click, so one click never reaches
        // both.
        QCOMPARE(watched, 1);
        QCOMPARE(clicked.count(), 1);
    }

    // A dialog kept as high as its content has its height when it shows: content added
    // just before show() is fitted before the dialog is placed and mapped, so no resize
    // follows the mapping (one then can move the window to the screen's corner).
    void fittedDialogHasItsHeightWhenShown()
    {
        QWidget parent;
        parent.resize(800, 700);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        auto *dialog = new QDialog(&parent);
        auto *layout = new QVBoxLayout(dialog);
        layout->addWidget(new QLabel(QStringLiteral("A form"), dialog));
        // Only the width is fixed here; the height is left to the helper, which follows the
        // content.
        dialog->setFixedWidth(300);
        keepDialogHeightFitted(dialog);
        const int before = dialog->height();
        auto *more = new QWidget(dialog);
        more->setFixedHeight(200);
        layout->addWidget(more);
        dialog->show();
        // Checked before any event is processed, so the 200 pixels of the new widget must be
        // counted in during show() itself.
        QVERIFY(dialog->height() >= before + 200);
        // Equal minimum and maximum heights keep the dialog from being resized in height by hand.
        QCOMPARE(dialog->minimumHeight(), dialog->height());
        QCOMPARE(dialog->maximumHeight(), dialog->height());
        const QRect shown = dialog->geometry();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCoreApplication::processEvents();
        // The same place and size after the window is mapped and pending events are handled shows
        // that no late resize followed.
        QCOMPARE(dialog->geometry(), shown);
    }

    // The loading animation decodes its frames as it paints them: nothing before the
    // first start, the bottle once started, and the picture moves on while it runs.
    void loadingAnimationPaintsItsFramesOnceStarted()
    {
        BottlesSetupIcon icon;
        const auto bluePixels = [](const QImage &image) {
            int count = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Each comparison chain gives true or false, which adds 1 or 0. The ranges
                    // accept a strong blue with some green, so the count tells whether the bottle
                    // is in the picture.
                    count += c.blue() > 200 && c.red() < 80 && c.green() > 90 && c.green() < 170;
                }
            }
            return count;
        };
        QCOMPARE(bluePixels(icon.grab().toImage()), 0);
        icon.start();
        const QImage first = icon.grab().toImage();
        QVERIFY(bluePixels(first) > 50);
        // Waits for frames to pass while the animation runs, so that the later picture can differ
        // from the first.
        QTRY_VERIFY(icon.frameIndex() >= 10);
        const QImage later = icon.grab().toImage();
        QVERIFY(bluePixels(later) > 50);
        QVERIFY(later != first);
        icon.stop();
        const int stopped = icon.frameIndex();
        // Gives a timer still running the chance to move the frame on; the index must stay the
        // same after stop().
        QTest::qWait(50);
        QCOMPARE(icon.frameIndex(), stopped);
        // Painting decodes a frame but must not advance it, so two grabs after the stop are equal.
        QCOMPARE(icon.grab().toImage(), icon.grab().toImage());
    }
};

QTEST_MAIN(TestSmallWidgets)
#include "tst_smallwidgets.moc"
