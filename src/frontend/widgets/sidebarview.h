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
// flat list.
class SidebarView : public QTreeView
{
    Q_OBJECT

public:
    explicit SidebarView(QWidget *parent = nullptr);
};

// Paints every sidebar row: fixed size, rounded selection and hover backgrounds, an expand
// arrow on hovered groups, a 24 px icon and the elided text.
class SideBarItemDelegate : public Lyr::Widget::DStyledItemDelegate
{
    Q_OBJECT

public:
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
