/*
 * Answers folder queries in two ways: QStandardPaths types go straight to Qt, while the XDG base
 * folders are worked out here from the environment and the home folder. No state is kept, so a
 * call sees the environment as it is at that moment.
 */
#include "dstandardpaths.h"

#include <QDir>

namespace Lyr {
namespace Core {

QString DStandardPaths::writableLocation(QStandardPaths::StandardLocation type)
{
    return QStandardPaths::writableLocation(type);
}

QStringList DStandardPaths::standardLocations(QStandardPaths::StandardLocation type)
{
    return QStandardPaths::standardLocations(type);
}

QString DStandardPaths::locate(
    QStandardPaths::StandardLocation type, const QString &fileName, QStandardPaths::LocateOptions options)
{
    return QStandardPaths::locate(type, fileName, options);
}

QString DStandardPaths::homePath()
{
    return QDir::homePath();
}

QString DStandardPaths::path(XDG type)
{
    // A variable set to an empty string counts as unset: both give the fallback.
    const auto fromEnv = [](const char *name, const QString &fallback) {
        const QString value = qEnvironmentVariable(name);
        return value.isEmpty() ? fallback : value;
    };
    const QString home = homePath();
    switch (type) {
    case XDG::DataHome:
        return fromEnv("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    case XDG::ConfigHome:
        return fromEnv("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    case XDG::CacheHome:
        return fromEnv("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    case XDG::RuntimeTime:
        // There is no default under the home folder here, so without the variable the result is
        // empty and callers must handle that.
        return fromEnv("XDG_RUNTIME_DIR", QString());
    case XDG::StateHome:
        return fromEnv("XDG_STATE_HOME", home + QStringLiteral("/.local/state"));
    }
    return QString();
}

} // namespace Core
} // namespace Lyr
