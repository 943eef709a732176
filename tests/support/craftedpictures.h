// Picture files built byte by byte, for the tests of the bounded picture readers: files
// whose headers announce more than they hold, or that squeeze a huge picture into a few
// kilobytes.
#pragma once

#include <QByteArray>

namespace CraftedPictures {

// The CRC-32 of PNG chunks and gzip files.
quint32 crc32(const QByteArray &bytes);

// One PNG chunk: length, type, data and checksum.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data);

// A PNG that announces width x height pixels, `rows` of which are really there, all of
// the first colour: a bomb whose whole picture is in the file (a one-bit palette squeezes
// 12000 x 12000 pixels into some 20 KB), or only a header and a start. Without a palette
// the pixels are RGBA.
QByteArray png(quint32 width, quint32 height, bool palette, quint32 rows);

} // namespace CraftedPictures
