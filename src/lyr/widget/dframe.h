#pragma once

#include <gui/dpalette.h>

#include <QFrame>

namespace Lyr {
namespace Widget {

// A frame that paints a (optionally rounded) background in one of the toolkit's colour
// types, with a thin border in the frame-border colour when its line width is above 0.
class DFrame : public QFrame
{
    Q_OBJECT

public:
    explicit DFrame(QWidget *parent = nullptr);

    void setFrameRounded(bool rounded);
    bool frameRounded() const { return m_rounded; }

    using QFrame::setBackgroundRole;
    // NoType paints the palette's Base colour; with the Qt role QPalette::NoRole
    // (QFrame::setBackgroundRole) nothing is painted behind the content.
    void setBackgroundRole(Gui::DPalette::ColorType type);
    Gui::DPalette::ColorType backgroundColorType() const { return m_backgroundType; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_rounded = false;
    Gui::DPalette::ColorType m_backgroundType = Gui::DPalette::NoType;
};

} // namespace Widget
} // namespace Lyr
