/*
 * Positions a target widget by moving it, without resizing it, so that its edges meet the stored
 * anchor edges. Each setter records its value and calls updateGeometry, which gets the anchor's
 * position from edgePosition and applies the margin. The event filter on the target and its
 * anchors repeats this when their geometry, visibility or parent changes.
 */
#include "danchors.h"

#include <QEvent>
#include <QWidget>

namespace Lyr {
namespace Widget {

// The target owns this object as its QObject parent; m_target turns null once the target is
// destroyed, and updateGeometry then does nothing.
DAnchors::DAnchors(QWidget *target)
    : QObject(target)
    , m_target(target)
{
    if (target)
        target->installEventFilter(this);
}

QWidget *DAnchors::target() const
{
    return m_target;
}

void DAnchors::watch(QWidget *widget)
{
    if (widget && widget != m_target)
        widget->installEventFilter(this);
}

// A null anchor releases the edge: watch skips it and updateGeometry passes over it, while the
// margin is kept.
void DAnchors::setLeft(QWidget *anchor, Qt::AnchorPoint edge)
{
    m_left.widget = anchor;
    m_left.edge = edge;
    watch(anchor);
    updateGeometry();
}

void DAnchors::setRight(QWidget *anchor, Qt::AnchorPoint edge)
{
    m_right.widget = anchor;
    m_right.edge = edge;
    watch(anchor);
    updateGeometry();
}

void DAnchors::setTop(QWidget *anchor, Qt::AnchorPoint edge)
{
    m_top.widget = anchor;
    m_top.edge = edge;
    watch(anchor);
    updateGeometry();
}

void DAnchors::setBottom(QWidget *anchor, Qt::AnchorPoint edge)
{
    m_bottom.widget = anchor;
    m_bottom.edge = edge;
    watch(anchor);
    updateGeometry();
}

void DAnchors::setLeftMargin(int margin)
{
    m_left.margin = margin;
    updateGeometry();
}

void DAnchors::setRightMargin(int margin)
{
    m_right.margin = margin;
    updateGeometry();
}

void DAnchors::setTopMargin(int margin)
{
    m_top.margin = margin;
    updateGeometry();
}

void DAnchors::setBottomMargin(int margin)
{
    m_bottom.margin = margin;
    updateGeometry();
}

// The anchor's edge in the coordinates of the target's parent.
int DAnchors::edgePosition(const Anchor &anchor) const
{
    QWidget *w = anchor.widget;
    QWidget *parent = m_target->parentWidget();
    QRect r = w->rect();
    if (w == parent) {
        // r stays in the parent's own coordinates
    } else if (parent && (w->parentWidget() == parent || parent->isAncestorOf(w))) {
        // mapTo needs the parent to be an ancestor of w. An anchor at (10, 0) inside a container
        // at (30, 20) gives (40, 20).
        r.moveTopLeft(w->mapTo(parent, QPoint(0, 0)));
    } else {
        r = w->geometry();
    }
    switch (anchor.edge) {
    case Qt::AnchorLeft:
        return r.left();
    case Qt::AnchorHorizontalCenter:
        return r.left() + r.width() / 2;
    // One past the last pixel, unlike QRect::right(); updateGeometry takes that 1 off again.
    case Qt::AnchorRight:
        return r.left() + r.width();
    case Qt::AnchorTop:
        return r.top();
    case Qt::AnchorVerticalCenter:
        return r.top() + r.height() / 2;
    case Qt::AnchorBottom:
        return r.top() + r.height();
    }
    return 0;
}

void DAnchors::updateGeometry()
{
    if (!m_target)
        return;
    QRect g = m_target->geometry();
    // The left anchor wins over the right one. With a right edge at 200, a margin of 10 and a
    // target 50 wide, moveRight(189) puts its left at 140.
    if (m_left.widget)
        g.moveLeft(edgePosition(m_left) + m_left.margin);
    else if (m_right.widget)
        g.moveRight(edgePosition(m_right) - m_right.margin - 1);
    if (m_top.widget)
        g.moveTop(edgePosition(m_top) + m_top.margin);
    else if (m_bottom.widget)
        g.moveBottom(edgePosition(m_bottom) - m_bottom.margin - 1);
    if (g != m_target->geometry())
        m_target->setGeometry(g);
}

bool DAnchors::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::ParentChange:
        // The target's own Move also comes from setGeometry and is skipped; its Resize counts,
        // because a right- or bottom-anchored target must shift when its size changes.
        if (watched != m_target || event->type() != QEvent::Move)
            updateGeometry();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Widget
} // namespace Lyr
