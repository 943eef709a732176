#pragma once

// Helpers the files of the Bottles object share: registry keys and values, JSON replies,
// name checks and the file operations on a bottle's prefix.

#include "associations.h"
#include "bottlestore.h"
#include "componentrepository.h"
#include "components.h"
#include "desktopentryname.h"
#include "desktopicons.h"
#include "jobqueue.h"
#include "machinepaths.h"
#include "manifests.h"
#include "prefixtools.h"
#include "publicbottles.h"
#include "safefiles.h"
#include "userfolders.h"
#include "winerunner.h"
#include "winemenuentries.h"
#include "winearch.h"
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusReply>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <QUuid>
#include <QVector>
#include <QDebug>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace BottleParts {

const QString keyWine = QStringLiteral("HKEY_CURRENT_USER\\Software\\Wine");
const QString keyOverrides = QStringLiteral("HKEY_CURRENT_USER\\Software\\Wine\\DllOverrides");
const QString keyFonts = QStringLiteral("HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements");
const QString keyDirect3D = QStringLiteral("HKEY_CURRENT_USER\\Software\\Wine\\Direct3D");
const QString keyCurrentVersion = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion");
const QString keyWindowsControl = QStringLiteral("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Windows");
const QString keyDesktop = QStringLiteral("HKEY_CURRENT_USER\\Control Panel\\Desktop");
const QString keyFontDpi =
    QStringLiteral("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts");
const QString keyWineDbg = QStringLiteral("HKEY_CURRENT_USER\\Software\\Wine\\WineDbg");
const QString keyX11Driver = QStringLiteral("HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver");
const QString keyAeDebug = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug");
const QString keyAeDebug32 =
    QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug");

inline QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

inline QString compact(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

inline QString okJson(const QString &error = QString())
{
    QJsonObject result{{QStringLiteral("ok"), error.isEmpty()}};
    if (!error.isEmpty())
        result.insert(QStringLiteral("error"), error);
    return compact(result);
}

inline QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

using WineRunner::RegValue;

inline RegValue regString(const QString &key, const QString &name, const QString &text)
{
    RegValue v;
    v.key = key;
    v.name = name;
    v.kind = RegValue::String;
    v.text = text;
    return v;
}

inline RegValue regDword(const QString &key, const QString &name, quint32 number)
{
    RegValue v;
    v.key = key;
    v.name = name;
    v.kind = RegValue::Dword;
    v.number = number;
    return v;
}

inline RegValue regDelete(const QString &key, const QString &name)
{
    RegValue v;
    v.key = key;
    v.name = name;
    v.kind = RegValue::DeleteValue;
    return v;
}

// Wine shows no window of its own for a program of a bottle that crashes: the program's
// launch banner reports the crash. Its crash dialog ("Program Error") is off, and no
// debugger is started (an empty "Debugger" of AeDebug, for 64-bit and 32-bit programs):
// Wine's debugger is a console program, and for a program without a console Wine opens a
// console window for it ("Wine Debugger"). The crashing process then ends with the
// exception's code, and Wine's line "wine: Unhandled page fault ..., starting debugger..."
// in the program's log still tells the crash and its exception.
// Nor does Wine show its own "Wine System Tray" window where the desktop has no system
// tray (a program's tray icon, Task Manager's for one, would bring it up): a desktop with
// a tray still gets the icons.
inline QList<RegValue> crashWindowsOff()
{
    return {regDword(keyWineDbg, QStringLiteral("ShowCrashDialog"), 0),
            regString(keyAeDebug, QStringLiteral("Debugger"), QString()),
            regString(keyAeDebug32, QStringLiteral("Debugger"), QString()),
            regString(keyX11Driver, QStringLiteral("ShowSystray"), QStringLiteral("N"))};
}

struct WindowsVersion {
    const char *name;
    const char *currentVersion;
    const char *build;
    const char *csd;
    const char *product;
    int csdNumber;
    bool wineKnows; // Wine 8.0 knows the name as its "Version" setting
};

const WindowsVersion windowsVersions[] = {
    // Wine 8.0 has no "win11": the version comes from the CurrentVersion values then.
    {"win11", "10.0", "22000", "", "Windows 10 Pro", 0, false},
    {"win10", "6.3", "18362", "", "Windows 10 Pro", 0, true},
    {"win81", "6.3", "9600", "", "Windows 8.1 Pro", 0, true},
    {"win8", "6.2", "9200", "", "Windows 8 Pro", 0, true},
    {"win7", "6.1", "7601", "Service Pack 1", "Windows 7 Professional", 0x100, true},
    {"winxp", "5.1", "2600", "Service Pack 3", "Microsoft Windows XP", 0x300, true},
    {"winxp64", "5.2", "3790", "Service Pack 2", "Microsoft Windows XP", 0x200, true},
};

inline const WindowsVersion *findWindowsVersion(const QString &name)
{
    for (const WindowsVersion &v : windowsVersions) {
        if (name == QLatin1String(v.name))
            return &v;
    }
    return nullptr;
}

inline QList<RegValue> windowsVersionValues(const WindowsVersion &v)
{
    QList<RegValue> values;
    if (v.wineKnows)
        values << regString(keyWine, QStringLiteral("Version"), QLatin1String(v.name));
    else
        values << regDelete(keyWine, QStringLiteral("Version"));
    values << regString(keyCurrentVersion, QStringLiteral("CurrentVersion"), QLatin1String(v.currentVersion))
           << regString(keyCurrentVersion, QStringLiteral("CurrentBuild"), QLatin1String(v.build))
           << regString(keyCurrentVersion, QStringLiteral("CurrentBuildNumber"), QLatin1String(v.build))
           << regString(keyCurrentVersion, QStringLiteral("CSDVersion"), QLatin1String(v.csd))
           << regString(keyCurrentVersion, QStringLiteral("ProductName"), QLatin1String(v.product))
           << regDword(keyWindowsControl, QStringLiteral("CSDVersion"), quint32(v.csdNumber));
    if (QLatin1String(v.currentVersion) == QLatin1String("10.0") || QLatin1String(v.name) == QLatin1String("win10")) {
        values << regDword(keyCurrentVersion, QStringLiteral("CurrentMajorVersionNumber"), 10)
               << regDword(keyCurrentVersion, QStringLiteral("CurrentMinorVersionNumber"), 0);
    } else {
        values << regDelete(keyCurrentVersion, QStringLiteral("CurrentMajorVersionNumber"))
               << regDelete(keyCurrentVersion, QStringLiteral("CurrentMinorVersionNumber"));
    }
    return values;
}

// A DLL or program name for the DllOverrides key: no path, no control characters.
inline bool isValidDllName(const QString &name)
{
    if (name.isEmpty() || name.size() > 128)
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char('"'))
            return false;
    }
    return true;
}

inline bool isValidOverrideMode(const QString &mode)
{
    static const QStringList modes{QString(), QStringLiteral("n"), QStringLiteral("b"), QStringLiteral("n,b"),
                                   QStringLiteral("b,n"), QStringLiteral("native"), QStringLiteral("builtin"),
                                   QStringLiteral("native,builtin"), QStringLiteral("builtin,native")};
    return modes.contains(mode);
}

// Limits of the dependency tree of one installation, far above what real ones need.
constexpr int maxDependencyDepth = 32;
constexpr int maxDependencyCount = 256;

// Limits of one program entry of "updateExternalProgram".
constexpr int maxProgramEntryChars = 64 * 1024;
constexpr int maxProgramEntryDepth = 8;

// A program id ends up in file names ("wine-program-<id>.txt") and, unchanged, in the
// "kavlinwine://<bottle>/<id>" link of the program's desktop entry: no path separators, not
// only dots, and no character a desktop entry's Exec line cannot carry as it is (control,
// format, line and paragraph separator characters, or half of a surrogate pair).
inline bool isValidProgramId(const QString &id)
{
    if (id.isEmpty() || id.size() > 128 || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    for (int i = 0; i < id.size(); ++i) {
        const QChar c = id.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return false;
        uint code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < id.size() && id.at(i + 1).isLowSurrogate())
            code = QChar::surrogateToUcs4(c, id.at(++i));
        else if (c.isSurrogate())
            return false;
        switch (QChar::category(code)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
    }
    return true;
}

inline QString windowsDir(const QString &prefix)
{
    return prefix + QStringLiteral("/drive_c/windows");
}

// Removes the links on the way from a bottle's folder down to a folder of it (each link
// itself, never what it names), so that what is made and removed there stays in the
// bottle: a program of the bottle may have put a link at the place of such a folder.
inline void dropLinksOnTheWay(const QString &prefix, const QString &folder)
{
    // Each folder on the way is opened from the one before it, never through a link.
    SafeFiles::Descriptor at = SafeFiles::openFolder(prefix);
    QString path = prefix;
    for (const QString &part : folder.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(part);
        struct stat st {};
        if (!at.isValid() || ::fstatat(at.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return; // nothing further down
        if (S_ISLNK(st.st_mode)) {
            if (::unlinkat(at.get(), name.constData(), 0) != 0)
                qWarning() << "cannot remove the link" << path;
            return; // nothing is below a link that went
        }
        at = SafeFiles::openFolderAt(at.get(), part);
    }
}

// The end of the file names of a program's desktop entries (the desktop program looks for
// them by the same rule).
inline QString desktopEntryTag(const QString &bottle, const QString &id)
{
    return DesktopEntryName::tag(bottle, id);
}

// Where "createDesktopEntry" keeps the pictures of programs' entries, taken from their
// executables or copied from the files their entries name: a folder of the daemon's own,
// not the bottle (whose files the Windows programs write).
inline QString desktopIconFolder()
{
    return DesktopIcons::folder();
}

// The name (without its format's suffix) of the picture of a program's entry there.
inline QString desktopIconName(const QString &bottle, const QString &id)
{
    QString tag = desktopEntryTag(bottle, id).mid(1);
    tag.chop(int(qstrlen(".desktop")));
    return tag;
}

inline QString desktopIconPath(const QString &bottle, const QString &id)
{
    return desktopIconFolder() + QLatin1Char('/') + desktopIconName(bottle, id) + QStringLiteral(".png");
}

// The program's own icon, from its executable, as a PNG file for its desktop entry; empty
// when the executable has none or cannot be read.
inline QString extractProgramIcon(const QString &bottle, const QString &id, const QString &exe)
{
    const QString target = desktopIconPath(bottle, id);
    if (exe.isEmpty() || !QFileInfo(exe).isFile() || !QDir().mkpath(desktopIconFolder()))
        return {};
    QProcess process;
    process.start(MachinePaths::shareFile(QStringLiteral("scripts/icon_extractor.py")),
                  {QStringLiteral("--no-convert"), exe, QFileInfo(target).fileName(), desktopIconFolder()});
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "no icon for the desktop entry of" << exe << process.readAllStandardError().trimmed();
        return {};
    }
    return QFileInfo(target).isFile() ? target : QString();
}

// The desktop program that asked for an entry, when the caller is one (its executable
// carries the program's name): the entry starts that same program, which need not be the
// installed one (a build tree's, for example). Empty otherwise.
inline QString callingProgram(const QDBusMessage &call)
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus || call.service().isEmpty())
        return {};
    const QDBusReply<uint> pid = bus->servicePid(call.service());
    if (!pid.isValid() || pid.value() == 0)
        return {};
    // A replaced or deleted file reads as "<path> (deleted)" and does not match the name.
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid.value())).symLinkTarget();
    const QFileInfo info(exe);
    if (info.fileName() != QLatin1String("kavlin-wine-builder") || !info.isFile() || !info.isExecutable())
        return {};
    return info.absoluteFilePath();
}

// Makes the entry `name` of the folder `folder` runnable by its owner, as the desktop
// wants a launcher to be: changed through the descriptor of what was opened there (a
// regular file of this user with one name, never through a link). When that fails the
// entry goes (an icon the desktop would not start is no icon) and *error says why.
inline bool makeRunnable(const QString &folder, const QString &name, QString *error)
{
    QString why;
    const SafeFiles::Descriptor file = SafeFiles::openBelow(folder, name, SafeFiles::NoOption, nullptr, &why);
    struct stat st {};
    if (file.isValid() && ::fstat(file.get(), &st) == 0 && ::fchmod(file.get(), (st.st_mode & 0777) | S_IXUSR) == 0)
        return true;
    if (why.isEmpty())
        why = QString::fromLocal8Bit(::strerror(errno));
    *error = QStringLiteral("cannot make %1/%2 runnable: %3").arg(folder, name, why);
    const SafeFiles::Descriptor dir = SafeFiles::openFolder(folder);
    if (dir.isValid())
        ::unlinkat(dir.get(), QFile::encodeName(name).constData(), 0);
    return false;
}

// More names than any user's desktop folder holds.
constexpr int maxDesktopNames = 100000;

// Removes the desktop entries "createDesktopEntry" made for a program that is going away,
// so no icon is left that starts nothing. The desktop folder is listed by descriptor
// (bounded), and each entry removed through it. Empty when every one went, else why not.
inline QString removeDesktopEntries(const QString &bottle, const QString &id)
{
    DesktopIcons::remove(desktopIconName(bottle, id));
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const SafeFiles::Descriptor folder = SafeFiles::openFolder(desktop);
    if (!folder.isValid())
        return QString(); // no desktop folder: no entry on it
    const QString tag = desktopEntryTag(bottle, id);
    QStringList failed;
    SafeFiles::walk(folder.get(), 0, maxDesktopNames, [&](const SafeFiles::Entry &entry) {
        const QString name = QFile::decodeName(entry.name);
        if (!S_ISDIR(entry.info.st_mode) && name.endsWith(tag) && ::unlinkat(entry.folder, entry.name.constData(), 0) != 0) {
            qWarning() << "cannot remove the desktop entry" << desktop + QLatin1Char('/') + name;
            failed << desktop + QLatin1Char('/') + name + QStringLiteral(": ")
                          + QString::fromLocal8Bit(::strerror(errno));
        }
        return SafeFiles::Visit::Skip;
    });
    return failed.isEmpty() ? QString() : QStringLiteral("cannot remove the desktop entry %1").arg(failed.join(QStringLiteral(", ")));
}

// Where the user's desktop keeps what Wine writes for the programs of the bottles: the
// menu, its files, and the desktop folders a bottle's Desktop led to (the user's desktop
// folder of today or of the day the bottle was made, or the home folder).
inline WineMenuEntries::Places wineEntryPlaces()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    WineMenuEntries::Places places;
    places.applications = dataHome + QStringLiteral("/applications");
    places.desktopDirectories = dataHome + QStringLiteral("/desktop-directories");
    places.mergedMenus =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/menus/applications-merged");
    places.desktops = QStringList{UserFolders::targetOf(QStringLiteral("Desktop")),
                                  QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), QDir::homePath()};
    return places;
}

// The entries Wine wrote for the programs of a bottle (its installers' menu entries and
// desktop icons, its file types) start them through the launcher script, as the program
// itself does: Wine's own command fails where the kernel runs no 32-bit code. Called when
// Wine may have written some: after a save of the bottle's registry (its programs have
// ended), after a scan of its shortcuts, and at the daemon's start.
inline void startWineEntriesThroughLauncher(const QString &bottle)
{
    const QString path = BottleStore::bottlePath(bottle);
    if (path.isEmpty())
        return;
    const WineMenuEntries::Places places = wineEntryPlaces();
    const QString launcher = MachinePaths::shareFile(QStringLiteral("service/launcher.py"));
    // Wine names the prefix as it was given to Wine: the bottle's path, or the folder it
    // resolves to.
    QStringList prefixes{QDir::cleanPath(path)};
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (!resolved.isEmpty() && !prefixes.contains(resolved))
        prefixes << resolved;
    for (const QString &prefix : qAsConst(prefixes)) {
        const QStringList rewritten = WineMenuEntries::startThroughLauncher(places, prefix, bottle, launcher);
        if (!rewritten.isEmpty())
            qInfo() << "Wine's entries of" << bottle << "start through the launcher now:" << rewritten;
    }
}

} // namespace BottleParts
