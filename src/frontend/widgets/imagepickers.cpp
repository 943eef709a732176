/*
 * Two hand-painted widgets for choosing images, a plus button and an icon with an edit badge. In
 * both, the enter and leave events set `hovered` and request a repaint, and paintEvent() derives
 * the look from that flag. The plus button keeps the click handling of QPushButton, while the icon
 * editor emits its own signal on a left press.
 */
#include "imagepickers.h"

#include "builtinicons.h"

#include <gui/dguiapplicationhelper.h>
#include <widget/dstyle.h>

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

using Lyr::Gui::DGuiApplicationHelper;
using Lyr::Widget::DStyle;

AddImageButton::AddImageButton(QWidget *parent)
    : QPushButton(parent)
    , hovered(false)
{
    setFixedSize(72, 72);
}

void AddImageButton::enterEvent(QEvent *event)
{
    hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void AddImageButton::leaveEvent(QEvent *event)
{
    hovered = false;
    update();
    QPushButton::leaveEvent(event);
}

QColor AddImageButton::panelColor() const
{
    QStyleOptionButton option;
    option.initFrom(this);
    if (!hovered)
        return option.palette.color(QPalette::Button);
    const QColor window = option.palette.color(option.palette.currentColorGroup(), QPalette::Window);
    // darker(120) divides the brightness by 1.2, so 240 becomes 200; lighter(150) multiplies it by
    // 1.5, so 40 becomes 60.
    return DGuiApplicationHelper::instance()->themeType() == DGuiApplicationHelper::LightType
        ? window.darker(120)
        : window.lighter(150);
}

void AddImageButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect = rect();
    // The style takes its colours from the option, so the hover colour is put into this copy of
    // the palette for all colour groups.
    if (hovered)
        option.palette.setBrush(QPalette::All, QPalette::Button, panelColor());
    painter.drawPrimitive(QStyle::PE_PanelLineEdit, option);
    const QIcon add = BuiltinIcons::themeIcon(QStringLiteral("icon_add"));
    // At 72 x 72 this gives 35 - 14 = 21, leaving 21 pixels free on each side of the 30 pixel
    // icon.
    const QRect target((width() - 1) / 2 - 14, (height() - 1) / 2 - 14, 30, 30);
    painter.drawPixmap(target, add.pixmap(QSize(30, 30), QIcon::Normal, QIcon::Off));
}

AppEntryIconEditor::AppEntryIconEditor(QWidget *parent)
    : QWidget(parent)
    , hovered(false)
    , editIcon(QIcon::fromTheme(QStringLiteral(":/images/dark/text_edit.svg"),
                                QIcon(QStringLiteral(":/images/dark/text_edit.svg"))))
    , iconSize(96)
{
    setFixedSize(96, 96);
    update();
}

void AppEntryIconEditor::setIcon(const QIcon &newIcon)
{
    icon = newIcon;
    update();
}

void AppEntryIconEditor::setIconSize(int size)
{
    iconSize = size;
    // Widget and `iconSize` must change together: the icon and badge are placed by `iconSize`, the
    // dark overlay by the widget's size.
    setFixedSize(size, size);
    update();
}

void AppEntryIconEditor::enterEvent(QEvent *event)
{
    hovered = true;
    update();
    QWidget::enterEvent(event);
}

void AppEntryIconEditor::leaveEvent(QEvent *event)
{
    hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void AppEntryIconEditor::mousePressEvent(QMouseEvent *event)
{
    // The base handler still runs after the signal, so a directly connected slot must not delete
    // this widget.
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QWidget::mousePressEvent(event);
}

void AppEntryIconEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int r = DStyle::frameRadius(this);
    // Leaves a margin of 8 on each side: 96 gives an 80 pixel icon, and a size of 16 or less draws
    // none.
    const int side = iconSize - 16;
    // QIcon may return a pixmap smaller than requested, hence the scaling: 40 x 20 grows to 80 x
    // 40 and keeps its top left corner at (8, 8).
    if (!icon.isNull() && side > 0)
        painter.drawPixmap(QPoint(8, 8), icon.pixmap(QSize(side, side), QIcon::Normal, QIcon::Off)
                                             .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    if (hovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 100));
        painter.drawRoundedRect(QRectF(0, 0, width(), height()), r, r);
        // A size of 96 gives a badge of 24 at (96 - 24) / 2 = 36, the centre of the icon.
        const int badge = iconSize / 4;
        const int pos = (iconSize - badge) / 2;
        painter.drawPixmap(QPoint(pos, pos), editIcon.pixmap(QSize(badge, badge), QIcon::Normal, QIcon::Off));
    }
}
