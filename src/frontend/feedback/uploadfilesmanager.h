#pragma once

#include <backend/uploadfilesservice.h>

#include <core/dsingleton.h>

#include <QObject>
#include <QRunnable>
#include <QString>
#include <QStringList>

class QThreadPool;

// One upload job: files (absolute paths, or names relative to workDir), what they are, and
// the feedback service's base address.
struct UploadFilesTaskInfo {
    QStringList files;
    QString workDir;
    UploadFileType type = UploadFileType::ImageFile;
    QString baseUrl;
};

// Runs one upload on a pool thread: asks the service for an upload address and file key
// ("<base>/file/getUploadInfo", signed), then PUTs the image, or the log files packed with
// tar into a gzip-compressed archive, to that address. Reports exactly once through
// sigUploadFinished: UploadFinished with the key, or UploadFailed with an empty key (no
// address, a failed or timed-out request, a failed tar, a file that cannot be read).
class UploadFilesTask : public QObject, public QRunnable
{
    Q_OBJECT

public:
    explicit UploadFilesTask(const UploadFilesTaskInfo &info, QObject *parent = nullptr);

    void setTaskId(quint64 id) { taskId = id; }
    void run() override;

    // The time limit of each request of the task.
    int timeoutMs = 60000;

Q_SIGNALS:
    void sigUploadFinished(UploadFilesTaskStatus status, QString filePath, QString file_key,
                           qulonglong ireplyCount);
    void sigUploadProgress(UploadFilesTaskStatus status, QString filePath, qlonglong currentByteSize,
                           qlonglong total);

public Q_SLOTS:
    void onUploadProgress(qlonglong bytesSent, qlonglong bytesTotal);

private:
    void getUploadInfo();
    void parseUploadInfo(const QByteArray &body);
    void uploadImage();
    void uploadLog();
    bool put(const QByteArray &data, bool withProgress);
    void reportFailure();

    QStringList files;
    QString workDir;
    UploadFileType type;
    QString baseUrl;
    quint64 taskId = 0;
    QString uploadUrl;
    QString fileKey;
};

// The process-wide uploader: screenshots on a pool of (cores - 1, at least 1) threads, log
// archives one after another on a pool of its own. Every task's end and progress are
// relayed on the GUI thread; receivers pick their own by filePath (the first file as
// given).
class UploadFilesManager : public UploadFilesService, public Lyr::Core::DSingleton<UploadFilesManager>
{
    Q_OBJECT
    friend class Lyr::Core::DSingleton<UploadFilesManager>;

public:
    // Queues one task and returns its id (the first is 1).
    quint64 addUploadTask(const QStringList &files, const UploadFileType &type,
                          const QString &workDir) override;

    int imagePoolSize() const;
    int logPoolSize() const;
    // The pool size for images on a machine with that many cores.
    static int imageThreadsFor(int idealThreadCount);

Q_SIGNALS:
    void sigUploadProgress(UploadFilesTaskStatus status, QString filePath, int currentByteSize, int total);

private:
    explicit UploadFilesManager(QObject *parent = nullptr);

    QThreadPool *imagePool;
    QThreadPool *logPool;
    quint64 lastTaskId = 0;
    QString baseUrl;
};
