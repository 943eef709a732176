/*
 * Draws list cells and handles the mouse on their icons. Painting, presses and tooltips all get
 * the icon square from the same geometry function with the same rectangle and font, so the area
 * that reacts is the one that was drawn. Model roles decide the rest: a note or an icon decoration
 * switches a cell from two wrapped lines to one line with an icon, and only a note brings up this
 * class's own tooltip.
 */
#include "appsubmitlistdelegate.h"

#include <core/commonhelpers.h>

#include <gui/dpalette.h>
#include <gui/dtooltip.h>
#include <widget/dpalettehelper.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

using Lyr::Gui::DPalette;
using Lyr::Widget::DPaletteHelper;

AppSubmitListDelegate::AppSubmitListDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_infoPixmap(QIcon(QStringLiteral(":/images/info.svg")).pixmap(IconSize, IconSize, QIcon::Normal, QIcon::Off))
{
}

bool AppSubmitListDelegate::hasIcon(const QModelIndex &index)
{
    // A note is enough for an icon. A decoration counts only when it holds a QIcon, so a colour or
    // a pixmap there leaves the cell in its two-line form.
    if (index.data(Qt::WhatsThisRole).isValid())
        return true;
    const QVariant decoration = index.data(Qt::DecorationRole);
    return decoration.isValid() && decoration.userType() == qMetaTypeId<QIcon>();
}

QRect AppSubmitListDelegate::textRect(const QRect &cell, const QModelIndex &index, const QFont &font, QRect *iconRect)
{
    // QRect's right and bottom are inclusive, one less than left plus width. A 200 by 50 cell at
    // the origin in column 1 gives text from x 10 to 189 and y 8 to 41; column 0 starts at x 20
    // instead.
    QRect text(QPoint(cell.left() + (index.column() == 0 ? 2 * HorizontalMargin : HorizontalMargin),
                      cell.top() + VerticalMargin),
               QPoint(cell.right() - HorizontalMargin, cell.bottom() - VerticalMargin));
    if (iconRect)
        *iconRect = QRect();
    if (!hasIcon(index))
        return text;
    // Room for the icon comes off first, then a short text shrinks the rectangle so that the icon
    // follows its last letter. In the cell above the right edge becomes 165; a text 60 px wide
    // ends at 69 and its icon starts at 77, while a text too long keeps 165 and has its icon at
    // 173.
    text.setRight(text.right() - (IconSize + Spacing));
    const int width = QFontMetrics(font).horizontalAdvance(index.data(Qt::DisplayRole).toString());
    if (width <= text.right() - text.left())
        text.setRight(text.left() + width - 1);
    if (iconRect)
        *iconRect = QRect(text.right() + Spacing, cell.top() + (cell.bottom() - cell.top() + 1 - IconSize) / 2,
                          IconSize, IconSize);
    return text;
}

QPixmap AppSubmitListDelegate::iconPixmap(const QModelIndex &index) const
{
    const QVariant decoration = index.data(Qt::DecorationRole);
    // A decoration takes precedence over the information icon when a cell has both.
    if (decoration.isValid())
        return decoration.value<QIcon>().pixmap(IconSize, IconSize);
    if (index.data(Qt::WhatsThisRole).isValid())
        return m_infoPixmap;
    return {};
}

void AppSubmitListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid() || !index.model()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(1.0);
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);

    QPalette::ColorGroup group = QPalette::Disabled;
    // Without any active window of the application, enabled cells use the inactive colours.
    if (option.state & QStyle::State_Enabled)
        group = QApplication::activeWindow() ? QPalette::Active : QPalette::Inactive;
    const QVariant foreground = index.data(Qt::ForegroundRole);
    QColor pen;
    // A valid foreground colour from the model, such as the red of a refused review, replaces the
    // palette's tip colour.
    if (foreground.canConvert<QColor>() && foreground.value<QColor>().isValid())
        pen = foreground.value<QColor>();
    else
        pen = DPaletteHelper::instance()->palette(nullptr).color(group, DPalette::TextTips);
    painter->setPen(pen);

    QRect iconRect;
    const QRect text = textRect(option.rect, index, option.font, &iconRect);
    const QString display = opt.text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetrics metrics(option.font);
    if (iconRect.isNull()) {
        // Wrapping can leave a gap at the end of a line, so the text is elided to somewhat less
        // than two full lines: for text from x 10 to 189 that is 2 * (179 - 10) + 2 = 340 px,
        // against 360 px in the rectangle.
        const QString elided = metrics.elidedText(display, opt.textElideMode,
                                                  2 * (text.right() - text.left() - HorizontalMargin) + 2,
                                                  Qt::TextWrapAnywhere);
        painter->drawText(text, int(opt.displayAlignment) | Qt::TextWrapAnywhere, elided);
    } else {
        painter->drawPixmap(iconRect, iconPixmap(index));
        // The 3 makes up for the inclusive right edge and leaves 2 px spare. A text of 60 px has
        // right - left = 59, and would be elided without it.
        const QString elided = metrics.elidedText(display, opt.textElideMode, text.right() - text.left() + 3);
        painter->drawText(text, int(opt.displayAlignment), elided);
    }
    painter->restore();
}

QSize AppSubmitListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    int width = QStyledItemDelegate::sizeHint(option, index).width();
    if (hasIcon(index))
        width += IconSize + Spacing;
    // Every row has room for two lines, with or without an icon: a line spacing of 17 px gives 2 *
    // (17 + 8) = 50.
    return QSize(width, 2 * (QFontMetrics(option.font).lineSpacing() + VerticalMargin));
}

bool AppSubmitListDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                        const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonPress && index.isValid()) {
        QRect iconRect;
        textRect(option.rect, index, option.font, &iconRect);
        const QPoint pos = static_cast<QMouseEvent *>(event)->localPos().toPoint();
        // The signal goes out on the press, whichever button it is, and the event still reaches
        // the base class afterwards.
        if (!iconRect.isNull() && iconRect.contains(pos))
            emit decoratedClicked(index);
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool AppSubmitListDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    // A cell without a note leaves its tooltip to the base class, which shows the model's
    // ToolTipRole; a cell with one shows the note only while the pointer is over the icon.
    const QVariant note = index.data(Qt::WhatsThisRole);
    if (!note.isValid()) {
        QToolTip::hideText();
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    if (event->type() == QEvent::ToolTip) {
        QRect iconRect;
        textRect(option.rect, index, option.font, &iconRect);
        if (iconRect.contains(event->pos())) {
            QWidget *window = QApplication::activeWindow();
            const QString text = Lyr::Gui::plainToolTip(wrapText(note.toString(), window ? window : view, 350));
            QToolTip::showText(event->globalPos(), text, view);
            return true;
        }
    }
    QToolTip::hideText();
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
