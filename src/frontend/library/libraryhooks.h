#pragma once

// Fills the application core's entries for the main window and the run-state registry
// (subsystemHooks().createMainWindow and hasSetupingApps). Call once at start-up.
void installLibraryHooks();
