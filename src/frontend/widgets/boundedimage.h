#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>

#include <functional>

class QObject;
class QThreadPool;

// Decodes pictures that come from outside (downloads, files in bottles or the library)
// within fixed bounds: at most ImageFiles::maxBytes of input, the picture's size read from
// its header before anything is decoded, raster pictures past `maxDecodeSide` pixels on a
// side refused, SVG drawings only within ImageFiles::svgWithin and maxSvgDrawCost, and the
// result scaled down to the size it is shown at, never past `maxShownSide` (`maxSvgSide`
// for a drawing).
//
// Such pictures are decoded on the worker threads of decodePool(), never on the GUI thread:
// loadFile and loadIcon answer later, on the caller's thread. Our own pictures (resources,
// the icon theme) are not read through here.
namespace BoundedImage {

// Larger raster pictures are refused: the decoder holds the whole picture before it is
// scaled down, so this bounds the memory one decode takes (16 MiB as 32-bit pixels).
constexpr int maxDecodeSide = 2048;
// No decoded picture is kept larger than this on a side.
constexpr int maxShownSide = 1024;
// The most an SVG drawing from outside may cost the raster engine at the size it is drawn,
// in the cells its edges and strokes leave in the picture's pixel rows, worked out before
// it is drawn: a program icon leaves some ten thousand at 256 x 256 pixels; the longest
// drawing this lets through is measured by bench/pictures. Costlier drawings are refused.
constexpr double maxSvgDrawCost = 200000;
// SVG drawings from outside are drawn at most this large on a side (the largest icon shown):
// what drawing costs grows with the rows drawn. A larger picture asked for is that one.
constexpr int maxSvgSide = 256;
// A decode that has not answered this long after it started on its worker is answered as
// a refused picture, and its result is dropped when it comes. (The time a picture waits
// for a worker does not count: the workers run at idle priority.) (A decode cannot be stopped once it runs: the bounds
// keep the longest one far shorter than this.)
constexpr int deadlineMs = 3000;

using ImageDone = std::function<void(const QImage &)>;
using IconDone = std::function<void(const QIcon &)>;

// The picture of these bytes, scaled down (keeping its shape) to fit `fit` when it is
// larger, and to maxShownSide on each side when `fit` is invalid. Null when the bytes are no
// picture of an accepted format (PNG, JPEG, GIF, BMP, icon files, SVG) or break a bound.
// Runs where it is called: for a worker's job.
QImage decode(const QByteArray &bytes, const QSize &fit = QSize());

// The same for a file given by its absolute path: only a regular file, opened without
// blocking and not through a link, read with the byte bound (ImageFiles::readRegularFile).
// Anything else, a relative path or an address ("http:", "file:", "data:", "qrc:", ":/"),
// is refused without being read. Runs where it is called: for a worker's job.
QImage readFile(const QString &path, const QSize &fit = QSize());

// Reads and decodes a picture file of a bottle, the library or the image cache on a decode
// worker (readFile), and calls `done` on the caller's thread with the picture: null when
// the file is refused or missing, or its decode has passed deadlineMs. `done` is called
// exactly once, never before the call returns, and not at all once `context` is destroyed.
// The calling thread needs an event loop (the GUI thread has one).
void loadFile(const QString &path, const QSize &fit, const QObject *context, ImageDone done);

// loadFile with the picture as an icon: a null icon when the picture is refused.
void loadIcon(const QString &path, const QSize &fit, const QObject *context, IconDone done);

// loadFile for a picture the user chose in a file dialog: a link at its name is followed,
// and what it leads to is read by the same rules (a regular file, without blocking, within
// the byte bound), so that a pipe or a huge picture chosen there never holds the window.
void loadChosenFile(const QString &path, const QSize &fit, const QObject *context, ImageDone done);

// Runs a decode `job` on a decode worker with loadFile's answer rules (`deadline` in
// milliseconds from the job's start on its worker). For the loaders that fetch their
// bytes in their own way.
void run(std::function<QImage()> job, const QObject *context, ImageDone done, int deadline = deadlineMs);

// The threads pictures are decoded on, apart from the global pool, at idle scheduling
// priority, so that a long decode never holds other work back: as many as the processor has cores, at least two and at
// most four (a catalogue page asks for a dozen icons at once; the bounds keep one decode's
// memory small, and four of them stay well within what the program may take).
QThreadPool *decodePool();

} // namespace BoundedImage
