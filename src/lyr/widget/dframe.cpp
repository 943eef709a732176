/*
 * Replaces QFrame's painting with one rounded rectangle whose pen is the border and whose brush is
 * the fill. Colours are looked up in every paint, so the setters only store a value and request a
 * repaint.
 */
#include "dframe.h"

#include "dpalettehelper.h"
#include "dstyle.h"

#include <QPainter>

namespace Lyr {
namespace Widget {

DFrame::DFrame(QWidget *parent)
    : QFrame(parent)
{
    setLineWidth(1);
}

void DFrame::setFrameRounded(bool rounded)
{
    m_rounded = rounded;
    update();
}

void DFrame::setBackgroundRole(Gui::DPalette::ColorType type)
{
    // The Qt background role stays as it was; paintEvent reads that one separately to decide
    // whether to fill at all.
    m_backgroundType = type;
    update();
}

void DFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Gui::DPalette pal = DPaletteHelper::instance()->palette(this);
    const QColor background = m_backgroundType == Gui::DPalette::NoType
        ? pal.color(QPalette::Base)
        : pal.color(m_backgroundType);
    const int radius = m_rounded ? DStyle::frameRadius(this) : 0;
    const int lw = lineWidth();
    QRectF r = rect();
    if (lw > 0) {
        painter.setPen(QPen(pal.color(Gui::DPalette::FrameBorder), lw));
        // A pen is centred on its path: at width 1, the inset of 0.5 keeps the whole line inside
        // the widget.
        r.adjust(lw / 2.0, lw / 2.0, -lw / 2.0, -lw / 2.0);
    } else {
        painter.setPen(Qt::NoPen);
    }
    // A frame whose Qt background role is NoRole is flat: only its border is drawn.
    if (QWidget::backgroundRole() == QPalette::NoRole)
        painter.setBrush(Qt::NoBrush);
    else
        painter.setBrush(background);
    painter.drawRoundedRect(r, radius, radius);
}

} // namespace Widget
} // namespace Lyr
