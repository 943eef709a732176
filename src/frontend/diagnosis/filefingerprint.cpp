#include "filefingerprint.h"

#include <QCryptographicHash>
#include <QFile>

QString fileMd5(const QString &path)
{
    constexpr qint64 kTail = 1048576;      // the last MiB
    constexpr qint64 kHead = 10485760;     // the first 10 MiB
    constexpr qint64 kSample = kTail + kHead;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray sample(int(kSample), '\0');
    const qint64 size = file.size();
    if (size > kTail - 1) {
        qint64 n = 0;
        if (file.seek(size - kTail))
            n = qMax<qint64>(0, file.read(sample.data(), kTail));
        if (file.seek(0))
            file.read(sample.data() + n, kHead);
    } else {
        file.read(sample.data(), size);
    }
    file.close();
    return QString::fromLatin1(QCryptographicHash::hash(sample, QCryptographicHash::Md5).toHex());
}
