/*
 * Drives and paints a navigation tree of groups and pages. The view keeps two things apart: the
 * selection marks the page shown, while the current index is only the keyboard's position; Return,
 * Enter or Space brings them together by selecting the current row and emitting clicked. The
 * delegate paints a row in layers, background first, then focus ring, icon and text, and hands
 * rows that do not come from a QStandardItemModel to the default painting.
 */
#include "sidebarview.h"

#include "builtinicons.h"
#include "windowactivation.h"

#include <gui/dguiapplicationhelper.h>
#include <widget/dpalettehelper.h>

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPainter>
#include <QStandardItemModel>

using Lyr::Gui::DGuiApplicationHelper;
using Lyr::Gui::DPalette;
using Lyr::Widget::DPaletteHelper;

namespace {
bool isDarkTheme()
{
    return DGuiApplicationHelper::instance()->themeType() == DGuiApplicationHelper::DarkType;
}
} // namespace

SidebarView::SidebarView(QWidget *parent)
    : QTreeView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt's own branch arrows and indentation are switched off, because the delegate draws the
    // arrow and offsets the text of pages itself.
    setRootIsDecorated(false);
    setIndentation(0);
    setHeaderHidden(true);
    // With tracking on, moves arrive without a pressed button, which hover painting and the
    // arrow's highlight depend on.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // The view must be the delegate's parent: setItemDelegate takes no ownership, and the delegate
    // casts parent() back to the view for the expanded state and the cursor position.
    setItemDelegate(new SideBarItemDelegate(this));
}

void SidebarView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    // Keys of the numeric pad carry KeypadModifier, so it is let through; a key with another
    // modifier, such as Ctrl or Shift, gets the base class's handling.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QTreeView::keyPressEvent(event);
        return;
    }
    // Has no initial value: each case below either sets it or returns, and a new case must do the
    // same.
    CursorAction move;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (current.isValid()) {
            // Selecting comes before the signal, so that slots connected to clicked already find
            // the new row selected.
            selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
            emit clicked(current);
        }
        event->accept();
        return;
    case Qt::Key_Up:
        move = MoveUp;
        break;
    case Qt::Key_Down:
        move = MoveDown;
        break;
    case Qt::Key_Home:
        move = MoveHome;
        break;
    case Qt::Key_End:
        move = MoveEnd;
        break;
    case Qt::Key_PageUp:
        move = MovePageUp;
        break;
    case Qt::Key_PageDown:
        move = MovePageDown;
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // A group opens and closes; from a page the left key goes up to its group.
        if (current.isValid() && model()->hasChildren(current))
            setExpanded(current, event->key() == Qt::Key_Right);
        else if (event->key() == Qt::Key_Left && current.parent().isValid())
            selectionModel()->setCurrentIndex(current.parent(), QItemSelectionModel::NoUpdate);
        // Consumed even when nothing happened, such as Right on a page without children.
        event->accept();
        return;
    default:
        QTreeView::keyPressEvent(event);
        return;
    }
    // Moving with the keys moves only the focus: the selection stays on the page shown.
    const QModelIndex next = moveCursor(move, event->modifiers());
    // There may be no row to go to, as in an empty tree; the focus then stays where it is.
    if (next.isValid())
        selectionModel()->setCurrentIndex(next, QItemSelectionModel::NoUpdate);
    event->accept();
}

void SidebarView::focusInEvent(QFocusEvent *event)
{
    // The keyboard starts from the page shown (the navigation selects its row without
    // making it current).
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    // Nothing moves when no row is selected or the current row is already the selected one. This
    // runs before the base handler, which may choose a current row itself when there is none.
    if (!selected.isEmpty() && !selected.contains(currentIndex()))
        selectionModel()->setCurrentIndex(selected.first(), QItemSelectionModel::NoUpdate);
    QTreeView::focusInEvent(event);
}

SideBarItemDelegate::SideBarItemDelegate(QAbstractItemView *parent)
    : DStyledItemDelegate(parent)
{
}

QSize SideBarItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Every row has the same size, whatever its text or font; long texts are shortened while
    // painting.
    return QSize(160, 38);
}

void SideBarItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    if (!index.isValid()) {
        DStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // Each way out from here on needs a matching restore, including the early return for a missing
    // item.
    painter->save();
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    painter->setRenderHint(QPainter::Antialiasing);

    const QWidget *view = option.widget;
    const DPalette pa = DPaletteHelper::instance()->palette(view);
    QColor base = view ? view->palette().color(QPalette::Base) : QApplication::palette().color(QPalette::Base);
    if (isDarkTheme())
        base = DGuiApplicationHelper::adjustColor(base, 5, 0);

    const auto *model = qobject_cast<const QStandardItemModel *>(index.model());
    QStandardItem *item = model ? model->itemFromIndex(index) : nullptr;
    if (!item) {
        DStyledItemDelegate::paint(painter, option, index);
        painter->restore();
        return;
    }

    // Two nested rectangles are used from here: rowRect places icon and text, bgRect carries the
    // highlight, hover and ring. On a scaled screen a row of 160 x 38 gives a rowRect 36 high, and
    // bgRect is then 140 x 36.
    QRect rowRect = opt.rect;
    if (qApp->devicePixelRatio() > 1.0)
        rowRect.adjust(0, 1, 0, -1);
    const QRect bgRect = rowRect.adjusted(10, 0, -10, 0);

    const bool group = item->hasChildren();
    const bool selected = opt.state & QStyle::State_Selected;
    const bool hovered = opt.state & QStyle::State_MouseOver;
    const bool enabled = opt.state & QStyle::State_Enabled;
    // A window about to be activated is painted as active from its first frame: its
    // activation then leaves the picture as it is.
    const bool windowActive = WindowActivation::paintsActive(view);
    const bool active = (opt.state & QStyle::State_Active) || windowActive;

    QIcon::Mode mode;
    // A selected group is painted like an unselected row, without the highlight, since the
    // highlight stands for a page.
    if (selected && !group) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(option.palette.color(QPalette::Active, QPalette::Highlight));
        painter->drawRoundedRect(bgRect, 8, 8);
        mode = QIcon::Selected;
    } else {
        if (hovered) {
            if (group) {
                const auto *itemView = qobject_cast<const QTreeView *>(parent());
                drawExpandArrow(painter, bgRect, itemView && itemView->isExpanded(index));
            }
            drawHoverBackground(painter, pa, bgRect, base);
        }
        mode = enabled ? QIcon::Normal : QIcon::Disabled;
    }
    // The row the keyboard is on, once the user moves the focus with the keyboard or moves
    // off the selected page with the keys: a ring around its background.
    if ((opt.state & QStyle::State_HasFocus)
        && ((opt.state & QStyle::State_KeyboardFocusChange) || !selected)) {
        // On the selected page's highlight the ring takes the text's colour.
        const QColor ring = (selected && !group) ? QColor(Qt::white)
                                                 : option.palette.color(QPalette::Active, QPalette::Highlight);
        // A pen 2 wide reaches 1 to each side of its path. Moving the path in by 1 keeps the ring
        // inside bgRect, and the radius drops from 8 to 7 to stay parallel to the background's
        // corners.
        painter->setPen(QPen(ring, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(bgRect).adjusted(1, 1, -1, -1), 7, 7);
    }

    QPalette::ColorGroup cg = QPalette::Disabled;
    if (enabled)
        cg = active ? QPalette::Active : QPalette::Inactive;

    drawItemIcon(opt, painter, rowRect, QSize(24, 24), mode, cg);

    // Groups start out grey and pages in the application's text colour, which holds while the
    // window counts as active. A selected page then turns white, or takes HighlightedText in an
    // inactive window. Other rows in an inactive window, groups included, take the Text colour of
    // cg.
    QColor textColor = group ? QColor(Qt::gray) : QApplication::palette().color(QPalette::Text);
    if (mode == QIcon::Selected)
        textColor = windowActive ? QColor(Qt::white) : opt.palette.color(cg, QPalette::HighlightedText);
    else if (!windowActive)
        textColor = opt.palette.color(cg, QPalette::Text);
    painter->setPen(textColor);

    const QFont font = view ? view->font() : QApplication::font();
    const QFontMetrics fm(font);
    QString text = index.data(Qt::DisplayRole).toString();
    // In a row 160 wide, 82 remain for the text: a page's text starts at 48 and so ends by 130,
    // which leaves 30 free on the right.
    const int available = rowRect.width() - 78;
    if (fm.horizontalAdvance(text) > available)
        text = fm.elidedText(text, Qt::ElideRight, available);
    // A page's icon covers 16 to 40 from the row's left edge, so its text starts 8 after it; a
    // group's text starts at 20, in the icon's column.
    const int x = rowRect.left() + (group ? 20 : 48);
    // Centres one line by hand, as AlignLeft alone puts the text at the rectangle's top: with a
    // row of 38 and a line spacing of 18, y is 10 below the row's top. The rectangle may reach
    // past the row because the text is already shortened.
    const int y = rowRect.top() + (rowRect.height() - fm.lineSpacing()) / 2;
    painter->setFont(font);
    painter->drawText(QRect(x, y, rowRect.width(), rowRect.height()), Qt::AlignLeft, text);
    painter->restore();
}

void SideBarItemDelegate::drawExpandArrow(QPainter *painter, const QRect &r, bool expanded) const
{
    painter->save();
    // Centres an arrow 12 high: a height of 38 gives 13. QRect built from two points includes both
    // corners, so right - 22 to right - 11 is 12 wide, and hoverRect is 17 x 17 around it.
    const int c = (r.height() - 12) / 2;
    const int top = r.top() + c;
    const QRect hoverRect(QPoint(r.right() - 24, top - 2), QPoint(r.right() - 8, top + 14));
    painter->setPen(Qt::NoPen);
    painter->setBrush(isDarkTheme() ? Qt::white : Qt::black);
    if (auto *view = qobject_cast<QWidget *>(parent())) {
        // The row's rectangle is in viewport coordinates, while this maps to the view. The two
        // agree because the view has no frame and its header is hidden.
        const QPoint cursor = view->mapFromGlobal(QCursor::pos());
        if (hoverRect.contains(cursor)) {
            painter->setOpacity(0.1);
            painter->drawRoundedRect(hoverRect, 8, 8);
        }
    }
    // Only the square under the cursor is faint; the arrow needs full opacity again.
    painter->setOpacity(1.0);
    painter->setPen(Qt::gray);
    const QIcon icon = BuiltinIcons::themeIcon(expanded ? QStringLiteral("go-up") : QStringLiteral("go-down"));
    icon.paint(painter, QRect(QPoint(r.right() - 22, top), QPoint(r.right() - 11, top + 11)),
               Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    painter->restore();
}

void SideBarItemDelegate::drawHoverBackground(QPainter *painter, const DPalette &pa, const QRect &r,
                                              const QColor &base) const
{
    // The dark theme derives the colour from base, which paint has already adjusted once, so the
    // step is applied twice in all. The light theme ignores base and uses the palette of the view.
    const QColor color = isDarkTheme()
        ? DGuiApplicationHelper::adjustColor(base, 5, 0)
        : pa.color(QPalette::Active, DPalette::ObviousBackground).lighter(150);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawRoundedRect(r, 8, 8);
}

void SideBarItemDelegate::drawItemIcon(const QStyleOptionViewItem &opt, QPainter *painter,
                                       const QRect &r, const QSize &iconSize, QIcon::Mode mode,
                                       QPalette::ColorGroup group) const
{
    const bool selected = opt.state & QStyle::State_Selected;
    // This pen does not reach the row's text: paint sets its own after this call.
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    const int left = r.left() + 16;
    const int top = r.top() + (r.height() - iconSize.height()) / 2;
    const QRect iconRect(QPoint(left, top), QPoint(left + iconSize.width(), top + iconSize.height()));
    // An expanded row carries State_Open and so gets the icon's On picture, if it has one.
    opt.icon.paint(painter, iconRect, opt.decorationAlignment, mode,
                   (opt.state & QStyle::State_Open) ? QIcon::On : QIcon::Off);
}
