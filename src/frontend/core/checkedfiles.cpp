/*
 * Opens, reads, lists and replaces files through open folder descriptors, so that a folder on the
 * way is not looked up by path again once it has been checked. openBase and openFolders yield the
 * descriptor of a folder; openBelow looks up the file name there and returns a file descriptor, on
 * which the QFile overload, openChecked and readTail build. replaceFile and regularFiles work
 * inside a folder opened by the same two functions. Failure shows in the return value; the text in
 * why is optional, and regularFiles reports a failure only as an empty list.
 */
#include "checkedfiles.h"

#include "regularfile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CheckedFiles {

namespace {

// A folder listing stops after this many entries: a folder a program filled with
// millions of names is not read to its end.
constexpr int maxEntriesScanned = 100000;

// Callers may pass null for why, as regularFiles does, so reasons go through here instead of being
// assigned directly.
void setWhy(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

// An open with O_NOFOLLOW reports a link as ELOOP, or as ENOTDIR when O_DIRECTORY is set too, so
// both share one text. The error must be taken from errno before any other system call, because a
// close in between could overwrite it.
QString reasonOf(int error, const QString &what)
{
    if (error == ELOOP || error == ENOTDIR)
        return what + QStringLiteral(" is a link or not a folder");
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(::strerror(error));
}

// The folder `base` itself: not a link, a folder of this user.
int openBase(const QString &base, QString *why)
{
    if (base.isEmpty()) {
        setWhy(why, QStringLiteral("no folder"));
        return -1;
    }
    // cleanPath drops a trailing slash. With one left on, the open would follow a link at the end
    // of the path in spite of O_NOFOLLOW.
    const QByteArray path = QFile::encodeName(QDir::cleanPath(base));
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setWhy(why, reasonOf(errno, base));
        return -1;
    }
    struct stat st {};
    // The owner is read from the descriptor, not from the path, so it belongs to the folder that
    // was really opened even if the name has changed since.
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        setWhy(why, base + QStringLiteral(" is not a folder of this user"));
        return -1;
    }
    return fd;
}

// Does not look for "/": openBelow and openFolders get parts already split at the slashes, while
// replaceFile makes that check itself.
bool validPart(const QString &part)
{
    return !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..");
}

// Walks from `base` down the folders of `parts`, each opened from the one before without
// following a link and owned by this user. Returns the last folder's descriptor.
int openFolders(const QString &base, const QStringList &parts, QString *why)
{
    int fd = openBase(base, why);
    // With no parts the loop is skipped and the result of openBase is returned as it is, -1
    // included. Otherwise each folder is closed once the open of the next has been tried, so a
    // deep path does not pile up descriptors.
    for (const QString &part : parts) {
        if (fd < 0)
            return -1;
        if (!validPart(part)) {
            ::close(fd);
            setWhy(why, QStringLiteral("\"%1\" is not a name of a folder").arg(part));
            return -1;
        }
        const int next = ::openat(fd, QFile::encodeName(part).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(fd);
        if (next < 0) {
            setWhy(why, reasonOf(error, part));
            return -1;
        }
        struct stat st {};
        if (::fstat(next, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
            ::close(next);
            setWhy(why, part + QStringLiteral(" is not a folder of this user"));
            return -1;
        }
        fd = next;
    }
    return fd;
}

// After fstatat with AT_SYMLINK_NOFOLLOW, st describes a link itself, not its target, so a link to
// a regular file fails here too.
bool isOwnRegularFile(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

} // namespace

int openBelow(const QString &base, const QString &relative, QString *why)
{
    // "logs/run/a.log" gives the folders "logs" and "run" and the name "a.log". A leading or
    // doubled slash leaves an empty part and a trailing slash an empty name, and both are refused.
    QStringList parts = relative.split(QLatin1Char('/'));
    const QString name = parts.takeLast();
    if (!validPart(name)) {
        setWhy(why, QStringLiteral("\"%1\" is not a file name").arg(relative));
        return -1;
    }
    const int folder = openFolders(base, parts, why);
    if (folder < 0)
        return -1;
    const QByteArray encoded = QFile::encodeName(name);
    // Looked at before it is opened, so that a pipe or a device is never opened at all;
    // what was opened is looked at again, in case the name was replaced meanwhile.
    struct stat st {};
    if (::fstatat(folder, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        setWhy(why, reasonOf(errno, relative));
        ::close(folder);
        return -1;
    }
    if (!isOwnRegularFile(st)) {
        setWhy(why, relative + QStringLiteral(" is not a regular file of this user"));
        ::close(folder);
        return -1;
    }
    // Should the name have become a pipe since the look above, O_NONBLOCK lets the open return at
    // once instead of waiting for a writer, and the fstat below then refuses it. O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::openat(folder, encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int error = errno;
    ::close(folder);
    if (fd < 0) {
        setWhy(why, reasonOf(error, relative));
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !isOwnRegularFile(st)) {
        ::close(fd);
        setWhy(why, relative + QStringLiteral(" is not a regular file of this user"));
        return -1;
    }
    // Reads of a regular file do not block; the flag only mattered for the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool openBelow(QFile &file, const QString &base, const QString &relative, QString *why)
{
    const int fd = openBelow(base, relative, why);
    if (fd < 0)
        return false;
    // AutoCloseHandle passes the descriptor to file, which closes it. Only when this open fails
    // does it still have to be closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setWhy(why, file.errorString());
        return false;
    }
    return true;
}

bool openChecked(QFile &file, const QString &path, QString *why)
{
    // "/a/b.txt" becomes the base "/a" and the name "b.txt"; a bare name is looked up in the
    // current folder. The folder directly above the file must therefore be no link and belong to
    // this user.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return openBelow(file, QDir::currentPath(), path, why);
    return openBelow(file, slash == 0 ? QStringLiteral("/") : path.left(slash), path.mid(slash + 1), why);
}

bool readTail(const QString &base, const QString &relative, qint64 maxBytes, QByteArray *out, QString *why)
{
    out->clear();
    const int fd = openBelow(base, relative, why);
    if (fd < 0)
        return false;
    struct stat st {};
    ::fstat(fd, &st);
    // The size is taken once and serves for both the seek and the limit. With 10 bytes and
    // maxBytes 4, reading starts at offset 6 and takes at most 4; with 3 bytes it starts at 0 and
    // takes at most 3.
    const qint64 size = st.st_size;
    if (size > maxBytes)
        ::lseek(fd, size - maxBytes, SEEK_SET);
    // The file may grow while it is read: no more than maxBytes are taken.
    *out = RegularFile::readUpTo(fd, std::min(size, maxBytes));
    ::close(fd);
    return true;
}

bool replaceFile(const QString &base, const QString &name, const QByteArray &data, QString *why)
{
    if (!validPart(name) || name.contains(QLatin1Char('/'))) {
        setWhy(why, QStringLiteral("\"%1\" is not a file name").arg(name));
        return false;
    }
    const int folder = openBase(base, why);
    if (folder < 0)
        return false;
    const QByteArray target = QFile::encodeName(name);
    QByteArray temporary;
    int fd = -1;
    // O_EXCL makes the open fail on a name that exists, even as a link, so nothing already there
    // is written to. Only EEXIST leads to the next number; another error ends the loop and stays
    // in errno for the message.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // The temporary file lies in the target's own folder because a rename cannot cross file
        // systems. Its leading dot keeps it out of the lists of regularFiles.
        temporary = "." + target + ".tmp-" + QByteArray::number(::getpid()) + "-" + QByteArray::number(attempt);
        fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        setWhy(why, reasonOf(errno, name));
        ::close(folder);
        return false;
    }
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    // close runs here only when all bytes were written, and its result counts because a write
    // error may surface only then. The cleanup below closes fd just in the other case, so it is
    // not closed twice.
    const bool written = done == data.size() && ::close(fd) == 0;
    if (!written || ::renameat(folder, temporary.constData(), folder, target.constData()) != 0) {
        // The reason comes before the cleanup calls, which could change errno.
        setWhy(why, reasonOf(errno, name));
        if (done != data.size())
            ::close(fd);
        ::unlinkat(folder, temporary.constData(), 0);
        ::close(folder);
        return false;
    }
    ::close(folder);
    return true;
}

QStringList regularFiles(const QString &base, const QString &relativeFolder, const QString &pattern, int maxCount)
{
    const QStringList parts = relativeFolder.isEmpty() ? QStringList() : relativeFolder.split(QLatin1Char('/'));
    const int fd = openFolders(base, parts, nullptr);
    if (fd < 0)
        return {};
    // On success dir owns fd, and closedir closes both.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return {};
    }
    // The expression is anchored, so the pattern has to match the whole name: "*.log" takes
    // "a.LOG" but not "a.log.1".
    const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(pattern),
                                   QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    int scanned = 0;
    while (dirent *entry = ::readdir(dir)) {
        if (++scanned > maxEntriesScanned)
            break;
        // Hidden files are left out, "." and ".." with them.
        if (entry->d_name[0] == '.')
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (!match.match(name).hasMatch())
            continue;
        struct stat st {};
        // Uses the raw bytes of d_name, relative to the open folder, so neither decoding the name
        // nor a changed path can lead to a different file.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !isOwnRegularFile(st))
            continue;
        names << name;
    }
    ::closedir(dir);
    // Names that differ only in case compare as equal, so their order among themselves is not
    // fixed.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    // Cut after sorting, so the first names in order are kept, not the first ones read. A negative
    // maxCount means no limit.
    if (maxCount >= 0 && names.size() > maxCount)
        names.erase(names.begin() + maxCount, names.end());
    return names;
}

} // namespace CheckedFiles
