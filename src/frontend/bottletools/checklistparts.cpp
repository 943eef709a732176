/*
 * Supplies the common look and mouse handling of lists with a check box in column 0. The view is
 * made transparent so that a rounded frame, kept beneath its other children, shows through as the
 * background. The delegate turns a left press in column 0 into a call of toggleCheck, and a
 * subclass decides what that changes. The view asks its subclass to place the frame through
 * updateOverlayGeometry after showing, after resizing and once after the frame is made.
 */
#include "checklistparts.h"

#include <widgets/backgroundtreeview.h>

#include <gui/dguiapplicationhelper.h>
#include <widget/dframe.h>

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

using Lyr::Gui::DPalette;
using Lyr::Widget::DFrame;

namespace CheckListParts {

void setUpListView(BackgroundTreeView *view, QHeaderView *header)
{
    // The view takes ownership of the header, so the caller must not delete it.
    view->setHeader(header);
    header->setSectionsMovable(true);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    header->setStretchLastSection(true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Turning sorting on also sorts at once by the header's current sort column.
    view->setSortingEnabled(true);
    // Both the view and its viewport must leave their background unfilled, or they would cover the
    // frame from createBackgroundFrame.
    view->setAutoFillBackground(false);
    view->fillEvenRows = false;
    view->setFrameShape(QFrame::NoFrame);
    view->viewport()->setAutoFillBackground(false);
    view->setAlternatingRowColors(false);
    view->setAllColumnsShowFocus(false);
    view->setContentsMargins(0, 0, 0, 0);
    view->setRootIsDecorated(false);
    view->setEditTriggers(QAbstractItemView::DoubleClicked);
    view->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

DFrame *createBackgroundFrame(QWidget *view)
{
    auto *frame = new DFrame(view);
    frame->setFrameRounded(true);
    frame->setLineWidth(0);
    frame->setBackgroundRole(DPalette::ItemBackground);
    // Puts the frame beneath the viewport, which is its sibling. Its position and size are left to
    // updateOverlayGeometry.
    frame->lower();
    return frame;
}

QPalette::ColorGroup cellColorGroup(bool enabled)
{
    if (!enabled)
        return QPalette::Disabled;
    // Asks for any active window of the application, so a list keeps its active colours while
    // another window of the same program has the focus.
    return QApplication::activeWindow() ? QPalette::Active : QPalette::Inactive;
}

void paintCheckBox(QPainter *painter, const QStyleOptionViewItem &option, bool checked, bool enabled,
                   QStyle *style)
{
    QStyleOptionButton box;
    box.state = (enabled ? QStyle::State_Enabled : QStyle::State_None) | QStyle::State_Active
                | (checked ? QStyle::State_On : QStyle::State_Off);
    box.rect = QRect(0, 0, 16, 16);
    // In a cell of 40 x 36 at the origin the box's top left corner comes to (12, 10).
    box.rect.moveCenter(option.rect.center());
    box.palette = option.palette;
    style->drawControl(QStyle::CE_CheckBox, &box, painter);
}

// The whole cell of column 0 counts, not just the box. The second press of a double click arrives
// as MouseButtonDblClick, so a double click passes this test once.
bool isCheckPress(const QModelIndex &index, const QEvent *event)
{
    if (index.column() != 0 || event->type() != QEvent::MouseButtonPress)
        return false;
    // The cast is valid because the type was checked above.
    return static_cast<const QMouseEvent *>(event)->button() == Qt::LeftButton;
}

} // namespace CheckListParts

CheckListItemDelegate::CheckListItemDelegate(int rowHeight, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_rowHeight(rowHeight)
{
}

QSize CheckListItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), m_rowHeight);
}

QWidget *CheckListItemDelegate::createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Without an editor a double click, which the view's edit triggers allow, leaves the cell as
    // it is.
    return nullptr;
}

void CheckListItemDelegate::setEditorData(QWidget *, const QModelIndex &) const {}

void CheckListItemDelegate::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const {}

void CheckListItemDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                 const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

bool CheckListItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                        const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!CheckListParts::isCheckPress(index, event))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // Passes on the state shown before the press, so toggleCheck has to apply the opposite.
    toggleCheck(model, index, index.data(Qt::CheckStateRole).toInt() == Qt::Checked);
    return true;
}

QPalette::ColorGroup CheckListItemDelegate::beginCell(QPainter *painter, QStyleOptionViewItem *option,
                                                      const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(1);
    initStyleOption(option, index);
    const QPalette::ColorGroup group = CheckListParts::cellColorGroup(option->state & QStyle::State_Enabled);
    painter->setPen(Lyr::Gui::DGuiApplicationHelper::instance()->applicationPalette().color(group, QPalette::Text));
    return group;
}

QStyle *CheckListItemDelegate::styleOf(const QStyleOptionViewItem &option)
{
    // An option without a widget falls back to the application's style.
    return option.widget ? option.widget->style() : QApplication::style();
}

void CheckListView::addBackgroundFrame()
{
    m_backgroundFrame = CheckListParts::createBackgroundFrame(this);
    // The zero timer runs after control is back in the event loop, so a call from a subclass's
    // constructor still reaches the finished object's override. With the view as context, the call
    // is dropped if the view is deleted first.
    QTimer::singleShot(0, this, &CheckListView::updateOverlayGeometry);
}

void CheckListView::resizeEvent(QResizeEvent *event)
{
    BackgroundTreeView::resizeEvent(event);
    // backgroundFrame() is null until addBackgroundFrame has run, so an override of
    // updateOverlayGeometry must allow for that.
    updateOverlayGeometry();
}

void CheckListView::showEvent(QShowEvent *event)
{
    BackgroundTreeView::showEvent(event);
    updateOverlayGeometry();
}

// The event stays accepted, so the parent widget does not get it and open a menu of its own.
void CheckListView::contextMenuEvent(QContextMenuEvent *) {}
