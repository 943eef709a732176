/*
 * Turns a bottle's configuration, fetched through BottlesConfig, into the single values callers
 * need. The readers that take a bottle name each make one blocking request through the config
 * helper and keep nothing. The functions that take a BottleProgramsInfo or BottleProgramEntry work
 * on that snapshot and ask nothing again. A missing key, or a value of another JSON type, reads as
 * an empty string or object.
 */
#include "bottlereaders.h"

#include "bottlesconfig.h"
#include "pathmapping.h"

#include <desktopentryname.h>
#include <safefiles.h>
#include <gui/dguiapplicationhelper.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString keyPath = QStringLiteral("Path");
const QString keyPrograms = QStringLiteral("External_Programs");

QJsonObject config(const QString &bottleName)
{
    return BottlesConfig::instance()->get(bottleName);
}

} // namespace

QString bottlePath(const QString &bottleName)
{
    return config(bottleName).value(keyPath).toString();
}

QJsonObject bottlePrograms(const QString &bottleName)
{
    return config(bottleName).value(keyPrograms).toObject();
}

QString bottleRunner(const QString &bottleName)
{
    return config(bottleName).value(QStringLiteral("Runner")).toString();
}

BottleProgramsInfo bottleProgramsInfo(const QString &bottleName)
{
    // Both values come from one reply, so folder and programs match; bottlePath followed by
    // bottlePrograms would take two requests, between which the configuration may change.
    const QJsonObject cfg = config(bottleName);
    return {bottleName, cfg.value(keyPath).toString(), cfg.value(keyPrograms).toObject()};
}

QString programIconFile(const BottleProgramEntry &entry)
{
    return entry.entry.value(QStringLiteral("icon")).toString();
}

QIcon defaultProgramIcon()
{
    // The program's own drawing stands in when the desktop's theme lacks the name.
    const bool dark = Lyr::Gui::DGuiApplicationHelper::instance()->themeType()
                      == Lyr::Gui::DGuiApplicationHelper::DarkType;
    const QString builtin = QStringLiteral(":/icons/kavlin/builtin/%1/icons/zel_app_default_icon.svg")
                                .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
    return QIcon::fromTheme(QStringLiteral("zel_app_default_icon"), QIcon(builtin));
}

std::optional<BottleProgramEntry> programEntry(const BottleProgramsInfo &info, const QString &id)
{
    // Only an absent key gives nullopt: a key whose value is not an object still gives an entry,
    // with an empty object in it.
    if (!info.programs.contains(id))
        return std::nullopt;
    return BottleProgramEntry{info.programs.value(id).toObject(), info.bottleName, info.bottleFolder, id};
}

bool findDesktopFile(const QString &bottleName, const QString &programName)
{
    // The desktop folder is the user's, where programs put entries of their own: only its
    // names are read, by descriptor and within a bound.
    constexpr int maxDesktopNames = 100000;
    const SafeFiles::Descriptor desktop
        = SafeFiles::openFolder(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    // A desktop folder that cannot be opened counts as holding no entry.
    if (!desktop.isValid())
        return false;
    bool found = false;
    SafeFiles::walk(desktop.get(), 0, maxDesktopNames, [&](const SafeFiles::Entry &entry) {
        const QString name = QFile::decodeName(entry.name);
        // An entry named after the program, or one the backend made for it.
        const bool file = S_ISREG(entry.info.st_mode) || S_ISLNK(entry.info.st_mode);
        // A link is accepted on its name alone. The name test is a plain substring match: "note"
        // finds "MyNotepad.desktop", and an empty programName matches the first visible ".desktop"
        // file.
        if (file && !name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive)
            && (name.contains(programName, Qt::CaseInsensitive)
                || DesktopEntryName::isEntryOf(name, bottleName, programName))) {
            found = true;
            return SafeFiles::Visit::Stop;
        }
        return SafeFiles::Visit::Skip;
    });
    return found;
}

QString programExePath(const QString &bottleName, const QString &programUuid)
{
    const QJsonObject cfg = config(bottleName);
    const QString prefix = cfg.value(keyPath).toString();
    // Without a prefix the answer is empty even if the program's path is a usable Unix path.
    if (prefix.isEmpty())
        return {};
    const QString path = cfg.value(keyPrograms)
                             .toObject()
                             .value(programUuid)
                             .toObject()
                             .value(QStringLiteral("path"))
                             .toString();
    if (path.isEmpty())
        return {};
    // Tested before the drive path check, so a path that already names a file is never mapped. The
    // paths returned further down are not checked for existence.
    if (QFileInfo(path).isFile())
        return path;
    if (isWindowsDrivePath(path))
        return windowsToUnixPath(prefix, path);
    return path;
}

QString programUnixPath(const BottleProgramEntry &entry, int direction)
{
    const QString path = entry.entry.value(QStringLiteral("path")).toString();
    // Unlike programExePath, this uses the folder stored in the entry and does not look at the
    // disk.
    switch (direction) {
    case ToUnixPath:
        return isWindowsDrivePath(path) ? windowsToUnixPath(entry.bottleFolder, path) : path;
    case ToWindowsPath:
        return isWindowsDrivePath(path) ? path : unixToWindowsPath(entry.bottleFolder, path);
    default:
        return path;
    }
}
