#pragma once

// Hands the settings window and the loading animation to the subsystems below that wait
// for them (the program runs, the application core). Called once by main at start-up.
void installBottleSettingsHooks();

class QString;
class QWidget;
// The library's "Advanced Debugging": opens the bottle's window over parent with the
// program's tile first, loads it and shows it.
void openBottleSettingsForProgram(const QString &bottleName, const QString &programUuid, QWidget *parent);
