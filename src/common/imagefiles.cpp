#include "imagefiles.h"

#include "safefiles.h"

namespace ImageFiles {

namespace {

quint32 bigEndian32(const QByteArray &bytes, int at)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + at;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint32 littleEndian32(const QByteArray &bytes, int at)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + at;
    return (quint32(p[3]) << 24) | (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | quint32(p[0]);
}

quint16 littleEndian16(const QByteArray &bytes, int at)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + at;
    return quint16((p[1] << 8) | p[0]);
}

const char pngSignature[] = "\x89PNG\r\n\x1a\n";

} // namespace

QByteArray readRegularFile(const QString &path, qint64 limit)
{
    // A picture may be the system's (an icon of a theme); what is shown never leaves the
    // program, so a file with more names than one is shown too.
    QByteArray bytes;
    SafeFiles::read(path, limit, &bytes, SafeFiles::AnyOwner | SafeFiles::AnyLinkCount);
    return bytes;
}

QSize pngSize(const QByteArray &bytes)
{
    // Signature, then the IHDR chunk: length, type, width, height.
    if (bytes.size() < 24 || !bytes.startsWith(QByteArray::fromRawData(pngSignature, 8))
        || bytes.mid(12, 4) != "IHDR")
        return {};
    const quint32 width = bigEndian32(bytes, 16);
    const quint32 height = bigEndian32(bytes, 20);
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff)
        return {};
    return QSize(int(width), int(height));
}

bool isIconFile(const QByteArray &bytes)
{
    if (bytes.size() < 6 || littleEndian16(bytes, 0) != 0)
        return false;
    const quint16 type = littleEndian16(bytes, 2);
    return (type == 1 || type == 2) && littleEndian16(bytes, 4) > 0;
}

QSize largestIconEntry(const QByteArray &bytes)
{
    if (!isIconFile(bytes))
        return {};
    const int count = littleEndian16(bytes, 4);
    if (6 + 16 * count > bytes.size())
        return {};
    QSize largest(0, 0);
    for (int i = 0; i < count; ++i) {
        const int entry = 6 + 16 * i;
        const quint32 size = littleEndian32(bytes, entry + 8);
        const quint32 offset = littleEndian32(bytes, entry + 12);
        if (offset >= quint32(bytes.size()) || size > quint32(bytes.size()) - offset)
            return {};
        const QByteArray data = QByteArray::fromRawData(bytes.constData() + offset, int(size));
        QSize picture;
        if (data.startsWith(QByteArray::fromRawData(pngSignature, 8))) {
            picture = pngSize(data);
        } else if (data.size() >= 12) {
            // A bitmap header: its height counts the picture and its mask.
            const qint64 width = qint32(littleEndian32(data, 4));
            const qint64 height = qAbs(qint64(qint32(littleEndian32(data, 8))));
            if (width > 0 && height > 0)
                picture = QSize(int(width), int((height + 1) / 2));
        }
        if (!picture.isValid())
            return {};
        largest = largest.expandedTo(picture);
    }
    return largest;
}

bool headerWithin(const QByteArray &bytes, int maxSide)
{
    if (bytes.isEmpty() || bytes.size() > maxBytes)
        return false;
    QSize size = pngSize(bytes);
    if (!size.isValid() && isIconFile(bytes))
        size = largestIconEntry(bytes);
    if (size.isValid())
        return size.width() <= maxSide && size.height() <= maxSide;
    const QByteArray start = bytes.left(512).trimmed();
    return start.startsWith("<?xml") || start.startsWith("<svg") || start.startsWith("<!--");
}

} // namespace ImageFiles
