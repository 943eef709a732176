/*
 * Paints the whole bar itself: a translucent rounded track, then the filled part over it, scaled
 * from the value's place in the range.
 */
#include "dprogressbar.h"

#include <QPainter>

namespace Lyr {
namespace Widget {

DProgressBar::DProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
    setTextVisible(false);
}

void DProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(rect());
    const qreal radius = track.height() / 2;
    QColor back = palette().color(QPalette::Mid);
    back.setAlphaF(0.3);
    painter.setBrush(back);
    painter.drawRoundedRect(track, radius, radius);
    // In 64 bits, since a range such as -2000000000 to 2000000000 overflows int. An empty range
    // shows the bare track.
    const qint64 span = qint64(maximum()) - minimum();
    if (span <= 0)
        return;
    // In a range of 0 to 100, 25 fills 50 of 200 pixels; a reset bar's -1 is clamped to 0.
    const qreal part = qBound<qreal>(0, qreal(qint64(value()) - minimum()) / span, 1);
    QRectF filled = track;
    filled.setWidth(track.width() * part);
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawRoundedRect(filled, radius, radius);
}

} // namespace Widget
} // namespace Lyr
