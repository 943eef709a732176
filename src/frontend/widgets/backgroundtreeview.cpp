#include "backgroundtreeview.h"

#include <widget/dpalettehelper.h>
#include <widget/dstyle.h>

#include <QPainter>

using Lyr::Gui::DPalette;
using Lyr::Widget::DPaletteHelper;
using Lyr::Widget::DStyle;

BackgroundTreeView::BackgroundTreeView(QWidget *parent)
    : QTreeView(parent)
{
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAlternatingRowColors(false);
    setAllColumnsShowFocus(false);
    setContentsMargins(0, 0, 0, 0);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

void BackgroundTreeView::drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    const DPalette pal = DPaletteHelper::instance()->palette(this);
    QColor background;
    if (selectionModel() && selectionModel()->isRowSelected(index.row(), index.parent()))
        background = pal.color(QPalette::Highlight);
    else if (option.state & QStyle::State_MouseOver)
        background = pal.color(DPalette::ObviousBackground);
    else if (index.row() % 2 == 0)
        background = pal.color(DPalette::ItemBackground);
    if (background.isValid()) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(background);
        const int r = DStyle::frameRadius(this);
        painter->drawRoundedRect(QRectF(option.rect.adjusted(0, 1, 0, -1)), r, r);
        painter->restore();
    }
    QStyleOptionViewItem opt = option;
    // The row background is ours: keep the style from filling the selection again.
    opt.palette.setBrush(QPalette::Highlight, Qt::transparent);
    opt.palette.setBrush(QPalette::Base, Qt::transparent);
    opt.palette.setBrush(QPalette::AlternateBase, Qt::transparent);
    QTreeView::drawRow(painter, opt, index);
}
