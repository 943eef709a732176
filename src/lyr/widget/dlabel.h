#pragma once

#include <gui/dpalette.h>

#include <QLabel>

namespace Lyr {
namespace Widget {

// A label whose text colour can be one of the toolkit's extended colour types (it follows
// the theme) and whose plain text can be elided.
// Its text is plain text unless a caller sets another format: most labels show names and
// messages that come from outside (programs, bottles, the catalogue), and Qt's automatic
// format would read such a text as markup, loading the pictures it names from any path.
class DLabel : public QLabel
{
    Q_OBJECT

public:
    explicit DLabel(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    explicit DLabel(const QString &text, QWidget *parent = nullptr);

    using QLabel::setForegroundRole;
    void setForegroundRole(Gui::DPalette::ColorType type);
    Gui::DPalette::ColorType foregroundColorType() const { return m_colorType; }

    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_elideMode; }
    // Whether the text is shown shortened; the label then shows its whole text as its
    // tool tip, unless it was given a tool tip of its own.
    bool isElided() const;

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColor();
    bool elides() const;
    QRect textRect() const;

    Gui::DPalette::ColorType m_colorType = Gui::DPalette::NoType;
    Qt::TextElideMode m_elideMode = Qt::ElideNone;
    bool m_applying = false;
};

} // namespace Widget
} // namespace Lyr
