#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

// Kinds of upload: an image is uploaded itself; a log attachment is the named files
// packed into one gzip-compressed tar archive.
enum class UploadFileType { Image = 0, LogAttachment = 1 };
// Outcome of one upload task.
enum class UploadFilesTaskStatus { Finished = 0, Failed = 1, InProgress = 2 };

Q_DECLARE_METATYPE(UploadFileType)
Q_DECLARE_METATYPE(UploadFilesTaskStatus)

// What the log collection of the backend client needs of the program's uploader (the
// feedback subsystem's UploadFilesManager derives from this and is handed to the backend
// client through backendHooks().uploader). The uploader reports every task's end through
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
    // status Finished with the service's file key, or Failed. For a log task filePath is
    // the first name of the task's file list.
    void sigUploadFinished(UploadFilesTaskStatus status, QString filePath, QString fileKey,
                           int replyCount);
};

// Packs files (names relative to workDir) into one gzip-compressed tar archive with the
// system's "tar". The names come after "--", so a file whose name starts with a dash is
// archived as a file and never read as an option. False when tar fails or does not end
// within 30 s.
bool packLogArchive(const QString &workDir, const QStringList &fileNames, const QString &archivePath);
