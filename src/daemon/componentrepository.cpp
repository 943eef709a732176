#include "componentrepository.h"

#include "machinepaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#include <QDebug>

#include <archive.h>
#include <archive_entry.h>

namespace ComponentRepository {

namespace {

QMutex &indexMutex()
{
    static QMutex mutex;
    return mutex;
}

QJsonObject &cachedIndex()
{
    static QJsonObject index;
    return index;
}

bool &indexLoaded()
{
    static bool loaded = false;
    return loaded;
}

QString indexCacheFile()
{
    return cacheDir() + QStringLiteral("/index.json");
}

QString sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

// Lexically resolves a path relative to dest; false when it leaves dest.
bool staysInside(const QString &relative)
{
    if (relative.startsWith(QLatin1Char('/')))
        return false;
    int depth = 0;
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            --depth;
        else if (part != QLatin1String("."))
            ++depth;
        if (depth < 0)
            return false;
    }
    return true;
}

} // namespace

QString cacheDir()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return base + QStringLiteral("/kavlin-wine-launcher");
}

QString componentDir(const QString &section, const QString &name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/kavlin-wine-launcher/components/") + section + QLatin1Char('/') + name;
}

bool download(const QUrl &url, const QString &path, const Progress &progress, const std::atomic_bool *cancel,
              QString *error)
{
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")
                           && url.scheme() != QLatin1String("file"))) {
        *error = QStringLiteral("unsupported address: %1").arg(url.toString());
        return false;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    // A network manager of this thread, driven by a local event loop: downloads run in
    // the worker threads of the jobs.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(60000);
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    bool writeFailed = false;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        const QByteArray data = reply->readAll();
        if (out.write(data) != data.size())
            writeFailed = true;
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        if (cancel && cancel->load())
            reply->abort();
        else if (progress)
            progress(received, total);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer cancelPoll;
    QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
        if (cancel && cancel->load())
            reply->abort();
    });
    cancelPoll.start(200);
    if (!reply->isFinished())
        loop.exec();
    out.write(reply->readAll());
    const bool cancelled = cancel && cancel->load();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool ok = reply->error() == QNetworkReply::NoError && !writeFailed && !cancelled;
    if (ok && url.scheme().startsWith(QLatin1String("http")) && status != 200) {
        ok = false;
        *error = QStringLiteral("HTTP status %1 for %2").arg(status).arg(url.toString());
    } else if (cancelled) {
        *error = QStringLiteral("cancelled");
    } else if (!ok) {
        *error = writeFailed ? QStringLiteral("cannot write %1").arg(path) : reply->errorString();
    }
    delete reply;
    if (!ok) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

QJsonObject index()
{
    QMutexLocker locker(&indexMutex());
    if (!indexLoaded()) {
        indexLoaded() = true;
        QFile file(indexCacheFile());
        if (file.open(QIODevice::ReadOnly))
            cachedIndex() = QJsonDocument::fromJson(file.readAll()).object();
    }
    return cachedIndex();
}

bool refreshIndex(QString *error)
{
    QString why;
    const QString url = MachinePaths::componentsIndexUrl();
    if (url.isEmpty()) {
        why = QStringLiteral("no component repository is configured");
    } else {
        QDir().mkpath(cacheDir());
        const QString temp = cacheDir() + QStringLiteral("/index.download-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (download(QUrl(url), temp, {}, nullptr, &why)) {
            QFile file(temp);
            QJsonParseError parseError;
            QJsonDocument doc;
            if (file.open(QIODevice::ReadOnly))
                doc = QJsonDocument::fromJson(file.readAll(), &parseError);
            file.close();
            if (doc.isObject()) {
                QMutexLocker locker(&indexMutex());
                QFile::remove(indexCacheFile());
                QFile::rename(temp, indexCacheFile());
                indexLoaded() = true;
                cachedIndex() = doc.object();
                return true;
            }
            QFile::remove(temp);
            why = QStringLiteral("the component index is not a JSON object");
        }
    }
    if (error)
        *error = why;
    return false;
}

QJsonObject item(const QString &section, const QString &name)
{
    return index().value(section).toObject().value(name).toObject();
}

QStringList names(const QString &section)
{
    return index().value(section).toObject().keys();
}

QString fetch(const QString &section, const QString &name, const Progress &progress, const std::atomic_bool *cancel,
              QString *error)
{
    QJsonObject entry = item(section, name);
    if (entry.isEmpty()) {
        refreshIndex();
        entry = item(section, name);
    }
    if (entry.isEmpty()) {
        *error = QStringLiteral("%1 \"%2\" is not in the component repository").arg(section, name);
        return QString();
    }
    const QString sha = entry.value(QStringLiteral("sha256")).toString().toLower();
    if (sha.size() != 64 || QByteArray::fromHex(sha.toLatin1()).size() != 32) {
        *error = QStringLiteral("%1 \"%2\" has no valid SHA-256 in the index").arg(section, name);
        return QString();
    }
    const QString downloads = cacheDir() + QStringLiteral("/downloads");
    QDir().mkpath(downloads);
    const QString cached = downloads + QLatin1Char('/') + sha;
    if (QFile::exists(cached)) {
        if (sha256Of(cached) == sha) {
            const qint64 size = QFileInfo(cached).size();
            if (progress)
                progress(size, size);
            return cached;
        }
        QFile::remove(cached);
    }
    const QString base = MachinePaths::componentsIndexUrl();
    const QUrl url = QUrl(base).resolved(QUrl(entry.value(QStringLiteral("url")).toString()));
    const QString partial = cached + QStringLiteral(".part-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!download(url, partial, progress, cancel, error)) {
        QFile::remove(partial);
        return QString();
    }
    const QString actual = sha256Of(partial);
    if (actual != sha) {
        QFile::remove(partial);
        *error = QStringLiteral("the download of %1 \"%2\" does not match its SHA-256 (got %3)").arg(section, name, actual);
        return QString();
    }
    QFile::remove(cached);
    if (!QFile::rename(partial, cached)) {
        QFile::remove(partial);
        *error = QStringLiteral("cannot store the download of %1").arg(name);
        return QString();
    }
    return cached;
}

bool extract(const QString &archivePath, const QString &dest, QString *error)
{
    const QString staging = dest + QStringLiteral(".unpacking-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(staging);
    struct archive *in = archive_read_new();
    archive_read_support_filter_all(in);
    archive_read_support_format_all(in);
    struct archive *out = archive_write_disk_new();
    // The secure flags refuse ".." and extraction through symbolic links; absolute
    // entries are refused below before the staging folder is put in front of them.
    archive_write_disk_set_options(out, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                            | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_NO_OVERWRITE);
    archive_write_disk_set_standard_lookup(out);
    bool ok = archive_read_open_filename(in, QFile::encodeName(archivePath).constData(), 65536) == ARCHIVE_OK;
    if (!ok)
        *error = QStringLiteral("cannot open the archive: %1").arg(QString::fromUtf8(archive_error_string(in)));
    struct archive_entry *entry = nullptr;
    int entries = 0;
    while (ok) {
        const int r = archive_read_next_header(in, &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            ok = false;
            *error = QStringLiteral("broken archive: %1").arg(QString::fromUtf8(archive_error_string(in)));
            break;
        }
        const QString name = QString::fromUtf8(archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry)
                                                                                   : archive_entry_pathname(entry));
        if (name.isEmpty() || !staysInside(name) || name.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
            ok = false;
            *error = QStringLiteral("the archive entry \"%1\" would leave its folder").arg(name);
            break;
        }
        const char *hardlink = archive_entry_hardlink(entry);
        if (hardlink) {
            const QString target = QString::fromUtf8(hardlink);
            if (!staysInside(target) || target.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
                ok = false;
                *error = QStringLiteral("the archive link \"%1\" points out of its folder").arg(name);
                break;
            }
            archive_entry_set_hardlink(entry, QFile::encodeName(staging + QLatin1Char('/') + target).constData());
        }
        const char *symlink = archive_entry_symlink(entry);
        if (symlink) {
            const QString target = QString::fromUtf8(symlink);
            const QString parent = name.contains(QLatin1Char('/')) ? name.section(QLatin1Char('/'), 0, -2) : QString();
            if (!staysInside(parent.isEmpty() ? target : parent + QLatin1Char('/') + target)) {
                ok = false;
                *error = QStringLiteral("the archive link \"%1\" points out of its folder").arg(name);
                break;
            }
        }
        // Only files, folders and links; no set-id bits (the daemon may run as root).
        const mode_t type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            ok = false;
            *error = QStringLiteral("the archive entry \"%1\" is not a file, folder or link").arg(name);
            break;
        }
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        archive_entry_set_pathname(entry, QFile::encodeName(staging + QLatin1Char('/') + name).constData());
        if (archive_write_header(out, entry) != ARCHIVE_OK) {
            ok = false;
            *error = QStringLiteral("cannot unpack \"%1\": %2").arg(name, QString::fromUtf8(archive_error_string(out)));
            break;
        }
        const void *buffer = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int rr;
        while ((rr = archive_read_data_block(in, &buffer, &size, &offset)) == ARCHIVE_OK) {
            if (archive_write_data_block(out, buffer, size, offset) != ARCHIVE_OK) {
                rr = ARCHIVE_FATAL;
                break;
            }
        }
        if (rr != ARCHIVE_EOF) {
            ok = false;
            *error = QStringLiteral("cannot unpack \"%1\"").arg(name);
            break;
        }
        if (archive_write_finish_entry(out) != ARCHIVE_OK) {
            ok = false;
            *error = QStringLiteral("cannot unpack \"%1\": %2").arg(name, QString::fromUtf8(archive_error_string(out)));
            break;
        }
        ++entries;
    }
    archive_read_free(in);
    archive_write_free(out);
    if (ok && entries == 0) {
        ok = false;
        *error = QStringLiteral("the archive is empty");
    }
    if (!ok) {
        QDir(staging).removeRecursively();
        return false;
    }
    // One top-level folder ("dxvk-2.3/x64/...") is stripped.
    QString root = staging;
    const QFileInfoList top = QDir(staging).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    static const QStringList layoutFolders{QStringLiteral("bin"),      QStringLiteral("lib"),      QStringLiteral("x64"),
                                           QStringLiteral("x32"),      QStringLiteral("x86"),      QStringLiteral("system32"),
                                           QStringLiteral("syswow64"), QStringLiteral("drive_c")};
    if (top.size() == 1 && top.first().isDir() && !top.first().isSymLink()
        && !layoutFolders.contains(top.first().fileName(), Qt::CaseInsensitive))
        root = top.first().absoluteFilePath();
    QDir(dest).removeRecursively();
    QDir().mkpath(QFileInfo(dest).absolutePath());
    const bool moved = QDir().rename(root, dest);
    QDir(staging).removeRecursively();
    if (!moved) {
        *error = QStringLiteral("cannot move the unpacked files to %1").arg(dest);
        return false;
    }
    return true;
}

} // namespace ComponentRepository
