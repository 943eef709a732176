#pragma once

// Fills the application core's hook that creates installation sessions of catalogue
// applications (the program's D-Bus method "installProgram").
void installInstallerHooks();
