#include "dshadoweffect.h"

#include <QPainter>

// Qt's own blur (exported by Qt Widgets), the one its drop shadow uses: the same picture.
QT_BEGIN_NAMESPACE
extern Q_WIDGETS_EXPORT void qt_blurImage(QPainter *p, QImage &blurImage, qreal radius,
                                          bool quality, bool alphaOnly, int transposed = 0);
QT_END_NAMESPACE

namespace Lyr {
namespace Widget {

DShadowEffect::DShadowEffect(QObject *parent)
    : QGraphicsDropShadowEffect(parent)
{
}

void DShadowEffect::draw(QPainter *painter)
{
    if (blurRadius() <= 0 && offset().isNull()) {
        drawSource(painter);
        return;
    }
    // In device coordinates, as the base effect does, so the pixmap is not scaled.
    QPoint at;
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &at, PadToEffectiveBoundingRect);
    if (pixmap.isNull())
        return;

    const QImage alpha = pixmap.toImage().convertToFormat(QImage::Format_Alpha8);
    if (alpha != m_alpha || m_shadow.devicePixelRatioF() != pixmap.devicePixelRatioF()
        || blurRadius() != m_radius || offset() != m_offset || color() != m_color) {
        // The steps of Qt's drop shadow filter: the source moved by the offset, its alpha
        // blurred, then filled with the colour where the blur left coverage.
        QImage moved(pixmap.size(), QImage::Format_ARGB32_Premultiplied);
        moved.setDevicePixelRatio(pixmap.devicePixelRatioF());
        moved.fill(0);
        QPainter movedPainter(&moved);
        movedPainter.setCompositionMode(QPainter::CompositionMode_Source);
        movedPainter.drawPixmap(offset(), pixmap);
        movedPainter.end();

        QImage shadow(moved.size(), QImage::Format_ARGB32_Premultiplied);
        shadow.setDevicePixelRatio(pixmap.devicePixelRatioF());
        shadow.fill(0);
        QPainter blurPainter(&shadow);
        qt_blurImage(&blurPainter, moved, blurRadius(), false, true);
        blurPainter.end();

        QPainter colourPainter(&shadow);
        colourPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        colourPainter.fillRect(shadow.rect(), color());
        colourPainter.end();

        m_shadow = shadow;
        m_alpha = alpha;
        m_radius = blurRadius();
        m_offset = offset();
        m_color = color();
        ++m_blurs;
    }

    const QTransform restore = painter->worldTransform();
    painter->setWorldTransform(QTransform());
    painter->drawImage(at, m_shadow);
    painter->drawPixmap(at, pixmap);
    painter->setWorldTransform(restore);
}

} // namespace Widget
} // namespace Lyr
