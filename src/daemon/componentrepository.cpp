#include "componentrepository.h"

#include "checksums.h"

#include "machinepaths.h"
#include "safefiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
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
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>
#include <QUuid>
#include <QDebug>

#include <archive.h>
#include <fcntl.h>
#include <unistd.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cstdio>
#include <limits>

namespace ComponentRepository {

namespace {

// The deepest folder of an unpacked archive whose links are checked; a deeper tree is
// refused.
constexpr int maxTreeDepth = 256;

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

constexpr qint64 maxIndexBytes = 64 * 1024 * 1024;

// The user's cache folder, and the cached index below it.
QString cacheHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

QString indexCacheName()
{
    return QStringLiteral("kavlin-wine-launcher/index.json");
}

QString indexCacheFile()
{
    return cacheHome() + QLatin1Char('/') + indexCacheName();
}

using Checksums::sha256Of;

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

SafeFiles::Descriptor createFile(const QString &path, QString *why)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const SafeFiles::Descriptor folder = SafeFiles::openFolder(slash > 0 ? path.left(slash) : QString(), why);
    if (!folder.isValid())
        return SafeFiles::Descriptor();
    const QString name = path.mid(slash + 1);
    const QByteArray encoded = QFile::encodeName(name);
    struct stat st {};
    if (::fstatat(folder.get(), encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        const bool removed = S_ISDIR(st.st_mode) ? SafeFiles::removeTree(folder.get(), name, why)
                                                 : ::unlinkat(folder.get(), encoded.constData(), 0) == 0;
        if (!removed) {
            if (why && why->isEmpty())
                *why = SafeFiles::reason(SafeFiles::Outcome::Failed, path, errno);
            return SafeFiles::Descriptor();
        }
    }
    SafeFiles::Descriptor file = SafeFiles::openForAppend(path, why);
    // Emptied, in case another file was made at the name meanwhile.
    if (file.isValid() && ::ftruncate(file.get(), 0) != 0) {
        if (why)
            *why = SafeFiles::reason(SafeFiles::Outcome::Failed, path, errno);
        file.reset();
    }
    return file;
}

bool replaceFile(const QString &from, const QString &to, QString *why)
{
    const auto split = [](const QString &path) {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        return std::make_pair(slash > 0 ? path.left(slash) : QStringLiteral("/"), path.mid(slash + 1));
    };
    const auto [fromFolder, fromName] = split(from);
    const auto [toFolder, toName] = split(to);
    const SafeFiles::Descriptor source = SafeFiles::openFolder(fromFolder, why);
    if (!source.isValid())
        return false;
    const SafeFiles::Descriptor target = toFolder == fromFolder ? SafeFiles::Descriptor() : SafeFiles::openFolder(toFolder, why);
    if (toFolder != fromFolder && !target.isValid())
        return false;
    const int targetFolder = target.isValid() ? target.get() : source.get();
    if (::renameat(source.get(), QFile::encodeName(fromName).constData(), targetFolder,
                   QFile::encodeName(toName).constData()) != 0) {
        if (why)
            *why = SafeFiles::reason(SafeFiles::Outcome::Failed, to, errno);
        return false;
    }
    return true;
}

QString cacheDir()
{
    return cacheHome() + QStringLiteral("/kavlin-wine-launcher");
}

QString componentDir(const QString &section, const QString &name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/kavlin-wine-launcher/components/") + section + QLatin1Char('/') + name;
}

DownloadLimits downloadLimits()
{
    static const DownloadLimits limits = [] {
        DownloadLimits l;
        bool ok = false;
        const int seconds = qEnvironmentVariableIntValue("KAVLIN_WINE_DOWNLOAD_TIMEOUT", &ok);
        if (ok && seconds > 0) {
            l.answerSeconds = seconds;
            l.stallSeconds = seconds;
            l.minBytesPerWindow = qint64(seconds) * 1024;
            l.deadlineSeconds = seconds * 240;
        }
        return l;
    }();
    return limits;
}

bool download(const QUrl &url, const QString &path, const Progress &progress, const std::atomic_bool *cancel,
              QString *error, const DownloadLimits &limits)
{
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")
                           && url.scheme() != QLatin1String("file"))) {
        *error = QStringLiteral("unsupported address: %1").arg(url.toString());
        return false;
    }
    QStorageInfo disk(QFileInfo(path).absolutePath());
    auto freeBytes = [&disk] {
        disk.refresh();
        return disk.isValid() ? disk.bytesAvailable() : std::numeric_limits<qint64>::max();
    };
    auto noRoom = [&](qint64 free) {
        return QStringLiteral("not enough free space for the download to %1: %2 MiB free, %3 MiB must stay free")
            .arg(QFileInfo(path).absolutePath())
            .arg(free / (1024 * 1024))
            .arg(limits.keepFreeBytes / (1024 * 1024));
    };
    if (const qint64 free = freeBytes(); free < limits.keepFreeBytes) {
        *error = noRoom(free);
        return false;
    }
    QString why;
    SafeFiles::Descriptor made = createFile(path, &why);
    QFile out;
    if (!made.isValid() || !out.open(made.get(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, why.isEmpty() ? out.errorString() : why);
        return false;
    }
    made.release();
    // What a failed download wrote does not stay.
    auto discard = qScopeGuard([&] {
        out.close();
        ::unlink(QFile::encodeName(path).constData());
    });
    const QString server = url.isLocalFile() ? url.toLocalFile() : url.host() + (url.port() > 0 ? QStringLiteral(":%1").arg(url.port()) : QString());
    // A network manager of this thread, driven by a local event loop: downloads run in
    // the worker threads of the jobs. The time limits are kept here (Qt's transfer
    // time-out only ends a download that sends nothing, and calls that "Operation canceled").
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(0);
    // The bytes as the server sends them: Qt would otherwise ask for gzip and inflate the
    // body before any limit here sees it (a few megabytes can inflate to gigabytes). A
    // server that compresses all the same gives its compressed bytes, which are counted,
    // written and checked like any others.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = manager.get(request);
    // What Qt holds before it is read here stays small, however fast the server sends.
    reply->setReadBufferSize(1024 * 1024);
    QEventLoop loop;
    bool writeFailed = false;
    QString stopped; // why the download was ended here
    QElapsedTimer clock;
    clock.start();
    bool answered = false;
    qint64 received = 0;
    qint64 lastDataAt = 0;
    qint64 windowStart = 0;
    qint64 windowBytes = 0;
    auto stop = [&](const QString &why) {
        if (stopped.isEmpty()) {
            stopped = why;
            reply->abort();
        }
    };
    auto begin = [&] {
        if (!answered) {
            answered = true;
            lastDataAt = windowStart = clock.elapsed();
        }
    };
    auto tooLarge = [&] { return QStringLiteral("the download from %1 is larger than %2 bytes").arg(server).arg(limits.maxBytes); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        begin();
        // A length the server declares is held against the limits before anything is written.
        bool known = false;
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (!known || declared <= 0)
            return;
        if (declared > limits.maxBytes)
            stop(tooLarge());
        else if (const qint64 free = freeBytes(); free - declared < limits.keepFreeBytes)
            stop(noRoom(free));
    });
    qint64 nextSpaceCheck = freeSpaceCheckBytes;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        begin();
        const QByteArray data = reply->readAll();
        received += data.size();
        windowBytes += data.size();
        if (!data.isEmpty())
            lastDataAt = clock.elapsed();
        if (received > limits.maxBytes) {
            stop(tooLarge());
            return;
        }
        if (received >= nextSpaceCheck) {
            nextSpaceCheck = received + freeSpaceCheckBytes;
            if (const qint64 free = freeBytes(); free < limits.keepFreeBytes) {
                stop(noRoom(free));
                return;
            }
        }
        if (out.write(data) != data.size())
            writeFailed = true;
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 got, qint64 total) {
        if (cancel && cancel->load())
            stop(QStringLiteral("cancelled"));
        else if (progress)
            progress(got, total);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    auto sentNothing = [&] { return QStringLiteral("the server %1 sent nothing for %2 s").arg(server).arg(limits.stallSeconds); };
    QTimer watch;
    const int watchMs = 200;
    qint64 lastTick = 0;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.elapsed();
        // A tick far behind its time means this thread did not run meanwhile (a loaded
        // machine): what the server sent in the meantime waits unread beside this tick, so
        // silence is judged on the next tick, after the loop has delivered it.
        const bool late = now - lastTick > 5 * watchMs;
        lastTick = now;
        if (cancel && cancel->load())
            stop(QStringLiteral("cancelled"));
        else if (now > qint64(limits.deadlineSeconds) * 1000)
            stop(QStringLiteral("the download from %1 took longer than %2 s").arg(server).arg(limits.deadlineSeconds));
        else if (late)
            return;
        else if (!answered && now > qint64(limits.answerSeconds) * 1000)
            stop(QStringLiteral("the server %1 did not answer within %2 s").arg(server).arg(limits.answerSeconds));
        else if (answered && now - lastDataAt > qint64(limits.stallSeconds) * 1000)
            stop(sentNothing());
        else if (answered && now - windowStart >= qint64(limits.stallSeconds) * 1000) {
            // A window without a single byte is a server that sent nothing, not a slow one,
            // however the two times fall against this timer's ticks.
            if (windowBytes == 0)
                stop(sentNothing());
            else if (windowBytes < limits.minBytesPerWindow)
                stop(QStringLiteral("the download from %1 is too slow: %2 bytes in %3 s")
                         .arg(server).arg(windowBytes).arg(limits.stallSeconds));
            windowStart = now;
            windowBytes = 0;
        }
    });
    watch.start(watchMs);
    if (!reply->isFinished())
        loop.exec();
    watch.stop();
    if (stopped.isEmpty()) {
        const QByteArray rest = reply->readAll();
        received += rest.size();
        if (received > limits.maxBytes)
            stopped = tooLarge();
        else if (out.write(rest) != rest.size())
            writeFailed = true;
    }
    const bool cancelled = cancel && cancel->load();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool ok = stopped.isEmpty() && reply->error() == QNetworkReply::NoError && !writeFailed && !cancelled;
    if (ok && url.scheme().startsWith(QLatin1String("http")) && status != 200) {
        ok = false;
        *error = QStringLiteral("HTTP status %1 for %2").arg(status).arg(url.toString());
    } else if (cancelled) {
        *error = QStringLiteral("cancelled");
    } else if (!stopped.isEmpty()) {
        *error = stopped;
    } else if (!ok) {
        *error = writeFailed ? QStringLiteral("cannot write %1").arg(path) : reply->errorString();
    }
    delete reply;
    if (!ok)
        return false;
    // On the disk before anyone takes the file for whole, and a failure to get it there
    // is a failed download.
    if (!out.flush() || ::fsync(out.handle()) != 0) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    discard.dismiss();
    return true;
}

QJsonObject index()
{
    QMutexLocker locker(&indexMutex());
    if (!indexLoaded()) {
        indexLoaded() = true;
        // Below the user's cache folder, where a program can put a pipe, a link or a huge
        // file at its place: what is refused counts as no index (the next refresh writes
        // one of its own).
        QByteArray text;
        QString why;
        const SafeFiles::Outcome outcome = SafeFiles::readBelow(cacheHome(), indexCacheName(), maxIndexBytes, &text,
                                                                SafeFiles::NoOption, &why);
        if (outcome == SafeFiles::Outcome::Done)
            cachedIndex() = QJsonDocument::fromJson(text).object();
        else if (outcome != SafeFiles::Outcome::Missing && QFileInfo::exists(cacheHome()))
            qWarning().noquote() << "ignoring the cached component index:" << why;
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
        DownloadLimits limits = downloadLimits();
        limits.maxBytes = maxIndexBytes;
        if (download(QUrl(url), temp, {}, nullptr, &why, limits)) {
            QByteArray text;
            QJsonDocument doc;
            if (SafeFiles::read(temp, maxIndexBytes, &text, SafeFiles::NoOption, &why) == SafeFiles::Outcome::Done)
                doc = QJsonDocument::fromJson(text);
            if (doc.isObject()) {
                QMutexLocker locker(&indexMutex());
                QString kept;
                if (!replaceFile(temp, indexCacheFile(), &kept)) {
                    // The index is used from memory all the same; the next refresh stores it.
                    qWarning().noquote() << "cannot store the component index:" << kept;
                    QFile::remove(temp);
                }
                indexLoaded() = true;
                cachedIndex() = doc.object();
                return true;
            }
            QFile::remove(temp);
            if (why.isEmpty())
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
    QString indexError;
    if (entry.isEmpty()) {
        refreshIndex(&indexError);
        entry = item(section, name);
    }
    if (entry.isEmpty()) {
        *error = indexError.isEmpty() ? QStringLiteral("%1 \"%2\" is not in the component repository").arg(section, name) : indexError;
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
    const QFileInfo found(cached);
    if (found.exists() || found.isSymLink()) {
        // Only a regular file of this user is taken (a pipe is never waited on, a link
        // never followed); anything else there is downloaded anew.
        QString refused;
        if (sha256Of(cached, &refused) == sha) {
            if (progress)
                progress(found.size(), found.size());
            return cached;
        }
        if (!refused.isEmpty())
            qWarning().noquote() << "not using the cached download:" << refused;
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
    QString why;
    if (!replaceFile(partial, cached, &why)) {
        QFile::remove(partial);
        *error = QStringLiteral("cannot store the download of %1: %2").arg(name, why);
        return QString();
    }
    return cached;
}

ExtractLimits extractLimits(const QJsonObject &item, qint64 archiveBytes)
{
    ExtractLimits limits;
    const qint64 fallback = limits.maxBytes;
    const double declared = item.value(QStringLiteral("size")).toDouble(-1);
    if (declared >= 0 && declared < double(fallback))
        limits.maxBytes = qint64(declared) + qint64(declared) / 4 + 1024 * 1024;
    else
        limits.maxBytes = qBound<qint64>(256 * 1024 * 1024, archiveBytes * 100, fallback);
    return limits;
}

bool staysInsideTree(const QString &root, const QString &relative)
{
    QStringList pending = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (relative.startsWith(QLatin1Char('/')))
        return false;
    QStringList resolved; // real folders below root, never links
    int links = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (resolved.isEmpty())
                return false;
            resolved.removeLast();
            continue;
        }
        const QString path = root + QLatin1Char('/') + (resolved.isEmpty() ? part : resolved.join(QLatin1Char('/')) + QLatin1Char('/') + part);
        const QFileInfo info(path);
        if (info.isSymLink()) {
            // The kernel gives up after 40 links; so does this walk.
            if (++links > 40)
                return false;
            const QByteArray target = QFile::encodeName(path);
            char buffer[4096];
            const ssize_t n = ::readlink(target.constData(), buffer, sizeof buffer);
            if (n <= 0 || n >= ssize_t(sizeof buffer) || buffer[0] == '/')
                return false;
            pending = QFile::decodeName(QByteArray(buffer, int(n))).split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
            continue;
        }
        if (!info.exists())
            return true;
        resolved << part;
    }
    return true;
}

namespace {

// Whether a folder on the way to `relative` (not the last part) is a symbolic link.
bool passesLink(const QString &root, const QString &relative)
{
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path = root;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        path += QLatin1Char('/') + parts.at(i);
        if (QFileInfo(path).isSymLink())
            return true;
    }
    return false;
}

} // namespace

bool extract(const QString &archivePath, const QString &dest, QString *error, const ExtractLimits &limits)
{
    // The unpacking works in the resolved path of the daemon's folder: the secure flags
    // below refuse every symbolic link on the way, including those of a home that lies on
    // a linked path.
    QDir().mkpath(QFileInfo(dest).absolutePath());
    const QString parent = QFileInfo(QFileInfo(dest).absolutePath()).canonicalFilePath();
    if (parent.isEmpty()) {
        *error = QStringLiteral("cannot make the folder of %1").arg(dest);
        return false;
    }
    const QString target = parent + QLatin1Char('/') + QFileInfo(dest).fileName();
    const QString staging = target + QStringLiteral(".unpacking-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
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
    // A file of the download cache: only a regular file of this user is read, and a pipe
    // put at its place is never waited on.
    QString refused;
    const SafeFiles::Descriptor archiveFile = SafeFiles::openFile(archivePath, SafeFiles::NoOption, nullptr, &refused);
    bool ok = archiveFile.isValid() && archive_read_open_fd(in, archiveFile.get(), 65536) == ARCHIVE_OK;
    if (!ok)
        *error = QStringLiteral("cannot open the archive: %1")
                     .arg(archiveFile.isValid() ? QString::fromUtf8(archive_error_string(in)) : refused);
    struct archive_entry *entry = nullptr;
    int entries = 0;
    qint64 written = 0;
    auto cancelled = [&] { return limits.cancel && limits.cancel->load(); };
    while (ok) {
        const int r = archive_read_next_header(in, &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            ok = false;
            *error = QStringLiteral("broken archive: %1").arg(QString::fromUtf8(archive_error_string(in)));
            break;
        }
        if (cancelled()) {
            ok = false;
            *error = QStringLiteral("cancelled");
            break;
        }
        if (entries >= limits.maxEntries) {
            ok = false;
            *error = QStringLiteral("the archive holds more than %1 entries").arg(limits.maxEntries);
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
            const QString linkTarget = QString::fromUtf8(hardlink);
            if (!staysInside(linkTarget) || linkTarget.split(QLatin1Char('/')).contains(QStringLiteral(".."))
                || passesLink(staging, linkTarget)) {
                ok = false;
                *error = QStringLiteral("the archive link \"%1\" points out of its folder").arg(name);
                break;
            }
            archive_entry_set_hardlink(entry, QFile::encodeName(staging + QLatin1Char('/') + linkTarget).constData());
        }
        const char *symlink = archive_entry_symlink(entry);
        if (symlink) {
            // A first look at the text; the links are followed in the unpacked tree below.
            const QString linkTarget = QString::fromUtf8(symlink);
            const QString folder = name.contains(QLatin1Char('/')) ? name.section(QLatin1Char('/'), 0, -2) : QString();
            if (!staysInside(folder.isEmpty() ? linkTarget : folder + QLatin1Char('/') + linkTarget)) {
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
        // A file is made as large as its entry says, whatever data follows.
        if (type == AE_IFREG && archive_entry_size_is_set(entry)
            && (archive_entry_size(entry) < 0 || archive_entry_size(entry) > limits.maxBytes - written)) {
            ok = false;
            *error = QStringLiteral("the archive unpacks to more than %1 bytes").arg(limits.maxBytes);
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
        // A block may start anywhere in its file (sparse files): the file is as large as
        // its furthest block reaches, whatever was written before it.
        const qint64 before = written;
        if (type == AE_IFREG && archive_entry_size_is_set(entry))
            written += archive_entry_size(entry);
        while ((rr = archive_read_data_block(in, &buffer, &size, &offset)) == ARCHIVE_OK) {
            if (offset < 0 || qint64(size) > limits.maxBytes || offset > limits.maxBytes)
                written = limits.maxBytes + 1;
            else
                written = qMax(written, before + qint64(offset) + qint64(size));
            if (written > limits.maxBytes || cancelled()) {
                rr = ARCHIVE_FATAL;
                break;
            }
            if (archive_write_data_block(out, buffer, size, offset) != ARCHIVE_OK) {
                rr = ARCHIVE_FATAL;
                break;
            }
        }
        if (rr != ARCHIVE_EOF) {
            ok = false;
            if (written > limits.maxBytes)
                *error = QStringLiteral("the archive unpacks to more than %1 bytes").arg(limits.maxBytes);
            else if (cancelled())
                *error = QStringLiteral("cancelled");
            else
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
    // One top-level folder ("dxvk-2.3/x64/...") is stripped.
    QString root = staging;
    if (ok) {
        // Its names, by descriptor (two tell that there is more than one).
        QList<SafeFiles::Entry> top;
        const SafeFiles::Descriptor unpacked = SafeFiles::openFolder(staging);
        if (unpacked.isValid()) {
            SafeFiles::walk(unpacked.get(), 0, 2, [&](const SafeFiles::Entry &entry) {
                top << entry;
                return SafeFiles::Visit::Skip;
            });
        }
        static const QStringList layoutFolders{QStringLiteral("bin"),      QStringLiteral("lib"),      QStringLiteral("x64"),
                                               QStringLiteral("x32"),      QStringLiteral("x86"),      QStringLiteral("system32"),
                                               QStringLiteral("syswow64"), QStringLiteral("drive_c")};
        if (top.size() == 1 && S_ISDIR(top.first().info.st_mode)
            && !layoutFolders.contains(QFile::decodeName(top.first().name), Qt::CaseInsensitive))
            root = staging + QLatin1Char('/') + QFile::decodeName(top.first().name);
    }
    // Every link of the tree that stays must lead to a place inside it, whatever other
    // links lie on its way ("s -> ." makes "s/s/../.." textually harmless, yet it is "..").
    // The tree is walked by descriptor: a folder swapped for a link meanwhile is not
    // entered, and a tree too large or too deep for the walk is refused, as its links
    // could not all be checked.
    if (ok) {
        const SafeFiles::Descriptor tree = SafeFiles::openFolder(root);
        const QString inStaging = root.mid(staging.size() + 1);
        const bool whole = tree.isValid()
            && SafeFiles::walk(tree.get(), maxTreeDepth, 2 * qMax(limits.maxEntries, 1), [&](const SafeFiles::Entry &entry) {
                   if (S_ISLNK(entry.info.st_mode) && !staysInsideTree(root, entry.path)) {
                       ok = false;
                       *error = QStringLiteral("the archive link \"%1\" points out of its folder")
                                    .arg(inStaging.isEmpty() ? entry.path : inStaging + QLatin1Char('/') + entry.path);
                       return SafeFiles::Visit::Stop;
                   }
                   return SafeFiles::Visit::Next;
               });
        if (ok && !whole) {
            ok = false;
            *error = QStringLiteral("the archive holds too many folders or folders too deep to check");
        }
    }
    // By descriptor: nothing outside the trees goes, even where a folder of them was
    // swapped for a link meanwhile.
    QString why;
    if (!ok) {
        SafeFiles::removeTree(staging, &why);
        return false;
    }
    if (!SafeFiles::removeTree(target, &why)) {
        SafeFiles::removeTree(staging);
        *error = QStringLiteral("cannot replace %1: %2").arg(dest, why);
        return false;
    }
    const bool moved = QDir().rename(root, target);
    SafeFiles::removeTree(staging);
    if (!moved) {
        *error = QStringLiteral("cannot move the unpacked files to %1").arg(dest);
        return false;
    }
    return true;
}

} // namespace ComponentRepository
