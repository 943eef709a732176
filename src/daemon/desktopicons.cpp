/*
 * Copies the bytes of a picture, once checked, into one folder so that a desktop entry can name
 * the copy. The bytes are read once under a size limit, their format is found from their content,
 * and the copy gets the caller's name plus that format as its suffix. No list of copies is kept:
 * both removal functions find them by this naming alone. readBottleIcon shares the check but hands
 * the bytes back and writes nothing.
 */
#include "desktopicons.h"

#include "imagefiles.h"
#include "safefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QDebug>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace DesktopIcons {

namespace {

// More pictures than the entries of any user's desktop and file types.
constexpr int maxCopies = 100000;

// remove goes through this list, so it must hold every format that copyChecked can write; a copy
// in a format left out here would stay behind.
const QStringList &formats()
{
    static const QStringList all{QStringLiteral("png"), QStringLiteral("ico"), QStringLiteral("xpm")};
    return all;
}

} // namespace

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/kavlin-wine-builder/desktop-icons");
}

QString checkedFormat(const QByteArray &bytes, const QString &what, QString *why)
{
    const QString format = ImageFiles::rasterFormat(bytes, maxSide);
    if (format.isEmpty() && why)
        *why = QStringLiteral("%1 is no PNG, icon or XPM picture within %2 x %2 pixels").arg(what).arg(maxSide);
    return format;
}

QByteArray readBottleIcon(const QString &bottle, const QString &icon, QString *format, QString *why)
{
    // Cleared before the first refusal, so that no old format survives one. Unlike why, format may
    // not be null.
    format->clear();
    QString relative;
    if (QDir::isAbsolutePath(icon) && !icon.split(QLatin1Char('/')).contains(QStringLiteral(".."))
        && !icon.split(QLatin1Char('/')).contains(QStringLiteral("."))) {
        const QString clean = QDir::cleanPath(icon);
        // The icon may be written with the bottle's path as named or with its links resolved. The
        // added slash keeps /b/one from matching /b/one2/a.png, and an empty canonical path is
        // passed over, since a bare slash would match every absolute path. With the bottle /b/one,
        // /b/one/drive_c/a.ico gives drive_c/a.ico.
        for (const QString &folder : {QDir::cleanPath(bottle), QFileInfo(bottle).canonicalFilePath()}) {
            if (relative.isEmpty() && !folder.isEmpty() && clean.startsWith(folder + QLatin1Char('/')))
                relative = clean.mid(folder.size() + 1);
        }
    }
    if (relative.isEmpty()) {
        if (why)
            *why = QStringLiteral("%1 does not lie inside the bottle").arg(icon);
        return QByteArray();
    }
    QByteArray bytes;
    QString readWhy;
    if (SafeFiles::readBelow(bottle, relative, ImageFiles::maxBytes, &bytes, SafeFiles::NoOption, &readWhy)
        != SafeFiles::Outcome::Done) {
        if (why)
            *why = readWhy;
        return QByteArray();
    }
    *format = checkedFormat(bytes, icon, why);
    return format->isEmpty() ? QByteArray() : bytes;
}

QString copyChecked(const QString &source, const QString &name, QString *why)
{
    QByteArray bytes;
    QString readWhy;
    if (SafeFiles::read(source, ImageFiles::maxBytes, &bytes, SafeFiles::AnyOwner, &readWhy) != SafeFiles::Outcome::Done) {
        if (why)
            *why = readWhy;
        return QString();
    }
    const QString format = checkedFormat(bytes, source, why);
    if (format.isEmpty())
        return QString();
    const QString file = name + QLatin1Char('.') + format;
    if (!QDir().mkpath(folder())) {
        if (why)
            *why = QStringLiteral("cannot make %1").arg(folder());
        return QString();
    }
    // Written before the other formats go, so that a failed write does not cost the entry a copy
    // it already has in one of them.
    if (!SafeFiles::writeFile(folder(), file, bytes, why))
        return QString();
    remove(name, format);
    return folder() + QLatin1Char('/') + file;
}

void remove(const QString &name, const QString &keep)
{
    const SafeFiles::Descriptor dir = SafeFiles::openFolder(folder());
    if (!dir.isValid())
        return;
    // An empty keep equals no format, so every copy of the name goes. A missing file is the usual
    // case and gives no warning.
    for (const QString &format : formats()) {
        const QString file = name + QLatin1Char('.') + format;
        if (format != keep && ::unlinkat(dir.get(), QFile::encodeName(file).constData(), 0) != 0 && errno != ENOENT)
            qWarning() << "cannot remove the icon" << folder() + QLatin1Char('/') + file;
    }
}

void removeStartingWith(const QString &start)
{
    const SafeFiles::Descriptor dir = SafeFiles::openFolder(folder());
    // Every name starts with the empty text, so an empty start would clear the whole folder.
    if (start.isEmpty() || !dir.isValid())
        return;
    // Names are gathered first and unlinked after the walk, so the folder does not change while it
    // is read. They stay raw bytes, because a decoded name need not encode back to the same file.
    QList<QByteArray> doomed;
    SafeFiles::walk(dir.get(), 0, maxCopies, [&](const SafeFiles::Entry &entry) {
        if (!S_ISDIR(entry.info.st_mode) && QFile::decodeName(entry.name).startsWith(start))
            doomed << entry.name;
        return SafeFiles::Visit::Skip;
    });
    // Each name itself goes, never what a link there leads to.
    for (const QByteArray &name : qAsConst(doomed)) {
        if (::unlinkat(dir.get(), name.constData(), 0) != 0 && errno != ENOENT)
            qWarning() << "cannot remove the icon" << folder() + QLatin1Char('/') + QFile::decodeName(name);
    }
}

} // namespace DesktopIcons
