/*
 * Registers the upload enums for queued signals and packs log files by running the system's tar
 * with an argument list, so no shell reads the file names.
 */
#include "uploadfilesservice.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>

UploadFilesService::UploadFilesService(QObject *parent)
    : QObject(parent)
{
    // Upload tasks report from the uploader's worker threads through queued connections.
    qRegisterMetaType<UploadFilesTaskStatus>("UploadFilesTaskStatus");
    qRegisterMetaType<UploadFileType>("UploadFileType");
}

bool packLogArchive(const QString &workDir, const QStringList &fileNames, const QString &archivePath)
{
    // An empty list is refused here, since tar itself declines to create an archive of nothing.
    if (fileNames.isEmpty())
        return false;
    QStringList args{QStringLiteral("-czf"), archivePath};
    if (!workDir.isEmpty() && QFileInfo(workDir).isDir())
        args << QStringLiteral("-C") << workDir;
    args << QStringLiteral("--") << fileNames;
    QProcess tar;
    tar.start(QStringLiteral("tar"), args);
    // This blocks the calling thread for up to 30 seconds. It also returns false when tar could
    // not be started.
    if (!tar.waitForFinished(30000)) {
        qWarning() << "tar did not finish:" << tar.errorString();
        tar.kill();
        // The short wait lets the killed process end before the QProcess is destroyed.
        tar.waitForFinished(1000);
        return false;
    }
    if (tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0) {
        qWarning() << "tar failed:" << tar.readAllStandardError().trimmed();
        return false;
    }
    return true;
}
