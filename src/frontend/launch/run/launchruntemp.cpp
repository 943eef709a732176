/*
 * Hands out named subfolders of one temporary folder made on the first call.
 */
#include "launchruntemp.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

namespace LaunchRunTemp {

QString folder(const QString &name)
{
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    static QTemporaryDir root(QDir::tempPath() + QStringLiteral("/kavlin-wine-builder-XXXXXX"));
    // A name such as "../x" would lead outside the root, so slashes and leading dots are refused.
    if (!root.isValid() || name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return {};
    const QString path = root.filePath(name);
    if (!QDir().mkpath(path))
        return {};
    return path;
}

} // namespace LaunchRunTemp
