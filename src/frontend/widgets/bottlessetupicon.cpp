#include "bottlessetupicon.h"

#include <QPainter>
#include <QTimer>
#include <QVector>

namespace {
constexpr int frameCount = 150;

// The frames decoded so far, shared by every animation of the process (each settings
// window and each set-up banner shows one). A frame is decoded when it is first painted:
// a window whose loading view is up for a moment decodes one frame or none, not all 150.
const QImage &sharedFrame(int number)
{
    static QVector<QImage> frames(frameCount);
    QImage &frame = frames[number];
    if (frame.isNull())
        frame = BottlesSetupIcon::loadFrame(number);
    return frame;
}
} // namespace

BottlesSetupIcon::BottlesSetupIcon(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    setFixedSize(120, 140);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, &BottlesSetupIcon::step);
}

QImage BottlesSetupIcon::loadFrame(int number)
{
    // Kept in the format painting takes as it is, so a paint converts nothing.
    return QImage(QStringLiteral(":/animate/loading_%1.png").arg(number, 3, 10, QLatin1Char('0')))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void BottlesSetupIcon::start()
{
    if (m_timer->isActive())
        return;
    m_index = 0;
    m_started = true;
    update();
    m_timer->start();
}

void BottlesSetupIcon::stop()
{
    m_timer->stop();
}

bool BottlesSetupIcon::isRunning() const
{
    return m_timer->isActive();
}

void BottlesSetupIcon::step()
{
    m_index = (m_index + 1) % frameCount;
    update();
}

void BottlesSetupIcon::paintEvent(QPaintEvent *)
{
    if (!m_started)
        return;
    const QImage &frame = sharedFrame(m_index);
    if (frame.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), frame);
}
