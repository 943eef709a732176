#include "pathmapping.h"

#include <safefiles.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The most names of one folder looked at for a name in another letter case.
constexpr int maxNamesLookedAt = 100000;

const QRegularExpression &controlBlanks()
{
    static const QRegularExpression re(QStringLiteral("[\n\r\t]"));
    return re;
}

// The entry of folder whose name equals component without regard to letter case, or an
// empty text. The component is compared as a name, never as a wildcard pattern, so a "*"
// or "?" stored in a Windows path cannot pick another file. Hidden entries and broken
// links are not found; "." and ".." stand for the folder itself and its parent.
QString findEntry(const QString &folder, const QString &component)
{
    if (component == QLatin1String(".") || component == QLatin1String(".."))
        return component;
    if (component.startsWith(QLatin1Char('.')))
        return {};
    const QFileInfo exact(folder + QLatin1Char('/') + component);
    if (exact.exists() && (exact.isFile() || exact.isDir()))
        return component;

    // The folder is read by descriptor and only so far: a drive holds whatever its programs
    // put there, a folder of millions of names among it.
    QStringList matches;
    const SafeFiles::Descriptor dir(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!dir.isValid())
        return {};
    SafeFiles::walk(dir.get(), 0, maxNamesLookedAt, [&](const SafeFiles::Entry &entry) {
        const QString name = QFile::decodeName(entry.name);
        if (name.startsWith(QLatin1Char('.')) || name.compare(component, Qt::CaseInsensitive) != 0)
            return SafeFiles::Visit::Skip;
        // A link counts by what it leads to; a broken one is not found.
        struct stat target = entry.info;
        if (S_ISLNK(target.st_mode) && ::fstatat(entry.folder, entry.name.constData(), &target, 0) != 0)
            return SafeFiles::Visit::Skip;
        if (S_ISREG(target.st_mode) || S_ISDIR(target.st_mode))
            matches.append(name);
        return SafeFiles::Visit::Skip;
    });
    if (matches.isEmpty())
        return {};
    std::sort(matches.begin(), matches.end(), [](const QString &a, const QString &b) {
        const int byLower = a.toLower().compare(b.toLower());
        return byLower != 0 ? byLower < 0 : a < b;
    });
    return matches.first();
}

} // namespace

bool isWindowsDrivePath(const QString &path)
{
    static const QRegularExpression withBackslash(QStringLiteral("^[a-zA-Z]:\\\\"));
    static const QRegularExpression bareDrive(QStringLiteral("^[a-zA-Z]:(\\\\){0,2}$"));
    return withBackslash.match(path).hasMatch() || bareDrive.match(path).hasMatch();
}

QString windowsToUnixPath(const QString &prefix, const QString &winPath)
{
    QString slashed = winPath;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString drive = slashed.left(2).toLower();
    const QString rest = slashed.mid(2);

    QString built = prefix + QStringLiteral("/dosdevices/") + drive + rest;
    built.replace(controlBlanks(), QStringLiteral(" "));

    if (QFileInfo::exists(built))
        return built;
    if (!built.startsWith(prefix) || !QFileInfo(prefix).isDir())
        return built;

    // Wine matches file names without regard to letter case; the file system does not.
    // Walk the components and take each one's name as it is on disk.
    const QStringList parts = built.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString result = prefix;
    for (const QString &part : parts) {
        const QString name = findEntry(result, part);
        if (name.isEmpty())
            return built;
        result += QLatin1Char('/') + name;
    }
    return result;
}

QString unixToWindowsPath(const QString &prefix, const QString &unixPath)
{
    QString drivePart;
    QString rest;
    if (unixPath.startsWith(prefix)) {
        const QString escaped = QRegularExpression::escape(prefix);
        const auto options = QRegularExpression::DotMatchesEverythingOption;
        const QRegularExpression onDrive(QStringLiteral("^%1/drive_([a-zA-Z])/?(.*)$").arg(escaped), options);
        const QRegularExpression onLink(QStringLiteral("^%1/dosdevices/([a-zA-Z]):/?(.*)$").arg(escaped), options);
        QRegularExpressionMatch match = onDrive.match(unixPath);
        if (!match.hasMatch())
            match = onLink.match(unixPath);
        if (!match.hasMatch())
            return unixPath;
        drivePart = match.captured(1).toUpper() + QStringLiteral(":\\");
        rest = match.captured(2);
    } else {
        drivePart = QStringLiteral("Z:\\");
        rest = unixPath;
    }
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    rest.replace(controlBlanks(), QStringLiteral(" "));
    return drivePart + rest;
}
