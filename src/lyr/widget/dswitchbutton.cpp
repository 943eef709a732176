/*
 * Draws a checkable button as a switch; QAbstractButton handles the clicks and the checked state,
 * which painting only reads.
 */
#include "dswitchbutton.h"

#include <QPainter>

namespace Lyr {
namespace Widget {

DSwitchButton::DSwitchButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    // Layouts keep the switch at exactly its size hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize DSwitchButton::sizeHint() const
{
    return QSize(50, 24);
}

void DSwitchButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    QColor trackColor = isChecked() ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid);
    if (!isEnabled())
        trackColor.setAlphaF(0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);
    // At 50 by 24 the track is 48 by 22 and the knob 18, with its left edge at 3 when off and 29
    // when on.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(240, 240, 240));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

} // namespace Widget
} // namespace Lyr
