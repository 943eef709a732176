/*
 * Measures and places with one routine, doLayout: heightForWidth runs it dry on a rectangle of
 * height 0, and setGeometry runs it again with apply set, so the height reported for a width
 * matches the lines placed later. The layout owns its items from addItem until takeAt hands them
 * to the caller.
 */
#include "dflowlayout.h"

#include <QWidget>

namespace Lyr {
namespace Widget {

DFlowLayout::DFlowLayout(QWidget *parent)
    : QLayout(parent)
{
}

DFlowLayout::~DFlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void DFlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

int DFlowLayout::count() const
{
    return m_items.size();
}

QLayoutItem *DFlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *DFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations DFlowLayout::expandingDirections() const
{
    return {};
}

bool DFlowLayout::hasHeightForWidth() const
{
    return true;
}

int DFlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), false);
}

QSize DFlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize DFlowLayout::minimumSize() const
{
    // The widest single item sets the least width, since items can wrap down to one per line.
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void DFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, true);
}

int DFlowLayout::doLayout(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    // A negative gap means unset; spacing() can be negative too, hence the floor of 0.
    const int gap = m_horizontalSpacing >= 0 ? m_horizontalSpacing : qMax(0, spacing());
    const int lineGap = m_verticalSpacing >= 0 ? m_verticalSpacing : qMax(0, spacing());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : m_items) {
        // isVisibleTo ignores whether the parent itself is shown yet, so sizes are right before
        // the window appears.
        if (item->widget() && !item->widget()->isVisibleTo(parentWidget()))
            continue;
        const QSize hint = item->sizeHint();
        int nextX = x + hint.width() + gap;
        // In an area 100 wide with a gap of 10, two items of 45 end at exactly 100 and share a
        // line; a third would end at 155 and wraps. The lineHeight test keeps an item wider than
        // the area from leaving an empty line above it.
        if (nextX - gap > area.right() + 1 && lineHeight > 0) {
            x = area.x();
            y += lineHeight + lineGap;
            nextX = x + hint.width() + gap;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        lineHeight = qMax(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y() + m.bottom();
}

} // namespace Widget
} // namespace Lyr
