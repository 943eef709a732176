#pragma once

#include <core/dsingleton.h>

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QStringList>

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

    // Makes this process the single instance of the key in the user's session. Returns
    // false when another process holds the key: that process has then received this
    // process's arguments through its newProcessInstance signal (`handedOver` tells
    // whether it took them). Call once, after the application object exists.
    static bool setSingleInstance(const QString &key, bool *handedOver = nullptr);
    // The same claim made before the application object exists (it needs only the session
    // bus), for a start that acts before it makes one; `arguments` are this process's. A
    // later setSingleInstance takes the claim over and passes on what was handed to it.
    static bool claimSingleInstanceEarly(const QString &key, const QStringList &arguments,
                                         bool *handedOver = nullptr);
    // The early claim's name request made on a thread of its own, beside the making of the
    // application object (the bus connection and the request are two round trips to the
    // bus). Call on the main thread before the application object exists; the claim's bus
    // object answers on the main thread. finishSingleInstanceClaim, called once the
    // application object exists, waits for it: false when another process holds the key,
    // which has then been handed this process's arguments (`handedOver` tells whether it
    // took them); true otherwise, also when no claim was started. A later setSingleInstance
    // takes a won claim over.
    static void startSingleInstanceClaim(const QString &key);
    static bool finishSingleInstanceClaim(bool *handedOver = nullptr);

Q_SIGNALS:
    void themeTypeChanged(Lyr::Gui::DGuiApplicationHelper::ColorType type);
    // A later process of this program's single-instance key was started with these
    // arguments (its program name first).
    void newProcessInstance(qint64 pid, const QStringList &arguments);

private:
    DGuiApplicationHelper() = default;
    ColorType m_themeType = UnknownType;
};

} // namespace Gui
} // namespace Lyr
