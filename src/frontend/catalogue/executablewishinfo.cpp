#include "executablewishinfo.h"

#include <backend/bottleinfo.h>
#include <machinepaths.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>

namespace {
constexpr int iconExtractorTimeLimitMs = 30000;
}

bool emptyFolder(const QString &folder)
{
    QDir dir(folder);
    bool ok = dir.exists();
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            ok = QDir(entry.absoluteFilePath()).removeRecursively() && ok;
        else
            ok = QFile::remove(entry.absoluteFilePath()) && ok;
    }
    return ok;
}

ExecutableWishInfo readExecutableWishInfo(const QString &exePath, const QString &iconFolder)
{
    ExecutableWishInfo info;
    const QJsonObject version = readPeVersionInfo(exePath);
    info.name = version.value(QStringLiteral("ProductName")).toString();
    info.version = versionFromPeInfo(version);
    info.size = QFileInfo(exePath).size();

    if (iconFolder.isEmpty() || !emptyFolder(iconFolder))
        return info;
    QProcess extractor;
    extractor.start(MachinePaths::shareFile(QStringLiteral("scripts/icon_extractor.py")),
                    {exePath, QStringLiteral("icon"), iconFolder}, QIODevice::ReadWrite);
    extractor.closeWriteChannel();
    if (!extractor.waitForFinished(iconExtractorTimeLimitMs) && extractor.state() != QProcess::NotRunning) {
        qWarning() << "icon extractor did not finish in time for" << exePath;
        extractor.kill();
        extractor.waitForFinished(1000);
        return info;
    }
    const QString icon48 = iconFolder + QStringLiteral("/48x48/icon.png");
    const QString icon128 = iconFolder + QStringLiteral("/128x128/icon.png");
    if (QFileInfo(icon48).isFile() && QFileInfo(icon128).isFile())
        info.icon128 = icon128;
    return info;
}
