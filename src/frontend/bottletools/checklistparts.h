#pragma once

#include <widgets/backgroundtreeview.h>

#include <QPalette>
#include <QRect>
#include <QStyledItemDelegate>

class QAbstractItemModel;
class QEvent;
class QHeaderView;
class QModelIndex;
class QPainter;
class QStyle;
class QStyleOptionViewItem;
class QWidget;

namespace Lyr {
namespace Widget {
class DFrame;
}
} // namespace Lyr

// What the bottle tools' checkable lists (file associations, offline components) share:
// the list settings, the rounded frame behind the rows, and the painting of their cells.
namespace CheckListParts {

// Settings of a checkable list: movable, stretching header; whole-row extended selection
// with sorting; no frame, no filled background, no alternating colours and no even-row
// bands; no root decoration; editing by double click only; size following the contents;
// per-pixel scrolling.
void setUpListView(BackgroundTreeView *view, QHeaderView *header);

// A rounded frame in the item-background colour, below every other child of the view.
Lyr::Widget::DFrame *createBackgroundFrame(QWidget *view);

// The colour group a cell is painted in: disabled, else active while the application has
// an active window, else inactive.
QPalette::ColorGroup cellColorGroup(bool enabled);

// A check box of the style's check-box look, 16 x 16, centred in the cell.
void paintCheckBox(QPainter *painter, const QStyleOptionViewItem &option, bool checked,
                   bool enabled, QStyle *style);

// A left press of the left button in column 0 of a checkable cell (the delegates toggle
// on that, not on a completed click).
bool isCheckPress(const QModelIndex &index, const QEvent *event);

} // namespace CheckListParts

// The delegate base of the checkable lists: rows of a fixed height, and no editor for any
// cell; a left press on a check box toggles it (what toggling means is the subclass's).
class CheckListItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    CheckListItemDelegate(int rowHeight, QObject *parent);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // Flips the check box of the row at index, which shows checked or not.
    virtual void toggleCheck(QAbstractItemModel *model, const QModelIndex &index, bool checked) = 0;

    // Starts painting a cell: saves the painter (the caller restores it), switches
    // antialiasing on at full opacity, prepares the cell's style option and sets the pen to
    // the application palette's text colour of the cell's colour group (returned).
    QPalette::ColorGroup beginCell(QPainter *painter, QStyleOptionViewItem *option, const QModelIndex &index) const;
    static QStyle *styleOf(const QStyleOptionViewItem &option);

private:
    int m_rowHeight;
};

// The view base of the checkable lists: the rounded frame behind the rows, placed again
// whenever the view is shown or resized, and no context menu.
class CheckListView : public BackgroundTreeView
{
    Q_OBJECT

public:
    using BackgroundTreeView::BackgroundTreeView;

    // Places the background frame (and whatever else the list lays over its rows).
    virtual void updateOverlayGeometry() = 0;

protected:
    // Creates the frame below every other child and places it once the view is laid out.
    void addBackgroundFrame();
    Lyr::Widget::DFrame *backgroundFrame() const { return m_backgroundFrame; }

    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    Lyr::Widget::DFrame *m_backgroundFrame = nullptr;
};
