#include "checksums.h"

#include "safefiles.h"

#include <QCryptographicHash>

#include <cerrno>
#include <unistd.h>

namespace Checksums {

QString sha256Of(const QString &path, QString *why)
{
    // The daemon's downloads lie in the user's cache folder, where a program can put a
    // pipe (whose open would wait for ever), a link to a file of the user or a device at
    // their place: only a regular file of this user with one name is read.
    QString refused;
    const SafeFiles::Descriptor file = SafeFiles::openFile(path, SafeFiles::NoOption, nullptr, &refused);
    if (!file.isValid()) {
        if (why)
            *why = refused;
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(file.get(), block.data(), size_t(block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (why)
                *why = SafeFiles::reason(SafeFiles::Outcome::Failed, path, errno);
            return QString();
        }
        if (n == 0)
            break;
        total += n;
        if (total > maxHashedBytes) {
            if (why)
                *why = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxHashedBytes);
            return QString();
        }
        hash.addData(block.constData(), int(n));
    }
    return QString::fromLatin1(hash.result().toHex());
}

bool isSha256(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return false;
    }
    return true;
}

} // namespace Checksums
