/*
 * Looks up operating system facts in two small text files, read anew on each query. Version
 * queries try the INI file first and fall back to os-release; build and edition come from the INI
 * file alone, the pretty name from os-release alone. The two paths are the only shared state, kept
 * behind one mutex.
 */
#include "dsysinfo.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

namespace Lyr {
namespace Core {

namespace {

struct Files
{
    QMutex lock;
    QString osVersion = QStringLiteral("/etc/os-version");
    QString osRelease = QStringLiteral("/etc/os-release");
};

Files &files()
{
    static Files f;
    return f;
}

QString osVersionValue(const QString &key)
{
    QString path;
    {
        // The lock covers only the copy of the path; the file is read after its release, so a slow
        // read holds up no other caller.
        QMutexLocker locker(&files().lock);
        path = files().osVersion;
    }
    if (!QFile::exists(path))
        return QString();
    QSettings ini(path, QSettings::IniFormat);
    return ini.value(QStringLiteral("Version/") + key).toString();
}

QString unquote(QString value)
{
    value = value.trimmed();
    // The size test keeps a lone quote character from counting as both ends.
    if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))
        && value.endsWith(value.at(0)))
        value = value.mid(1, value.size() - 2);
    return value;
}

} // namespace

QString DSysInfo::osReleaseValue(const QString &key)
{
    QString path;
    {
        QMutexLocker locker(&files().lock);
        path = files().osRelease;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const int eq = line.indexOf(QLatin1Char('='));
        // The first matching line wins. A line without "=" or with nothing before it is skipped,
        // and "#ID=x" gives the name "#ID", which does not match "ID".
        if (eq > 0 && line.left(eq) == key)
            return unquote(line.mid(eq + 1));
    }
    return QString();
}

QString DSysInfo::majorVersion()
{
    const QString v = osVersionValue(QStringLiteral("MajorVersion"));
    if (!v.isEmpty())
        return v;
    return osReleaseValue(QStringLiteral("VERSION_ID")).section(QLatin1Char('.'), 0, 0);
}

QString DSysInfo::minorVersion()
{
    const QString v = osVersionValue(QStringLiteral("MinorVersion"));
    if (!v.isEmpty())
        return v;
    // Takes everything after the first dot: "22.04.1" gives "04.1", and "12" gives an empty
    // string.
    return osReleaseValue(QStringLiteral("VERSION_ID")).section(QLatin1Char('.'), 1);
}

QString DSysInfo::buildVersion()
{
    return osVersionValue(QStringLiteral("OsBuild"));
}

DSysInfo::PelmEdition DSysInfo::pelmEditionType()
{
    bool ok = false;
    const int type = osVersionValue(QStringLiteral("EditionType")).trimmed().toInt(&ok);
    if (!ok || type < 0 || type > 999)
        return PelmEditionUnknown;
    // The enum's underlying type is fixed as int, so a number without a name, such as 42, survives
    // the cast.
    return static_cast<PelmEdition>(type);
}

QString DSysInfo::prettyName()
{
    const QString pretty = osReleaseValue(QStringLiteral("PRETTY_NAME"));
    return pretty.isEmpty() ? osReleaseValue(QStringLiteral("ID")) : pretty;
}

void DSysInfo::setOsVersionFile(const QString &path)
{
    QMutexLocker locker(&files().lock);
    files().osVersion = path.isEmpty() ? QStringLiteral("/etc/os-version") : path;
}

void DSysInfo::setOsReleaseFile(const QString &path)
{
    QMutexLocker locker(&files().lock);
    files().osRelease = path.isEmpty() ? QStringLiteral("/etc/os-release") : path;
}

} // namespace Core
} // namespace Lyr
