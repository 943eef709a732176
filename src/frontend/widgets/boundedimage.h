#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>

// Decodes pictures that come from outside (downloads, files in bottles) within fixed
// bounds: at most ImageFiles::maxBytes of input, the picture's size read from its header
// before anything is decoded, pictures past `maxDecodeSide` pixels on a side refused, and
// the result scaled down to the size it is shown at, never past `maxShownSide`.
namespace BoundedImage {

// Larger raster pictures are refused: the decoder holds the whole picture before it is
// scaled down, so this bounds the memory one decode takes (16 MiB as 32-bit pixels).
constexpr int maxDecodeSide = 2048;
// No decoded picture is kept larger than this on a side.
constexpr int maxShownSide = 1024;

// The picture of these bytes, scaled down (keeping its shape) to fit `fit` when it is
// larger, and to maxShownSide on each side when `fit` is invalid. Null when the bytes are no
// picture of an accepted format (PNG, JPEG, GIF, BMP, icon files, SVG) or break a bound.
QImage decode(const QByteArray &bytes, const QSize &fit = QSize());

// The same for a file: only a regular file, opened without blocking and not through a
// link, read with the byte bound (ImageFiles::readRegularFile).
QImage readFile(const QString &path, const QSize &fit = QSize());

// readFile as an icon; a null icon when the file is refused. For a picture needed at once
// (a dialog's single icon): the bounds keep the decode short.
QIcon fileIcon(const QString &path, const QSize &fit = QSize());

} // namespace BoundedImage
