/*
 * Layers the toolkit's own metrics, icons and line edit panel over Fusion. Values above Qt's
 * custom bases are answered here, the rest go to the proxy base. The static helpers take any
 * style, or none, and fall back to the toolkit's defaults when it is not a DStyle.
 */
#include "dstyle.h"

#include "dpalettehelper.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace Lyr {
namespace Widget {

DStyle::DStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

int DStyle::defaultPixelMetric(PixelMetric metric)
{
    switch (metric) {
    case PM_FocusBorderWidth:
        return 2;
    case PM_FocusBorderSpacing:
        return 1;
    case PM_FrameRadius:
        return 8;
    case PM_ShadowRadius:
        return 6;
    case PM_ContentsMargins:
        return 10;
    }
    // Reached by values outside the enum, such as those in the gap between PM_ShadowRadius and
    // PM_ContentsMargins.
    return 0;
}

int DStyle::pixelMetric(QStyle::PixelMetric metric, const QStyleOption *option,
                        const QWidget *widget) const
{
    if (metric > QStyle::PM_CustomBase)
        return defaultPixelMetric(PixelMetric(metric));
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int DStyle::pixelMetric(const QStyle *style, PixelMetric metric, const QStyleOption *option,
                        const QWidget *widget)
{
    // The cast also accepts subclasses, whose overrides then answer through the virtual call. A
    // different proxy style wrapped around a DStyle fails it and gets the defaults.
    if (style && qobject_cast<const DStyle *>(style))
        return style->pixelMetric(QStyle::PixelMetric(metric), option, widget);
    return defaultPixelMetric(metric);
}

int DStyle::frameRadius(const QWidget *widget)
{
    const QStyle *style = widget ? widget->style() : QApplication::style();
    // Asking through proxy() lets a style wrapped around this one override the radius; without a
    // wrapper, proxy() is the style itself.
    if (style && qobject_cast<const DStyle *>(style))
        return style->proxy()->pixelMetric(QStyle::PixelMetric(PM_FrameRadius), nullptr, widget);
    return defaultPixelMetric(PM_FrameRadius);
}


QIcon DStyle::standardIcon(const QStyle *style, StandardPixmap pixmap)
{
    if (style && qobject_cast<const DStyle *>(style))
        return style->standardIcon(QStyle::StandardPixmap(pixmap));
    // The temporary style is asked without a widget, so the icon takes the application's button
    // text colour.
    DStyle fallback;
    return fallback.standardIcon(QStyle::StandardPixmap(pixmap));
}

QIcon DStyle::standardIcon(QStyle::StandardPixmap standardIcon, const QStyleOption *option,
                           const QWidget *widget) const
{
    // Qt's custom base has the top bit set, so a signed comparison could order these values
    // wrongly.
    if (static_cast<unsigned>(standardIcon) <= static_cast<unsigned>(QStyle::SP_CustomBase))
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    // The colour is baked into the pixmap: after a palette change the icon has to be requested
    // again.
    const QColor color = widget ? widget->palette().color(QPalette::ButtonText)
                                : QApplication::palette().color(QPalette::ButtonText);
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Round caps reach 3 pixels past each end, so a line from 12 to 52 covers 9 to 55 of the 64.
    p.setPen(QPen(color, 6, Qt::SolidLine, Qt::RoundCap));
    switch (static_cast<unsigned>(standardIcon)) {
    case SP_IncreaseElement:
        p.drawLine(QPointF(32, 12), QPointF(32, 52));
        p.drawLine(QPointF(12, 32), QPointF(52, 32));
        break;
    case SP_DecreaseElement:
        p.drawLine(QPointF(12, 32), QPointF(52, 32));
        break;
    case SP_ForkElement:
    case SP_CloseButton:
        p.drawLine(QPointF(16, 16), QPointF(48, 48));
        p.drawLine(QPointF(48, 16), QPointF(16, 48));
        break;
    case SP_MarkElement:
        p.drawPolyline(QPolygonF({QPointF(14, 34), QPointF(27, 46), QPointF(50, 18)}));
        break;
    // An unknown custom value gives a fully transparent icon, not a null one.
    default:
        break;
    }
    p.end();
    return QIcon(pm);
}

void DStyle::drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption *option,
                           QPainter *painter, const QWidget *widget) const
{
    // Without an option there is no rectangle or palette to draw from, so the base style handles
    // that case.
    if (element == PE_PanelLineEdit && option) {
        // A filled rounded panel in the button colour, as every toolkit input looks.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(option->palette.brush(QPalette::Button));
        // Goes through the virtual metric, so a subclass that changes the frame radius changes
        // this panel too.
        const int r = pixelMetric(QStyle::PixelMetric(PM_FrameRadius), option, widget);
        painter->drawRoundedRect(QRectF(option->rect), r, r);
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

} // namespace Widget
} // namespace Lyr
