#include "launchpaths.h"

#include <machinepaths.h>

const QString &launcherScriptPath()
{
    static const QString path = MachinePaths::shareFile(QStringLiteral("service/launcher.py"));
    return path;
}

const QString &taskpeekPath()
{
    static const QString path = MachinePaths::shareFile(QStringLiteral("tools/taskpeek.exe"));
    return path;
}
