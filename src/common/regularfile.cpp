/*
 * Opens a path once and does everything else on that descriptor: its type and size are checked
 * with fstat, then a bounded loop reads it. The size found there sets the first buffer, while the
 * loop itself notices a file that has grown since.
 */
#include "regularfile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

QByteArray readUpTo(int fd, qint64 maxBytes, bool *more, qint64 sizeHint)
{
    // The extra byte tells a file of exactly maxBytes from a larger one.
    const qint64 want = std::max<qint64>(0, maxBytes) + (more ? 1 : 0);
    // The buffer starts at the size the file had and grows only when the file did.
    QByteArray data(int(sizeHint >= 0 ? std::min(want, sizeHint + 1) : std::min<qint64>(want, 64 * 1024)),
                    Qt::Uninitialized);
    qint64 got = 0;
    while (got < want) {
        // A file of 100 bytes under a bound of 1000 starts with 101, so the read that finds its
        // end needs no resize. A size of 0 with more to read grows to 4096 first, then doubles, up
        // to the bound.
        if (got == data.size())
            data.resize(int(std::min(want, std::max<qint64>(2 * got, 4096))));
        const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    if (more)
        *more = got > maxBytes;
    data.truncate(int(std::min(got, std::max<qint64>(0, maxBytes))));
    return data;
}

Outcome read(const QString &path, qint64 maxBytes, QByteArray *content, const Options &options, int *openError)
{
    if (openError)
        *openError = 0;
    // Without O_NONBLOCK, opening a pipe that has no writer would hang before fstat could refuse
    // it. O_NOFOLLOW guards the last part of the path only.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (options.followLink ? 0 : O_NOFOLLOW);
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        const int error = errno;
        if (openError)
            *openError = error;
        if (error == ENOENT)
            return Outcome::Missing;
        return error == ELOOP ? Outcome::Link : Outcome::Failed;
    }
    struct stat st {};
    Outcome outcome = Outcome::Read;
    if (::fstat(fd, &st) != 0)
        outcome = Outcome::Failed;
    else if (!S_ISREG(st.st_mode))
        outcome = Outcome::NotRegular;
    else if (!options.prefix && st.st_size > maxBytes)
        outcome = Outcome::TooLarge;
    if (outcome == Outcome::Read) {
        bool more = false;
        // With prefix no extra byte is tried, so a longer file is cut at maxBytes and still counts
        // as Read.
        QByteArray data = readUpTo(fd, maxBytes, options.prefix ? nullptr : &more, st.st_size);
        if (more)
            outcome = Outcome::TooLarge;
        else
            *content = data;
    }
    ::close(fd);
    return outcome;
}

} // namespace RegularFile

bool readRegularFile(const QString &path, qint64 maxBytes, QByteArray *content)
{
    return RegularFile::read(path, maxBytes, content) == RegularFile::Outcome::Read;
}
