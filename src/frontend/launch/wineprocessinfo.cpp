#include "wineprocessinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <optional>

#include <sys/stat.h>

namespace WineProcessInfo {

namespace {

QString procFile(quint32 pid, const char *name)
{
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name));
}

bool isWineModule(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    const QByteArray name = slash >= 0 ? path.mid(slash + 1) : path;
    if (name == "ntdll.so" || name == "ntdll.dll.so")
        return true;
    return name.startsWith("wine") && name.endsWith("-preloader");
}

// The ids of the processes /proc lists now.
QList<quint32> processIds()
{
    QList<quint32> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const quint32 pid = entry.toUInt(&number);
        if (number)
            pids << pid;
    }
    return pids;
}

// The inodes of the Unix sockets that accept connections now (/proc/net/unix: the flag
// __SO_ACCEPTCON).
QSet<QByteArray> listeningUnixSockets()
{
    QSet<QByteArray> found;
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return found;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        bool number = false;
        if (fields.size() >= 7 && (fields.at(3).toUInt(&number, 16) & 0x10000) && number)
            found.insert(fields.at(6));
    }
    return found;
}

// Whether the process holds one of the sockets given.
bool holdsSocket(quint32 pid, const QSet<QByteArray> &sockets)
{
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    const QStringList fds = QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : fds) {
        const QByteArray link = QFile::encodeName(QFile::symLinkTarget(folder + QLatin1Char('/') + fd));
        const int open = link.indexOf("socket:[");
        if (open >= 0 && link.endsWith(']') && sockets.contains(link.mid(open + 8, link.size() - open - 9)))
            return true;
    }
    return false;
}

} // namespace

bool isWineProcess(quint32 pid)
{
    if (pid == 0)
        return false;
    QFile maps(procFile(pid, "maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    // Each line: address perms offset dev inode [path]. The path starts at the first "/"
    // after the five leading fields; anonymous mappings have none. Files of /proc report
    // a size of 0, so read until a read comes back empty rather than asking atEnd().
    for (;;) {
        QByteArray line = maps.readLine();
        if (line.isEmpty())
            break;
        if (line.endsWith('\n'))
            line.chop(1);
        const int path = line.indexOf(" /");
        if (path < 0)
            continue;
        if (isWineModule(line.mid(path + 1)))
            return true;
    }
    return false;
}

QByteArray environmentEntry(quint32 pid, const QByteArray &prefix, bool *hasEntry)
{
    *hasEntry = false;
    if (pid == 0)
        return {};
    QFile environ(procFile(pid, "environ"));
    if (!environ.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = environ.readAll();
    QByteArray value;
    int start = 0;
    while (start < all.size()) {
        int end = all.indexOf('\0', start);
        if (end < 0)
            end = all.size();
        if (end - start >= prefix.size() && all.mid(start, prefix.size()) == prefix) {
            const int eq = all.indexOf('=', start);
            if (eq >= 0 && eq < end) {
                value = all.mid(eq + 1, end - eq - 1);
                *hasEntry = true;
            }
        }
        start = end + 1;
    }
    return value;
}

quint64 startTime(quint32 pid)
{
    if (pid == 0)
        return 0;
    QFile stat(procFile(pid, "stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The command name (field 2) may hold spaces and parentheses: count fields from the
    // last ")". The start time is field 22, the 20th after the name.
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() > 19 ? fields.at(19).toULongLong() : 0;
}

bool prefixHasWineProcess(const QString &prefix)
{
    const QString wanted = QFileInfo(prefix).canonicalFilePath();
    if (wanted.isEmpty())
        return false;
    for (const quint32 pid : processIds()) {
        if (!isWineProcess(pid))
            continue;
        bool hasEntry = false;
        const QByteArray value = environmentEntry(pid, "WINEPREFIX=", &hasEntry);
        if (hasEntry && QFileInfo(QString::fromLocal8Bit(value)).canonicalFilePath() == wanted)
            return true;
    }
    return false;
}

bool programHasProcess(const QString &programUuid)
{
    if (programUuid.isEmpty())
        return false;
    const QByteArray wanted = programUuid.toUtf8();
    for (const quint32 pid : processIds()) {
        bool hasEntry = false;
        const QByteArray value = environmentEntry(pid, "_ZEL_WINE_PROGRAM_UUID=", &hasEntry);
        if (hasEntry && value == wanted)
            return true;
    }
    return false;
}

bool prefixServerRunning(const QString &prefix)
{
    struct stat info {};
    if (prefix.isEmpty() || ::stat(QFile::encodeName(prefix).constData(), &info) != 0)
        return false;
    const QString wanted = QStringLiteral("server-%1-%2")
                               .arg(quint64(info.st_dev), 0, 16)
                               .arg(quint64(info.st_ino), 0, 16);
    // A server that is being ended closes its socket at once and lives on while it ends
    // the prefix's processes: it serves no new client, which would start a new server.
    std::optional<QSet<QByteArray>> listening;
    for (const quint32 pid : processIds()) {
        const QString cwd = QFile::symLinkTarget(procFile(pid, "cwd"));
        if (!cwd.endsWith(wanted) || cwd.at(cwd.size() - wanted.size() - 1) != QLatin1Char('/'))
            continue;
        if (!listening)
            listening = listeningUnixSockets();
        if (holdsSocket(pid, *listening))
            return true;
    }
    return false;
}

QList<quint32> childProcesses(quint32 pid)
{
    QList<quint32> children;
    for (const quint32 candidate : processIds()) {
        QFile stat(procFile(candidate, "stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The parent is field 4, the second after the command name (which may hold spaces
        // and parentheses: fields are counted from the last ")").
        const int close = text.lastIndexOf(')');
        if (close >= 0 && text.mid(close + 2).split(' ').value(1).toUInt() == pid)
            children << candidate;
    }
    return children;
}

} // namespace WineProcessInfo
