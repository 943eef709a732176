/*
 * Draws a tile's action button and switches its text, icon and colours with the state it is given.
 * setState picks the style and the picture; the picture is parsed once, recoloured from the
 * palette and kept as a pixmap, in two caches that the buttons share. The icon is coloured again
 * when the window gains or loses activity, while the background colour is worked out at each
 * accent paint. The caches have no lock and rely on widgets living in the GUI thread.
 */
#include "runstatebutton.h"

#include <core/commonhelpers.h>
#include <widgets/builtinicons.h>

#include <gui/dguiapplicationhelper.h>

#include <QDomDocument>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QSvgRenderer>

namespace {

const QColor quitColor(QStringLiteral("#F55058"));

// Parsed icon documents by path, shared by every button: the library shows many tiles
// with the same two icons.
QHash<QString, QDomDocument> &svgDocuments()
{
    static QHash<QString, QDomDocument> documents;
    return documents;
}

// Rendered icons by path and colour.
QHash<QString, QPixmap> &renderedIcons()
{
    static QHash<QString, QPixmap> pixmaps;
    return pixmaps;
}

QPixmap renderIcon(const QString &path, const QColor &color)
{
    // The alpha is part of the key because it changes the picture too: opaque white gives
    // ":/images/play.svg|#ffffffff".
    const QString key = path + QLatin1Char('|') + color.name(QColor::HexArgb);
    auto found = renderedIcons().constFind(key);
    if (found != renderedIcons().constEnd())
        return found.value();

    // A QDomDocument copy shares its nodes, so without the deep clone the recolouring would write
    // into the cached document.
    QDomDocument document = svgDocuments().value(path).cloneNode(true).toDocument();
    QDomElement root = document.documentElement();
    // name() gives #rrggbb without the alpha, so the alpha goes in as opacity: 128 becomes
    // "0.501961".
    const QString fill = color.name();
    const QString opacity = QStringLiteral("%1").arg(color.alphaF(), 0, 'g', 6);
    setSvgAttributeRecursive(root, QStringLiteral("path"), QStringLiteral("fill"), fill);
    setSvgAttributeRecursive(root, QStringLiteral("path"), QStringLiteral("opacity"), opacity);

    QSvgRenderer renderer(document.toByteArray(1));
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    renderedIcons().insert(key, pixmap);
    return pixmap;
}

} // namespace

RunStateButton::RunStateButton(QWidget *parent)
    : QPushButton(parent)
{
    setIconSize(QSize(14, 14));
    setFixedSize(78, 36);
    installEventFilter(this);
    setState(RunState::Run);
}

// m_state and m_accentStyle must be set before loadSvgIcon, which ends in refreshIconColor: that
// one skips the Install and Installing states and picks the palette role by the style.
void RunStateButton::setState(RunState state)
{
    m_state = state;
    switch (state) {
    case RunState::Run:
        m_accentStyle = true;
        loadSvgIcon(QStringLiteral(":/images/play.svg"));
        setText(tr("Run"));
        clearOverrideColor();
        break;
    case RunState::Quit:
        m_accentStyle = true;
        loadSvgIcon(QStringLiteral(":/images/stop.svg"));
        setOverrideColor(quitColor);
        setText(QStringLiteral(" ") + tr("Quit"));
        break;
    case RunState::Install:
        m_accentStyle = false;
        setIcon(BuiltinIcons::themeIcon(QStringLiteral("zel_install_app")));
        setText(tr("Install"));
        break;
    case RunState::Installing:
        m_accentStyle = false;
        setIcon(QIcon());
        setText(tr("Installing"));
        break;
    }
    setEnabled(state != RunState::Installing);
    update();
}

void RunStateButton::setOverrideColor(const QColor &color)
{
    m_overrideColor = color;
    m_overrideColorSet = true;
}

void RunStateButton::clearOverrideColor()
{
    m_overrideColorSet = false;
}

// When the picture is missing or cannot be opened, the method returns before m_svgPath changes,
// and the former icon stays.
void RunStateButton::loadSvgIcon(const QString &path)
{
    if (!QFileInfo::exists(path))
        return;
    if (!svgDocuments().contains(path)) {
        QFile file(path); // safe-files: one of our ":/" pictures
        if (!file.open(QIODevice::ReadOnly))
            return;
        QDomDocument document;
        document.setContent(&file);
        svgDocuments().insert(path, document);
    }
    m_svgPath = path;
    refreshIconColor();
}

void RunStateButton::refreshIconColor()
{
    if (m_svgPath.isEmpty() || svgDocuments().value(m_svgPath).isNull())
        return;
    // The Install and Installing states keep their own icon: the Run or Quit document
    // still held is not drawn over them.
    if (m_state == RunState::Install || m_state == RunState::Installing)
        return;
    const QColor color = palette().color(m_accentStyle ? QPalette::HighlightedText : QPalette::Text);
    setIcon(QIcon(renderIcon(m_svgPath, color)));
}

bool RunStateButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this
        && (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)) {
        // The palette's current colour group follows the window's activity, so the icon's colour
        // is read again here.
        refreshIconColor();
        m_windowActive = event->type() == QEvent::WindowActivate;
    }
    return QPushButton::eventFilter(watched, event);
}

// The alpha comes from the palette's highlight even when an override colour is set, so that
// colour's own alpha is dropped. An inactive window gets a third of it: 255 becomes 85.
QColor RunStateButton::backgroundColor() const
{
    int alpha = palette().color(QPalette::Highlight).alpha();
    QColor base = m_overrideColorSet ? m_overrideColor : palette().color(QPalette::Highlight);
    if (!m_windowActive)
        alpha = alpha / 3;
    base.setAlpha(alpha);
    return base;
}

void RunStateButton::paintEvent(QPaintEvent *event)
{
    if (!m_accentStyle) {
        QPushButton::paintEvent(event);
        return;
    }
    QStyleOptionButton option;
    initStyleOption(&option);
    const QColor base = backgroundColor();
    const QColor lighter = Lyr::Gui::DGuiApplicationHelper::adjustColor(base, 10, 0);

    // The accent (suggested) button: a rounded body from the lighter to the base colour,
    // the text and icon in the highlighted-text colour.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect().topLeft(), rect().bottomLeft());
    gradient.setColorAt(0, lighter);
    gradient.setColorAt(1, base);
    QPainterPath body;
    // Half a pixel off each side keeps the smoothed edge inside the widget: 78 by 36 becomes 77 by
    // 35.
    body.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(body, gradient);
    if (isDown()) {
        QColor shade(0, 0, 0, 40);
        painter.fillPath(body, shade);
    }
    option.palette.setBrush(QPalette::ButtonText, option.palette.brush(QPalette::HighlightedText));
    const bool keyboardFocus = (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange);
    // Without the sunken flag a style does not shift the label while the button is pressed; the
    // shade above shows the press instead.
    option.state &= ~(QStyle::State_Raised | QStyle::State_Sunken);
    style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, this);
    // The keyboard focus, once the user moves it with the keyboard: a ring inside the body in
    // the text's colour (a ring in the accent colour would not show on the accent body).
    if (keyboardFocus) {
        painter.setPen(QPen(option.palette.color(QPalette::ButtonText), 2));
        painter.setBrush(Qt::NoBrush);
        // The 2-pixel pen is centred on this line, so the ring covers 1.5 to 3.5 pixels from the
        // edge. The radius of 6 is the body's 8 less the 2 pixels it lies further in.
        painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 6, 6);
    }
}
