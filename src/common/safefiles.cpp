#include "safefiles.h"

#include "filelock.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace SafeFiles {

void Descriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

bool Descriptor::close()
{
    if (m_fd < 0)
        return false;
    // The descriptor is gone whatever close answers (also on EINTR, on Linux).
    return ::close(release()) == 0;
}

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void setWhy(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

void set(Outcome *outcome, Outcome value)
{
    if (outcome)
        *outcome = value;
}

bool validName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/'));
}

Outcome outcomeOfError(int error)
{
    switch (error) {
    case ENOENT:
        return Outcome::Missing;
    case ELOOP:
        return Outcome::Link;
    case ENOTDIR:
        return Outcome::NotRegular;
    default:
        return Outcome::Failed;
    }
}

bool isOwnFolder(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// A folder entered from `folder` without following a link: a folder of this user.
Descriptor enter(int folder, const QByteArray &name, const QString &what, Outcome *outcome, QString *why)
{
    Descriptor next(::openat(folder, name.constData(), folderFlags));
    if (!next.isValid()) {
        const int error = errno;
        Outcome verdict = outcomeOfError(error);
        if (error == ENOTDIR) {
            // Whatever is there instead: a link (which O_NOFOLLOW refused), or no folder.
            struct stat st {};
            if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                verdict = Outcome::Link;
        }
        set(outcome, verdict);
        setWhy(why, verdict == Outcome::Link || verdict == Outcome::NotRegular
                        ? what + QStringLiteral(" is a link or not a folder")
                        : reason(verdict, what, error));
        return next;
    }
    if (!isOwnFolder(next.get())) {
        set(outcome, Outcome::Foreign);
        setWhy(why, reason(Outcome::Foreign, what));
        next.reset();
    }
    return next;
}

// The folder `relative` below the open folder (see openFolderAt).
Descriptor folderAt(int folder, const QString &relative, Outcome *outcome, QString *why)
{
    // The start folder itself, on a descriptor of its own.
    Descriptor fd(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!fd.isValid()) {
        set(outcome, Outcome::Failed);
        setWhy(why, reason(Outcome::Failed, relative, errno));
        return fd;
    }
    if (relative.isEmpty())
        return fd;
    for (const QString &part : relative.split(QLatin1Char('/'))) {
        if (!validName(part)) {
            set(outcome, Outcome::Failed);
            setWhy(why, QStringLiteral("\"%1\" is not a name of a folder").arg(relative));
            return Descriptor();
        }
        fd = enter(fd.get(), QFile::encodeName(part), part, outcome, why);
        if (!fd.isValid())
            return fd;
    }
    return fd;
}

// Splits "a/b/c" into its folders and its last name; false for an empty, "." or ".." part.
bool split(const QString &relative, QStringList *folders, QString *name)
{
    *folders = relative.split(QLatin1Char('/'));
    *name = folders->takeLast();
    for (const QString &part : qAsConst(*folders)) {
        if (!validName(part))
            return false;
    }
    return validName(*name);
}

// The descriptor, with O_NONBLOCK cleared when it checks out: reads of a regular file do
// not block, the flag only mattered for the open.
Descriptor accepted(Descriptor fd, Options options, const QString &what, Outcome *outcome, QString *why)
{
    struct stat st {};
    const Outcome verdict = ::fstat(fd.get(), &st) == 0 ? check(st, options & ~FollowLink) : Outcome::Failed;
    set(outcome, verdict);
    if (verdict != Outcome::Done) {
        setWhy(why, reason(verdict, what));
        return Descriptor();
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Opens `name` of the folder `at` (AT_FDCWD for a path): looked at before it is opened,
// so that a pipe or a device is never opened at all, and again once opened, in case the
// name was replaced in between.
Descriptor openChecked(int at, const QByteArray &name, Options options, const QString &what, Outcome *outcome,
                       QString *why)
{
    const bool follow = options.testFlag(FollowLink);
    struct stat st {};
    if (::fstatat(at, name.constData(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        set(outcome, outcomeOfError(error));
        setWhy(why, reason(outcomeOfError(error), what, error));
        return Descriptor();
    }
    const Outcome verdict = check(st, options & ~FollowLink);
    if (verdict != Outcome::Done) {
        set(outcome, verdict);
        setWhy(why, reason(verdict, what));
        return Descriptor();
    }
    Descriptor fd(::openat(at, name.constData(),
                           O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
    if (!fd.isValid()) {
        const int error = errno;
        set(outcome, outcomeOfError(error));
        setWhy(why, reason(outcomeOfError(error), what, error));
        return fd;
    }
    return accepted(std::move(fd), options, what, outcome, why);
}

// The most one read() asks for: the time bound is looked at between chunks.
constexpr qint64 chunkBytes = 1024 * 1024;

// Reads up to `want` bytes (fewer at the end of the file) into *data; false with *error
// set on a read error or when the deadline passed (ETIMEDOUT).
bool readUpTo(int fd, qint64 want, qint64 sizeHint, const QDeadlineTimer &deadline, QByteArray *data, int *error)
{
    // The buffer starts at the size the file had and grows only when the file did.
    data->resize(int(sizeHint >= 0 ? std::min(want, sizeHint + 1) : std::min<qint64>(want, 64 * 1024)));
    qint64 got = 0;
    while (got < want) {
        if (deadline.hasExpired()) {
            *error = ETIMEDOUT;
            return false;
        }
        if (got == data->size())
            data->resize(int(std::min(want, std::max<qint64>(2 * got, 4096))));
        const qint64 ask = std::min(qint64(data->size()) - got, chunkBytes);
        const ssize_t n = ::read(fd, data->data() + got, size_t(ask));
        if (n > 0) {
            got += n;
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            *error = errno;
            return false;
        }
        // A descriptor that does not block (a pipe): waited on until the deadline.
        pollfd ready{fd, POLLIN, 0};
        const qint64 left = deadline.remainingTime();
        const int polled = ::poll(&ready, 1, left < 0 ? -1 : int(std::min<qint64>(left, INT_MAX)));
        if (polled < 0 && errno != EINTR) {
            *error = errno;
            return false;
        }
    }
    data->truncate(int(got));
    return true;
}

// A read of an open file under the bounds (see read(int fd, ...)); *error tells why a
// Failed read failed.
Outcome readBounded(int fd, qint64 maxBytes, QByteArray *content, Options options, const QDeadlineTimer &deadline,
                    int *error)
{
    *error = 0;
    maxBytes = std::max<qint64>(0, maxBytes);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *error = errno;
        return Outcome::Failed;
    }
    const qint64 size = st.st_size;
    QByteArray data;
    if (options.testFlag(Tail)) {
        // Only the end; the file may grow while it is read, no more than maxBytes are taken.
        if (size > maxBytes && ::lseek(fd, size - maxBytes, SEEK_SET) < 0) {
            *error = errno;
            return Outcome::Failed;
        }
        if (!readUpTo(fd, std::min(size, maxBytes), size, deadline, &data, error))
            return Outcome::Failed;
        *content = data;
        return Outcome::Done;
    }
    if (options.testFlag(Head)) {
        if (!readUpTo(fd, maxBytes, size, deadline, &data, error))
            return Outcome::Failed;
        *content = data;
        return Outcome::Done;
    }
    if (size > maxBytes)
        return Outcome::TooLarge;
    // One byte more than the bound tells a file that grew past it.
    if (!readUpTo(fd, maxBytes + 1, size, deadline, &data, error))
        return Outcome::Failed;
    if (data.size() > maxBytes)
        return Outcome::TooLarge;
    *content = data;
    return Outcome::Done;
}

} // namespace

Outcome check(const struct stat &info, Options options)
{
    if (S_ISLNK(info.st_mode))
        return Outcome::Link;
    if (!S_ISREG(info.st_mode))
        return Outcome::NotRegular;
    if (!options.testFlag(AnyOwner) && info.st_uid != ::getuid())
        return Outcome::Foreign;
    if (!options.testFlag(AnyLinkCount) && info.st_nlink != 1)
        return Outcome::HardLinked;
    return Outcome::Done;
}

QString reason(Outcome outcome, const QString &what, int error)
{
    switch (outcome) {
    case Outcome::Done:
        return QString();
    case Outcome::Missing:
        return what + QStringLiteral(" is missing");
    case Outcome::Link:
        return what + QStringLiteral(" is a link, not a regular file");
    case Outcome::NotRegular:
        return what + QStringLiteral(" is not a regular file");
    case Outcome::HardLinked:
        return what + QStringLiteral(" has more than one name (a hard link)");
    case Outcome::Foreign:
        return what + QStringLiteral(" belongs to another user");
    case Outcome::TooLarge:
        return what + QStringLiteral(" is too large");
    case Outcome::Failed:
        break;
    }
    return error != 0 ? what + QStringLiteral(": ") + QString::fromLocal8Bit(::strerror(error))
                      : what + QStringLiteral(" cannot be used");
}

Descriptor openFolder(const QString &path, QString *why)
{
    if (path.isEmpty()) {
        setWhy(why, QStringLiteral("no folder"));
        return Descriptor();
    }
    Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isValid()) {
        setWhy(why, reason(Outcome::Failed, path, errno));
        return fd;
    }
    if (!isOwnFolder(fd.get())) {
        setWhy(why, path + QStringLiteral(" is not a folder of this user"));
        fd.reset();
    }
    return fd;
}

Descriptor openFolderAt(int folder, const QString &relative, QString *why)
{
    return folderAt(folder, relative, nullptr, why);
}

Descriptor openFile(const QString &path, Options options, Outcome *outcome, QString *why)
{
    set(outcome, Outcome::Failed);
    if (path.isEmpty()) {
        set(outcome, Outcome::Missing);
        setWhy(why, QStringLiteral("no file"));
        return Descriptor();
    }
    return openChecked(AT_FDCWD, QFile::encodeName(path), options, path, outcome, why);
}

Descriptor openFileAt(int folder, const QString &relative, Options options, Outcome *outcome, QString *why)
{
    set(outcome, Outcome::Failed);
    QStringList folders;
    QString name;
    if (!split(relative, &folders, &name)) {
        setWhy(why, QStringLiteral("\"%1\" is not a file name").arg(relative));
        return Descriptor();
    }
    const Descriptor parent = folderAt(folder, folders.join(QLatin1Char('/')), outcome, why);
    if (!parent.isValid())
        return Descriptor();
    return openChecked(parent.get(), QFile::encodeName(name), options, relative, outcome, why);
}

Descriptor openBelow(const QString &base, const QString &relative, Options options, Outcome *outcome, QString *why)
{
    set(outcome, Outcome::Failed);
    const Descriptor folder = openFolder(base, why);
    if (!folder.isValid())
        return Descriptor();
    return openFileAt(folder.get(), relative, options, outcome, why);
}

bool openBelow(QFile &file, const QString &base, const QString &relative, Options options, QString *why)
{
    Descriptor fd = base.isEmpty() ? openFile(relative, options, nullptr, why)
                                   : openBelow(base, relative, options, nullptr, why);
    if (!fd.isValid())
        return false;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        setWhy(why, file.errorString());
        return false;
    }
    fd.release();
    return true;
}

Outcome read(int fd, qint64 maxBytes, QByteArray *content, Options options)
{
    return read(fd, maxBytes, content, options, QDeadlineTimer(readTimeLimitMs));
}

Outcome read(int fd, qint64 maxBytes, QByteArray *content, Options options, const QDeadlineTimer &deadline)
{
    int error = 0;
    return readBounded(fd, maxBytes, content, options, deadline, &error);
}

namespace {

Outcome readOpened(Descriptor fd, Outcome outcome, qint64 maxBytes, QByteArray *content, Options options,
                   const QString &what, QString *why)
{
    if (!fd.isValid())
        return outcome;
    int error = 0;
    outcome = readBounded(fd.get(), maxBytes, content, options, QDeadlineTimer(readTimeLimitMs), &error);
    if (outcome == Outcome::TooLarge)
        setWhy(why, QStringLiteral("%1 is larger than %2 bytes").arg(what).arg(maxBytes));
    else if (outcome == Outcome::Failed && error == ETIMEDOUT)
        setWhy(why, QStringLiteral("%1 took longer than %2 s to read").arg(what).arg(readTimeLimitMs / 1000));
    else if (outcome != Outcome::Done)
        setWhy(why, reason(outcome, what, error));
    return outcome;
}

} // namespace

Outcome read(const QString &path, qint64 maxBytes, QByteArray *content, Options options, QString *why)
{
    Outcome outcome = Outcome::Failed;
    Descriptor fd = openFile(path, options, &outcome, why);
    return readOpened(std::move(fd), outcome, maxBytes, content, options, path, why);
}

Outcome readAt(int folder, const QString &relative, qint64 maxBytes, QByteArray *content, Options options,
               QString *why)
{
    Outcome outcome = Outcome::Failed;
    Descriptor fd = openFileAt(folder, relative, options, &outcome, why);
    return readOpened(std::move(fd), outcome, maxBytes, content, options, relative, why);
}

Outcome readBelow(const QString &base, const QString &relative, qint64 maxBytes, QByteArray *content,
                  Options options, QString *why)
{
    Outcome outcome = Outcome::Failed;
    Descriptor fd = openBelow(base, relative, options, &outcome, why);
    return readOpened(std::move(fd), outcome, maxBytes, content, options, relative, why);
}

namespace {

// writeFile: the new file gets `mode`, or (-1) the permissions of the file it replaces.
bool writeNew(const QString &base, const QString &relative, const QByteArray &content, int mode, QString *why)
{
    QStringList folders;
    QString last;
    if (!split(relative, &folders, &last)) {
        setWhy(why, QStringLiteral("\"%1\" is not a path inside a folder").arg(relative));
        return false;
    }
    Descriptor dir = openFolder(base, why);
    if (!dir.isValid())
        return false;
    QString reached = base;
    for (const QString &part : qAsConst(folders)) {
        const QByteArray name = QFile::encodeName(part);
        reached += QLatin1Char('/') + part;
        if (::mkdirat(dir.get(), name.constData(), 0777) != 0 && errno != EEXIST) {
            setWhy(why, reason(Outcome::Failed, reached, errno));
            return false;
        }
        dir = enter(dir.get(), name, reached, nullptr, why);
        if (!dir.isValid())
            return false;
    }
    const QByteArray name = QFile::encodeName(last);
    const QString target = reached + QLatin1Char('/') + last;
    // The new file is made only where no entry of its name exists, and named the way
    // QSaveFile names its own ("<name>.XXXXXX"), which leftover cleaning knows.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray temporary;
    Descriptor file;
    int error = 0;
    for (int attempt = 0; attempt < 100 && !file.isValid(); ++attempt) {
        temporary = name + '.';
        for (int i = 0; i < 6; ++i)
            temporary += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        file.reset(::openat(dir.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0666));
        error = file.isValid() ? 0 : errno;
        if (error == EEXIST)
            continue;
        if (error)
            break;
        // Locked from its first moment to its rename: another daemon of the user (another
        // login's) that cleans leftovers at its start takes only a file it can lock, a
        // killed writer's. One that such a start removed before the lock was taken is made
        // anew.
        if (FileLock::lockOpenFile(file.get(), dir.get(), temporary, FileLock::Wait::Yes) != FileLock::Outcome::Locked) {
            file.reset();
            error = EEXIST;
        }
    }
    if (!file.isValid()) {
        setWhy(why, reason(Outcome::Failed, target, error));
        return false;
    }
    // The file replaced keeps its permissions: only those, never a setuid, setgid or
    // sticky bit a program may have put on the file it left at the name.
    struct stat old {};
    if (mode >= 0) {
        if (::fchmod(file.get(), mode_t(mode)) != 0)
            error = errno;
    } else if (::fstatat(dir.get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(file.get(), old.st_mode & 0777);
    }
    const char *data = content.constData();
    qint64 left = content.size();
    while (left > 0 && !error) {
        const ssize_t n = ::write(file.get(), data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        data += n;
        left -= n;
    }
    if (!error && ::fsync(file.get()) != 0)
        error = errno;
    // Closed before the rename, so that a close that fails (a network file system reports
    // a failed write there) leaves the target as it was. The lock stays on a second
    // descriptor of the same open file until after the rename.
    const Descriptor locked(error ? -1 : ::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
    if (!error && !locked.isValid())
        error = errno;
    errno = 0;
    if (!file.close() && !error)
        error = errno ? errno : EIO;
    if (!error && ::renameat(dir.get(), temporary.constData(), dir.get(), name.constData()) != 0)
        error = errno;
    if (error) {
        ::unlinkat(dir.get(), temporary.constData(), 0);
        setWhy(why, QStringLiteral("cannot write %1: %2").arg(target, QString::fromLocal8Bit(::strerror(error))));
        return false;
    }
    // The rename itself is kept only once the folder is synced. A file system that cannot
    // sync a folder says so (EINVAL): nothing more can be done there.
    if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
        setWhy(why, QStringLiteral("cannot write %1: %2").arg(target, QString::fromLocal8Bit(::strerror(errno))));
        return false;
    }
    return true;
}

} // namespace

bool writeFile(const QString &base, const QString &relative, const QByteArray &content, QString *why)
{
    return writeNew(base, relative, content, -1, why);
}

bool writeFile(const QString &base, const QString &relative, const QByteArray &content, mode_t mode, QString *why)
{
    return writeNew(base, relative, content, int(mode & 0777), why);
}

bool writeScratchFile(const QString &path, const QByteArray &content, QString *why)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0) {
        setWhy(why, QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(::strerror(errno))));
        return false;
    }
    const Descriptor file(fd);
    for (qsizetype done = 0; done < content.size();) {
        const ssize_t put = ::write(file.get(), content.constData() + done, size_t(content.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            setWhy(why, QStringLiteral("cannot write %1: %2")
                            .arg(path, QString::fromLocal8Bit(::strerror(put < 0 ? errno : ENOSPC))));
            // Nothing of a part is left to be read as the whole.
            ::unlink(QFile::encodeName(path).constData());
            return false;
        }
        done += put;
    }
    return true;
}

Descriptor openForAppend(const QString &path, QString *why)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString last = path.mid(slash + 1);
    if (slash < 0 || !validName(last)) {
        setWhy(why, QStringLiteral("\"%1\" is not a path of a file").arg(path));
        return Descriptor();
    }
    const Descriptor folder = openFolder(slash == 0 ? QStringLiteral("/") : path.left(slash), why);
    if (!folder.isValid())
        return Descriptor();
    const QByteArray name = QFile::encodeName(last);
    // Whatever is there is looked at first: a pipe or a device is never opened.
    struct stat st {};
    if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        const Outcome verdict = check(st);
        if (verdict != Outcome::Done) {
            setWhy(why, reason(verdict, path));
            return Descriptor();
        }
    }
    Descriptor fd(::openat(folder.get(), name.constData(),
                           O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!fd.isValid()) {
        const int error = errno;
        setWhy(why, reason(outcomeOfError(error), path, error));
        return fd;
    }
    return accepted(std::move(fd), NoOption, path, nullptr, why);
}

namespace {

// One removal of a tree (removeTree): its top folder, where folders deeper than the bound
// are moved, and the first failure met.
struct Removal {
    int top = -1;
    QString path;      // the tree's path, for the reason of a failure
    quint64 moved = 0; // the folders moved up so far
    QString why;
};

constexpr size_t namesPerRound = 4096;
constexpr int maxRounds = 100000;

void failRemoval(Removal *removal, const QString &where, int error)
{
    if (removal->why.isEmpty())
        removal->why = QStringLiteral("cannot remove %1: %2")
                           .arg(where.isEmpty() ? removal->path : removal->path + QLatin1Char('/') + where,
                                QString::fromLocal8Bit(::strerror(error)));
}

// At most `count` names of the open folder, read from its start.
bool someNames(int folder, size_t count, std::vector<QByteArray> *names)
{
    Descriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *dir = listing.isValid() ? ::fdopendir(listing.get()) : nullptr;
    if (!dir)
        return false;
    listing.release();
    names->clear();
    int error = 0;
    while (names->size() < count) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            // The end of the folder, or an error of the file system (errno then set).
            error = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names->emplace_back(entry->d_name);
    }
    ::closedir(dir);
    errno = error;
    return error == 0;
}

bool emptyFolder(int folder, int depth, const QString &where, Removal *removal);

// Removes the entry `name` of the open folder, a folder `depth` deep below the top; true
// when it is gone (or moved up into the top, which takes it in a later round).
bool removeEntry(int folder, const QByteArray &name, int depth, const QString &where, Removal *removal)
{
    const QString path = (where.isEmpty() ? QString() : where + QLatin1Char('/')) + QFile::decodeName(name);
    struct stat st {};
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        failRemoval(removal, path, errno);
        return false;
    }
    // A link, a file, a pipe or a device: its name goes, never what a link leads to. A
    // name that has become a folder since it was looked at is taken in the next round.
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(folder, name.constData(), 0) == 0 || errno == ENOENT)
            return true;
        failRemoval(removal, path, errno);
        return false;
    }
    if (depth + 1 >= maxRemoveDepth) {
        // Too deep to hold one more folder open: moved up into the top, under a name no
        // other entry has.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const QByteArray moved = ".removing-" + QByteArray::number(++removal->moved);
            if (::renameat2(folder, name.constData(), removal->top, moved.constData(), RENAME_NOREPLACE) == 0)
                return true;
            if (errno != EEXIST)
                break;
        }
        if (errno == ENOENT)
            return true;
        failRemoval(removal, path, errno);
        return false;
    }
    Descriptor child(::openat(folder, name.constData(), folderFlags));
    if (!child.isValid()) {
        const int error = errno;
        if (error == ENOENT)
            return true;
        // Swapped for a link (or a file) since it was looked at: that goes, as a name.
        if ((error == ELOOP || error == ENOTDIR)
            && (::unlinkat(folder, name.constData(), 0) == 0 || errno == ENOENT))
            return true;
        failRemoval(removal, path, error);
        return false;
    }
    emptyFolder(child.get(), depth + 1, path, removal);
    child.reset();
    if (::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return true;
    // Swapped for a link after it was emptied: the link goes.
    if (errno == ENOTDIR && (::unlinkat(folder, name.constData(), 0) == 0 || errno == ENOENT))
        return true;
    failRemoval(removal, path, errno);
    return false;
}

// Removes every entry of the open folder, in rounds of a bounded number of names, until it
// is empty or a round removes nothing.
bool emptyFolder(int folder, int depth, const QString &where, Removal *removal)
{
    std::vector<QByteArray> names;
    for (int round = 0; round < maxRounds; ++round) {
        if (!someNames(folder, namesPerRound, &names)) {
            failRemoval(removal, where, errno);
            return false;
        }
        if (names.empty())
            return true;
        bool removed = false;
        for (const QByteArray &name : names)
            removed = removeEntry(folder, name, depth, where, removal) || removed;
        if (!removed)
            return false;
    }
    failRemoval(removal, where, ENOTEMPTY);
    return false;
}

bool removeNamed(int folder, const QString &name, const QString &shown, QString *why)
{
    if (!validName(name)) {
        setWhy(why, QStringLiteral("\"%1\" is not a name of a folder").arg(name));
        return false;
    }
    const QByteArray encoded = QFile::encodeName(name);
    Removal removal;
    removal.path = shown;
    struct stat st {};
    if (::fstatat(folder, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        failRemoval(&removal, QString(), errno);
    } else if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(folder, encoded.constData(), 0) != 0 && errno != ENOENT)
            failRemoval(&removal, QString(), errno);
    } else {
        Descriptor top(::openat(folder, encoded.constData(), folderFlags));
        if (top.isValid()) {
            removal.top = top.get();
            emptyFolder(top.get(), 0, QString(), &removal);
            top.reset();
        }
        // The folder, or what has taken its name since (a link goes as a link).
        if (::unlinkat(folder, encoded.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT
            && !(errno == ENOTDIR && ::unlinkat(folder, encoded.constData(), 0) == 0))
            failRemoval(&removal, QString(), errno);
    }
    if (removal.why.isEmpty())
        return true;
    setWhy(why, removal.why);
    return false;
}

} // namespace

bool removeTree(int folder, const QString &name, QString *why)
{
    return removeNamed(folder, name, name, why);
}

bool removeTree(const QString &path, QString *why)
{
    const QString clean = QDir::cleanPath(path);
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    const QString name = clean.mid(slash + 1);
    if (slash < 0 || !validName(name)) {
        setWhy(why, QStringLiteral("\"%1\" is not a path of a folder").arg(path));
        return false;
    }
    const QString parent = slash == 0 ? QStringLiteral("/") : clean.left(slash);
    const Descriptor folder(::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid()) {
        if (errno == ENOENT)
            return true;
        setWhy(why, reason(Outcome::Failed, parent, errno));
        return false;
    }
    return removeNamed(folder.get(), name, clean, why);
}

namespace {

bool walkFolder(int folder, const QString &prefix, int depth, int maxDepth, int *budget,
                const std::function<Visit(const Entry &)> &visit, bool *stopped)
{
    // The names are read through a descriptor of their own (the folder's stays where it
    // is), at most as many as the budget has left.
    Descriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *dir = listing.isValid() ? ::fdopendir(listing.get()) : nullptr;
    if (!dir)
        return false;
    listing.release();
    std::vector<QByteArray> names;
    bool whole = true;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            // The end of the folder, or an error of the file system: the names read so far
            // are visited, and the walk is not whole.
            if (errno != 0)
                whole = false;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (*budget <= 0) {
            whole = false;
            break;
        }
        --*budget;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const QByteArray &name : names) {
        Entry entry;
        entry.folder = folder;
        entry.name = name;
        entry.path = prefix + QFile::decodeName(name);
        entry.depth = depth;
        if (::fstatat(folder, name.constData(), &entry.info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const Visit next = visit(entry);
        if (next == Visit::Stop) {
            *stopped = true;
            return false;
        }
        if (next == Visit::Skip || !S_ISDIR(entry.info.st_mode))
            continue;
        if (depth >= maxDepth) {
            whole = false;
            continue;
        }
        const Descriptor child = enter(folder, name, entry.path, nullptr, nullptr);
        if (!child.isValid())
            continue;
        if (!walkFolder(child.get(), entry.path + QLatin1Char('/'), depth + 1, maxDepth, budget, visit, stopped))
            whole = false;
        if (*stopped)
            return false;
    }
    return whole;
}

} // namespace

bool walk(int folder, int maxDepth, int maxEntries, const std::function<Visit(const Entry &)> &visit)
{
    int budget = maxEntries;
    bool stopped = false;
    return walkFolder(folder, QString(), 0, maxDepth, &budget, visit, &stopped);
}

} // namespace SafeFiles
