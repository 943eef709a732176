#pragma once

#include <QString>
#include <QStringList>

// Whether the windows of this start can be shown: the window-system platform Qt picks for
// the application object (its "-platform" option, else QT_QPA_PLATFORM, else X11) must be
// reachable. Qt itself aborts the process when it is not; a start over ssh, from a script
// or from a system service then ends with one plain line instead.
namespace GraphicalSession {

// Why the platform that `arguments` (the process's command line) and the environment
// choose cannot show windows; empty when it can. A list of platforms ("wayland;xcb") is
// reachable when one of them is. Platforms that need no display (offscreen, minimal, a
// frame buffer) are always reachable.
QString unreachableReason(const QStringList &arguments);

// The start without a display: a running instance (on the user's display) is handed the
// arguments, as a second start always hands them; otherwise one line tells that there is
// no graphical session. Prints what it did on standard error and returns the exit code, 1.
int startWithoutDisplay(int argc, char *argv[], const QString &reason);

// The line of a start that found a running instance: whether that instance took its
// arguments (and handles them: a file given opens there).
void tellHandOver(bool handedOver);

} // namespace GraphicalSession
