/*
 * Gets the ProgramShell side of Qt's application object by a run-time cast.
 */
#include "programshell.h"

#include <QCoreApplication>

ProgramShell *ProgramShell::instance()
{
    return dynamic_cast<ProgramShell *>(QCoreApplication::instance());
}
