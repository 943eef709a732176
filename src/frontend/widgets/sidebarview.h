#pragma once

#include <widget/dstyleditemdelegate.h>

#include <QTreeView>

class QStandardItem;
namespace Lyr {
namespace Gui {
class DPalette;
}
} // namespace Lyr

// The navigation column: a two-level tree (groups with their pages) that looks like a
// flat list. The keyboard moves the focus from row to row without selecting (the selection
// marks the page that shows); Return, Enter or Space on a row does what a click on it does.
class SidebarView : public QTreeView
{
    Q_OBJECT

public:
    explicit SidebarView(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
};

// Paints every sidebar row: fixed size, rounded selection and hover backgrounds, an expand
// arrow on hovered groups, a 24 px icon and the elided text.
class SideBarItemDelegate : public Lyr::Widget::DStyledItemDelegate
{
    Q_OBJECT

public:
    // The side in pixels of the square an item's icon is painted in: its 24 px rectangle is
    // made from two corner points, both inside, so it spans 25 pixels.
    static constexpr int IconPixels = 25;

    explicit SideBarItemDelegate(QAbstractItemView *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    void drawExpandArrow(QPainter *painter, const QRect &rect, bool expanded) const;
    void drawHoverBackground(QPainter *painter, const Lyr::Gui::DPalette &pa, const QRect &rect,
                             const QColor &base) const;
    void drawItemIcon(const QStyleOptionViewItem &opt, QPainter *painter, const QRect &rect,
                      const QSize &iconSize, QIcon::Mode mode, QPalette::ColorGroup group) const;
};
