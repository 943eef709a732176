#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

// Reading pictures that come from outside (a bottle, a download) without trusting them:
// only regular files, opened without blocking and never through a link, read with a byte
// limit; and the picture sizes their headers announce, read before anything is decoded.
namespace ImageFiles {

// The most bytes a picture file may have.
constexpr qint64 maxBytes = 4 * 1024 * 1024;

// The bytes of a regular file of at most `limit` bytes (SafeFiles::read, of any owner and
// link count). Empty when the path is a link (as its last part), a pipe, a device, a
// folder, missing or larger than `limit`.
QByteArray readRegularFile(const QString &path, qint64 limit = maxBytes);

// The picture size a PNG header announces; invalid when the bytes are no PNG.
QSize pngSize(const QByteArray &bytes);

// Whether the bytes are a Windows icon or cursor file (a directory of pictures).
bool isIconFile(const QByteArray &bytes);

// The largest picture inside an icon or cursor file, taken from what each picture's own
// header says (an embedded PNG or bitmap may announce more than the directory entry
// does); invalid when the directory or an entry is damaged.
QSize largestIconEntry(const QByteArray &bytes);

// Whether a picture file of these bytes keeps within `maxSide` pixels on each side, as far
// as its header tells without decoding: PNG and icon files are checked, an SVG (drawn at
// the size it is shown) only by its bytes; any other format is refused.
bool headerWithin(const QByteArray &bytes, int maxSide);

} // namespace ImageFiles
