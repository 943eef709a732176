#pragma once

#include <QBrush>
#include <QColor>
#include <QPalette>

namespace Lyr {
namespace Gui {

// A QPalette with the toolkit's extended colour types on top of Qt's colour roles.
// The extended colours start at the theme's defaults and can be overridden per colour group.
class DPalette : public QPalette
{
public:
    enum ColorType {
        NoType,
        ItemBackground,    // 1: background of list items and grouped areas
        TextTitle,         // 2
        TextTips,          // 3
        TextWarning,       // 4
        TextLively,        // 5
        LightLively,       // 6
        DarkLively,        // 7
        FrameBorder,       // 8
        PlaceholderText,   // 9
        FrameShadowBorder, // 10
        ObviousBackground, // 11: the strong background of hovered buttons and rows
        NColorTypes
    };

    DPalette();
    DPalette(const QPalette &palette);

    using QPalette::brush;
    using QPalette::color;
    using QPalette::setBrush;
    using QPalette::setColor;

    const QBrush &brush(ColorGroup group, ColorType type) const;
    const QBrush &brush(ColorType type) const { return brush(currentColorGroup(), type); }
    QColor color(ColorGroup group, ColorType type) const { return brush(group, type).color(); }
    QColor color(ColorType type) const { return brush(type).color(); }
    void setBrush(ColorGroup group, ColorType type, const QBrush &brush);
    void setColor(ColorGroup group, ColorType type, const QColor &color)
    {
        setBrush(group, type, QBrush(color));
    }
    // Sets the colour type in every colour group.
    void setColor(ColorType type, const QColor &color);

    // The extended colours of a theme (light for anything but the dark theme type).
    static QColor defaultColor(ColorType type, bool dark);
    // Fills every extended colour with the defaults of a theme.
    void resetExtendedColors(bool dark);

    bool operator==(const DPalette &other) const;
    bool operator!=(const DPalette &other) const { return !(*this == other); }

private:
    QBrush m_extended[NColorGroups][NColorTypes];
};

} // namespace Gui
} // namespace Lyr
