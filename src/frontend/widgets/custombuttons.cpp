/*
 * Gives buttons and a combo box a rounded background in a palette colour, and reports clicks on
 * disabled buttons. A widget's paintEvent() calls paintBackground() of the mixin first, so that
 * the text and icon land on top of the background. The mixin knows no widget and its fields are
 * plain data, so code that changes them must also call update() on the widget. The icon button
 * does without the mixin and switches its flat state on enter and leave instead.
 */
#include "custombuttons.h"

#include <widget/dpalettehelper.h>
#include <widget/dstyle.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <QStyleOptionComboBox>

using Lyr::Gui::DPalette;
using Lyr::Widget::DPaletteHelper;
using Lyr::Widget::DStyle;

CustomButtonBase::CustomButtonBase()
    : hovered(false)
    , opacity(1.0f)
    , radius(0)
    , customRadius(false)
{
}

void CustomButtonBase::paintHoverBackground(QWidget *widget)
{
    int r = radius;
    // `radius` counts only together with `customRadius`; otherwise the style's frame radius
    // replaces it, and setting `radius` alone changes nothing.
    if (!customRadius) {
        const QStyle *style = widget->style();
        if (qobject_cast<const DStyle *>(style))
            r = style->proxy()->pixelMetric(QStyle::PixelMetric(DStyle::PM_FrameRadius), nullptr, widget);
        else
            r = DStyle::pixelMetric(style, DStyle::PM_FrameRadius);
    }
    const DPalette pal = DPaletteHelper::instance()->palette(widget);
    QColor color = pal.color(pal.currentColorGroup(), DPalette::ObviousBackground);
    // `opacity` scales the alpha the palette colour already has: alpha 0.2 with opacity 0.5 gives
    // 0.1. The bound keeps the product in the range setAlphaF() accepts when `opacity` is above 1
    // or negative.
    color.setAlphaF(qBound(0.0, color.alphaF() * double(opacity), 1.0));

    QPainter painter(widget);
    painter.setPen(Qt::NoPen);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(0, 0, widget->width(), widget->height()), r, r, Qt::AbsoluteSize);
}

void CustomButtonBase::paintBackground(QWidget *widget)
{
    QStyleOption option;
    option.initFrom(widget);
    if (hovered)
        paintHoverBackground(widget);
    // Two translucent coats add up: at alpha 0.2 each they cover 1 - 0.8 * 0.8 = 0.36 of what lies
    // below.
    if (option.state & QStyle::State_MouseOver)
        paintHoverBackground(widget);
}

CustomPushbutton::CustomPushbutton(QWidget *parent)
    : QPushButton(parent)
{
}

void CustomPushbutton::paintEvent(QPaintEvent *event)
{
    paintBackground(this);
    QPushButton::paintEvent(event);
}

CustomToolButton::CustomToolButton(QWidget *parent)
    : QToolButton(parent)
{
}

void CustomToolButton::paintEvent(QPaintEvent *event)
{
    paintBackground(this);
    QToolButton::paintEvent(event);
}

FlatComboBox::FlatComboBox(QWidget *parent)
    : QComboBox(parent)
    , flat(true)
{
    update();
}

void FlatComboBox::paintEvent(QPaintEvent *event)
{
    if (!flat || isEditable()) {
        QComboBox::paintEvent(event);
        return;
    }
    // Must come before the painter below is opened, because the background uses its own painter
    // and a widget takes only one active painter at a time.
    paintBackground(this);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int m = style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this);
    const int s = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);

    QStyleOptionComboBox option;
    initStyleOption(&option);

    QSize iconSize(0, 0);
    if (!option.currentIcon.isNull()) {
        const QPixmap pm = option.currentIcon.pixmap(option.iconSize, QIcon::Normal, QIcon::Off);
        // The pixmap size is in device pixels: 32 pixels at a ratio of 2 take 16 units of layout.
        iconSize = pm.size() / pm.devicePixelRatioF();
        painter.drawPixmap(QRect(QPoint(m, (height() - iconSize.height()) / 2), iconSize), pm);
    }

    // Runs from behind the icon to the arrow's left edge. With m = 4, s = 16, a 16 wide icon and a
    // width of 120 it spans x = 23 to 100; without an icon it starts at 7.
    const QRect textRect(QPoint(2 * m + iconSize.width() - 1, 0), QPoint(width() - s - m, height() - 1));
    const QString text = option.fontMetrics.elidedText(option.currentText, Qt::ElideRight, textRect.width());
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);

    QStyleOption arrow;
    arrow.rect = QRect(width() - s - m, height() / 2 - s / 2, s, s);
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &painter, this);
}

CustomIconButton::CustomIconButton(QWidget *parent)
    : QPushButton(parent)
    , flatWhenIdle(false)
{
}

void CustomIconButton::enterEvent(QEvent *event)
{
    setFlat(false);
    QPushButton::enterEvent(event);
}

void CustomIconButton::leaveEvent(QEvent *event)
{
    // `flatWhenIdle` is read only here, so a new value shows after the next leave unless the owner
    // also calls setFlat().
    setFlat(flatWhenIdle);
    QPushButton::leaveEvent(event);
}

namespace {

// Watches a button for a release of the left mouse button inside it while it is disabled.
class DisabledClickWatch : public QObject
{
public:
    DisabledClickWatch(QAbstractButton *button, QObject *context, std::function<void()> clicked)
        : QObject(button)
        , m_button(button)
        , m_context(context)
        , m_clicked(std::move(clicked))
    {
        // A filter sees the mouse events before the button's own event(), which drops them while
        // the button is disabled.
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_button || m_button->isEnabled() || !m_context)
            return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::MouseButtonPress) {
            // A press of another button clears the flag, so left down, right down, left up is no
            // click.
            m_pressed = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const bool click
                = m_pressed && mouse->button() == Qt::LeftButton && m_button->rect().contains(mouse->pos());
            m_pressed = false;
            if (click) {
                m_clicked();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractButton *m_button;
    QPointer<QObject> m_context;
    std::function<void()> m_clicked;
    bool m_pressed = false;
};

} // namespace

void onClickWhileDisabled(QAbstractButton *button, QObject *context, std::function<void()> clicked)
{
    // The button owns the watch through the QObject parent. With two watches on one button, the
    // one installed last sees a click first and consumes the release, so the earlier callback does
    // not run.
    new DisabledClickWatch(button, context, std::move(clicked));
}
