#include "filefingerprint.h"

#include <safefiles.h>

#include <QCryptographicHash>
#include <QFile>

namespace {

constexpr qint64 kTail = 1048576;  // the last MiB
constexpr qint64 kHead = 10485760; // the first 10 MiB
constexpr qint64 kSample = kTail + kHead;
constexpr qint64 kChunk = 262144;

// Feeds up to `limit` bytes read from the file's current position to the hash; returns
// how many were read.
qint64 addFileBytes(QCryptographicHash &hash, QFile &file, qint64 limit, QByteArray &buffer)
{
    qint64 total = 0;
    while (total < limit) {
        const qint64 n = file.read(buffer.data(), qMin(kChunk, limit - total));
        if (n <= 0)
            break;
        hash.addData(buffer.constData(), int(n));
        total += n;
    }
    return total;
}

} // namespace

QString fileMd5(const QString &path)
{
    // A program the user chose (a link to it, a file of the system, is fine): a named pipe
    // at its place is never waited on, a device never read.
    QFile file;
    if (!SafeFiles::openBelow(file, QString(), path,
                              SafeFiles::FollowLink | SafeFiles::AnyOwner | SafeFiles::AnyLinkCount))
        return QString();
    // The sample is hashed as it is read, and its zero fill from one small block: a launch
    // waits for this digest, and building the 11 MiB sample in memory first cost more than
    // hashing it.
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(int(kChunk), Qt::Uninitialized);
    const qint64 size = file.size();
    qint64 sampled = 0;
    if (size > kTail - 1) {
        if (file.seek(size - kTail))
            sampled += addFileBytes(hash, file, kTail, buffer);
        if (file.seek(0))
            sampled += addFileBytes(hash, file, kHead, buffer);
    } else {
        sampled += addFileBytes(hash, file, size, buffer);
    }
    file.close();
    static const QByteArray zeros(int(kChunk), '\0');
    for (qint64 left = kSample - sampled; left > 0; left -= kChunk)
        hash.addData(zeros.constData(), int(qMin(kChunk, left)));
    return QString::fromLatin1(hash.result().toHex());
}
