#pragma once

#include <QIcon>
#include <QList>
#include <QStringList>

#include <functional>

// Process start-up pieces used by main.

// Installs quitOnSignal for each signal (one action, all the listed signals blocked while
// it runs, no flags). An empty list installs nothing.
void installSignalHandlers(const QList<int> &signalNumbers);

// Makes the application leave its event loop with exit code 0. Safe in a signal handler:
// it only writes to a pipe that the event loop watches.
void quitOnSignal(int signalNumber);

// Whether the event loop of the GUI thread has seen such a signal. True also when it came
// before the main event loop ran: the program must then end instead of entering it.
bool quitRequestedBySignal();

// Adds the icon font ":/fonts/icon.ttf" to the application's font database.
void loadIconFont();
// The font families the program added to the font database for itself (the icon font):
// they draw the program's symbols, not text, and are no choice for the user.
QStringList ownFontFamilies();

// The folder of the program's own icon set for a theme type:
// ":/icons/kavlin/builtin/<light|dark>/icons", one "<name>.svg" per icon name.
QString builtinIconFolder(bool dark);

// Makes theme-icon lookups (QIcon::fromTheme) end in the program's own icon set of the
// current theme type for every name the desktop's icon theme lacks, and keeps following
// the theme type. Where no icon theme is named (no desktop, the offscreen platform) the
// lookup runs through the base theme "hicolor", since Qt looks nowhere without a theme.
// Needs the application object.
void useBuiltinIcons();

// The theme icon of that name, looked up in the icon theme when it is first drawn or asked
// about rather than now: a lookup walks every folder of the theme for each of the name's
// shorter forms (about 4,000 file checks when the theme lacks it), and the program's
// start-up does not need the pixels. Until then isNull() is false; after, it says whether
// the theme has the icon. Follows theme changes as QIcon::fromTheme does. The lookup is
// QIcon::fromTheme unless another is given (one that knows which names the theme has and
// draws the program's own icon for the others).
QIcon lazyThemeIcon(const QString &name, const std::function<QIcon(const QString &)> &lookup = {});
