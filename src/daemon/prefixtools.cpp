#include "prefixtools.h"

#include "safefiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>
#include <QDebug>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

namespace PrefixTools {

namespace {

bool isDotPart(const QString &part)
{
    return part == QLatin1String(".") || part == QLatin1String("..");
}

} // namespace

const PathMapper::Folder &PathMapper::folder(const QString &path)
{
    auto found = m_folders.constFind(path);
    if (found != m_folders.constEnd())
        return found.value();
    // The names are read through a descriptor (a pipe at the path is never waited on), at
    // most maxMappedNames of them: a bottle's program may fill a folder with millions.
    // Folders of the system (through Z:) are listed too, for their names only.
    Folder folder;
    const SafeFiles::Descriptor dir(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    folder.exists = dir.isValid();
    if (folder.exists) {
        folder.whole = SafeFiles::walk(dir.get(), 0, maxMappedNames, [&](const SafeFiles::Entry &entry) {
            folder.entries << QFile::decodeName(entry.name);
            return SafeFiles::Visit::Skip;
        });
    }
    return m_folders.insert(path, folder).value();
}

QString PathMapper::findPart(const QString &dir, const QString &name, bool *found)
{
    *found = true;
    const Folder &listed = folder(dir);
    if (!listed.exists) {
        *found = false;
        return name;
    }
    if (listed.entries.contains(name))
        return name;
    // "." and "..", and entries of a folder that may be searched but not read (or not to
    // its end).
    if ((isDotPart(name) || listed.entries.isEmpty() || !listed.whole) && QFileInfo::exists(dir + QLatin1Char('/') + name))
        return name;
    for (const QString &entry : listed.entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    }
    *found = false;
    return name;
}

QString PathMapper::toUnix(const QString &prefix, const QString &path, qint64 *size)
{
    if (size)
        *size = 0;
    if (path.size() < 2 || !path.at(0).isLetter() || path.at(1) != QLatin1Char(':'))
        return path;
    if (path.size() > 2 && path.at(2) != QLatin1Char('\\') && path.at(2) != QLatin1Char('/'))
        return path;
    const QString drive = prefix + QStringLiteral("/dosdevices/") + path.at(0).toLower() + QLatin1Char(':');
    QStringList parts;
    int start = 2;
    for (int i = 2; i <= path.size(); ++i) {
        if (i == path.size() || path.at(i) == QLatin1Char('\\') || path.at(i) == QLatin1Char('/')) {
            if (i > start)
                parts << path.mid(start, i - start);
            start = i + 1;
        }
    }
    if (parts.isEmpty())
        return drive;
    // A path that exists as written needs no look-up: every part of it matches exactly.
    const QString written = drive + QLatin1Char('/') + parts.join(QLatin1Char('/'));
    const QFileInfo writtenInfo(written);
    if (writtenInfo.exists()) {
        if (size)
            *size = writtenInfo.size();
        return written;
    }
    // Below a part that is not there at all, nothing else is either: the rest stays as written.
    QString current = drive;
    bool found = true;
    for (const QString &part : qAsConst(parts))
        current += QLatin1Char('/') + (found ? findPart(current, part, &found) : part);
    if (found && size)
        *size = QFileInfo(current).size();
    return current;
}

QString windowsToUnix(const QString &prefix, const QString &path)
{
    return PathMapper().toUnix(prefix, path);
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

namespace {

// The shortcut `name` of the open folder; `file` is its path, for the warning.
ShellLink readShellLink(int folder, const QString &name, const QString &file)
{
    ShellLink link;
    QByteArray data;
    QString why;
    switch (SafeFiles::readAt(folder, name, maxShellLinkBytes, &data, SafeFiles::NoOption, &why)) {
    case SafeFiles::Outcome::Done:
        link = parseShellLink(data);
        break;
    case SafeFiles::Outcome::Link:
        link.error = QStringLiteral("a link");
        break;
    case SafeFiles::Outcome::TooLarge:
        link.error = QStringLiteral("larger than %1 bytes").arg(maxShellLinkBytes);
        break;
    default:
        link.error = why;
        break;
    }
    if (!link.error.isEmpty())
        qWarning().noquote() << "skipping the shortcut" << file << "-" << link.error;
    return link;
}

// The names a walk of one shortcut folder looks at, at most: a start menu holds some
// hundreds of entries.
constexpr int maxShortcutNames = 65536;
// The user folders of a prefix looked at: one for the Unix user and "Public".
constexpr int maxPrefixUsers = 64;

struct ShortcutRoot {
    QString path;
    SafeFiles::Descriptor folder;
};

} // namespace

QList<Shortcut> shortcuts(const QString &prefix, const std::function<bool(const QString &, const struct stat &)> &wanted)
{
    // The roots are folders inside the prefix, each opened from the prefix without
    // following a link, and the desktop folder of the Linux user, to which Wine links each
    // user's Desktop (it puts the programs' desktop shortcuts there): a Desktop that leads
    // anywhere else is not searched. Each root is then walked by descriptor: no link below
    // it is followed, and the walk is bounded in depth and in the names it looks at.
    // Each file is read during the walk, through the folder the walk opened it in: its
    // path is never opened again, so a folder on the way swapped for a link meanwhile
    // leads nowhere else.
    QList<Shortcut> files;
    const SafeFiles::Descriptor top = SafeFiles::openFolder(prefix);
    if (!top.isValid())
        return files;
    std::vector<ShortcutRoot> roots;
    const auto addInside = [&](const QString &relative) {
        SafeFiles::Descriptor folder = SafeFiles::openFolderAt(top.get(), relative);
        if (folder.isValid())
            roots.push_back({prefix + QLatin1Char('/') + relative, std::move(folder)});
    };
    addInside(QStringLiteral("drive_c/ProgramData/Microsoft/Windows/Start Menu"));
    const SafeFiles::Descriptor users = SafeFiles::openFolderAt(top.get(), QStringLiteral("drive_c/users"));
    QStringList userNames;
    if (users.isValid()) {
        SafeFiles::walk(users.get(), 0, maxPrefixUsers, [&](const SafeFiles::Entry &entry) {
            if (S_ISDIR(entry.info.st_mode) && !entry.name.startsWith('.'))
                userNames << entry.path;
            return SafeFiles::Visit::Skip;
        });
    }
    const QString desktopPath = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    bool desktopTaken = false;
    for (const QString &user : qAsConst(userNames)) {
        const QString folder = QStringLiteral("drive_c/users/") + user;
        const QString desktop = folder + QStringLiteral("/Desktop");
        struct stat linked {};
        if (::fstatat(top.get(), QFile::encodeName(desktop).constData(), &linked, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISDIR(linked.st_mode)) {
            addInside(desktop);
        } else if (!desktopTaken && !desktopPath.isEmpty()) {
            // A link: searched only when it leads to the user's desktop folder, which is
            // then opened by its own path.
            SafeFiles::Descriptor own = SafeFiles::openFolder(desktopPath);
            struct stat target {};
            struct stat reached {};
            if (own.isValid() && ::fstat(own.get(), &target) == 0
                && ::fstatat(top.get(), QFile::encodeName(desktop).constData(), &reached, 0) == 0
                && reached.st_dev == target.st_dev && reached.st_ino == target.st_ino) {
                roots.push_back({prefix + QLatin1Char('/') + desktop, std::move(own)});
                desktopTaken = true;
            }
        }
        addInside(folder + QStringLiteral("/AppData/Roaming/Microsoft/Windows/Start Menu"));
    }
    for (const ShortcutRoot &root : roots) {
        if (files.size() >= maxShortcutFiles)
            break;
        // Hidden names are left out, as a file manager shows none.
        SafeFiles::walk(root.folder.get(), maxShortcutDepth - 1, maxShortcutNames, [&](const SafeFiles::Entry &entry) {
            if (entry.name.startsWith('.'))
                return SafeFiles::Visit::Skip;
            if (S_ISREG(entry.info.st_mode) && entry.name.toLower().endsWith(".lnk")) {
                const QString file = root.path + QLatin1Char('/') + entry.path;
                if (!wanted || wanted(file, entry.info))
                    files.append({file, readShellLink(entry.folder, QFile::decodeName(entry.name), file)});
                if (files.size() >= maxShortcutFiles)
                    return SafeFiles::Visit::Stop;
            }
            return SafeFiles::Visit::Next;
        });
    }
    std::sort(files.begin(), files.end(), [](const Shortcut &a, const Shortcut &b) { return a.file < b.file; });
    return files;
}

bool isWinePlaceholder(const QString &prefix, const QString &file)
{
    // Wine's placeholders lie on the prefix's drive C:, whichever way the path reaches it:
    // read below the drive's folder, no link below it followed (a program may swap a
    // folder of its drive for a link). A file elsewhere is none of them.
    const QString root = QDir::cleanPath(prefix);
    const QString clean = QDir::cleanPath(file);
    QString relative;
    for (const QString &drive : {root + QStringLiteral("/dosdevices/c:/"), root + QStringLiteral("/drive_c/")}) {
        if (clean.startsWith(drive))
            relative = clean.mid(drive.size());
    }
    if (prefix.isEmpty() || relative.isEmpty())
        return false;
    // Only the start of the file tells; a link, pipe or device is no placeholder. Wine
    // may give its files more than one name.
    QByteArray head;
    if (SafeFiles::readBelow(root + QStringLiteral("/drive_c"), relative, 0x60, &head,
                             SafeFiles::Head | SafeFiles::AnyLinkCount)
        != SafeFiles::Outcome::Done)
        return false;
    return head.indexOf("Wine builtin DLL") >= 0 || head.indexOf("Wine placeholder DLL") >= 0;
}

namespace {

QByteArray readEnviron(const QString &pid)
{
    struct stat st;
    const QByteArray procDir = QByteArray("/proc/") + pid.toLatin1();
    if (::stat(procDir.constData(), &st) != 0 || st.st_uid != ::getuid())
        return QByteArray();
    QFile file(QString::fromLatin1(procDir) + QStringLiteral("/environ")); // safe-files: /proc of the user's process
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

QString resolvedFolder(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

QList<int> processesOfProgram(const QString &uuid, const QString &prefix)
{
    QList<int> result;
    if (uuid.isEmpty() || prefix.isEmpty())
        return result;
    const QByteArray wanted = uuidVariable + uuid.toUtf8();
    const QByteArray prefixVariable("WINEPREFIX=");
    const QString bottle = resolvedFolder(prefix);
    for (const QString &pid : numericProcDirs()) {
        const QList<QByteArray> entries = readEnviron(pid).split('\0');
        if (!entries.contains(wanted))
            continue;
        // The same program id may run in another bottle (a copied program entry, or any
        // process that sets the variable): only the processes of this bottle are its own.
        QString processPrefix;
        for (const QByteArray &entry : entries) {
            if (entry.startsWith(prefixVariable))
                processPrefix = QFile::decodeName(entry.mid(prefixVariable.size()));
        }
        if (!processPrefix.isEmpty() && resolvedFolder(processPrefix) == bottle)
            result << pid.toInt();
    }
    return result;
}

QList<int> processesUsing(const QString &folder)
{
    QList<int> result;
    const QString root = resolvedFolder(folder);
    if (root.isEmpty() || root == QLatin1String("/"))
        return result;
    auto inside = [&root](const QString &path) {
        return path == root || path.startsWith(root + QLatin1Char('/'));
    };
    const QByteArray prefixVariable("WINEPREFIX=");
    for (const QString &pid : numericProcDirs()) {
        const QString proc = QStringLiteral("/proc/") + pid;
        const QByteArray environ = readEnviron(pid); // empty for other users' processes
        if (environ.isEmpty())
            continue;
        bool uses = inside(QFileInfo(proc + QStringLiteral("/cwd")).symLinkTarget());
        for (const QByteArray &entry : environ.split('\0')) {
            if (!uses && entry.startsWith(prefixVariable))
                uses = inside(resolvedFolder(QFile::decodeName(entry.mid(prefixVariable.size()))));
        }
        if (!uses) {
            // safe-files: /proc of the user's process
            const QStringList fds = QDir(proc + QStringLiteral("/fd")).entryList(QDir::System | QDir::NoDotAndDotDot);
            for (const QString &fd : fds) {
                if (inside(QFileInfo(proc + QStringLiteral("/fd/") + fd).symLinkTarget())) {
                    uses = true;
                    break;
                }
            }
        }
        if (uses)
            result << pid.toInt();
    }
    return result;
}

bool endProcessesUsing(const QString &folder, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QList<int> pids = processesUsing(folder);
        if (pids.isEmpty())
            return true;
        if (clock.elapsed() > timeoutMs)
            return false;
        for (int pid : pids)
            ::kill(pid, SIGKILL);
        QThread::msleep(100);
    }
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
