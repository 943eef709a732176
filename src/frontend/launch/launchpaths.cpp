/*
 * Builds the share-folder paths of the launch tools in function-local statics, computed on the
 * first call and handed out by reference afterwards.
 */
#include "launchpaths.h"

#include <machinepaths.h>
#include <winearch.h>

#include <QFileInfo>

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

const QString &taskpeek64Path()
{
    static const QString path = MachinePaths::shareFile(QStringLiteral("tools/x86_64/taskpeek.exe"));
    return path;
}

QString taskpeekPathFor(const QString &prefix)
{
    // The existence test runs on each call for a win64 prefix, so its result is not cached.
    if (WineArch::prefixArch(prefix) == QLatin1String("win64") && QFileInfo::exists(taskpeek64Path()))
        return taskpeek64Path();
    return taskpeekPath();
}
