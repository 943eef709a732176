#pragma once

#include <QString>

// The pictures of the desktop entries the daemon writes: a program's entry on the user's
// desktop, and the entries of the file types a bottle exports. The desktop shell decodes
// an entry's picture in full, each time it draws it, long after the daemon looked at it:
// a file of a bottle, which its Windows programs may replace at any time (with a huge
// picture or a drawing), is never named there. Its bytes are read once, checked in
// memory, and a copy of those very bytes is named instead, kept in a folder of the
// daemon's own and removed with the entry.
namespace DesktopIcons {

// "<data home>/kavlin-wine-builder/desktop-icons".
QString folder();

// The most pixels on a side of such a picture.
constexpr int maxSide = 1024;

// The rule for a picture that leaves the daemon (a desktop entry's, a delivered program's):
// a raster picture (ImageFiles::rasterFormat) within maxSide pixels a side. Its format
// ("png", "ico" or "xpm"); empty, with the reason, when the bytes are refused.
QString checkedFormat(const QByteArray &bytes, const QString &what, QString *why = nullptr);

// A program's icon that a bottle's configuration names, for what leaves the machine (the
// install manifest's icon, which a delivery uploads): `icon`, an absolute path without a
// "." or ".." part, must lie inside the bottle's folder `bottle` (as named, or once its
// links are resolved), and is read from that folder by descriptor, no link followed on
// the way (a regular file of this user with one name, at most ImageFiles::maxBytes), and
// checked as checkedFormat does. Its bytes, with *format; empty, with the reason, when
// the icon is refused.
QByteArray readBottleIcon(const QString &bottle, const QString &icon, QString *format, QString *why = nullptr);

// Reads the picture at `source` once (a regular file with one name, not through a link
// at its own name, never a pipe or a device, at most ImageFiles::maxBytes; of any owner,
// as a picture of the system chosen for a program is), checks the bytes in memory
// (checkedFormat) and writes them as "<folder>/<name>.<format>".
// Copies of `name` in another format go. The copy's path; empty, with the reason, when
// the picture is refused or cannot be written.
QString copyChecked(const QString &source, const QString &name, QString *why = nullptr);

// Removes the copies named `name` in every format but `keep` ("png", "ico", "xpm").
void remove(const QString &name, const QString &keep = QString());

// Removes every copy whose name starts with `start`.
void removeStartingWith(const QString &start);

} // namespace DesktopIcons
