/*
 * Implements a details switch and a help icon with a popup, both of which follow the application's
 * theme signal. In the switch, a press on the link, a press elsewhere on the widget and the
 * activating keys all end in onMouseRelease(), the one place where `expanded` flips. The help icon
 * installs itself as event filter on both itself and its popup: entering the icon opens the popup,
 * and moves reported by the popup decide when it closes.
 */
#include "detailbuttons.h"

#include <widget/dcommandlinkbutton.h>
#include <widget/dfontsizemanager.h>
#include <widget/dlabel.h>

#include <QCursor>
#include <QGraphicsColorizeEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

using Lyr::Gui::DGuiApplicationHelper;
using Lyr::Widget::DCommandLinkButton;
using Lyr::Widget::DFontSizeManager;
using Lyr::Widget::DLabel;

namespace {
const QString kArrowUp = QStringLiteral(":/images/arrow-up.svg");
const QString kArrowDown = QStringLiteral(":/images/arrow-down.svg");
} // namespace

DetailControlButton::DetailControlButton(QWidget *parent)
    : QWidget(parent)
    , arrowLabel(new DLabel(this))
    , layout(new QVBoxLayout(this))
    , linkButton(new DCommandLinkButton(QString(), this))
    , colorizeEffect(new QGraphicsColorizeEffect(arrowLabel))
    , expanded(false)
    , hideText(tr("Put away details"))
    , showText(tr("Show details"))
{
    // Tab stops at the link and not at this widget, so keyPressEvent() gets the keys that the link
    // ignores and Qt passes on to its parent.
    setFocusPolicy(Qt::NoFocus);
    linkButton->setFocusPolicy(Qt::TabFocus);

    arrowLabel->setAlignment(Qt::Alignment(0xC4));
    colorizeEffect->setColor(palette().color(QPalette::Highlight));
    arrowLabel->setGraphicsEffect(colorizeEffect);
    // The up arrow belongs to the collapsed state and the down arrow to the expanded one; this
    // start value must match `expanded` and `showText`.
    setArrow(kArrowUp);
    arrowLabel->setFixedSize(9, 5);
    arrowLabel->setScaledContents(true);
    arrowLabel->setContentsMargins(0, 0, 0, 0);

    linkButton->setText(showText);
    linkButton->setContentsMargins(0, 0, 0, 0);
    DFontSizeManager::instance()->bind(linkButton, DFontSizeManager::T8);

    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(arrowLabel, 0, Qt::AlignCenter);
    layout->addWidget(linkButton, 0, Qt::AlignCenter);

    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    themeChanged();
    connect(DGuiApplicationHelper::instance(), &DGuiApplicationHelper::themeTypeChanged, this,
            &DetailControlButton::themeChanged);
    // Bound to pressed and not to clicked, so the switch toggles when the button goes down,
    // whatever the slot's name suggests.
    connect(linkButton, &DCommandLinkButton::pressed, this, &DetailControlButton::onMouseRelease);
}

void DetailControlButton::setArrow(const QString &path)
{
    currentArrow = path;
    // safe-files: one of the two ":/" arrows above
    arrowLabel->setPixmap(QIcon(path).pixmap(QSize(9, 5), QIcon::Normal, QIcon::Off));
}

QString DetailControlButton::caption() const
{
    return linkButton->text();
}

QString DetailControlButton::arrowPath() const
{
    return currentArrow;
}

void DetailControlButton::setTexts(const QString &show, const QString &hide)
{
    showText = show;
    hideText = hide;
    // Only the caption for the present state changes; no signal is sent and `expanded` stays as it
    // is.
    linkButton->setText(expanded ? hideText : showText);
    linkButton->updateGeometry();
}

void DetailControlButton::onMouseRelease()
{
    const bool wasExpanded = expanded;
    expanded = !expanded;
    // The signal goes out after the flag flips but before the arrow and caption change. A directly
    // connected slot of expand() thus reads isExpanded() as true while caption() is still the
    // "show" text.
    if (wasExpanded)
        emit shrink();
    else
        emit expand();
    setArrow(expanded ? kArrowDown : kArrowUp);
    linkButton->setText(expanded ? hideText : showText);
    // The two texts may differ in width, and the fixed size policy ties the widget to its size
    // hint, so the layout has to ask for the hint again.
    linkButton->updateGeometry();
}

void DetailControlButton::themeChanged()
{
    colorizeEffect->setColor(palette().color(palette().currentColorGroup(), QPalette::Highlight));
}

void DetailControlButton::mousePressEvent(QMouseEvent *event)
{
    // Presses on the arrow or the margins toggle too; the parent still sees the press.
    onMouseRelease();
    event->ignore();
}

void DetailControlButton::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Emitting the link's own signal reaches onMouseRelease() through the connection and also
        // informs others connected to button().
        emit linkButton->pressed();
        break;
    default:
        break;
    }
    // Unhandled keys are accepted too, so Escape, for example, does not travel on to the parent
    // from here.
    event->accept();
}

HelpHoverButton::HelpHoverButton(const QString &tipText, QWidget *parent)
    : QWidget(parent)
    , tip(tipText)
    , iconLabel(nullptr)
    , popup(nullptr)
    , tipLabel(nullptr)
{
    setMouseTracking(true);
    // Without this attribute Qt sends no hover events, and eventFilter() depends on them for the
    // icon as well as for the popup.
    setAttribute(Qt::WA_Hover, true);
    installEventFilter(this);

    iconLabel = new QLabel(this);
    iconLabel->setFixedSize(16, 16);
    // The theme signal reports changes only, so the first icon is set by hand. `iconLabel` must
    // exist by now.
    onThemeTypeChanged(DGuiApplicationHelper::instance()->themeType());
    setFixedSize(16, 16);
    setAccessibleName(QStringLiteral("help_hover_button"));

    popup = new QMenu(this);
    auto *popupLayout = new QHBoxLayout(popup);
    popup->setAttribute(Qt::WA_Hover, true);
    popup->setMouseTracking(true);
    popup->installEventFilter(this);
    popup->hide();
    tipLabel = new DLabel(tip, popup);
    popupLayout->addWidget(tipLabel);

    connect(DGuiApplicationHelper::instance(), &DGuiApplicationHelper::themeTypeChanged, this,
            &HelpHoverButton::onThemeTypeChanged);
}

void HelpHoverButton::onThemeTypeChanged(DGuiApplicationHelper::ColorType themeType)
{
    currentIcon = themeType == DGuiApplicationHelper::LightType ? QStringLiteral(":/images/light/help.svg")
                                                                 : QStringLiteral(":/images/dark/help.svg");
    iconLabel->setPixmap(QIcon(currentIcon).pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off));
}

bool HelpHoverButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && event->type() == QEvent::HoverEnter) {
        if (popup->isHidden()) {
            // For the 16 x 16 icon this is (7, 7) + (6, 6) = (13, 13) from its top left corner, so
            // the popup overlaps the icon's corner and leaves no gap between them.
            popup->move(mapToGlobal(QPoint((width() - 1) / 2, (height() - 1) / 2)) + QPoint(6, 6));
            popup->show();
        }
        return true;
    }
    if (watched == popup && event->type() == QEvent::HoverMove) {
        // The icon's area in screen coordinates, both corners included: an icon at (100, 200)
        // covers x 100 to 115 and y 200 to 215. A move anywhere else, even over the popup itself,
        // closes the popup.
        const QRect own(mapToGlobal(QPoint(0, 0)), mapToGlobal(QPoint(width() - 1, height() - 1)));
        if (!own.contains(QCursor::pos()))
            popup->hide();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
