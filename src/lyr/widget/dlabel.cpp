/*
 * Adds two things to QLabel: a colour that follows the theme and elided text. A new role, a theme
 * change and a palette change all lead to applyColor, which writes the looked-up colour into the
 * widget's own palette. For eliding, isElided and paintEvent share elides() and textRect(), so the
 * tool tip and the painted text agree on whether the text is cut.
 */
#include "dlabel.h"

#include "dpalettehelper.h"

#include <gui/dguiapplicationhelper.h>
#include <gui/dtooltip.h>

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>
#include <QHelpEvent>

namespace Lyr {
namespace Widget {

DLabel::DLabel(QWidget *parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
{
    setTextFormat(Qt::PlainText);
    connect(Gui::DGuiApplicationHelper::instance(), &Gui::DGuiApplicationHelper::themeTypeChanged,
            this, [this] { applyColor(); });
}

DLabel::DLabel(const QString &text, QWidget *parent)
    : DLabel(parent)
{
    setText(text);
}

void DLabel::setForegroundRole(Gui::DPalette::ColorType type)
{
    m_colorType = type;
    applyColor();
}

void DLabel::setElideMode(Qt::TextElideMode mode)
{
    if (m_elideMode == mode)
        return;
    m_elideMode = mode;
    update();
}

void DLabel::applyColor()
{
    if (m_colorType == Gui::DPalette::NoType || m_applying)
        return;
    // setPalette sends a PaletteChange at once, and changeEvent would call back into this method;
    // the flag stops that recursion.
    m_applying = true;
    const QColor color = DPaletteHelper::instance()->palette(this).color(m_colorType);
    QPalette pal = palette();
    if (pal.color(QPalette::WindowText) != color) {
        // Qt's default foreground role depends on the background role (Text over Base, WindowText
        // over Window), so both entries get the colour.
        pal.setColor(QPalette::WindowText, color);
        pal.setColor(QPalette::Text, color);
        setPalette(pal);
    }
    m_applying = false;
}

void DLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColor();
}

bool DLabel::elides() const
{
    // Rich or wrapped text is left to QLabel's own painting, because elidedText shortens a single
    // line of plain characters. AutoText is excluded only when the text looks like markup.
    return !(m_elideMode == Qt::ElideNone || textFormat() == Qt::RichText || wordWrap()
             || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text())) || text().isEmpty());
}

QRect DLabel::textRect() const
{
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

bool DLabel::isElided() const
{
    // elidedText returns the text unchanged when it fits, so a difference means it was cut.
    return elides() && fontMetrics().elidedText(text(), m_elideMode, textRect().width()) != text();
}

bool DLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && isElided()) {
        // Only a plain text is elided: the tip shows it as such.
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), Gui::plainToolTip(text()), this);
        return true;
    }
    return QLabel::event(event);
}

void DLabel::paintEvent(QPaintEvent *event)
{
    if (!elides()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect r = textRect();
    const QString shown = fontMetrics().elidedText(text(), m_elideMode, r.width());
    style()->drawItemText(&painter, r, int(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

} // namespace Widget
} // namespace Lyr
