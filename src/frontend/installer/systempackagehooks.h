#pragma once

// Fills the application core's hooks for the daily Wine package check and "--wineupdate".
void installSystemPackageHooks();
