/*
 * Configures a tree view for single-row selection and paints a band under its rows. The
 * constructor switches off the view's own fills, then drawRow picks one brush from selection, row
 * parity and the public flags before handing over to QTreeView.
 */
#include "backgroundtreeview.h"

#include <widget/dpalettehelper.h>

#include <QHeaderView>
#include <QPainter>

using Lyr::Gui::DPalette;
using Lyr::Widget::DPaletteHelper;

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
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const DPalette pal = DPaletteHelper::instance()->palette(this);
    QBrush band(Qt::NoBrush);
    if (highlightSelectedRows && selectionModel() && selectionModel()->isSelected(index)) {
        const QPalette::ColorGroup group = !isEnabled()                    ? QPalette::Disabled
                                           : window()->isActiveWindow() ? QPalette::Active
                                                                        : QPalette::Inactive;
        // Selection is tested before parity, so a selected odd row gets the highlight, not the
        // faint band.
        band = QBrush(pal.color(group, QPalette::Highlight));
    } else if (index.row() % 2 == 1) {
        // row() counts within the parent, so the alternation restarts among each item's children.
        QColor faint = pal.color(QPalette::Active, DPalette::ItemBackground);
        faint.setAlphaF(0.05);
        band = QBrush(faint);
    } else if (fillEvenRows) {
        band = QBrush(pal.color(QPalette::Active, QPalette::Base));
    }
    // Subtracting the header's offset scrolls the band with the columns: left 0, offset 30 and
    // length 400, column 0 first, give x = -22 and width 384.
    const QRect rect(option.rect.left() - header()->offset() + 8, option.rect.top(),
                     header()->length() - header()->sectionPosition(0) - 16, option.rect.height());
    painter->setPen(Qt::NoPen);
    painter->setBrush(band);
    painter->drawRoundedRect(rect, 8, 8, Qt::AbsoluteSize);
    // Drawn last, or the band would cover the cells.
    QTreeView::drawRow(painter, option, index);
    painter->restore();
}
