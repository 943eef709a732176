#pragma once

#include <core/dsingleton.h>

#include <QColor>
#include <QObject>
#include <QPalette>

namespace Lyr {
namespace Gui {

// The theme of the program (light or dark) and the colours that go with it.
class DGuiApplicationHelper : public QObject, public Core::DSingleton<DGuiApplicationHelper>
{
    Q_OBJECT
    friend class Core::DSingleton<DGuiApplicationHelper>;

public:
    enum ColorType { UnknownType, LightType, DarkType };
    Q_ENUM(ColorType)

    // The theme in force: the one set with setThemeType, or the one the application
    // palette's window colour suggests.
    ColorType themeType() const;
    void setThemeType(ColorType type);

    // Light or dark, by the perceived lightness of a colour.
    static ColorType toColorType(const QColor &color);

    // The standard palette of a theme, and the palette the application uses now.
    static QPalette standardPalette(ColorType type);
    QPalette applicationPalette() const;

    // A colour with its alpha or lightness changed by a percentage (-100..100).
    static QColor adjustColor(const QColor &base, qint8 lightness, qint8 alpha);

Q_SIGNALS:
    void themeTypeChanged(Lyr::Gui::DGuiApplicationHelper::ColorType type);

private:
    DGuiApplicationHelper() = default;
    ColorType m_themeType = UnknownType;
};

} // namespace Gui
} // namespace Lyr
