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

// An SVG drawing from outside is drawn only when it keeps within these bounds; what it
// costs to draw grows with them, not with its bytes (a few thousand dashed or widely
// stroked paths hold a decoder for many seconds).
// The most bytes of a drawing.
constexpr qint64 maxSvgBytes = 512 * 1024;
// The most elements, counting what each <use> draws again.
constexpr int maxSvgElements = 2000;
// The deepest nesting of elements, through <use> too.
constexpr int maxSvgDepth = 32;
// The most characters of path and point data (d, points), counting what <use> repeats.
constexpr qint64 maxSvgPathData = 64 * 1024;
// The most characters of text to lay out, counting what <use> repeats.
constexpr int maxSvgText = 1024;
// The most style rules and characters of style sheets (<style>): each rule is matched
// against every element.
constexpr int maxSvgStyleRules = 64;
constexpr int maxSvgStyleBytes = 8 * 1024;

// Whether the bytes are an SVG drawing that may be drawn: well-formed XML with an <svg>
// root, read once without drawing anything, within the bounds above, and free of what
// would read other files or cost without bound: entity declarations, processing
// instructions (a style sheet by file name), <image> (a file or an embedded picture that
// no pixel bound checks), SVG fonts, dashed strokes, a <use> that refers to itself, and
// escapes or imports in style sheets. Compressed drawings are refused (no XML).
bool svgWithin(const QByteArray &bytes);

// The picture size an XPM file's values line announces (its width and height); invalid when
// the bytes are no XPM file, or announce no colour, more than maxXpmColours colours or
// more than 8 characters a pixel.
QSize xpmSize(const QByteArray &bytes);
constexpr int maxXpmColours = 65536;

// Whether a picture file of these bytes is a raster picture that keeps within `maxSide`
// pixels on each side, as far as its header tells without decoding: PNG, icon and XPM
// files. Pictures from bottles are raster only where they leave the program (the icon of
// a desktop entry, which the desktop shell decodes in full): an SVG drawing, whose cost no
// header tells, and any other format are refused.
bool rasterWithin(const QByteArray &bytes, int maxSide);

// The format of such a picture, as a file name's suffix ("png", "ico" or "xpm"); empty
// when rasterWithin refuses the bytes.
QString rasterFormat(const QByteArray &bytes, int maxSide);

// Whether an icon named in a bottle's configuration is a plain theme name ("wine",
// "applications-games"): a name the desktop's icon theme looks up, never a path. A name
// holding "/" or a backslash, a "." or ".." name, a leading dot, a control or format character or
// more than 255 bytes is no theme name: given to a theme lookup it would resolve below or
// outside the theme folders (Qt and the desktop shells join it to each theme folder).
bool isThemeName(const QString &name);

} // namespace ImageFiles
