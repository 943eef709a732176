/*
 * Adds a table of extra brushes, one for each colour group and type, to a QPalette. Construction
 * picks light or dark from the window colour and fills the table with fixed defaults; later
 * overrides through setBrush or setColor end in the same table. Reads come straight from it, so
 * changing the window colour afterwards leaves the extended colours as they are until
 * resetExtendedColors is called.
 */
#include "dpalette.h"

#include "dguiapplicationhelper.h"

namespace Lyr {
namespace Gui {

DPalette::DPalette()
    : DPalette(QPalette())
{
}

DPalette::DPalette(const QPalette &palette)
    : QPalette(palette)
{
    resetExtendedColors(DGuiApplicationHelper::toColorType(palette.color(QPalette::Window))
                        == DGuiApplicationHelper::DarkType);
}

const QBrush &DPalette::brush(ColorGroup group, ColorType type) const
{
    if (group < 0 || group >= NColorGroups)
        group = Active;
    // An out-of-range type reads slot 0, which setBrush refuses to write, so the caller gets a
    // default QBrush.
    if (type <= NoType || type >= NColorTypes)
        type = NoType;
    return m_extended[group][type];
}

void DPalette::setBrush(ColorGroup group, ColorType type, const QBrush &brush)
{
    if (type <= NoType || type >= NColorTypes)
        return;
    // All has to be handled before the range check: its value lies beyond NColorGroups, so that
    // check would drop it.
    if (group == All) {
        for (int g = 0; g < NColorGroups; ++g)
            m_extended[g][type] = brush;
        return;
    }
    if (group < 0 || group >= NColorGroups)
        return;
    m_extended[group][type] = brush;
}

void DPalette::setColor(ColorType type, const QColor &color)
{
    setBrush(All, type, QBrush(color));
}

QColor DPalette::defaultColor(ColorType type, bool dark)
{
    switch (type) {
    case ItemBackground:
        // The low alpha tints whatever lies beneath: 13 of 255 is about 5% white on dark, 8 of 255
        // about 3% black on light.
        return dark ? QColor(255, 255, 255, 13) : QColor(0, 0, 0, 8);
    case TextTitle:
        return dark ? QColor(0xc0, 0xc6, 0xd4) : QColor(0x00, 0x1a, 0x2e);
    case TextTips:
        return dark ? QColor(0x6d, 0x7c, 0x88) : QColor(0x52, 0x6a, 0x7f);
    case TextWarning:
        return dark ? QColor(0xe6, 0x4a, 0x3b) : QColor(0xff, 0x57, 0x36);
    case TextLively:
        return QColor(0xff, 0xff, 0xff);
    case LightLively:
        return dark ? QColor(0x00, 0x59, 0xd2) : QColor(0x25, 0xb7, 0xff);
    case DarkLively:
        return dark ? QColor(0x00, 0x2a, 0x61) : QColor(0x00, 0x98, 0xff);
    case FrameBorder:
        return dark ? QColor(255, 255, 255, 25) : QColor(0, 0, 0, 25);
    case PlaceholderText:
        return dark ? QColor(0x6d, 0x7c, 0x88) : QColor(0x85, 0x95, 0xa8);
    case FrameShadowBorder:
        return dark ? QColor(0, 0, 0, 60) : QColor(0, 0, 0, 20);
    case ObviousBackground:
        return dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 26);
    default:
        return QColor();
    }
}

// Overwrites earlier overrides in all groups, so custom colours have to be set after this call.
void DPalette::resetExtendedColors(bool dark)
{
    for (int t = ItemBackground; t < NColorTypes; ++t)
        setColor(ColorType(t), defaultColor(ColorType(t), dark));
}

bool DPalette::operator==(const DPalette &other) const
{
    if (!QPalette::operator==(other))
        return false;
    for (int g = 0; g < NColorGroups; ++g)
        for (int t = 0; t < NColorTypes; ++t)
            if (m_extended[g][t] != other.m_extended[g][t])
                return false;
    return true;
}

} // namespace Gui
} // namespace Lyr
