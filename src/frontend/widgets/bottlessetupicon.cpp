#include "bottlessetupicon.h"

#include <QPainter>
#include <QTimer>
#include <QtConcurrent>

namespace {
constexpr int frameCount = 150;

// The frames are decoded once per process (in parallel) and shared by every animation:
// each settings window and each set-up banner shows one, and decoding them all again for
// every window was most of the time a window took to open.
const QList<QImage> &sharedFrames()
{
    static const QList<QImage> frames = [] {
        QList<int> numbers;
        for (int i = 0; i < frameCount; ++i)
            numbers << i;
        return QtConcurrent::blockingMapped<QList<QImage>>(numbers, &BottlesSetupIcon::loadFrame);
    }();
    return frames;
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
    const QImage image(QStringLiteral(":/animate/loading_%1.png").arg(number, 3, 10, QLatin1Char('0')));
    if (image.isNull())
        return image;
    return image.copy(QRect(QPoint(150, 100), QPoint(350, 350)));
}

void BottlesSetupIcon::start()
{
    if (m_frames.isEmpty()) {
        m_frames = sharedFrames();
        m_index = 0;
        m_current = m_frames.value(0);
    }
    if (m_timer->isActive())
        return;
    m_index = 0;
    m_current = m_frames.value(0);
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
    if (m_frames.isEmpty())
        return;
    m_current = m_frames.at(m_index);
    m_index = (m_index + 1) % m_frames.size();
    update();
}

void BottlesSetupIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (!m_current.isNull())
        painter.drawImage(rect(), m_current);
}
