#pragma once

#include <QProxyStyle>

namespace Lyr {
namespace Widget {

// The toolkit style: Fusion with rounded panels and a few metrics of its own.
class DStyle : public QProxyStyle
{
    Q_OBJECT

public:
    enum PixelMetric {
        PM_FocusBorderWidth = QStyle::PM_CustomBase + 1,
        PM_FocusBorderSpacing,
        PM_FrameRadius,
        PM_ShadowRadius,
        PM_ContentsMargins = QStyle::PM_CustomBase + 17,
    };
    enum StandardPixmap {
        SP_ForkElement = QStyle::SP_CustomBase + 1,
        SP_DecreaseElement,
        SP_IncreaseElement, // 3: a plus sign
        SP_MarkElement,
        SP_CloseButton,
    };

    DStyle();

    int pixelMetric(QStyle::PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QIcon standardIcon(QStyle::StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
    void drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption *option,
                       QPainter *painter, const QWidget *widget = nullptr) const override;

    // A toolkit metric asked of `style` when it is the toolkit style, else its default.
    static int pixelMetric(const QStyle *style, PixelMetric metric,
                           const QStyleOption *option = nullptr, const QWidget *widget = nullptr);
    // The toolkit metric without a style: the toolkit's defaults.
    static int defaultPixelMetric(PixelMetric metric);
    // The frame radius for a widget: from its style's proxy when that is the toolkit style.
    static int frameRadius(const QWidget *widget);
    static QIcon standardIcon(const QStyle *style, StandardPixmap pixmap);
};

} // namespace Widget
} // namespace Lyr
