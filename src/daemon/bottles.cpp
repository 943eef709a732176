#include "bottles.h"

#include "associations.h"
#include "bottlestore.h"
#include "componentrepository.h"
#include "components.h"
#include "jobqueue.h"
#include "machinepaths.h"
#include "manifests.h"
#include "prefixtools.h"
#include "publicbottles.h"
#include "winerunner.h"
#include "winemenuentries.h"
#include "winearch.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusReply>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <QUuid>
#include <QVector>
#include <QDebug>

#include <csignal>
#include <sys/types.h>

namespace {

const QString keyWine = QStringLiteral("HKEY_CURRENT_USER\\Software\\Wine");
const QString keyOverrides = QStringLiteral("HKEY_CURRENT_USER\\Software\\Wine\\DllOverrides");
const QString keyFonts = QStringLiteral("HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements");
const QString keyDirect3D = QStringLiteral("HKEY_CURRENT_USER\\Software\\Wine\\Direct3D");
const QString keyCurrentVersion = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion");
const QString keyWindowsControl = QStringLiteral("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Windows");
const QString keyDesktop = QStringLiteral("HKEY_CURRENT_USER\\Control Panel\\Desktop");
const QString keyFontDpi =
    QStringLiteral("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts");

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString compact(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString okJson(const QString &error = QString())
{
    QJsonObject result{{QStringLiteral("ok"), error.isEmpty()}};
    if (!error.isEmpty())
        result.insert(QStringLiteral("error"), error);
    return compact(result);
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

using WineRunner::RegValue;

RegValue regString(const QString &key, const QString &name, const QString &text)
{
    RegValue v;
    v.key = key;
    v.name = name;
    v.kind = RegValue::String;
    v.text = text;
    return v;
}

RegValue regDword(const QString &key, const QString &name, quint32 number)
{
    RegValue v;
    v.key = key;
    v.name = name;
    v.kind = RegValue::Dword;
    v.number = number;
    return v;
}

RegValue regDelete(const QString &key, const QString &name)
{
    RegValue v;
    v.key = key;
    v.name = name;
    v.kind = RegValue::DeleteValue;
    return v;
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

const WindowsVersion *findWindowsVersion(const QString &name)
{
    for (const WindowsVersion &v : windowsVersions) {
        if (name == QLatin1String(v.name))
            return &v;
    }
    return nullptr;
}

QList<RegValue> windowsVersionValues(const WindowsVersion &v)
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
bool isValidDllName(const QString &name)
{
    if (name.isEmpty() || name.size() > 128)
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char('"'))
            return false;
    }
    return true;
}

bool isValidOverrideMode(const QString &mode)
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

// A program id ends up in file names ("wine-program-<id>.txt"): no separators, no dots only.
bool isValidProgramId(const QString &id)
{
    if (id.isEmpty() || id.size() > 128 || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    for (const QChar c : id) {
        if (c.unicode() < 0x20 || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

// --- Prefix templates -------------------------------------------------------------
// A new prefix is a copy of an initialised one per runner, which is much faster than
// "wineboot --init". The template is made from the first prefix a runner initialises and
// is rebuilt when the runner's Wine changes.

QMutex &templateMutex()
{
    static QMutex mutex;
    return mutex;
}

QString templateDir(const QString &runner)
{
    return ComponentRepository::cacheDir() + QStringLiteral("/templates/") + runner;
}

QString templateStamp(const QString &runner)
{
    const QFileInfo wine(QFileInfo(WineRunner::wine64(runner)).canonicalFilePath());
    return WineRunner::version(runner) + QLatin1Char('\n') + wine.filePath() + QLatin1Char('\n')
           + QString::number(wine.lastModified().toSecsSinceEpoch());
}

bool copyTree(const QString &from, const QString &to)
{
    QProcess cp;
    cp.start(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral("--reflink=auto"), QStringLiteral("--"),
                                    from, to});
    return cp.waitForFinished(600000) && cp.exitStatus() == QProcess::NormalExit && cp.exitCode() == 0;
}

// Gives a copied prefix its own machine identity.
void regenerateMachineIds(const QString &prefix)
{
    QFile file(prefix + QStringLiteral("/system.reg"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray content = file.readAll();
    file.close();
    static const QRegularExpression guid(QStringLiteral("\"MachineGuid\"=\"[^\"]*\""));
    QString text = QString::fromUtf8(content);
    text.replace(guid, QStringLiteral("\"MachineGuid\"=\"%1\"").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    // A link copied from the template is replaced by a file of this prefix.
    QString error;
    if (!BottleStore::writeFileBelow(prefix, QStringLiteral("system.reg"), text.toUtf8(), &error))
        qWarning().noquote() << "cannot give the new prefix a machine identity of its own:" << error;
}

// Initialises a prefix at `prefix`, from the runner's template when it has a current one.
QString initPrefix(const QString &runner, const QString &prefix)
{
    QMutexLocker locker(&templateMutex());
    const QString tpl = templateDir(runner);
    const QString stamp = templateStamp(runner);
    QFile stampFile(tpl + QStringLiteral(".stamp"));
    // Templates made before bottles were 64-bit are win32 prefixes: they are made anew.
    const bool haveTemplate = WineArch::prefixArch(tpl) == QLatin1String("win64") && stampFile.open(QIODevice::ReadOnly)
                              && QString::fromUtf8(stampFile.readAll()) == stamp;
    stampFile.close();
    if (haveTemplate) {
        locker.unlock();
        QDir(prefix).removeRecursively();
        if (copyTree(tpl, prefix)) {
            regenerateMachineIds(prefix);
            return QString();
        }
        qWarning() << "cannot copy the prefix template of" << runner << "- initialising instead";
        QDir(prefix).removeRecursively();
        locker.relock();
    }
    QDir().mkpath(prefix);
    const WineRunner::Result boot = WineRunner::run(runner, prefix, {QStringLiteral("wineboot"), QStringLiteral("--init")}, 600000);
    WineRunner::server(runner, prefix, {QStringLiteral("-w")}, 120000);
    if (!boot.ok || !QFileInfo::exists(prefix + QStringLiteral("/system.reg")))
        return QStringLiteral("wineboot failed: %1").arg(boot.ok ? QStringLiteral("no system.reg was made") : boot.reason());
    // Keep this prefix as the runner's template (made aside, then moved into place).
    const QString building = tpl + QStringLiteral(".building");
    QDir(building).removeRecursively();
    QDir().mkpath(QFileInfo(tpl).absolutePath());
    if (copyTree(prefix, building)) {
        QDir(tpl).removeRecursively();
        QFile::remove(tpl + QStringLiteral(".stamp"));
        if (QDir().rename(building, tpl)) {
            QSaveFile out(tpl + QStringLiteral(".stamp"));
            if (out.open(QIODevice::WriteOnly)) {
                out.write(stamp.toUtf8());
                out.commit();
            }
        }
    }
    QDir(building).removeRecursively();
    return QString();
}

QString windowsDir(const QString &prefix)
{
    return prefix + QStringLiteral("/drive_c/windows");
}

// Whether path lies below folder once both are resolved (links followed).
bool resolvesBelow(const QString &path, const QString &folder)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    return !resolved.isEmpty() && !root.isEmpty() && resolved.startsWith(root + QLatin1Char('/'));
}

// Removes the links on the way from a bottle's folder down to a folder of it (each link
// itself, never what it names), so that what is made and removed there stays in the
// bottle: a program of the bottle may have put a link at the place of such a folder.
void dropLinksOnTheWay(const QString &prefix, const QString &folder)
{
    QString at = prefix;
    for (const QString &part : folder.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at += QLatin1Char('/') + part;
        if (QFileInfo(at).isSymLink() && !QFile::remove(at))
            qWarning() << "cannot remove the link" << at;
    }
}

// Copies the regular files of one folder into another (symbolic links are skipped, so a
// component cannot make us copy a file from elsewhere). The target folder must lie in the
// bottle `prefix` once resolved: a program of the bottle may have put a link there. Returns
// the copied file names.
QStringList copyFiles(const QString &from, const QString &to, const QStringList &filters, QString *error,
                      const QString &prefix, const QString &backupDir = QString())
{
    QStringList copied;
    const QFileInfoList files = QDir(from).entryInfoList(filters, QDir::Files | QDir::NoSymLinks);
    QDir().mkpath(to);
    if (!files.isEmpty() && !resolvesBelow(to, prefix)) {
        *error = QStringLiteral("%1 leads out of the bottle").arg(to);
        return copied;
    }
    for (const QFileInfo &file : files) {
        const QString target = to + QLatin1Char('/') + file.fileName();
        if (!backupDir.isEmpty() && QFileInfo::exists(target)) {
            const QString backup = backupDir + QLatin1Char('/') + file.fileName();
            if (!QFileInfo::exists(backup)) {
                QDir().mkpath(backupDir);
                QFile::copy(target, backup);
            }
        }
        QFile::remove(target);
        if (!QFile::copy(file.absoluteFilePath(), target)) {
            *error = QStringLiteral("cannot copy %1").arg(file.fileName());
            return copied;
        }
        copied << file.fileName();
    }
    return copied;
}

// The end of the file names of a program's desktop entries: unique per bottle and program,
// and independent of the program's name, which may change after the entry was made.
QString desktopEntryTag(const QString &bottle, const QString &id)
{
    const QByteArray owner = QCryptographicHash::hash((bottle + QLatin1Char('\n') + id).toUtf8(), QCryptographicHash::Sha256);
    return QLatin1Char('-') + QString::fromLatin1(owner.toHex().left(12)) + QStringLiteral(".desktop");
}

// Where "createDesktopEntry" keeps the pictures it takes from programs' executables: a
// folder of the daemon's own, not the bottle (whose files the Windows programs write).
QString desktopIconFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/kavlin-wine-builder/desktop-icons");
}

QString desktopIconPath(const QString &bottle, const QString &id)
{
    QString tag = desktopEntryTag(bottle, id).mid(1);
    tag.chop(int(qstrlen(".desktop")));
    return desktopIconFolder() + QLatin1Char('/') + tag + QStringLiteral(".png");
}

// The program's own icon, from its executable, as a PNG file for its desktop entry; empty
// when the executable has none or cannot be read.
QString extractProgramIcon(const QString &bottle, const QString &id, const QString &exe)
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
QString callingProgram(const QDBusMessage &call)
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

// Removes the desktop entries "createDesktopEntry" made for a program that is going away,
// so no icon is left that starts nothing.
void removeDesktopEntries(const QString &bottle, const QString &id)
{
    QFile::remove(desktopIconPath(bottle, id));
    const QDir desktop(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    const QString tag = desktopEntryTag(bottle, id);
    for (const QString &name : desktop.entryList({QLatin1Char('*') + tag}, QDir::Files | QDir::System)) {
        if (name.endsWith(tag) && !QFile::remove(desktop.filePath(name)))
            qWarning() << "cannot remove the desktop entry" << desktop.filePath(name);
    }
}

} // namespace

Bottles::Bottles(JobQueue *jobs, Components *components, QObject *parent)
    : QObject(parent)
    , m_jobs(jobs)
    , m_components(components)
    , m_object(new DBusObject(QStringLiteral("/com/kavlin/Manager/Bottles"), QStringLiteral("com.kavlin.Manager.Bottles"),
                              this))
{
    addMethods();
    connect(&m_programWatch, &QTimer::timeout, this, &Bottles::watchPrograms);
    m_programWatch.start(1500);
}

Bottles::~Bottles()
{
    m_listPreparation.waitForFinished();
}

bool Bottles::checkBottle(const QDBusMessage &call, const QString &bottle)
{
    const QString why = BottleStore::nameError(bottle);
    if (!why.isEmpty()) {
        DBusObject::error(call, QLatin1String(DBusObject::errorInvalidArgs), why);
        return false;
    }
    if (!BottleStore::exists(bottle)) {
        DBusObject::error(call, QStringLiteral("com.kavlin.Error.NoSuchBottle"),
                          QStringLiteral("there is no bottle \"%1\"").arg(bottle));
        return false;
    }
    return true;
}

void Bottles::runChange(const QDBusMessage &call, const QString &bottle, Job job)
{
    if (!checkBottle(call, bottle))
        return;
    m_jobs->enqueue(bottle, [call, bottle, job] {
        bool readable = false;
        QString why;
        if (BottleStore::exists(bottle))
            BottleStore::load(bottle, &readable, nullptr, &why);
        const QString error = !BottleStore::exists(bottle) ? QStringLiteral("there is no bottle \"%1\"").arg(bottle)
                              : !readable ? QStringLiteral("the configuration of \"%1\" cannot be read: %2").arg(bottle, why)
                                          : job(bottle);
        if (error.isEmpty()) {
            DBusObject::replyEmpty(call);
        } else {
            qWarning() << call.member() << bottle << "failed:" << error;
            DBusObject::error(call, QLatin1String(DBusObject::errorFailed), error);
        }
    });
}

void Bottles::addMethods()
{
    auto arg = [](const QDBusMessage &call, int i) { return call.arguments().at(i); };
    auto str = [arg](const QDBusMessage &call, int i) { return arg(call, i).toString(); };
    auto method = [this](const char *name, DBusObject::Handler handler) {
        m_object->addMethod(QLatin1String(name), std::move(handler));
    };

    method("get", [this](const QDBusMessage &c) { handleGet(c); });
    method("list", [](const QDBusMessage &c) {
        QJsonArray names;
        for (const QString &name : BottleStore::list())
            names.append(name);
        DBusObject::reply(c, compact(names));
    });
    method("createBottles", [this](const QDBusMessage &c) { handleCreate(c); });
    method("delete", [this](const QDBusMessage &c) { handleDelete(c); });

    method("getEmulators", [this, str](const QDBusMessage &c) {
        const QString bottle = str(c, 0);
        if (!checkBottle(c, bottle))
            return;
        // No emulator is installed on this machine kind; the choice is still kept.
        const QJsonObject config = BottleStore::load(bottle);
        DBusObject::reply(c, compact(QJsonObject{{QStringLiteral("installed"), QJsonObject()},
                                                 {QStringLiteral("using"), config.value(QStringLiteral("Emulator")).toString()}}));
    });
    method("setEmulator", [this, str](const QDBusMessage &c) {
        const QString emulator = str(c, 1);
        runChange(c, str(c, 0), [emulator](const QString &bottle) {
            BottleStore::update(bottle, [&](QJsonObject &config) {
                config.insert(QStringLiteral("Emulator"), emulator);
                return true;
            });
            return QString();
        });
    });

    method("getInstallingComponents", [this, str](const QDBusMessage &c) {
        const QString bottle = str(c, 0);
        const QString type = str(c, 1);
        QJsonObject result;
        QMutexLocker locker(&m_stateMutex);
        const QHash<QString, QString> states = m_installingComponents.value(bottle);
        for (auto it = states.begin(); it != states.end(); ++it) {
            if (it.key().section(QLatin1Char('/'), 0, 0) == type)
                result.insert(it.key().section(QLatin1Char('/'), 1), it.value());
        }
        DBusObject::reply(c, compact(result));
    });
    method("getInstallingDependency", [this, str](const QDBusMessage &c) {
        QMutexLocker locker(&m_stateMutex);
        DBusObject::reply(c, m_installingDependency.value(str(c, 0)));
    });
    method("installDependency", [this](const QDBusMessage &c) { handleInstallDependency(c, false); });
    method("reinstallDependency", [this](const QDBusMessage &c) { handleInstallDependency(c, true); });
    method("cancelInstallingDependency", [this, str](const QDBusMessage &c) {
        QMutexLocker locker(&m_stateMutex);
        if (auto cancel = m_cancels.value(str(c, 0) + QStringLiteral("/dependency")))
            cancel->store(true);
        DBusObject::replyEmpty(c);
    });
    method("cancelInstallingComponent", [this, str](const QDBusMessage &c) {
        QMutexLocker locker(&m_stateMutex);
        if (auto cancel = m_cancels.value(str(c, 0) + QLatin1Char('/') + str(c, 1) + QLatin1Char('/') + str(c, 2)))
            cancel->store(true);
        DBusObject::replyEmpty(c);
    });

    method("setRunner", [this](const QDBusMessage &c) { handleSetComponent(c, QStringLiteral("runner")); });
    method("setDxvk", [this](const QDBusMessage &c) { handleSetComponent(c, QStringLiteral("dxvk")); });
    method("setVkD3D", [this](const QDBusMessage &c) { handleSetComponent(c, QStringLiteral("vkd3d")); });

    method("setD3dRenderer", [this, str](const QDBusMessage &c) {
        QString renderer = str(c, 1);
        if (renderer == QLatin1String("opengl"))
            renderer = QStringLiteral("gl");
        if (renderer != QLatin1String("gl") && renderer != QLatin1String("gdi") && renderer != QLatin1String("vulkan")) {
            DBusObject::error(c, QLatin1String(DBusObject::errorInvalidArgs),
                              QStringLiteral("unknown renderer \"%1\"").arg(renderer));
            return;
        }
        runChange(c, str(c, 0), [renderer](const QString &bottle) {
            const QJsonObject config = BottleStore::load(bottle);
            QString error;
            if (!WineRunner::applyRegistry(config.value(QStringLiteral("Runner")).toString(), BottleStore::bottlePath(bottle),
                                           {regString(keyDirect3D, QStringLiteral("renderer"), renderer)}, &error))
                return error;
            BottleStore::update(bottle, [&](QJsonObject &cfg) {
                QJsonObject parameters = cfg.value(QStringLiteral("Parameters")).toObject();
                parameters.insert(QStringLiteral("renderer"), renderer);
                cfg.insert(QStringLiteral("Parameters"), parameters);
                return true;
            });
            return QString();
        });
    });

    method("setWindowsVersion", [this, str](const QDBusMessage &c) {
        const QString version = str(c, 1);
        const WindowsVersion *v = findWindowsVersion(version);
        if (!v) {
            DBusObject::error(c, QLatin1String(DBusObject::errorInvalidArgs),
                              QStringLiteral("unknown Windows version \"%1\"").arg(version));
            return;
        }
        runChange(c, str(c, 0), [v, version](const QString &bottle) {
            const QJsonObject config = BottleStore::load(bottle);
            QString error;
            if (!WineRunner::applyRegistry(config.value(QStringLiteral("Runner")).toString(), BottleStore::bottlePath(bottle),
                                           windowsVersionValues(*v), &error))
                return error;
            BottleStore::update(bottle, [&](QJsonObject &cfg) {
                cfg.insert(QStringLiteral("Windows"), version);
                return true;
            });
            return QString();
        });
    });

    method("setDPI", [this, arg, str](const QDBusMessage &c) {
        const int dpi = arg(c, 1).toInt();
        if (dpi < 48 || dpi > 960) {
            DBusObject::error(c, QLatin1String(DBusObject::errorInvalidArgs), QStringLiteral("DPI %1 is out of range").arg(dpi));
            return;
        }
        runChange(c, str(c, 0), [dpi](const QString &bottle) {
            const QJsonObject config = BottleStore::load(bottle);
            QString error;
            if (!WineRunner::applyRegistry(config.value(QStringLiteral("Runner")).toString(), BottleStore::bottlePath(bottle),
                                           {regDword(keyDesktop, QStringLiteral("LogPixels"), quint32(dpi)),
                                            regDword(keyFontDpi, QStringLiteral("LogPixels"), quint32(dpi))},
                                           &error))
                return error;
            BottleStore::update(bottle, [&](QJsonObject &cfg) {
                QJsonObject parameters = cfg.value(QStringLiteral("Parameters")).toObject();
                parameters.insert(QStringLiteral("custom_dpi"), dpi);
                cfg.insert(QStringLiteral("Parameters"), parameters);
                return true;
            });
            return QString();
        });
    });

    // Switches kept in the configuration; the launcher reads them when it starts a program.
    const QList<QPair<const char *, QString>> switches{
        {"setCpuRendering", QStringLiteral("cpu_rendering")},
        {"setDiscreteGpu", QStringLiteral("discrete_gpu")},
        {"setMemOptimized", QStringLiteral("mem_optimized")},
        {"setNTSync", QStringLiteral("ntsync")},
    };
    for (const auto &entry : switches) {
        const QString key = entry.second;
        method(entry.first, [this, arg, str, key](const QDBusMessage &c) {
            const bool on = arg(c, 1).toBool();
            runChange(c, str(c, 0), [key, on](const QString &bottle) {
                BottleStore::update(bottle, [&](QJsonObject &cfg) {
                    QJsonObject parameters = cfg.value(QStringLiteral("Parameters")).toObject();
                    parameters.insert(key, on);
                    cfg.insert(QStringLiteral("Parameters"), parameters);
                    return true;
                });
                return QString();
            });
        });
    }

    method("updateDllOverride", [this, arg, str](const QDBusMessage &c) {
        const QString dll = str(c, 1).trimmed();
        const QString mode = str(c, 2);
        const bool remove = arg(c, 3).toBool();
        if (!checkBottle(c, str(c, 0)))
            return;
        // The settings page sends an empty name while a new row is being typed: nothing to store.
        if (dll.isEmpty()) {
            DBusObject::replyEmpty(c);
            return;
        }
        if (!isValidDllName(dll) || (!remove && !isValidOverrideMode(mode))) {
            DBusObject::error(c, QLatin1String(DBusObject::errorInvalidArgs),
                              QStringLiteral("invalid DLL override \"%1\" = \"%2\"").arg(dll, mode));
            return;
        }
        runChange(c, str(c, 0), [dll, mode, remove](const QString &bottle) {
            const QJsonObject config = BottleStore::load(bottle);
            QString error;
            const RegValue value = remove ? regDelete(keyOverrides, dll) : regString(keyOverrides, dll, mode);
            if (!WineRunner::applyRegistry(config.value(QStringLiteral("Runner")).toString(), BottleStore::bottlePath(bottle),
                                           {value}, &error))
                return error;
            BottleStore::update(bottle, [&](QJsonObject &cfg) {
                QJsonObject overrides = cfg.value(QStringLiteral("DLL_Overrides")).toObject();
                if (remove)
                    overrides.remove(dll);
                else
                    overrides.insert(dll, mode);
                cfg.insert(QStringLiteral("DLL_Overrides"), overrides);
                return true;
            });
            return QString();
        });
    });
    method("listDllOverrides", [this, str](const QDBusMessage &c) {
        if (!checkBottle(c, str(c, 0)))
            return;
        DBusObject::reply(c, compact(BottleStore::load(str(c, 0)).value(QStringLiteral("DLL_Overrides")).toObject()));
    });

    method("addFontReplacements", [this, str](const QDBusMessage &c) {
        const QString font = str(c, 1).trimmed();
        const QString replacement = str(c, 2).trimmed();
        if (font.isEmpty() || replacement.isEmpty()) {
            DBusObject::error(c, QLatin1String(DBusObject::errorInvalidArgs), QStringLiteral("a font name is empty"));
            return;
        }
        runChange(c, str(c, 0), [font, replacement](const QString &bottle) {
            const QJsonObject config = BottleStore::load(bottle);
            QString error;
            if (!WineRunner::applyRegistry(config.value(QStringLiteral("Runner")).toString(), BottleStore::bottlePath(bottle),
                                           {regString(keyFonts, font, replacement)}, &error))
                return error;
            BottleStore::update(bottle, [&](QJsonObject &cfg) {
                QJsonObject fonts = cfg.value(QStringLiteral("Font_Replacements")).toObject();
                fonts.insert(font, replacement);
                cfg.insert(QStringLiteral("Font_Replacements"), fonts);
                return true;
            });
            return QString();
        });
    });
    method("removeFontReplacement", [this, str](const QDBusMessage &c) {
        const QString font = str(c, 1).trimmed();
        runChange(c, str(c, 0), [font](const QString &bottle) {
            const QJsonObject config = BottleStore::load(bottle);
            QString error;
            if (!WineRunner::applyRegistry(config.value(QStringLiteral("Runner")).toString(), BottleStore::bottlePath(bottle),
                                           {regDelete(keyFonts, font)}, &error))
                return error;
            BottleStore::update(bottle, [&](QJsonObject &cfg) {
                QJsonObject fonts = cfg.value(QStringLiteral("Font_Replacements")).toObject();
                fonts.remove(font);
                cfg.insert(QStringLiteral("Font_Replacements"), fonts);
                return true;
            });
            return QString();
        });
    });
    method("listFontReplacements", [this, str](const QDBusMessage &c) {
        if (!checkBottle(c, str(c, 0)))
            return;
        DBusObject::reply(c, compact(BottleStore::load(str(c, 0)).value(QStringLiteral("Font_Replacements")).toObject()));
    });

    method("updateExternalProgram", [this](const QDBusMessage &c) { handleUpdateExternalProgram(c); });
    method("removeExternalProgram", [this](const QDBusMessage &c) { handleRemoveExternalProgram(c); });
    method("createDesktopEntry", [this](const QDBusMessage &c) { handleCreateDesktopEntry(c); });
    method("killProgram", [this](const QDBusMessage &c) { handleKillProgram(c); });
    method("killWineServer", [this, str](const QDBusMessage &c) {
        const QString bottle = str(c, 0);
        if (!checkBottle(c, bottle))
            return;
        // Not queued behind the bottle's jobs: this is how a user stops a bottle that hangs.
        const QString runner = BottleStore::load(bottle).value(QStringLiteral("Runner")).toString();
        QProcess *process = new QProcess(this);
        process->setProcessEnvironment(WineRunner::environment(runner, BottleStore::bottlePath(bottle)));
        connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process, &QObject::deleteLater);
        connect(process, &QProcess::errorOccurred, process, &QObject::deleteLater);
        process->start(WineRunner::wineserver(runner), {QStringLiteral("-k")});
        DBusObject::replyEmpty(c);
    });
    method("run_command", [this](const QDBusMessage &c) { handleRunCommand(c); });
    method("scanApplicationLinks", [this](const QDBusMessage &c) { handleScanLinks(c); });
    method("listAllPrograms", [this](const QDBusMessage &c) { handleListAllPrograms(c); });
    method("listBottlesAllPrograms", [this](const QDBusMessage &c) { handleListBottlePrograms(c); });
    method("getExternalProgramsDllList", [this](const QDBusMessage &c) { handleProgramFiles(c, false); });
    method("getExternalProgramsUpdateExes", [this](const QDBusMessage &c) { handleProgramFiles(c, true); });
    method("checkPublicBottles", [](const QDBusMessage &c) {
        const QString text = c.arguments().at(0).toString();
        const QJsonObject executable = text.size() > 64 * 1024 ? QJsonObject() : QJsonDocument::fromJson(text.toUtf8()).object();
        DBusObject::reply(c, executable.isEmpty() ? QString() : PublicBottles::bottleFor(executable));
    });
    method("exportFileAssociations", [this, str](const QDBusMessage &c) {
        const QStringList extensions = c.arguments().at(1).toStringList();
        runChange(c, str(c, 0), [extensions](const QString &bottle) {
            return Associations::exportAssociations(bottle, extensions);
        });
    });
    method("dumpManifest", [](const QDBusMessage &c) {
        const QString text = c.arguments().at(0).toString();
        QString error = QStringLiteral("the request is not a JSON object");
        const QJsonObject request = text.size() > Manifests::maxRequestChars ? QJsonObject()
                                                                            : QJsonDocument::fromJson(text.toUtf8()).object();
        const QString path = request.isEmpty() ? QString() : Manifests::dump(request, &error);
        if (path.isEmpty())
            DBusObject::error(c, QLatin1String(DBusObject::errorFailed), error);
        else
            DBusObject::reply(c, path);
    });
}

void Bottles::handleGet(const QDBusMessage &call)
{
    const QString bottle = call.arguments().at(0).toString();
    if (!checkBottle(call, bottle))
        return;
    bool ok = false;
    QString why;
    const QJsonObject config = BottleStore::load(bottle, &ok, nullptr, &why);
    if (!ok) {
        DBusObject::error(call, QLatin1String(DBusObject::errorFailed),
                          QStringLiteral("the configuration of \"%1\" cannot be read: %2").arg(bottle, why));
        return;
    }
    DBusObject::reply(call, compact(BottleStore::forReply(bottle, config)));
}

QString Bottles::createBottle(const QString &name, const QString &requestedRunner)
{
    const QString why = BottleStore::nameError(name);
    if (!why.isEmpty())
        return why;
    if (BottleStore::exists(name))
        return QString();
    const QString target = BottleStore::bottlePath(name);
    if (QFileInfo::exists(target))
        return QStringLiteral("\"%1\" exists and is not a bottle").arg(name);
    const QString runner = requestedRunner.isEmpty() ? QString::fromLatin1(WineRunner::defaultRunner) : requestedRunner;
    if (!WineRunner::nameError(runner).isEmpty())
        return WineRunner::nameError(runner);
    if (!WineRunner::isInstalled(runner)) {
        QString error;
        if (!m_components->ensureInstalled(QStringLiteral("runner"), runner, nullptr, &error))
            return QStringLiteral("the runner \"%1\" is not available: %2").arg(runner, error);
    }
    // The prefix is built in a hidden folder and moved into place at the end, so that a
    // killed daemon leaves no half-made bottle behind (the folder is removed at start).
    QDir().mkpath(BottleStore::bottlesDir());
    const QString staging = BottleStore::newStagingDir();
    QString error = initPrefix(runner, staging);
    if (error.isEmpty()) {
        QDir().mkpath(staging + QStringLiteral("/logs"));
        if (!BottleStore::writeFileBelow(staging, QStringLiteral("bottle.yml"),
                                         BottleStore::jsonToYaml(BottleStore::defaultConfig(name, runner)), &error))
            error = QStringLiteral("cannot write the configuration: %1").arg(error);
    }
    if (error.isEmpty()) {
        // Bottles of names that hold one another ("X" and "X/inner") may be made at the
        // same time: the checks of the name and the move into place are one step for all
        // creations, so one of the two is refused instead of ending inside the other.
        static QMutex commitMutex;
        QMutexLocker commit(&commitMutex);
        const QString nowWhy = BottleStore::nameError(name);
        if (!nowWhy.isEmpty())
            error = nowWhy;
        else if (QFileInfo::exists(target))
            error = QStringLiteral("\"%1\" exists and is not a bottle").arg(name);
        else if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QDir().rename(staging, target))
            error = QStringLiteral("cannot move the new prefix to %1").arg(target);
    }
    if (!error.isEmpty())
        QDir(staging).removeRecursively();
    return error;
}

void Bottles::handleCreate(const QDBusMessage &call)
{
    const QString bottle = call.arguments().at(0).toString();
    const QString runner = call.arguments().at(1).toString();
    const QString why = BottleStore::nameError(bottle);
    if (!why.isEmpty()) {
        DBusObject::reply(call, okJson(why));
        return;
    }
    m_jobs->enqueue(bottle, [this, call, bottle, runner] {
        const QString error = createBottle(bottle, runner);
        if (!error.isEmpty())
            qWarning() << "cannot create the bottle" << bottle << ":" << error;
        QJsonObject result{{QStringLiteral("ok"), error.isEmpty()}};
        if (error.isEmpty())
            result.insert(QStringLiteral("path"), QDir::cleanPath(BottleStore::bottlePath(bottle)));
        else
            result.insert(QStringLiteral("error"), error);
        DBusObject::reply(call, compact(result));
    });
}

void Bottles::handleDelete(const QDBusMessage &call)
{
    const QString bottle = call.arguments().at(0).toString();
    const QString why = BottleStore::nameError(bottle);
    if (!why.isEmpty()) {
        DBusObject::error(call, QLatin1String(DBusObject::errorInvalidArgs), why);
        return;
    }
    // A bottle still being made (its creation queued or running) is deleted in its turn,
    // after the creation; the job answers when there is no bottle by then.
    if (!m_jobs->isBusy(bottle) && !checkBottle(call, bottle))
        return;
    m_jobs->enqueue(bottle, [this, call, bottle] {
        if (!BottleStore::exists(bottle)) {
            DBusObject::reply(call, okJson(QStringLiteral("there is no bottle \"%1\"").arg(bottle)));
            return;
        }
        const QJsonObject config = BottleStore::load(bottle);
        const QString runner = config.value(QStringLiteral("Runner")).toString();
        const QString path = BottleStore::bottlePath(bottle);
        // Wine's own menu entries name the prefix as it was given to Wine: the bottle's
        // path, or the folder it resolves to.
        const QStringList prefixes{path, QFileInfo(path).canonicalFilePath()};
        WineRunner::server(runner, path, {QStringLiteral("-k")}, 30000);
        // Out of the list at once (a rename), then removed.
        const QString doomed = BottleStore::bottlesDir() + QStringLiteral("/.deleting-")
                               + QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!QDir().rename(path, doomed)) {
            DBusObject::reply(call, okJson(QStringLiteral("cannot remove %1").arg(path)));
            return;
        }
        QDir(doomed).removeRecursively();
        const QStringList programs = config.value(QStringLiteral("External_Programs")).toObject().keys();
        for (const QString &id : programs)
            removeDesktopEntries(bottle, id);
        // The entries Wine wrote into the menu while programs were installed in the bottle
        // would start programs of a prefix that is gone.
        WineMenuEntries::removeEntriesOf(
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications"),
            prefixes);
        // Drop group folders ("public") that are empty now.
        QString parent = QFileInfo(path).absolutePath();
        const QString root = QDir::cleanPath(BottleStore::bottlesDir());
        while (QDir::cleanPath(parent) != root && QDir(parent).isEmpty()) {
            QDir().rmdir(parent);
            parent = QFileInfo(parent).absolutePath();
        }
        m_object->emitSignal(QStringLiteral("bottles_deleted"), {bottle});
        DBusObject::reply(call, okJson());
    });
}

void Bottles::handleSetComponent(const QDBusMessage &call, const QString &type)
{
    const QString bottle = call.arguments().at(0).toString();
    const QString name = call.arguments().at(1).toString();
    const bool disable = type != QLatin1String("runner") && (name.isEmpty() || name == QLatin1String("-"));
    if (!checkBottle(call, bottle))
        return;
    if (!disable && !WineRunner::nameError(name).isEmpty()) {
        DBusObject::error(call, QLatin1String(DBusObject::errorInvalidArgs), WineRunner::nameError(name));
        return;
    }
    const QString stateKey = type + QLatin1Char('/') + name;
    auto cancel = std::make_shared<std::atomic_bool>(false);
    {
        QMutexLocker locker(&m_stateMutex);
        m_cancels.insert(bottle + QLatin1Char('/') + stateKey, cancel);
    }
    runChange(call, bottle, [this, type, name, disable, stateKey, cancel](const QString &bottle) {
        auto setState = [&](const QString &state) {
            QMutexLocker locker(&m_stateMutex);
            if (state.isEmpty())
                m_installingComponents[bottle].remove(stateKey);
            else
                m_installingComponents[bottle].insert(stateKey, state);
            if (m_installingComponents[bottle].isEmpty())
                m_installingComponents.remove(bottle);
        };
        QString error;
        bool started = false;
        if (!disable && !Components::isInstalled(type, name)) {
            m_object->emitSignal(QStringLiteral("component_waiting_downloaded"), {bottle, type, name});
            setState(QStringLiteral("DOWNLOADING"));
            m_components->ensureInstalled(type, name, cancel.get(), &error, {}, {}, [&] {
                setState(QStringLiteral("SETUPING"));
                started = true;
                m_object->emitSignal(QStringLiteral("component_setup_start"), {bottle, type, name});
            });
        }
        if (error.isEmpty()) {
            if (!started)
                m_object->emitSignal(QStringLiteral("component_setup_start"), {bottle, type, name});
            setState(QStringLiteral("SETUPING"));
            if (type == QLatin1String("runner")) {
                BottleStore::update(bottle, [&](QJsonObject &cfg) {
                    cfg.insert(QStringLiteral("Runner"), name);
                    return true;
                });
            } else {
                error = applyGraphicsComponent(bottle, type, disable ? QString() : name);
            }
        }
        setState(QString());
        {
            QMutexLocker locker(&m_stateMutex);
            m_cancels.remove(bottle + QLatin1Char('/') + stateKey);
        }
        m_object->emitSignal(QStringLiteral("component_setup_done"), {bottle, type, name, okJson(error)});
        return error;
    });
}

QString Bottles::applyGraphicsComponent(const QString &bottle, const QString &type, const QString &version)
{
    const QJsonObject config = BottleStore::load(bottle);
    const QString runner = config.value(QStringLiteral("Runner")).toString();
    const QString prefix = BottleStore::bottlePath(bottle);
    const QString configKey = type == QLatin1String("dxvk") ? QStringLiteral("DXVK") : QStringLiteral("VKD3D");
    const QString backupRoot = prefix + QStringLiteral("/.kwb-backup/") + type;
    // The backups of Wine's own DLLs are kept, restored and removed in the bottle only.
    for (const QString &dir : {QStringLiteral("system32"), QStringLiteral("syswow64")})
        dropLinksOnTheWay(prefix, backupRoot + QLatin1Char('/') + dir);
    const bool wow64 = QFileInfo::exists(windowsDir(prefix) + QStringLiteral("/syswow64"));
    const QString system64 = windowsDir(prefix) + QStringLiteral("/system32");
    const QString system32 = wow64 ? windowsDir(prefix) + QStringLiteral("/syswow64") : system64;

    // Undo the version in use: Wine's own DLLs back, its overrides gone.
    QList<RegValue> values;
    const QStringList installedDlls = config.value(configKey + QStringLiteral("_Dlls")).toVariant().toStringList();
    for (const QString &dll : installedDlls) {
        values << regDelete(keyOverrides, QFileInfo(dll).completeBaseName());
        for (const QString &dir : {QStringLiteral("system32"), QStringLiteral("syswow64")}) {
            const QString backup = backupRoot + QLatin1Char('/') + dir + QLatin1Char('/') + dll;
            const QString target = windowsDir(prefix) + QLatin1Char('/') + dir + QLatin1Char('/') + dll;
            if (QFileInfo::exists(backup)) {
                QFile::remove(target);
                QFile::rename(backup, target);
            }
        }
    }
    QDir(backupRoot).removeRecursively();
    QStringList dlls;
    QString error;
    if (!version.isEmpty()) {
        const QString source = Components::installDir(type, version);
        const QStringList filters{QStringLiteral("*.dll")};
        const QStringList copied64 = copyFiles(source + QStringLiteral("/x64"), system64, filters, &error, prefix,
                                               backupRoot + QStringLiteral("/system32"));
        QStringList copied32;
        for (const QString &dir : {QStringLiteral("x32"), QStringLiteral("x86")}) {
            if (error.isEmpty() && QFileInfo::exists(source + QLatin1Char('/') + dir))
                copied32 += copyFiles(source + QLatin1Char('/') + dir, system32, filters, &error, prefix,
                                      backupRoot + (wow64 ? QStringLiteral("/syswow64") : QStringLiteral("/system32")));
        }
        dlls = copied64 + copied32;
        dlls.removeDuplicates();
        if (error.isEmpty() && dlls.isEmpty())
            error = QStringLiteral("%1 %2 holds no DLL").arg(type, version);
        for (const QString &dll : dlls)
            values << regString(keyOverrides, QFileInfo(dll).completeBaseName(), QStringLiteral("n"));
    }
    if (!values.isEmpty()) {
        QString regError;
        if (!WineRunner::applyRegistry(runner, prefix, values, &regError) && error.isEmpty())
            error = regError;
    }
    BottleStore::update(bottle, [&](QJsonObject &cfg) {
        cfg.insert(configKey, error.isEmpty() ? version : QString());
        cfg.insert(configKey + QStringLiteral("_Dlls"), QJsonArray::fromStringList(error.isEmpty() ? dlls : QStringList()));
        return true;
    });
    return error;
}

void Bottles::handleInstallDependency(const QDBusMessage &call, bool reinstall)
{
    const QString bottle = call.arguments().at(0).toString();
    const QString name = call.arguments().at(1).toString();
    if (!checkBottle(call, bottle))
        return;
    if (!WineRunner::nameError(name).isEmpty()) {
        DBusObject::error(call, QLatin1String(DBusObject::errorInvalidArgs), WineRunner::nameError(name));
        return;
    }
    auto cancel = std::make_shared<std::atomic_bool>(false);
    {
        QMutexLocker locker(&m_stateMutex);
        m_cancels.insert(bottle + QStringLiteral("/dependency"), cancel);
    }
    DBusObject::replyEmpty(call);
    m_jobs->enqueue(bottle, [this, bottle, name, reinstall, cancel] {
        {
            QMutexLocker locker(&m_stateMutex);
            m_installingDependency.insert(bottle, name);
        }
        QStringList installed;
        const QString error = BottleStore::exists(bottle) ? installDependencies(bottle, name, reinstall, cancel, &installed)
                                                          : QStringLiteral("the bottle is gone");
        {
            QMutexLocker locker(&m_stateMutex);
            m_installingDependency.remove(bottle);
            m_cancels.remove(bottle + QStringLiteral("/dependency"));
        }
        QJsonObject result{{QStringLiteral("ok"), error.isEmpty()},
                           {QStringLiteral("data"), compact(QJsonArray::fromStringList(installed))}};
        if (!error.isEmpty()) {
            qWarning() << "cannot install" << name << "in" << bottle << ":" << error;
            result.insert(QStringLiteral("error"), error);
        }
        m_object->emitSignal(QStringLiteral("dependencySetupDone"), {bottle, name, compact(result)});
    });
}

QString Bottles::installDependencies(const QString &bottle, const QString &name, bool reinstall,
                                     const std::shared_ptr<std::atomic_bool> &cancel, QStringList *installed)
{
    // The dependency and what it needs, deepest first; a cycle in the index is refused.
    // The index comes from the repository: the walk keeps its own stack (no recursion),
    // looks names up in sets, and stops at a depth and a count no real dependency needs.
    // Why the index could not be had (no repository set, a failed download) says more than
    // "not in the repository" when a name is then missing.
    QString indexError;
    if (ComponentRepository::item(QStringLiteral("dependencies"), name).isEmpty())
        ComponentRepository::refreshIndex(&indexError);
    const QJsonObject dependencies = ComponentRepository::index().value(QStringLiteral("dependencies")).toObject();
    QStringList order;
    QSet<QString> done;
    QSet<QString> onPath;
    QString error;
    struct Frame {
        QString name;
        QStringList depends;
        int next = 0;
    };
    QVector<Frame> stack;
    auto enter = [&](const QString &dep) {
        if (done.contains(dep))
            return;
        if (onPath.contains(dep)) {
            error = QStringLiteral("the dependencies of %1 form a cycle").arg(dep);
            return;
        }
        if (stack.size() >= maxDependencyDepth) {
            error = QStringLiteral("the dependencies of %1 are nested more than %2 levels deep").arg(name).arg(maxDependencyDepth);
            return;
        }
        const QJsonValue entry = dependencies.value(dep);
        if (!entry.isObject() || entry.toObject().isEmpty()) {
            error = indexError.isEmpty() ? QStringLiteral("\"%1\" is not in the component repository").arg(dep) : indexError;
            return;
        }
        onPath.insert(dep);
        stack.append(Frame{dep, entry.toObject().value(QStringLiteral("depends")).toVariant().toStringList(), 0});
    };
    enter(name);
    while (!stack.isEmpty() && error.isEmpty()) {
        Frame &top = stack.last();
        if (top.next < top.depends.size()) {
            const QString next = top.depends.at(top.next++);
            enter(next); // may grow the stack: `top` is not used after it
            continue;
        }
        if (order.size() >= maxDependencyCount) {
            error = QStringLiteral("%1 needs more than %2 dependencies").arg(name).arg(maxDependencyCount);
            break;
        }
        onPath.remove(top.name);
        done.insert(top.name);
        order << top.name;
        stack.removeLast();
    }
    const QStringList already =
        BottleStore::load(bottle).value(QStringLiteral("Installed_Dependencies")).toVariant().toStringList();
    if (error.isEmpty()) {
        QStringList todo;
        for (const QString &dep : order) {
            if (!already.contains(dep) || (reinstall && dep == name))
                todo << dep;
        }
        for (int i = 0; i < todo.size() && error.isEmpty(); ++i) {
            const QString dep = todo.at(i);
            m_object->emitSignal(QStringLiteral("dependencySetupStepNotify"), {bottle, dep, i + 1, int(todo.size())});
            if (reinstall && dep == name)
                QDir(Components::installDir(QStringLiteral("dependencies"), dep)).removeRecursively();
            m_components->ensureInstalled(
                QStringLiteral("dependencies"), dep, cancel.get(), &error,
                [&] {
                    m_object->emitSignal(QStringLiteral("dependencySetupDescription"),
                                         {bottle, dep, QStringLiteral("Downloading %1").arg(dep)});
                },
                [&](qint64 received, qint64 total) {
                    m_object->emitSignal(QStringLiteral("dependencyDownloadProgress"),
                                         {bottle, dep, uint(qBound<qint64>(0, received, UINT_MAX)),
                                          uint(qBound<qint64>(0, total, UINT_MAX)), QStringLiteral("downloading")});
                });
            if (!error.isEmpty())
                break;
            if (cancel->load()) {
                error = QStringLiteral("cancelled");
                break;
            }
            m_object->emitSignal(QStringLiteral("dependencySetupDescription"),
                                 {bottle, dep, QStringLiteral("Installing %1").arg(dep)});
            error = applyDependency(bottle, dep);
            if (error.isEmpty()) {
                BottleStore::update(bottle, [&](QJsonObject &cfg) {
                    QJsonArray list = cfg.value(QStringLiteral("Installed_Dependencies")).toArray();
                    if (!list.contains(dep))
                        list.append(dep);
                    cfg.insert(QStringLiteral("Installed_Dependencies"), list);
                    return true;
                });
            }
        }
    }
    *installed = BottleStore::load(bottle).value(QStringLiteral("Installed_Dependencies")).toVariant().toStringList();
    return error;
}

QString Bottles::applyDependency(const QString &bottle, const QString &name)
{
    // An unpacked dependency may hold "system32/" and "syswow64/" (DLLs for the Windows
    // folders), "drive_c/" (files for drive C:) and "*.reg" files to import; its index
    // entry may add "overrides" (DLL name -> mode) and "run" (a program of the archive
    // with its arguments, run in the bottle).
    const QJsonObject config = BottleStore::load(bottle);
    const QString runner = config.value(QStringLiteral("Runner")).toString();
    const QString prefix = BottleStore::bottlePath(bottle);
    const QString source = Components::installDir(QStringLiteral("dependencies"), name);
    const QJsonObject entry = ComponentRepository::item(QStringLiteral("dependencies"), name);
    const bool wow64 = QFileInfo::exists(windowsDir(prefix) + QStringLiteral("/syswow64"));
    QString error;
    // The component's own folders only: a folder that is a link, or leads out of the
    // unpacked component, is not copied from.
    auto ownFolder = [&source](const QString &dir) {
        const QFileInfo info(dir);
        return info.isDir() && !info.isSymLink() && resolvesBelow(dir, source);
    };
    if (ownFolder(source + QStringLiteral("/system32")))
        copyFiles(source + QStringLiteral("/system32"), windowsDir(prefix) + QStringLiteral("/system32"), {}, &error, prefix);
    if (error.isEmpty() && ownFolder(source + QStringLiteral("/syswow64")))
        copyFiles(source + QStringLiteral("/syswow64"),
                  windowsDir(prefix) + (wow64 ? QStringLiteral("/syswow64") : QStringLiteral("/system32")), {}, &error, prefix);
    if (error.isEmpty() && ownFolder(source + QStringLiteral("/drive_c"))) {
        QDirIterator it(source + QStringLiteral("/drive_c"), QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        QStringList dirs{source + QStringLiteral("/drive_c")};
        while (it.hasNext())
            dirs << it.next();
        for (const QString &dir : dirs) {
            const QString relative = dir.mid(source.size());
            copyFiles(dir, prefix + relative, {}, &error, prefix);
            if (!error.isEmpty())
                break;
        }
    }
    if (!error.isEmpty())
        return error;
    QList<RegValue> values;
    const QJsonObject overrides = entry.value(QStringLiteral("overrides")).toObject();
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        if (isValidDllName(it.key()) && isValidOverrideMode(it.value().toString()))
            values << regString(keyOverrides, it.key(), it.value().toString());
    }
    if (!values.isEmpty() && !WineRunner::applyRegistry(runner, prefix, values, &error))
        return error;
    const QFileInfoList regs = QDir(source).entryInfoList({QStringLiteral("*.reg")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &reg : regs) {
        const QString windowsPath = QStringLiteral("Z:") + reg.absoluteFilePath().replace(QLatin1Char('/'), QLatin1Char('\\'));
        const WineRunner::Result result = WineRunner::run(runner, prefix, {QStringLiteral("reg"), QStringLiteral("import"), windowsPath});
        if (!result.ok)
            return QStringLiteral("cannot import %1: %2").arg(reg.fileName(), result.reason());
    }
    const QStringList run = entry.value(QStringLiteral("run")).toVariant().toStringList();
    if (!run.isEmpty()) {
        const QString program = QDir::cleanPath(source + QLatin1Char('/') + run.first());
        if (!program.startsWith(source + QLatin1Char('/')) || !QFileInfo(program).isFile())
            return QStringLiteral("the program %1 of %2 is missing").arg(run.first(), name);
        const WineRunner::Result result = WineRunner::run(runner, prefix, QStringList{program} + run.mid(1), 1800000);
        if (!result.ok)
            return result.crashed || result.exitCode < 0 ? QStringLiteral("%1 failed: %2").arg(run.first(), result.reason())
                                                         : QStringLiteral("%1 ended with code %2").arg(run.first()).arg(result.exitCode);
    }
    return QString();
}

namespace {

// A program's row in the program lists, with the size of its file.
QJsonObject programRow(const QString &bottle, const QJsonObject &config, const QJsonObject &entry, qint64 size)
{
    QString created = entry.value(QStringLiteral("created_time")).toString();
    if (created.isEmpty())
        created = config.value(QStringLiteral("Creation_Date")).toString();
    return QJsonObject{
        {QStringLiteral("bottle_name"), bottle},
        {QStringLiteral("name"), entry.value(QStringLiteral("name")).toString()},
        {QStringLiteral("icon"), entry.value(QStringLiteral("icon")).toString()},
        {QStringLiteral("stars"), entry.value(QStringLiteral("stars")).toInt()},
        {QStringLiteral("uuid"), entry.value(QStringLiteral("id")).toString()},
        {QStringLiteral("created_time"), created},
        {QStringLiteral("size"), double(size)},
        {QStringLiteral("path"), entry.value(QStringLiteral("path")).toString()},
    };
}

} // namespace

QJsonObject Bottles::programListEntry(const QString &bottle, const QJsonObject &config, const QJsonObject &entry) const
{
    qint64 size = 0;
    PrefixTools::PathMapper().toUnix(BottleStore::bottlePath(bottle), entry.value(QStringLiteral("path")).toString(), &size);
    return programRow(bottle, config, entry, size);
}

void Bottles::handleUpdateExternalProgram(const QDBusMessage &call)
{
    const QString bottle = call.arguments().at(0).toString();
    if (!checkBottle(call, bottle))
        return;
    // A program entry is a few short texts: a large or deeply nested one is refused before
    // it is parsed or written (the bus thread would be busy with it, and the stored file
    // could not be read back).
    const QString text = call.arguments().at(1).toString();
    if (text.size() > maxProgramEntryChars) {
        DBusObject::error(call, QLatin1String(DBusObject::errorInvalidArgs),
                          QStringLiteral("the program entry is larger than %1 characters").arg(maxProgramEntryChars));
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    QJsonObject given = doc.object();
    const QString id = given.value(QStringLiteral("id")).toString();
    if (!doc.isObject() || !isValidProgramId(id)) {
        DBusObject::error(call, QLatin1String(DBusObject::errorInvalidArgs),
                          QStringLiteral("the program must be a JSON object with a valid \"id\""));
        return;
    }
    if (BottleStore::nestingDepth(given, maxProgramEntryDepth) > maxProgramEntryDepth) {
        DBusObject::error(call, QLatin1String(DBusObject::errorInvalidArgs),
                          QStringLiteral("the program entry is nested more than %1 levels deep").arg(maxProgramEntryDepth));
        return;
    }
    given.remove(QStringLiteral("auto_discovered"));
    bool added = false;
    QJsonObject merged;
    QJsonObject config;
    const bool saved = BottleStore::update(bottle, [&](QJsonObject &cfg) {
        QJsonObject programs = cfg.value(QStringLiteral("External_Programs")).toObject();
        added = !programs.contains(id);
        merged = programs.value(id).toObject();
        if (added) {
            merged = QJsonObject{{QStringLiteral("id"), id},
                                 {QStringLiteral("name"), QString()},
                                 {QStringLiteral("path"), QString()},
                                 {QStringLiteral("icon"), QString()},
                                 {QStringLiteral("arguments"), QString()},
                                 {QStringLiteral("envs"), QJsonObject()},
                                 {QStringLiteral("stars"), 0},
                                 {QStringLiteral("created_time"), now()}};
        }
        for (auto it = given.begin(); it != given.end(); ++it)
            merged.insert(it.key(), it.value());
        programs.insert(id, merged);
        cfg.insert(QStringLiteral("External_Programs"), programs);
        config = cfg;
        return true;
    });
    if (!saved) {
        DBusObject::error(call, QLatin1String(DBusObject::errorFailed),
                          QStringLiteral("cannot write the configuration of \"%1\"").arg(bottle));
        return;
    }
    const QString row = compact(programListEntry(bottle, config, merged));
    m_object->emitSignal(added ? QStringLiteral("program_added") : QStringLiteral("program_updated"), {bottle, id, row});
    DBusObject::reply(call, okJson());
}

void Bottles::handleRemoveExternalProgram(const QDBusMessage &call)
{
    const QString bottle = call.arguments().at(0).toString();
    const QString id = call.arguments().at(1).toString();
    if (!checkBottle(call, bottle))
        return;
    bool removed = false;
    BottleStore::update(bottle, [&](QJsonObject &cfg) {
        QJsonObject programs = cfg.value(QStringLiteral("External_Programs")).toObject();
        removed = programs.contains(id);
        programs.remove(id);
        cfg.insert(QStringLiteral("External_Programs"), programs);
        return removed;
    });
    if (removed) {
        removeDesktopEntries(bottle, id);
        m_object->emitSignal(QStringLiteral("program_deleted"), {bottle, id});
    }
    DBusObject::reply(call, okJson(removed ? QString() : QStringLiteral("no such program")));
}

void Bottles::handleCreateDesktopEntry(const QDBusMessage &call)
{
    const QString bottle = call.arguments().at(0).toString();
    const QString id = call.arguments().at(1).toString();
    if (!checkBottle(call, bottle))
        return;
    const QJsonObject entry =
        BottleStore::load(bottle).value(QStringLiteral("External_Programs")).toObject().value(id).toObject();
    if (entry.isEmpty()) {
        DBusObject::error(call, QStringLiteral("com.kavlin.Error.NoSuchProgram"), QStringLiteral("no such program"));
        return;
    }
    // Desktop entry values: one line each. An Exec argument is quoted with `"`, `` ` ``,
    // `$` and `\` escaped inside the quotes and `%` doubled; the whole value is then a
    // string value of the file, whose own escape rule doubles every backslash.
    auto oneLine = [](QString text) {
        for (QChar &c : text) {
            const QChar::Category category = c.category();
            if (category == QChar::Other_Control || category == QChar::Separator_Line
                || category == QChar::Separator_Paragraph)
                c = QLatin1Char(' ');
        }
        return text;
    };
    auto execArg = [&oneLine](QString text) {
        text = oneLine(text);
        QString quoted;
        for (const QChar c : qAsConst(text)) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            if (c == QLatin1Char('%'))
                quoted += QLatin1Char('%');
            quoted += c;
        }
        return QLatin1Char('"') + quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")) + QLatin1Char('"');
    };
    // A string value of the file: backslashes doubled, a leading space kept.
    auto stringValue = [&oneLine](QString text) {
        text = oneLine(text).replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        if (text.startsWith(QLatin1Char(' ')))
            text = QStringLiteral("\\s") + text.mid(1);
        return text;
    };
    QString name = oneLine(entry.value(QStringLiteral("name")).toString()).trimmed();
    if (name.isEmpty())
        name = id;
    // The file name holds the program name (the library looks for it there) and a part
    // that is unique per bottle and program, so entries of two bottles never overwrite
    // each other.
    QString fileName = name.left(80);
    for (QChar &c : fileName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            c = QLatin1Char('_');
    }
    if (fileName.startsWith(QLatin1Char('.')))
        fileName.prepend(QLatin1Char('_'));
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QDir().mkpath(desktop);
    const QString path = desktop + QLatin1Char('/') + fileName + desktopEntryTag(bottle, id);
    QString program = callingProgram(call);
    if (program.isEmpty())
        program = MachinePaths::binDir() + QStringLiteral("/kavlin-wine-builder");
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %3\nTerminal=false\n")
                       .arg(stringValue(name), execArg(program),
                            execArg(QStringLiteral("kavlinwine://") + bottle + QLatin1Char('/') + id));
    // The program's picture: the icon of its entry, else the icon of its executable.
    QString icon = oneLine(entry.value(QStringLiteral("icon")).toString());
    if (icon.isEmpty() || (icon.startsWith(QLatin1Char('/')) && !QFileInfo(icon).isFile())) {
        const QString exe = PrefixTools::PathMapper().toUnix(BottleStore::bottlePath(bottle),
                                                             entry.value(QStringLiteral("path")).toString());
        icon = extractProgramIcon(bottle, id, exe);
    }
    if (!icon.isEmpty())
        text += QStringLiteral("Icon=%1\n").arg(stringValue(icon));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        DBusObject::error(call, QLatin1String(DBusObject::errorFailed), QStringLiteral("cannot write %1").arg(path));
        return;
    }
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
    DBusObject::reply(call, compact(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("path"), path}}));
}

void Bottles::handleKillProgram(const QDBusMessage &call)
{
    const QString bottle = call.arguments().at(0).toString();
    const QString id = call.arguments().at(1).toString();
    if (!checkBottle(call, bottle))
        return;
    if (!isValidProgramId(id)) {
        DBusObject::error(call, QLatin1String(DBusObject::errorInvalidArgs), QStringLiteral("invalid program id"));
        return;
    }
    const QString prefix = BottleStore::bottlePath(bottle);
    const QList<int> pids = PrefixTools::processesOfProgram(id, prefix);
    for (int pid : pids)
        ::kill(pid, SIGTERM);
    // Whatever is still there after a grace period is ended for good.
    if (!pids.isEmpty()) {
        QTimer::singleShot(2000, this, [id, prefix] {
            for (int pid : PrefixTools::processesOfProgram(id, prefix))
                ::kill(pid, SIGKILL);
        });
    }
    DBusObject::replyEmpty(call);
}

void Bottles::handleRunCommand(const QDBusMessage &call)
{
    const QString bottle = call.arguments().at(0).toString();
    const QString command = call.arguments().at(1).toString();
    if (!checkBottle(call, bottle))
        return;
    // The text is split into an argument list the way a command line is, and the first
    // word is run by the bottle's Wine: no shell ever sees it.
    const QStringList args = QProcess::splitCommand(command);
    if (args.isEmpty()) {
        DBusObject::error(call, QLatin1String(DBusObject::errorInvalidArgs), QStringLiteral("the command is empty"));
        return;
    }
    const QString runner = BottleStore::load(bottle).value(QStringLiteral("Runner")).toString();
    if (!WineRunner::startDetached(runner, BottleStore::bottlePath(bottle), args)) {
        DBusObject::error(call, QLatin1String(DBusObject::errorFailed), QStringLiteral("cannot start %1").arg(args.first()));
        return;
    }
    qInfo() << "run_command" << bottle << args;
    DBusObject::replyEmpty(call);
}

void Bottles::handleScanLinks(const QDBusMessage &call)
{
    const QString bottle = call.arguments().at(0).toString();
    const qlonglong since = call.arguments().at(1).toLongLong();
    if (!checkBottle(call, bottle))
        return;
    m_jobs->enqueue(bottle, [this, call, bottle, since] {
        const QString prefix = BottleStore::bottlePath(bottle);
        QJsonArray added;
        QJsonObject config;
        QList<QJsonObject> newEntries;
        BottleStore::update(bottle, [&](QJsonObject &cfg) {
            QJsonObject programs = cfg.value(QStringLiteral("External_Programs")).toObject();
            QSet<QString> known;
            for (const QJsonValue &p : programs)
                known.insert(PrefixTools::windowsToUnix(prefix, p.toObject().value(QStringLiteral("path")).toString()).toLower());
            for (const QString &file : PrefixTools::shortcutFiles(prefix)) {
                const QFileInfo info(file);
                if (since > 0 && info.lastModified().toSecsSinceEpoch() < since)
                    continue;
                const PrefixTools::ShellLink link = PrefixTools::readShellLink(file);
                if (!link.valid || !link.target.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)
                    || info.completeBaseName().contains(QLatin1String("uninst"), Qt::CaseInsensitive))
                    continue;
                const QString unixTarget = PrefixTools::windowsToUnix(prefix, link.target);
                if (known.contains(unixTarget.toLower()))
                    continue;
                known.insert(unixTarget.toLower());
                const QString id = PrefixTools::discoveredId(bottle, link.target);
                QJsonObject entry{{QStringLiteral("id"), id},
                                  {QStringLiteral("name"), info.completeBaseName()},
                                  {QStringLiteral("path"), link.target},
                                  {QStringLiteral("icon"), QString()},
                                  {QStringLiteral("arguments"), link.arguments},
                                  {QStringLiteral("envs"), QJsonObject()},
                                  {QStringLiteral("stars"), 0},
                                  {QStringLiteral("lnk_name"), info.fileName()},
                                  {QStringLiteral("linkpath"), file},
                                  {QStringLiteral("created_time"), now()}};
                programs.insert(id, entry);
                newEntries << entry;
                added.append(entry);
            }
            cfg.insert(QStringLiteral("External_Programs"), programs);
            config = cfg;
            return !newEntries.isEmpty();
        });
        for (const QJsonObject &entry : newEntries)
            m_object->emitSignal(QStringLiteral("program_added"),
                                 {bottle, entry.value(QStringLiteral("id")).toString(),
                                  compact(programListEntry(bottle, config, entry))});
        // What ran may also have registered file types: the association file follows the
        // prefix's registry before the caller hears back.
        Associations::refresh(bottle);
        DBusObject::reply(call, compact(added));
    });
}

void Bottles::handleListAllPrograms(const QDBusMessage &call)
{
    DBusObject::reply(call, programListText());
}

void Bottles::prepareProgramList()
{
    m_listPreparation = QtConcurrent::run([this] { programListText(); });
}

QString Bottles::programListText()
{
    // One list at a time: a call that comes while a list is made waits for it, and then
    // finds the rows made.
    QMutexLocker locker(&m_listMutex);
    const QStringList bottles = BottleStore::list();
    const QHash<QString, ProgramRows> made = m_programRows;
    QVector<ProgramRows> rows(bottles.size());
    BottleStore::sideBySide(bottles.size(), [&](int i) {
        const QString &bottle = bottles.at(i);
        ProgramRows &out = rows[i];
        const QJsonObject config = BottleStore::load(bottle, nullptr, &out.version);
        const QJsonObject programs = config.value(QStringLiteral("External_Programs")).toObject();
        // The sizes are looked up on every call: a program's files change without its
        // bottle's configuration.
        const QString prefix = BottleStore::bottlePath(bottle);
        PrefixTools::PathMapper paths;
        out.sizes.reserve(programs.size());
        for (const QJsonValue &program : programs) {
            qint64 size = 0;
            paths.toUnix(prefix, program.toObject().value(QStringLiteral("path")).toString(), &size);
            out.sizes.append(size);
        }
        const auto last = made.constFind(bottle);
        if (last != made.constEnd() && last->version == out.version && last->sizes == out.sizes) {
            out.text = last->text;
            return;
        }
        QByteArray text;
        int index = 0;
        for (const QJsonValue &program : programs) {
            if (index)
                text += ',';
            text += QJsonDocument(programRow(bottle, config, program.toObject(), out.sizes.at(index++)))
                        .toJson(QJsonDocument::Compact);
        }
        out.text = QString::fromUtf8(text);
    });
    m_programRows.clear();
    int length = 2;
    for (const ProgramRows &bottleRows : qAsConst(rows))
        length += bottleRows.text.size() + 1;
    QString list;
    list.reserve(length);
    list += QLatin1Char('[');
    for (int i = 0; i < bottles.size(); ++i) {
        m_programRows.insert(bottles.at(i), rows.at(i));
        if (rows.at(i).text.isEmpty())
            continue;
        if (list.size() > 1)
            list += QLatin1Char(',');
        list += rows.at(i).text;
    }
    list += QLatin1Char(']');
    return list;
}

void Bottles::handleListBottlePrograms(const QDBusMessage &call)
{
    const QString bottle = call.arguments().at(0).toString();
    if (!checkBottle(call, bottle))
        return;
    // Scanning the prefix may take a moment: off the bus thread, but not behind long jobs.
    m_jobs->enqueue(QStringLiteral("scan:") + bottle, [call, bottle] {
        const QString prefix = BottleStore::bottlePath(bottle);
        const QJsonObject programs = BottleStore::load(bottle).value(QStringLiteral("External_Programs")).toObject();
        QJsonArray rows;
        QSet<QString> known;
        for (const QJsonValue &value : programs) {
            QJsonObject entry = value.toObject();
            known.insert(PrefixTools::windowsToUnix(prefix, entry.value(QStringLiteral("path")).toString()).toLower());
            entry.insert(QStringLiteral("auto_discovered"), false);
            rows.append(entry);
        }
        auto discover = [&](const QString &windowsPath, const QString &name, const QString &arguments) {
            const QString unixPath = PrefixTools::windowsToUnix(prefix, windowsPath);
            if (known.contains(unixPath.toLower()) || !QFileInfo(unixPath).isFile() || PrefixTools::isWinePlaceholder(unixPath))
                return;
            known.insert(unixPath.toLower());
            rows.append(QJsonObject{{QStringLiteral("id"), PrefixTools::discoveredId(bottle, windowsPath)},
                                    {QStringLiteral("name"), name},
                                    {QStringLiteral("path"), windowsPath},
                                    {QStringLiteral("icon"), QString()},
                                    {QStringLiteral("arguments"), arguments},
                                    {QStringLiteral("envs"), QJsonObject()},
                                    {QStringLiteral("stars"), 0},
                                    {QStringLiteral("auto_discovered"), true}});
        };
        for (const QString &file : PrefixTools::shortcutFiles(prefix)) {
            const PrefixTools::ShellLink link = PrefixTools::readShellLink(file);
            const QString base = QFileInfo(file).completeBaseName();
            if (link.valid && link.target.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)
                && !base.contains(QLatin1String("uninst"), Qt::CaseInsensitive))
                discover(link.target, base, link.arguments);
        }
        // Programs installed without a shortcut: executables of the program folders.
        for (const QString &folder : {QStringLiteral("Program Files"), QStringLiteral("Program Files (x86)")}) {
            const QString root = prefix + QStringLiteral("/drive_c/") + folder;
            QDirIterator it(root, {QStringLiteral("*.exe"), QStringLiteral("*.EXE")}, QDir::Files, QDirIterator::Subdirectories);
            int count = 0;
            while (it.hasNext() && count < 200) {
                const QString file = it.next();
                if (file.mid(root.size()).count(QLatin1Char('/')) > 3
                    || QFileInfo(file).completeBaseName().contains(QLatin1String("unins"), Qt::CaseInsensitive))
                    continue;
                ++count;
                discover(PrefixTools::unixToWindows(prefix, file), QFileInfo(file).completeBaseName(), QString());
            }
        }
        DBusObject::reply(call, compact(rows));
    });
}

void Bottles::handleProgramFiles(const QDBusMessage &call, bool updaters)
{
    const QString bottle = call.arguments().at(0).toString();
    if (!checkBottle(call, bottle))
        return;
    // DLLs shipped beside a program's executable (so native ones can be preferred), or
    // the updater programs beside it (so they can be disabled).
    const QString prefix = BottleStore::bottlePath(bottle);
    const QJsonObject programs = BottleStore::load(bottle).value(QStringLiteral("External_Programs")).toObject();
    static const QRegularExpression updater(QStringLiteral("update|upgrade"), QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    QSet<QString> folders;
    for (const QJsonValue &value : programs) {
        const QString exe = PrefixTools::windowsToUnix(prefix, value.toObject().value(QStringLiteral("path")).toString());
        const QString folder = QFileInfo(exe).absolutePath();
        if (!QFileInfo(exe).isFile() || folders.contains(folder))
            continue;
        folders.insert(folder);
        const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
        for (const QFileInfo &file : files) {
            const QString suffix = file.suffix().toLower();
            if (!updaters && suffix == QLatin1String("dll"))
                names << file.completeBaseName().toLower();
            else if (updaters && suffix == QLatin1String("exe") && updater.match(file.completeBaseName()).hasMatch())
                names << file.fileName();
        }
    }
    names.removeDuplicates();
    names.sort();
    DBusObject::reply(call, compact(QJsonArray::fromStringList(names)));
}

void Bottles::watchPrograms()
{
    const QStringList running = PrefixTools::runningProgramUuids();
    const QSet<QString> now(running.begin(), running.end());
    for (const QString &uuid : qAsConst(m_runningPrograms)) {
        if (!now.contains(uuid))
            m_object->emitSignal(QStringLiteral("program_exited"), {uuid});
    }
    m_runningPrograms = now;
}
