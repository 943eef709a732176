#include "prefixtools.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>
#include <QtEndian>

#include <unistd.h>
#include <sys/stat.h>

namespace PrefixTools {

namespace {

QString findCaseInsensitive(const QString &dir, const QString &name)
{
    if (QFileInfo::exists(dir + QLatin1Char('/') + name))
        return name;
    const QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return name;
}

} // namespace

QString windowsToUnix(const QString &prefix, const QString &path)
{
    if (path.size() < 2 || !path.at(0).isLetter() || path.at(1) != QLatin1Char(':'))
        return path;
    if (path.size() > 2 && path.at(2) != QLatin1Char('\\') && path.at(2) != QLatin1Char('/'))
        return path;
    QString current = prefix + QStringLiteral("/dosdevices/") + path.at(0).toLower() + QLatin1Char(':');
    const QStringList parts = path.mid(2).split(QRegExp(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        current += QLatin1Char('/') + findCaseInsensitive(current, part);
    return current;
}

QString unixToWindows(const QString &prefix, const QString &path)
{
    const QString drive = QDir::cleanPath(prefix + QStringLiteral("/drive_c"));
    const QString clean = QDir::cleanPath(path);
    if (clean == drive)
        return QStringLiteral("C:\\");
    if (clean.startsWith(drive + QLatin1Char('/')))
        return QStringLiteral("C:") + clean.mid(drive.size()).replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("Z:") + QString(clean).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

ShellLink parseShellLink(const QByteArray &data)
{
    ShellLink link;
    auto u16 = [&](int at) -> quint32 {
        return at + 2 <= data.size() ? qFromLittleEndian<quint16>(data.constData() + at) : 0;
    };
    auto u32 = [&](int at) -> quint32 {
        return at + 4 <= data.size() ? qFromLittleEndian<quint32>(data.constData() + at) : 0;
    };
    if (data.size() < 0x4c || u32(0) != 0x4c)
        return link;
    const quint32 flags = u32(0x14);
    int pos = 0x4c;
    if (flags & 0x1) // link target id list
        pos += 2 + int(u16(pos));
    if (flags & 0x2) { // link info
        const int start = pos;
        const quint32 size = u32(start);
        const quint32 headerSize = u32(start + 4);
        const quint32 infoFlags = u32(start + 8);
        if (size < 0x1c || start + int(size) > data.size())
            return link;
        auto cString = [&](quint32 offset) {
            if (offset == 0 || offset >= size)
                return QString();
            const int from = start + int(offset);
            const int end = data.indexOf('\0', from);
            return QString::fromLocal8Bit(data.mid(from, (end < 0 ? data.size() : end) - from));
        };
        auto wString = [&](quint32 offset) {
            QString text;
            if (offset == 0 || offset >= size)
                return text;
            for (int at = start + int(offset); at + 2 <= start + int(size); at += 2) {
                const quint16 c = quint16(u16(at));
                if (!c)
                    break;
                text += QChar(c);
            }
            return text;
        };
        if (infoFlags & 0x1) {
            QString base = headerSize >= 0x24 ? wString(u32(start + 0x1c)) : QString();
            if (base.isEmpty())
                base = cString(u32(start + 0x10));
            QString suffix = headerSize >= 0x24 ? wString(u32(start + 0x20)) : QString();
            if (suffix.isEmpty())
                suffix = cString(u32(start + 0x18));
            link.target = base + suffix;
        }
        pos = start + int(size);
    }
    const bool unicode = flags & 0x80;
    auto readString = [&](QString *out) {
        const int count = int(u16(pos));
        pos += 2;
        const int bytes = unicode ? count * 2 : count;
        if (pos + bytes > data.size())
            return false;
        if (out) {
            if (unicode)
                *out = QString::fromUtf16(reinterpret_cast<const ushort *>(data.constData() + pos), count);
            else
                *out = QString::fromLocal8Bit(data.constData() + pos, count);
        }
        pos += bytes;
        return true;
    };
    QString relative;
    if ((flags & 0x4) && !readString(nullptr))
        return link;
    if ((flags & 0x8) && !readString(&relative))
        return link;
    if ((flags & 0x10) && !readString(&link.workingDir))
        return link;
    if ((flags & 0x20) && !readString(&link.arguments))
        return link;
    if ((flags & 0x40) && !readString(&link.iconLocation))
        return link;
    if (link.target.isEmpty() && !relative.isEmpty() && !link.workingDir.isEmpty())
        link.target = link.workingDir + QLatin1Char('\\') + relative;
    link.valid = !link.target.isEmpty();
    return link;
}

ShellLink readShellLink(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() > 1024 * 1024)
        return ShellLink();
    return parseShellLink(f.readAll());
}

QStringList shortcutFiles(const QString &prefix)
{
    QStringList roots{prefix + QStringLiteral("/drive_c/ProgramData/Microsoft/Windows/Start Menu")};
    const QString users = prefix + QStringLiteral("/drive_c/users");
    for (const QString &user : QDir(users).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        roots << users + QLatin1Char('/') + user + QStringLiteral("/Desktop")
              << users + QLatin1Char('/') + user + QStringLiteral("/AppData/Roaming/Microsoft/Windows/Start Menu");
    }
    QStringList files;
    for (const QString &root : roots) {
        QDirIterator it(root, {QStringLiteral("*.lnk"), QStringLiteral("*.LNK")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    files.sort();
    return files;
}

bool isWinePlaceholder(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(0x60);
    return head.indexOf("Wine builtin DLL") >= 0 || head.indexOf("Wine placeholder DLL") >= 0;
}

namespace {

QByteArray readEnviron(const QString &pid)
{
    struct stat st;
    const QByteArray procDir = QByteArray("/proc/") + pid.toLatin1();
    if (::stat(procDir.constData(), &st) != 0 || st.st_uid != ::getuid())
        return QByteArray();
    QFile file(QString::fromLatin1(procDir) + QStringLiteral("/environ"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QStringList numericProcDirs()
{
    QStringList pids;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        entry.toInt(&number);
        if (number && entry.toInt() != int(::getpid()))
            pids << entry;
    }
    return pids;
}

const QByteArray uuidVariable("_ZEL_WINE_PROGRAM_UUID=");

} // namespace

QList<int> processesOfProgram(const QString &uuid)
{
    QList<int> result;
    if (uuid.isEmpty())
        return result;
    const QByteArray wanted = uuidVariable + uuid.toUtf8();
    for (const QString &pid : numericProcDirs()) {
        const QList<QByteArray> entries = readEnviron(pid).split('\0');
        if (entries.contains(wanted))
            result << pid.toInt();
    }
    return result;
}

QStringList runningProgramUuids()
{
    QSet<QString> uuids;
    for (const QString &pid : numericProcDirs()) {
        for (const QByteArray &entry : readEnviron(pid).split('\0')) {
            if (entry.startsWith(uuidVariable) && entry.size() > uuidVariable.size())
                uuids.insert(QString::fromUtf8(entry.mid(uuidVariable.size())));
        }
    }
    return uuids.values();
}

QString discoveredId(const QString &bottle, const QString &path)
{
    static const QUuid ns(QStringLiteral("{6c1f7b40-8e2f-4b7a-9d55-5c0f3e8a2b11}"));
    return QUuid::createUuidV5(ns, bottle + QLatin1Char('\n') + path.toLower()).toString(QUuid::WithoutBraces);
}

} // namespace PrefixTools
