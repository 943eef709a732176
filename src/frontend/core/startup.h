#pragma once

#include <QList>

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
