/*
 * Paints clickable text without a frame and sizes itself to that text plus the content margins;
 * the fixed size policy makes layouts keep to this hint.
 */
#include "dcommandlinkbutton.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace Lyr {
namespace Widget {

DCommandLinkButton::DCommandLinkButton(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize DCommandLinkButton::sizeHint() const
{
    const QMargins m = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(text()) + m.left() + m.right(),
                 fontMetrics().height() + m.top() + m.bottom());
}

void DCommandLinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor color = palette().color(QPalette::Highlight);
    // Disabled is tested first, so it outranks pressed. darker(120) divides the brightness by 1.2:
    // 240 becomes 200.
    if (!isEnabled())
        color = palette().color(QPalette::Disabled, QPalette::Text);
    else if (isDown())
        color = color.darker(120);
    painter.setPen(color);
    painter.drawText(contentsRect(), Qt::AlignCenter, text());
    // Drawn last, so that the focus frame lies over the text.
    if (hasFocus()) {
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &painter, this);
    }
}

} // namespace Widget
} // namespace Lyr
