#pragma once

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPointF>

namespace Lyr {
namespace Widget {

// QGraphicsDropShadowEffect's picture, with the blurred shadow kept between repaints.
// Each repaint still renders the source (its pixels are drawn on top of the shadow), but
// the blur is done again only when the source's coverage (its alpha), its size or the
// shadow's radius, offset or colour changed: a repaint that touches an unchanged source
// costs a copy instead of a blur.
class DShadowEffect : public QGraphicsDropShadowEffect
{
    Q_OBJECT
public:
    explicit DShadowEffect(QObject *parent = nullptr);

    // How many times the shadow was blurred (for tests and measurements).
    int blurCount() const { return m_blurs; }

protected:
    void draw(QPainter *painter) override;

private:
    QImage m_alpha;  // the source's coverage the shadow was made from (Format_Alpha8)
    QImage m_shadow; // the coloured, blurred shadow, the size of the source's pixmap
    qreal m_radius = -1;
    QPointF m_offset;
    QColor m_color;
    int m_blurs = 0;
};

} // namespace Widget
} // namespace Lyr
