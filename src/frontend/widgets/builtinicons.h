#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include <functional>

// Icons named like desktop theme icons. The desktop's icon theme wins when it has the
// name; otherwise the program's own drawing for the current theme type is used
// (":/icons/kavlin/builtin/<light|dark>/icons/<name>.svg").
namespace BuiltinIcons {
// The icon of a plain theme name (ImageFiles::isThemeName); a null icon for anything else,
// such as a name from a bottle that holds a path.
QIcon themeIcon(const QString &name);
QString builtinPath(const QString &name, bool dark);

// One of the program's own icons as shipped pre-drawn: its drawing rendered at `size`
// pixels, of the set the current theme type calls for
// (":/icons/kavlin/builtin/<light|dark>/<size>/<name>.png"), decoded without Qt's image
// plugins. Null where none is shipped at that size, or where the screen draws pixmaps at
// another scale than 1, which the drawing's own rendering suits.
QPixmap shippedPixmap(const QString &name, int size, qreal pixelRatio);

// themeIcon(name), except that where our drawing answers, a painter that asks for it at
// `shippedSize` pixels on a device of scale 1 gets the picture shipped pre-drawn at that
// size (shippedPixmap): the same pixels in every mode, without the SVG icon engine. For a
// view's first frame, which would otherwise load that engine and render every drawing.
QIcon themeIconShippedAt(const QString &name, int shippedSize);

// Starts listing, on the thread pool, the icon names present in the folders of the current
// icon theme and the themes it inherits (hicolor included). themeIcon() asks Qt's theme
// lookup only for names on that list: a lookup of a name the theme lacks checks a file in
// every folder of every theme of the chain (over a thousand checks for hicolor alone),
// while our own drawing is at hand. themeIcon() starts the listing itself when it was not
// started and waits for it; calling this early, after the theme is named, hides the wait.
// Lists again when the theme name or the theme search paths change.
void prepareThemeIndex();

// Holds the listing while something else needs the processor more (a Windows program's
// Wine starting): prepareThemeIndex() waits for the release, and themeIcon() meanwhile
// asks Qt's theme lookup for its name directly, which for the few icons of a launch costs
// less than the walk and gives the same icon; themeMayHave() answers true. No hold once
// the current theme's listing was started. The hold ends at releaseThemeIndex() or after
// `boundMs` (on the application's event loop), whichever comes first; the listing then
// starts.
void holdThemeIndex(int boundMs);
void releaseThemeIndex();
bool themeIndexHeld();

// Calls `function` on the event loop once the current theme's listing is there: after the
// hold ends where the listing is held, else when the listing (started here if need be) is
// done. Dropped when `context` goes first. For work that asks the theme and can wait, such
// as a window's icon while a launch holds the listing.
void whenThemeIndexReady(QObject *context, std::function<void()> function);

// Whether the listing found a file of that name in the theme chain's folders; true when
// the folders were too large to list within the listing's limits.
bool themeMayHave(const QString &name);
} // namespace BuiltinIcons
