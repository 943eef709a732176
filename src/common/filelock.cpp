#include "filelock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int takeLock(int fd, FileLock::Wait wait)
{
    int result;
    do {
        result = ::flock(fd, LOCK_EX | (wait == FileLock::Wait::No ? LOCK_NB : 0));
    } while (result != 0 && errno == EINTR);
    return result;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

} // namespace

FileLock::~FileLock()
{
    release();
}

FileLock::FileLock(FileLock &&other) noexcept
    : m_fd(other.m_fd)
    , m_path(std::move(other.m_path))
    , m_error(std::move(other.m_error))
{
    other.m_fd = -1;
}

FileLock &FileLock::operator=(FileLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        m_error = std::move(other.m_error);
        other.m_fd = -1;
    }
    return *this;
}

FileLock::Outcome FileLock::acquire(const QString &path, Wait wait)
{
    release();
    m_path = path;
    m_error.clear();
    const QByteArray encoded = QFile::encodeName(path);
    // A holder may remove the file and another may make it anew while this one waits: a
    // handful of rounds is plenty; more means something replaces the file on purpose.
    for (int round = 0; round < 100; ++round) {
        const int fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            m_error = QStringLiteral("cannot open the lock file %1: %2").arg(path, errorText(errno));
            return Outcome::Failed;
        }
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            m_error = QStringLiteral("the lock file %1 is not a regular file").arg(path);
            return Outcome::Failed;
        }
        if (takeLock(fd, wait) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return Outcome::Busy;
            m_error = QStringLiteral("cannot lock %1: %2").arg(path, errorText(error));
            return Outcome::Failed;
        }
        struct stat named;
        if (::lstat(encoded.constData(), &named) == 0 && sameFile(opened, named)) {
            m_fd = fd;
            return Outcome::Locked;
        }
        // Removed (or replaced) by its last holder while this one waited.
        ::close(fd);
    }
    m_error = QStringLiteral("the lock file %1 keeps being replaced").arg(path);
    return Outcome::Failed;
}

void FileLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void FileLock::removeAndRelease()
{
    if (m_fd < 0)
        return;
    // Only the file this lock holds: the path is checked on the held descriptor's file.
    const QByteArray encoded = QFile::encodeName(m_path);
    struct stat held;
    struct stat named;
    if (::fstat(m_fd, &held) == 0 && ::lstat(encoded.constData(), &named) == 0 && sameFile(held, named))
        ::unlink(encoded.constData());
    release();
}

FileLock::Outcome FileLock::lockOpenFile(int fd, int dirFd, const QByteArray &name, Wait wait)
{
    if (takeLock(fd, wait) != 0)
        return errno == EWOULDBLOCK ? Outcome::Busy : Outcome::Failed;
    struct stat opened;
    struct stat named;
    if (::fstat(fd, &opened) == 0 && ::fstatat(dirFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && sameFile(opened, named))
        return Outcome::Locked;
    return Outcome::Failed;
}

bool FileLock::removeUnlocked(int dirFd, const QByteArray &name)
{
    struct stat st;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
        return false;
    if (!S_ISREG(st.st_mode))
        return ::unlinkat(dirFd, name.constData(), 0) == 0;
    // Read and write where it may (a lock some file systems emulate needs it), else read.
    int fd = ::openat(dirFd, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool removed = false;
    if (lockOpenFile(fd, dirFd, name, Wait::No) == Outcome::Locked)
        removed = ::unlinkat(dirFd, name.constData(), 0) == 0;
    ::close(fd);
    return removed;
}

QString FileLock::lockFolder(const QString &folder, QString *error)
{
    const QString path = folder + QStringLiteral("/.locks");
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot make %1: %2").arg(path, errorText(errno));
        return QString();
    }
    struct stat st;
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error)
            *error = QStringLiteral("%1 is not a folder of its own").arg(path);
        return QString();
    }
    return path;
}

void FileLock::removeUnheld(const QString &lockFolder)
{
    const int dir = ::open(QFile::encodeName(lockFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return;
    const QStringList names = QDir(lockFolder).entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        removeUnlocked(dir, QFile::encodeName(name));
    ::close(dir);
}
