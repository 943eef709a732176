#include "cachedscrollbar.h"

#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QProxyStyle>

#include <utility>

namespace {

// The style that draws, below any proxies: a proxy may draw as it likes, but one that
// leaves scroll bars to its base style draws them as the base does.
bool drawsScrollBarsAsFusion(const QStyle *style)
{
    while (const auto *proxy = qobject_cast<const QProxyStyle *>(style))
        style = proxy->baseStyle();
    return style && style->inherits("QFusionStyle");
}

// A premultiplied picture with no pixel the background could show through.
bool isOpaque(const QImage &picture)
{
    for (int y = 0; y < picture.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return false;
        }
    }
    return true;
}

} // namespace

CachedScrollBar::CachedScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
}

bool CachedScrollBar::canKeepPicture() const
{
    // Hovered or pressed parts are drawn from state QScrollBar keeps to itself.
    return !underMouse() && !isSliderDown() && QWidget::mouseGrabber() != this
        && !testAttribute(Qt::WA_TranslucentBackground) && style() != m_translucentStyle
        && drawsScrollBarsAsFusion(style())
        && !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this);
}

bool CachedScrollBar::pictureFits(const QStyleOptionSlider &option) const
{
    const QStyleOptionSlider &kept = m_pictureOption;
    return !m_picture.isNull() && m_pictureStyle == style() && m_picture.devicePixelRatioF() == devicePixelRatioF()
        && kept.rect == option.rect && kept.state == option.state && kept.direction == option.direction
        && kept.palette.cacheKey() == option.palette.cacheKey()
        && kept.subControls == option.subControls && kept.activeSubControls == option.activeSubControls
        && kept.orientation == option.orientation && kept.minimum == option.minimum
        && kept.maximum == option.maximum && kept.sliderPosition == option.sliderPosition
        && kept.sliderValue == option.sliderValue && kept.singleStep == option.singleStep
        && kept.pageStep == option.pageStep && kept.upsideDown == option.upsideDown
        && kept.tickPosition == option.tickPosition && kept.tickInterval == option.tickInterval;
}

void CachedScrollBar::paintEvent(QPaintEvent *event)
{
    if (!canKeepPicture()) {
        m_picture = QPixmap();
        QScrollBar::paintEvent(event);
        return;
    }
    // What QScrollBar::paintEvent draws when no part is hovered or pressed.
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    if (!pictureFits(option)) {
        const qreal ratio = devicePixelRatioF();
        QImage picture(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        painter.end();
        if (!isOpaque(picture)) {
            // Drawn as QScrollBar draws, from now on, without trying a picture again.
            m_picture = QPixmap();
            m_translucentStyle = style();
            QScrollBar::paintEvent(event);
            return;
        }
        m_picture = QPixmap::fromImage(std::move(picture));
        m_pictureOption = option;
        m_pictureStyle = style();
    }
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawPixmap(0, 0, m_picture);
}
