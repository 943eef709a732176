/*
 * Draws a ring of dots whose brightest one moves on with each timer tick. The timer is also the
 * playing state, and the step it advances is all that painting reads. Stopping keeps the step, so
 * a restart goes on from the same dot.
 */
#include "dspinner.h"

#include <QPainter>
#include <QTimer>
#include <QtMath>

namespace Lyr {
namespace Widget {

namespace {
constexpr int kDots = 8;
}

DSpinner::DSpinner(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kDots;
        update();
    });
}

bool DSpinner::isPlaying() const
{
    return m_timer->isActive();
}

void DSpinner::start()
{
    m_timer->start();
}

void DSpinner::stop()
{
    m_timer->stop();
}

void DSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal side = qMin(width(), height());
    const qreal dot = side / 5.0;
    // With a side of 50, dots are 10 wide on a radius of 20, so they just touch the edge.
    const qreal ring = side / 2.0 - dot / 2.0;
    const QPointF center(width() / 2.0, height() / 2.0);
    QColor color = palette().color(QPalette::Highlight);
    for (int i = 0; i < kDots; ++i) {
        // Adding kDots keeps the remainder from going negative: at step 1, dot 3 has age 6 and
        // opacity 0.4.
        const int age = (m_step - i + kDots) % kDots;
        color.setAlphaF(1.0 - age * 0.8 / kDots);
        painter.setBrush(color);
        // The quarter turn back puts dot 0 at the top; y grows downwards, so the ring turns
        // clockwise.
        const qreal angle = 2 * M_PI * i / kDots - M_PI / 2;
        const QPointF p = center + QPointF(qCos(angle) * ring, qSin(angle) * ring);
        painter.drawEllipse(p, dot / 2, dot / 2);
    }
}

} // namespace Widget
} // namespace Lyr
