#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

// Kinds of upload: an image file is uploaded itself; log files are packed into one
// gzip-compressed tar archive, which is uploaded.
enum class UploadFileType { ImageFile = 0, LogFiles = 1 };
// State reported for one upload task: finished (with its file key), failed, or a progress
// report of a running upload.
enum class UploadFilesTaskStatus { UploadFinished = 0, UploadFailed = 1, UploadInProgress = 2 };

Q_DECLARE_METATYPE(UploadFileType)
Q_DECLARE_METATYPE(UploadFilesTaskStatus)

// What the log collection of the backend client needs of the program's uploader (the
// feedback subsystem's UploadFilesManager derives from this and hands itself to the
// collecting functions it calls). The uploader reports every task's end through
// sigUploadFinished from its own (GUI) thread's event loop.
class UploadFilesService : public QObject
{
    Q_OBJECT

public:
    explicit UploadFilesService(QObject *parent = nullptr);

    // Queues one upload task: the files are named relative to workDir. Returns the task's
    // number (a per-process counter starting at 1).
    virtual quint64 addUploadTask(const QStringList &fileNames, const UploadFileType &type,
                                  const QString &workDir) = 0;

Q_SIGNALS:
    // status UploadFinished with the service's file key, or UploadFailed with an empty
    // one. filePath is the first name of the task's file list as given; taskId is the
    // number addUploadTask returned.
    void sigUploadFinished(UploadFilesTaskStatus status, QString filePath, QString fileKey,
                           qulonglong taskId);
};

// Packs files (names relative to workDir, or to the current folder when workDir is empty
// or no folder) into one gzip-compressed tar archive with the system's "tar". The names
// come after "--", so a file whose name starts with a dash is archived as a file and
// never read as an option. False when tar fails or does not end within 30 s.
bool packLogArchive(const QString &workDir, const QStringList &fileNames, const QString &archivePath);
