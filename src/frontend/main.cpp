// Entry point of the desktop program.
#include <app/programstart.h>

int main(int argc, char *argv[])
{
    return runDesktopProgram(argc, argv);
}
