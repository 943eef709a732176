/*
 * Paints an optional rounded background and a centred icon directly, without the style's button
 * drawing. Pressed, checked and enabled states come from QAbstractButton, while event() tracks
 * hovering in m_hovered for paintEvent to read.
 */
#include "diconbutton.h"

#include "dpalettehelper.h"

#include <QEvent>
#include <QPainter>

namespace Lyr {
namespace Widget {

DIconButton::DIconButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setIconSize(QSize(16, 16));
    // This attribute makes Qt send the hover events that event() relies on.
    setAttribute(Qt::WA_Hover);
}

DIconButton::DIconButton(QStyle::StandardPixmap pixmap, QWidget *parent)
    : DIconButton(parent)
{
    setIcon(style()->standardIcon(pixmap, nullptr, this));
}

DIconButton::DIconButton(DStyle::StandardPixmap pixmap, QWidget *parent)
    : DIconButton(parent)
{
    setIcon(DStyle::standardIcon(style(), pixmap));
}

void DIconButton::setFlat(bool flat)
{
    if (m_flat == flat)
        return;
    m_flat = flat;
    update();
}

QSize DIconButton::sizeHint() const
{
    // This leaves 6 pixels on each side, so a 16 pixel icon gives a 28 pixel button.
    return iconSize() + QSize(12, 12);
}

QSize DIconButton::minimumSizeHint() const
{
    return iconSize();
}

bool DIconButton::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
        m_hovered = true;
        update();
        break;
    case QEvent::HoverLeave:
        m_hovered = false;
        update();
        break;
    default:
        break;
    }
    // Hover events are passed on as well, so the base class still handles everything it did
    // before.
    return QAbstractButton::event(event);
}

void DIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const Gui::DPalette pal = DPaletteHelper::instance()->palette(this);
    const int radius = DStyle::frameRadius(this);
    // A default QColor is invalid and stays so for a flat button at rest, which skips the fill
    // below. A disabled button ignores hovering and keeps its resting look.
    QColor background;
    if (!m_flat)
        background = pal.color(QPalette::Button);
    if (isEnabled() && (m_hovered || isDown()))
        background = pal.color(Gui::DPalette::ObviousBackground);
    if (background.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    // The icon is limited to the button's size, so the offsets never go negative; 16 in 28 starts
    // at 6.
    const QSize size = iconSize().boundedTo(this->size());
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    icon().paint(&painter, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled,
                 isChecked() ? QIcon::On : QIcon::Off);
}

} // namespace Widget
} // namespace Lyr
