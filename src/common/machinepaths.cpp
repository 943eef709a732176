/*
 * Works out where the installation, the bottles and the runners lie. Nothing is cached: each call
 * reads the environment again, so a changed variable counts from the next call on.
 */
#include "machinepaths.h"

#include <QDir>

namespace {

QString fromEnv(const char *name, const QString &fallback)
{
    // A variable set to an empty text counts as unset. Only an override is normalised here
    // ("/a/b/../c/" becomes "/a/c"); the fallback is returned as given.
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : QDir::cleanPath(value);
}

QString dataHome()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    return xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : xdg;
}

} // namespace

namespace MachinePaths {

QString shareDir()
{
    return fromEnv("KAVLIN_WINE_BUILDER_SHARE_DIR", QStringLiteral(KWB_DEFAULT_SHARE_DIR));
}

QString binDir()
{
    return fromEnv("KAVLIN_WINE_BUILDER_BIN_DIR", QStringLiteral(KWB_DEFAULT_BIN_DIR));
}

QString bottlesDir()
{
    return fromEnv("KAVLIN_WINE_BOTTLES_DIR", dataHome() + QStringLiteral("/kavlin-wine-bottles"));
}

QString runnersDir()
{
    return fromEnv("KAVLIN_WINE_RUNNERS_DIR", dataHome() + QStringLiteral("/kavlin-wine-runners"));
}

QString componentsIndexUrl()
{
    return qEnvironmentVariable("KAVLIN_WINE_COMPONENTS_URL");
}

QString shareFile(const QString &relative)
{
    return shareDir() + QLatin1Char('/') + relative;
}

} // namespace MachinePaths
