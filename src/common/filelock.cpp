#include "filelock.h"

#include "safefiles.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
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

// The signal that ends a bounded wait for a lock: sent by a timer to the waiting thread
// alone, and handled without restarting the wait (flock then ends with EINTR).
int wakeSignal()
{
    static const int number = [] {
        const int signal = SIGRTMIN + 5;
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
        return signal;
    }();
    return number;
}

// Takes the lock, waiting while another holder has it until `deadline` (of `clock`) is
// over: the kernel wakes the waiter as soon as the lock is let go, where a poll could miss
// the moment between two holds of a busy holder. 0, or -1 with errno (EWOULDBLOCK when the
// time is over).
int takeLockBefore(int fd, const QElapsedTimer &clock, qint64 deadline)
{
    if (takeLock(fd, FileLock::Wait::No) == 0)
        return 0;
    if (errno != EWOULDBLOCK)
        return -1;
    const qint64 left = deadline - clock.elapsed();
    if (left <= 0) {
        errno = EWOULDBLOCK;
        return -1;
    }
    struct sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = wakeSignal();
    event._sigev_un._tid = ::gettid();
    timer_t timer;
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0)
        return -1;
    // At the deadline, then every few milliseconds: a signal that comes just before the
    // thread begins to wait is followed by another one.
    struct itimerspec times {};
    times.it_value.tv_sec = time_t(left / 1000);
    times.it_value.tv_nsec = long(left % 1000) * 1000000L;
    times.it_interval.tv_nsec = 5 * 1000000L;
    int result = ::timer_settime(timer, 0, &times, nullptr);
    while (result == 0) {
        result = ::flock(fd, LOCK_EX);
        if (result == 0 || errno != EINTR)
            break;
        if (clock.elapsed() >= deadline) {
            errno = EWOULDBLOCK;
            break;
        }
        result = 0;
    }
    const int error = errno;
    // A signal already sent is taken on the way out of this call, never by a later one.
    ::timer_delete(timer);
    errno = error;
    return result;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

// Removes what a program put at a lock file's name instead of a regular file: a folder
// (with all that is below it), a link, a pipe, a socket or a device, by descriptor and
// never followed. False when there is a regular file there, nothing, or it stays.
bool removePlanted(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return false;
    const SafeFiles::Descriptor folder(
        ::open(QFile::encodeName(path.left(slash)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const QByteArray name = QFile::encodeName(path.mid(slash + 1));
    struct stat st {};
    if (!folder.isValid() || ::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
        || S_ISREG(st.st_mode))
        return false;
    QString why;
    const bool removed = S_ISDIR(st.st_mode) ? SafeFiles::removeTree(folder.get(), path.mid(slash + 1), &why)
                                             : ::unlinkat(folder.get(), name.constData(), 0) == 0;
    if (removed)
        qWarning().noquote() << "removed what was put in place of the lock file" << path;
    else
        qWarning().noquote() << "cannot remove what was put in place of the lock file" << path << why;
    return removed;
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
    return take(path, wait == Wait::Yes ? -1 : 0);
}

FileLock::Outcome FileLock::acquireWithin(const QString &path, int milliseconds)
{
    const Outcome outcome = take(path, qMax(milliseconds, 0));
    if (outcome == Outcome::Busy)
        m_error = busyText(path);
    return outcome;
}

FileLock::Outcome FileLock::take(const QString &path, qint64 waitMs)
{
    QElapsedTimer clock;
    clock.start();
    release();
    m_path = path;
    m_error.clear();
    const QByteArray encoded = QFile::encodeName(path);
    // A holder may remove the file and another may make it anew while this one waits: a
    // handful of rounds is plenty; more means something replaces the file on purpose.
    for (int round = 0; round < 100; ++round) {
        const int fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int error = errno;
            // A folder (EISDIR), a link (ELOOP) or a socket (ENXIO) at its place.
            if (removePlanted(path))
                continue;
            m_error = QStringLiteral("cannot open the lock file %1: %2").arg(path, errorText(error));
            return Outcome::Failed;
        }
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            if (removePlanted(path))
                continue;
            m_error = QStringLiteral("the lock file %1 is not a regular file").arg(path);
            return Outcome::Failed;
        }
        const int locked = waitMs < 0 ? takeLock(fd, Wait::Yes)
                           : waitMs == 0 ? takeLock(fd, Wait::No)
                                         : takeLockBefore(fd, clock, waitMs);
        if (locked != 0) {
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

QString FileLock::busyText(const QString &what)
{
    return QStringLiteral("%1 is busy: it is in use by another process").arg(what);
}

bool FileLock::isBusyText(const QString &text)
{
    return text.contains(QLatin1String(" is busy: it is in use by another process"));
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
    // What a program put at its place (a link, a file, a pipe) is no folder of locks: it
    // goes, never followed, and the folder is made.
    if (::lstat(encoded.constData(), &st) == 0 && !S_ISDIR(st.st_mode) && ::unlink(encoded.constData()) == 0) {
        qWarning().noquote() << "removed what was put in place of the lock folder" << path;
        ::mkdir(encoded.constData(), 0700);
    }
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error)
            *error = QStringLiteral("%1 is not a folder of its own").arg(path);
        return QString();
    }
    return path;
}

void FileLock::removeUnheld(const QString &lockFolder)
{
    const SafeFiles::Descriptor dir(
        ::open(QFile::encodeName(lockFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.isValid())
        return;
    // The folder's own names, as many as the locks of a large bottles folder.
    QList<QByteArray> folders;
    SafeFiles::walk(dir.get(), 0, 1000000, [&](const SafeFiles::Entry &entry) {
        if (!entry.name.endsWith(".lock"))
            return SafeFiles::Visit::Skip;
        if (S_ISDIR(entry.info.st_mode))
            folders << entry.name;
        else
            removeUnlocked(entry.folder, entry.name);
        return SafeFiles::Visit::Skip;
    });
    // A folder at a lock file's name is never a lock: whatever is in it goes with it.
    for (const QByteArray &name : qAsConst(folders))
        removePlanted(lockFolder + QLatin1Char('/') + QFile::decodeName(name));
}
