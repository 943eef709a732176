/*
 * Builds PNG files in memory for tests: png() lays out the header, optional palette and pixel
 * data, and pngChunk() frames each part with its length and crc32() checksum.
 */
#include "craftedpictures.h"

#include <QtEndian>

namespace CraftedPictures {

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= quint8(c);
        // The subtraction yields an all-ones mask when the low bit is set and zero otherwise, so
        // the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    chunk += type + data;
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(type + data), crc.data());
    return chunk + crc;
}

QByteArray png(quint32 width, quint32 height, bool palette, quint32 rows)
{
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = palette ? 1 : 8; // bits
    header[9] = palette ? 3 : 6; // palette or RGBA
    const int rowBytes = 1 + int(palette ? (width + 7) / 8 : width * 4);
    // qCompress puts a four-byte length before the zlib stream, which PNG does not have, so mid(4)
    // drops it.
    const QByteArray deflated = qCompress(QByteArray(rowBytes * int(rows), '\0'), 9).mid(4);
    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    file += pngChunk("IHDR", header);
    if (palette)
        file += pngChunk("PLTE", QByteArray("\x10\x20\x30\xff\xff\xff", 6));
    file += pngChunk("IDAT", deflated);
    file += pngChunk("IEND", QByteArray());
    return file;
}

} // namespace CraftedPictures
