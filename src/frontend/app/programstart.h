#pragma once

// The desktop program from its start to its end: the application object, the hand-over to
// a running instance, the program's D-Bus service, the command line and the event loop.
// Returns the process's exit code.
int runDesktopProgram(int argc, char *argv[]);
