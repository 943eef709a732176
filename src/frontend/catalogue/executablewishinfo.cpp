/*
 * Gathers the name, version, size and icon of an executable. The version details are read first
 * and stay in the result even when the icon step is skipped or fails. The icon step needs an
 * emptied folder, runs an external script under a time limit and then judges success by the files
 * it left.
 */
#include "executablewishinfo.h"

#include <backend/bottleinfo.h>
#include <machinepaths.h>
#include <safefiles.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>

namespace {
constexpr int iconExtractorTimeLimitMs = 30000;
// More names than the icon extractor leaves in its folder.
constexpr int maxFolderEntries = 10000;
} // namespace

bool emptyFolder(const QString &folder)
{
    // By descriptor: a link in the folder is removed as a link, never followed.
    const SafeFiles::Descriptor top = SafeFiles::openFolder(folder);
    if (!top.isValid())
        return false;
    // Names are gathered first and removed after the walk, so the folder does not change while it
    // is being listed.
    QStringList names;
    bool ok = SafeFiles::walk(top.get(), 0, maxFolderEntries, [&names](const SafeFiles::Entry &entry) {
        names << QFile::decodeName(entry.name);
        return SafeFiles::Visit::Skip;
    });
    // The removal stands before the && so that it still runs for the remaining names after one has
    // failed.
    for (const QString &name : qAsConst(names))
        ok = SafeFiles::removeTree(top.get(), name) && ok;
    return ok;
}

ExecutableWishInfo readExecutableWishInfo(const QString &exePath, const QString &iconFolder)
{
    ExecutableWishInfo info;
    const QJsonObject version = readPeVersionInfo(exePath);
    info.name = version.value(QStringLiteral("ProductName")).toString();
    info.version = versionFromPeInfo(version);
    info.size = QFileInfo(exePath).size();

    // An icon left from an earlier executable would otherwise pass for this one's.
    if (iconFolder.isEmpty() || !emptyFolder(iconFolder))
        return info;
    QProcess extractor;
    extractor.start(MachinePaths::shareFile(QStringLiteral("scripts/icon_extractor.py")),
                    {exePath, QStringLiteral("icon"), iconFolder}, QIODevice::ReadWrite);
    extractor.closeWriteChannel();
    // waitForFinished also returns false when the script never started or has already ended; the
    // state check leaves just the real timeout.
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
