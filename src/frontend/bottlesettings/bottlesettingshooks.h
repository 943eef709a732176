#pragma once

// Hands the settings window and the loading animation to the subsystems below that wait
// for them (the program runs, the application core). Called once by main at start-up.
void installBottleSettingsHooks();
