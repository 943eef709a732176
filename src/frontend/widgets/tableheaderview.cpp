/*
 * Paints a flat table header by hand and filters the mouse so that chosen sections do not react.
 * QHeaderView still does the layout, resizing, scrolling and sort state; its paintEvent calls
 * paintSection for the visible sections, and a focus frame is then laid over the result. The list
 * of disabled sections is shared by the setters, the two mouse handlers and the arrow drawing. The
 * focus handlers record how the focus arrived and schedule a repaint, and paintEvent reads that
 * flag.
 */
#include "tableheaderview.h"

#include <widget/dpalettehelper.h>
#include <widget/dstyle.h>

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStyleOptionHeader>

using Lyr::Gui::DPalette;
using Lyr::Widget::DPaletteHelper;
using Lyr::Widget::DStyle;

TableHeaderView::TableHeaderView(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
    , lineWidth(1)
    , endInset(0)
{
    viewport()->setAutoFillBackground(false);
    setStretchLastSection(true);
    setSectionResizeMode(QHeaderView::Interactive);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setFixedHeight(37);
    // QHeaderView takes no focus by default; without this Tab would not reach the header and
    // paintEvent would have no keyboard focus to frame.
    setFocusPolicy(Qt::StrongFocus);
    setSortIndicatorShown(true);
}

// Keeps a section at most once in the list, so repeated calls with the same value change nothing.
// The index is logical, so the setting stays with a column that is moved.
void TableHeaderView::setSectionClickEnabled(int section, bool enabled)
{
    if (enabled)
        disabledSections.removeAll(section);
    else if (!disabledSections.contains(section))
        disabledSections.append(section);
}

void TableHeaderView::disableSectionClick(int section)
{
    setSectionClickEnabled(section, false);
}

QSize TableHeaderView::sizeHint() const
{
    // With a line one pixel wide this gives 37, the fixed height set in the constructor.
    return QSize(width(), 36 + lineWidth);
}

void TableHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (orientation() != Qt::Horizontal) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(1.0);

    const DPalette pal = DPaletteHelper::instance()->palette(this);
    const QPalette::ColorGroup cg = palette().currentColorGroup();
    const QColor window = pal.color(cg, QPalette::Window);
    const QColor border = pal.color(cg, DPalette::FrameBorder);
    const QColor text = pal.color(cg, QPalette::Text);
    QStyleOptionHeader option;
    initStyleOption(&option);
    const QStyle *appStyle = QApplication::style();
    // The margin is a metric of DStyle's own, so another application style is not asked for it and
    // the default is taken.
    const int m = qobject_cast<const DStyle *>(appStyle)
        ? appStyle->proxy()->pixelMetric(QStyle::PixelMetric(DStyle::PM_ContentsMargins), &option, this)
        : DStyle::defaultPixelMetric(DStyle::PM_ContentsMargins);

    const int x1 = rect.left();
    const int x2 = rect.right();
    const int y1 = rect.top();
    const int y2 = rect.bottom();
    const int w = x2 - x1 + 1;
    const int h = y2 - y1 + 1;

    // Bottom line, inset at the two outer ends.
    int lineLeft = x1;
    int lineRight = x2;
    if (logicalIndex == 0)
        lineLeft += endInset;
    if (model() && logicalIndex == count() - 1)
        lineRight -= endInset;
    // Both corner points lie inside the rectangle: with y2 = 36 and lineWidth = 1 it covers row 36
    // alone.
    const QRect bottomLine(QPoint(lineLeft, y2 - lineWidth + 1), QPoint(lineRight, y2));
    // The window colour goes first, so that a translucent border colour blends with it and not
    // with whatever was there before.
    painter->fillRect(bottomLine, window);
    painter->fillRect(bottomLine, border);

    // Separator left of every section but the first visual one.
    if (visualIndex(logicalIndex) > 0) {
        const QRect separator(x1, y1 + 4, lineWidth, h - 8);
        painter->fillRect(separator, window);
        painter->fillRect(separator, border);
    }

    const bool sortSection = isSortIndicatorShown() && sortIndicatorSection() == logicalIndex;
    QRect textRect(QPoint(logicalIndex == 0 ? x1 + 2 * m - 2 : x1 + m, y1), QPoint(x2, y2 - lineWidth));
    // Leaves room for the arrow: with x1 = 0, w = 100 and m = 10 the title ends at 71 and the
    // arrow takes 82 to 97.
    if (sortSection)
        textRect.setRight(x1 + w - 2 * m - 9);
    const QString title = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString()
                                  : QString();
    painter->setPen(text);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, title);

    if (sortSection && !disabledSections.contains(logicalIndex)) {
        QStyleOptionHeader arrow = option;
        // Centres the arrow above the bottom line: y1 = 0, y2 = 36 and a line of 1 put its top at
        // (35 - 9) / 2 = 13.
        arrow.rect = QRect(textRect.right() + m + 1, y1 + ((y2 - lineWidth - y1) - 9) / 2, 16, 10);
        const QStyle::PrimitiveElement element = sortIndicatorOrder() == Qt::DescendingOrder
            ? QStyle::PE_IndicatorArrowDown
            : QStyle::PE_IndicatorArrowUp;
        appStyle->drawPrimitive(element, &arrow, painter, this);
    }
    painter->restore();
}

void TableHeaderView::mousePressEvent(QMouseEvent *event)
{
    // offset() turns the viewport position into one along the whole header, the measure
    // sectionPosition() uses; without it the borders would be missed once the header is scrolled.
    const int p = (orientation() == Qt::Horizontal ? event->pos().x() : event->pos().y()) + offset();
    for (int i = 0; i < count(); ++i) {
        if (isSectionHidden(i))
            continue;
        // The first pixel after the section. For a section at 0 with size 100, presses at 99, 100
        // and 101 go to the base class, which can then start a resize even beside a disabled
        // section.
        const int end = sectionPosition(i) + sectionSize(i);
        if (qAbs(p - end) <= 1) {
            QHeaderView::mousePressEvent(event);
            return;
        }
    }
    const int section = logicalIndexAt(event->pos());
    if (disabledSections.contains(section)) {
        // The base class never learns of this press, so the release after it does not count as a
        // click that sorts.
        event->accept();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

void TableHeaderView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (disabledSections.contains(logicalIndexAt(event->pos()))) {
        event->accept();
        return;
    }
    QHeaderView::mouseDoubleClickEvent(event);
}

void TableHeaderView::focusInEvent(QFocusEvent *event)
{
    focusByKeyboard = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QHeaderView::focusInEvent(event);
    viewport()->update();
}

void TableHeaderView::focusOutEvent(QFocusEvent *event)
{
    focusByKeyboard = false;
    QHeaderView::focusOutEvent(event);
    viewport()->update();
}

void TableHeaderView::paintEvent(QPaintEvent *event)
{
    // The sections are painted first so that the frame lies on top, and the base class has
    // finished with its own painter before another one opens on the viewport.
    QHeaderView::paintEvent(event);
    // A focus frame over all sections, only when focus came from the keyboard.
    if (!hasFocus() || !focusByKeyboard || count() == 0)
        return;
    QPainter painter(viewport());
    QStyleOptionFocusRect option;
    option.initFrom(this);
    const int left = -offset();
    const int length = this->length() - sectionPosition(logicalIndex(0));
    QRect r(left, 0, length, height());
    // In a right-to-left layout the sections start at the right edge, so the frame is anchored
    // there and scrolling shifts it the other way.
    if (isRightToLeft())
        r.moveRight(viewport()->width() - 1 + offset());
    option.rect = r;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}
