/*
 * Shows an icon above an elided name in a fixed square and turns mouse presses into signals. A
 * press does not select the tile: the owner reacts to clicked or rightClicked and calls
 * setSelected. Selecting and hovering set a flag and request a repaint, and paintEvent then
 * chooses the band from those flags. Once setIconWidget has replaced the icon, paintEvent draws no
 * band.
 */
#include "appentrybutton.h"

#include <gui/dguiapplicationhelper.h>
#include <widgets/builtinicons.h>

#include <gui/dtooltip.h>
#include <widget/dlabel.h>

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

AppEntryButton::AppEntryButton(QWidget *parent)
    : QWidget(parent)
    , nameLabel(new Lyr::Widget::DLabel(this))
    , iconLabel(new Lyr::Widget::DLabel(this))
    , layout(new QVBoxLayout(this))
{
    setAccessibleName(QStringLiteral("appentry_button"));
    setFixedSize(tileWidth, tileWidth);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->setAlignment(Qt::AlignCenter);
    iconLabel->setFixedSize(44, 44);
    iconLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(iconLabel, 0, Qt::AlignCenter);
    nameLabel->setAlignment(Qt::AlignCenter);
    nameLabel->setElideMode(Qt::ElideMiddle);
    layout->addWidget(nameLabel, 0, Qt::AlignCenter);
}

void AppEntryButton::setText(const QString &text)
{
    nameLabel->setText(text);
    // The label cuts long names in the middle, so the tooltip carries the whole name.
    setToolTip(Lyr::Gui::plainToolTip(text));
}

QString AppEntryButton::text() const
{
    return nameLabel->text();
}

void AppEntryButton::setIcon(const QIcon &icon)
{
    iconLabel->setAccessibleName(icon.name());
    iconLabel->setFixedSize(44, 44);
    // A program without a picture of its own (or whose picture did not decode) shows the
    // default program picture, as its library tile does, not an empty square.
    const QIcon shown = icon.isNull() ? BuiltinIcons::themeIcon(QStringLiteral("zel_app_default_icon")) : icon;
    iconLabel->setPixmap(shown.pixmap(QSize(44, 44), QIcon::Normal, QIcon::Off));
    iconLabel->setAlignment(Qt::AlignCenter);
}

QPixmap AppEntryButton::iconPixmap() const
{
    return iconLabel->pixmap(Qt::ReturnByValue);
}

void AppEntryButton::setIconWidget(QWidget *widget)
{
    if (!widget)
        return;
    hasIconWidget = true;
    // Leaving the layout does not hide the label, which stays a child of the tile, so it is hidden
    // separately. The new widget takes index 0, above the name.
    layout->removeWidget(iconLabel);
    iconLabel->hide();
    widget->setFixedSize(36, 36);
    layout->insertWidget(0, widget, 0, Qt::AlignCenter);
}

void AppEntryButton::setSelected(bool value)
{
    if (selected == value)
        return;
    selected = value;
    update();
}

void AppEntryButton::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    // The signals come on press, not on release; other buttons emit nothing.
    if (event->button() == Qt::LeftButton)
        emit clicked();
    else if (event->button() == Qt::RightButton)
        emit rightClicked();
}

void AppEntryButton::enterEvent(QEvent *event)
{
    hovered = true;
    update();
    QWidget::enterEvent(event);
}

void AppEntryButton::leaveEvent(QEvent *event)
{
    hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void AppEntryButton::paintEvent(QPaintEvent *event)
{
    if (!hasIconWidget && (selected || hovered)) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int radius = 8;
        QColor fill;
        if (selected) {
            fill = palette().color(QPalette::Highlight).darker(120);
            const bool light = Lyr::Gui::DGuiApplicationHelper::instance()->themeType()
                               == Lyr::Gui::DGuiApplicationHelper::LightType;
            // Selection wins over hovering. Its fill is translucent, at alpha 0.1 in the light
            // theme and 0.5 otherwise.
            fill.setAlphaF(light ? 0.1 : 0.5);
        } else {
            fill = palette().color(QPalette::Midlight);
        }
        painter.setPen(QPen(fill.darker(140), 1, Qt::SolidLine));
        painter.setBrush(fill);
        // The rectangle is inset by one pixel so the outline is not cut off: a 74 pixel tile gets
        // a 72 pixel band.
        painter.drawRoundedRect(QRect(1, 1, width() - 2, height() - 2), radius, radius);
    }
    QWidget::paintEvent(event);
}
