/*
 * Uploads files on pool threads in two steps: an UploadFilesTask gets a storage address and a key
 * from the feedback service with a signed POST, then sends the data there with a PUT. An image
 * goes as it is; log files are packed into one temporary archive. UploadFilesManager creates the
 * tasks, numbers them, queues them in the image or the log pool and passes their signals on. A run
 * ends in one sigUploadFinished with the first file's path and the task id, plus the key on
 * success or an empty text on failure.
 */
#include "uploadfilesmanager.h"

#include "feedbackapi.h"
#include "feedbackhttp.h"
#include "feedbackreport.h"
#include "feedbacksigning.h"
#include "safefiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

UploadFilesTask::UploadFilesTask(const UploadFilesTaskInfo &info, QObject *parent)
    : QObject(parent)
    , files(info.files)
    , workDir(info.workDir)
    , type(info.type)
    , baseUrl(info.baseUrl)
{
    // The pool deletes the task after run(), so nobody may use the pointer once the task has been
    // started.
    setAutoDelete(true);
}

void UploadFilesTask::run()
{
    qDebug() << "UploadFilesTask started";
    // The later steps call constFirst(), which needs a non-empty list.
    if (files.isEmpty()) {
        qWarning() << "an upload task without files";
        reportFailure();
        return;
    }
    getUploadInfo();
    qDebug().noquote() << "Get file upload address finished:" << uploadUrl << ", fileKey: " << fileKey;
    // getUploadInfo() returns nothing: each of its failures leaves uploadUrl empty, and the single
    // failure signal for all of them is sent here.
    if (uploadUrl.isEmpty()) {
        qDebug() << "Get file upload address failed";
        reportFailure();
        return;
    }
    if (type == UploadFileType::ImageFile)
        uploadImage();
    else
        uploadLog();
}

void UploadFilesTask::reportFailure()
{
    // value(0) gives an empty path for an empty list, where constFirst() would be undefined.
    Q_EMIT sigUploadFinished(UploadFilesTaskStatus::UploadFailed, files.value(0), QString(), taskId);
}

void UploadFilesTask::getUploadInfo()
{
    const QString first = files.constFirst();
    // With a work directory the file names are relative to it; without one the first name is used
    // as it stands.
    const QString described = workDir.isEmpty() ? first : workDir + QLatin1Char('/') + first;
    const QFileInfo info(described);
    if (!info.isFile()) {
        qWarning() << "File not exist:" << first;
        return;
    }
    const QString name = info.fileName();
    // The suffix follows the last dot: "shot.final.png" gives "png". A name without a dot gives an
    // empty suffix, which is sent but adds nothing to the signed text.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    QJsonObject params{
        {QStringLiteral("from"), QStringLiteral("brisol")},
        {QStringLiteral("type"), type == UploadFileType::ImageFile ? QStringLiteral("image") : QStringLiteral("attach")},
        {QStringLiteral("fileSuffix"), dot < 0 ? QString() : name.mid(dot + 1)},
    };
    // Comes after the last change to the parameters, as the signature covers them all.
    signRequestParams(params, true, true);
    const QString address = baseUrl + QStringLiteral("/file/getUploadInfo");
    QNetworkRequest request{QUrl(address)};
    setFeedbackCommonHeaders(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const FeedbackHttpResult result = sendAndWait(request, "POST", QJsonDocument(params).toJson(QJsonDocument::Indented),
                                                  timeoutMs, maxFeedbackReplyBytes);
    if (!result.ok()) {
        qDebug() << "GET network request failed:" << address << result.errorText;
        return;
    }
    parseUploadInfo(result.body);
}

void UploadFilesTask::parseUploadInfo(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qDebug() << "Parse upload address failed" << error.errorString() << body;
        return;
    }
    const QJsonObject reply = document.object();
    // A reply without "status" is accepted. A status that is not a number reads as 0 and is
    // refused, even the text "200".
    if (reply.contains(QStringLiteral("status")) && reply.value(QStringLiteral("status")).toInt() != 200) {
        qDebug() << "upload failed: " << body;
        return;
    }
    QString url;
    QString key;
    // The address and the key may stand in different items of the array; if one occurs twice, the
    // later one wins. A "datas" that is not an array leaves both empty.
    for (const QJsonValue &value : reply.value(QStringLiteral("datas")).toArray()) {
        const QJsonObject item = value.toObject();
        if (item.contains(QStringLiteral("upload_url")))
            url = item.value(QStringLiteral("upload_url")).toString();
        if (item.contains(QStringLiteral("file_key")))
            key = item.value(QStringLiteral("file_key")).toString();
    }
    // The files go to the storage over HTTP only: an address of another scheme (a local
    // file, say) would make the upload write where the service says.
    const QUrl address(url);
    // An empty address passes this test and stays empty, which run() reports as a failure. QUrl
    // lower-cases the scheme, so "HTTPS" is accepted.
    if (!url.isEmpty() && (!address.isValid() || (address.scheme() != QLatin1String("http")
                                                  && address.scheme() != QLatin1String("https")))) {
        qWarning() << "refusing an upload address that is not http or https:" << address.scheme();
        return;
    }
    // Stored only after all the checks, so a refused reply leaves uploadUrl empty.
    uploadUrl = url;
    fileKey = key;
}

bool UploadFilesTask::put(const QByteArray &data, bool withProgress)
{
    std::function<void(qint64, qint64)> progress;
    // Capturing this is sound because sendAndWait calls back on this thread and drops the
    // connection before it returns.
    if (withProgress)
        progress = [this](qint64 sent, qint64 total) { onUploadProgress(sent, total); };
    // The storage request carries neither the common headers nor a signature; those belong to
    // requests to the service itself.
    const FeedbackHttpResult result = sendAndWait(QNetworkRequest(QUrl(uploadUrl)), "PUT", data, timeoutMs,
                                                  maxFeedbackReplyBytes, progress);
    if (!result.ok()) {
        qDebug() << "PUT network request failed:" << uploadUrl << result.errorText;
        return false;
    }
    return true;
}

void UploadFilesTask::uploadImage()
{
    const QString path = files.constFirst();
    qDebug() << "Start upload image:" << path;
    // A file the user chose: read without waiting on a pipe, only a regular file with one
    // name (it leaves the machine), and no more than a screenshot may hold.
    QByteArray data;
    QString why;
    // The chosen path may be a link or belong to another user, which the two options permit. The
    // limit is the one chooseScreenshots applies, enforced again because the file may have grown
    // since.
    if (SafeFiles::read(path, maxScreenshotBytes, &data, SafeFiles::FollowLink | SafeFiles::AnyOwner, &why)
        != SafeFiles::Outcome::Done) {
        qDebug().noquote() << "Open image file failed:" << path << why;
        reportFailure();
        return;
    }
    if (put(data, true)) {
        Q_EMIT sigUploadFinished(UploadFilesTaskStatus::UploadFinished, path, fileKey, taskId);
        qDebug() << "Upload image succeeded:" << path;
    } else {
        reportFailure();
        qDebug() << "Upload image failed:" << path;
    }
}

void UploadFilesTask::onUploadProgress(qlonglong bytesSent, qlonglong bytesTotal)
{
    qDebug().noquote() << QStringLiteral("Upload %1 progress:").arg(files.constFirst()) << "Sent:" << bytesSent
                       << "Total:" << bytesTotal;
    Q_EMIT sigUploadProgress(UploadFilesTaskStatus::UploadInProgress, files.constFirst(), bytesSent, bytesTotal);
}

void UploadFilesTask::uploadLog()
{
    qDebug() << "Start upload log";
    const QString first = files.constFirst();
    // The configuration folder may not exist yet; mkpath also creates missing parents.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (!QFileInfo(folder).isDir())
        QDir().mkpath(folder);
    // A fresh UUID per archive keeps uploads from overwriting each other's file.
    const QString archive = folder + QLatin1Char('/') + QUuid::createUuid().toString() + QStringLiteral(".tar.gz");
    // A failed tar is a failed upload: a partial archive would be stored as a good one.
    if (!packLogArchive(workDir, files, archive)) {
        qDebug() << "Compress log files failed:" << archive;
        // A failed tar can leave part of the archive behind.
        QFile::remove(archive);
        reportFailure();
        return;
    }
    qDebug() << "Compress log files finished:" << archive;
    // What is sent is the archive tar made, nothing a program put at its name meanwhile:
    // a regular file of this user with one name, through no link, within a bound (the
    // collection it packs is bounded).
    constexpr qint64 maxArchiveBytes = 64 * 1048576;
    QByteArray data;
    QString why;
    if (SafeFiles::readBelow(folder, QFileInfo(archive).fileName(), maxArchiveBytes, &data, SafeFiles::NoOption, &why)
        != SafeFiles::Outcome::Done) {
        qDebug() << "Open archive file failed:" << first << why;
        QFile::remove(archive);
        reportFailure();
        return;
    }
    // No progress is reported for logs. The data is already in memory, so the archive can be
    // deleted after the transfer whatever its outcome, and before the result is announced.
    const bool stored = put(data, false);
    const bool removed = QFile::remove(archive);
    if (stored) {
        Q_EMIT sigUploadFinished(UploadFilesTaskStatus::UploadFinished, first, fileKey, taskId);
        qDebug().noquote() << QStringLiteral("Upload log succeeded: %1, remove tmp file:").arg(first) << removed;
    } else {
        reportFailure();
        qDebug().noquote() << QStringLiteral("Upload log failed: %1, remove tmp file:").arg(first) << removed;
    }
}

UploadFilesManager::UploadFilesManager(QObject *parent)
    : UploadFilesService(parent)
    , imagePool(nullptr)
    , logPool(new QThreadPool(this))
{
    // One thread, so log uploads run one after another and do not hold up the images.
    logPool->setMaxThreadCount(1);
    // A negative timeout keeps idle threads alive for later tasks.
    logPool->setExpiryTimeout(-1);
    imagePool = new QThreadPool(this);
    imagePool->setMaxThreadCount(imageThreadsFor(QThread::idealThreadCount()));
    imagePool->setExpiryTimeout(-1);
    // Each task gets a copy of this address, so the pool threads need not look it up.
    baseUrl = feedbackBaseUrl();
    // The settings are read here, on the GUI thread, before a task needs the secret.
    feedbackSecret();
}

int UploadFilesManager::imageThreadsFor(int idealThreadCount)
{
    // Leaves one core free: 8 gives 7. One or an undetected count gives 1, since a pool without
    // threads would run nothing.
    return idealThreadCount > 1 ? idealThreadCount - 1 : 1;
}

int UploadFilesManager::imagePoolSize() const
{
    return imagePool->maxThreadCount();
}

int UploadFilesManager::logPoolSize() const
{
    return logPool->maxThreadCount();
}

quint64 UploadFilesManager::addUploadTask(const QStringList &files, const UploadFileType &type,
                                          const QString &workDir)
{
    const quint64 id = ++lastTaskId;
    auto *task = new UploadFilesTask(UploadFilesTaskInfo{files, workDir, type, baseUrl});
    // The id and both connections must be in place before start(), because the task may run, and
    // even finish, at once.
    task->setTaskId(id);
    // The task emits on a pool thread; queuing delivers the signal on the manager's thread, even
    // if the task is deleted by then. A caller on that thread has the returned id before the
    // result can arrive.
    connect(task, &UploadFilesTask::sigUploadFinished, this, &UploadFilesService::sigUploadFinished,
            Qt::QueuedConnection);
    // The service's signal takes int. The values fit, as only images report progress and their
    // size is capped at maxScreenshotBytes.
    connect(
        task, &UploadFilesTask::sigUploadProgress, this,
        [this](UploadFilesTaskStatus status, const QString &filePath, qlonglong current, qlonglong total) {
            Q_EMIT sigUploadProgress(status, filePath, int(current), int(total));
        },
        Qt::QueuedConnection);
    (type == UploadFileType::LogFiles ? logPool : imagePool)->start(task);
    // Returned from the local copy, since the task may already be gone.
    return id;
}
