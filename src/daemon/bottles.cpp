#include "bottles.h"
#include "bottleparts.h"

#include "associations.h"
#include "bottlestore.h"
#include "filelock.h"
#include "componentrepository.h"
#include "components.h"
#include "jobqueue.h"
#include "machinepaths.h"
#include "manifests.h"
#include "plainname.h"
#include "prefixtools.h"
#include "publicbottles.h"
#include "safefiles.h"
#include "registrywatch.h"
#include "userfolders.h"
#include "winerunner.h"
#include "winemenuentries.h"
#include "winearch.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusReply>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QUuid>
#include <QVector>
#include <QDebug>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

using namespace BottleParts;

namespace {

// --- Prefix templates -------------------------------------------------------------
// A new prefix is a copy of an initialised one per runner, which is much faster than
// "wineboot --init". The template is made from the first prefix a runner initialises and
// is rebuilt when the runner's Wine changes.

QMutex &templateMutex()
{
    static QMutex mutex;
    return mutex;
}

QString templatesDir()
{
    return ComponentRepository::cacheDir() + QStringLiteral("/templates");
}

QString templateDir(const QString &runner)
{
    return templatesDir() + QLatin1Char('/') + runner;
}

// The stamp beside a template: the runner's Wine it was made with.
QString templateStampName(const QString &runner)
{
    return runner + QStringLiteral(".stamp");
}

QString templateStamp(const QString &runner)
{
    const QFileInfo wine(QFileInfo(WineRunner::wine64(runner)).canonicalFilePath());
    return WineRunner::version(runner) + QLatin1Char('\n') + wine.filePath() + QLatin1Char('\n')
           + QString::number(wine.lastModified().toSecsSinceEpoch());
}

// How long a creation waits for the template lock while another process (the daemon of
// another login of the user) holds it. Making a template takes a minute or two on a busy
// machine; a lock held much longer is held by something else, and the creation ends with
// "busy" instead of waiting for ever. KAVLIN_WINE_TEMPLATE_LOCK_TIMEOUT (seconds) sets it.
int templateLockWaitMs()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("KAVLIN_WINE_TEMPLATE_LOCK_TIMEOUT", &ok);
    return ok && seconds >= 0 ? seconds * 1000 : 300 * 1000;
}

// Takes the template lock of a runner within the bound. Locked, Busy (with the text of the
// error to give) or Failed (no lock can be had: the caller makes its prefix without the
// template).
FileLock::Outcome takeTemplateLock(FileLock *lock, const QString &runner, QString *why)
{
    QElapsedTimer clock;
    clock.start();
    const int bound = templateLockWaitMs();
    for (;;) {
        const FileLock::Outcome outcome = lock->acquire(templateDir(runner) + QStringLiteral(".lock"), FileLock::Wait::No);
        if (outcome == FileLock::Outcome::Failed)
            *why = lock->errorString();
        if (outcome != FileLock::Outcome::Busy)
            return outcome;
        if (clock.elapsed() >= bound) {
            *why = QStringLiteral("busy: the prefix template of the runner \"%1\" has been locked by another process for "
                                  "%2 s; try again later")
                       .arg(runner)
                       .arg(clock.elapsed() / 1000);
            return outcome;
        }
        QThread::msleep(200);
    }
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
    // The copy's file, as the template had it: a link, a pipe or a device there is not
    // read (the file is then written afresh below).
    constexpr qint64 maxSystemRegistryBytes = 256 * 1024 * 1024;
    QByteArray content;
    QString why;
    if (SafeFiles::readBelow(prefix, QStringLiteral("system.reg"), maxSystemRegistryBytes, &content,
                             SafeFiles::NoOption, &why)
        != SafeFiles::Outcome::Done) {
        qWarning().noquote() << "cannot give the new prefix a machine identity of its own:" << why;
        return;
    }
    static const QRegularExpression guid(QStringLiteral("\"MachineGuid\"=\"[^\"]*\""));
    QString text = QString::fromUtf8(content);
    text.replace(guid, QStringLiteral("\"MachineGuid\"=\"%1\"").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    // A link copied from the template is replaced by a file of this prefix.
    QString error;
    if (!BottleStore::writeFileBelow(prefix, QStringLiteral("system.reg"), text.toUtf8(), &error))
        qWarning().noquote() << "cannot give the new prefix a machine identity of its own:" << error;
}

// Whether a registry file as Wine saves it (lower case) has the key (its path as the file
// writes it, relative to the file's root) and the value line in it.
bool keyHolds(const QByteArray &registry, const QByteArray &key, const QByteArray &valueLine)
{
    const int at = registry.indexOf("\n[" + key + "]");
    if (at < 0)
        return false;
    const int end = registry.indexOf("\n[", at + 1);
    return registry.mid(at, end < 0 ? -1 : end - at).contains("\n" + valueLine + "\n");
}

// Whether the prefix's registry, as saved, turns Wine's crash windows off (its crash
// dialog and its debugger) and its own system tray window; none when the prefix has no readable registry (no prefix at
// all, or not one of Wine's).
std::optional<bool> crashWindowsAreOff(const QString &prefix)
{
    constexpr qint64 maxRegistryBytes = 256 * 1024 * 1024;
    QByteArray user;
    QByteArray system;
    if (SafeFiles::readBelow(prefix, QStringLiteral("user.reg"), maxRegistryBytes, &user) != SafeFiles::Outcome::Done
        || SafeFiles::readBelow(prefix, QStringLiteral("system.reg"), maxRegistryBytes, &system)
               != SafeFiles::Outcome::Done)
        return std::nullopt;
    user = user.toLower();
    system = system.toLower();
    const QByteArray noDebugger = "\"debugger\"=\"\"";
    return keyHolds(user, "software\\\\wine\\\\winedbg", "\"showcrashdialog\"=dword:00000000")
           && keyHolds(user, "software\\\\wine\\\\x11 driver", "\"showsystray\"=\"n\"")
           && keyHolds(system, "software\\\\microsoft\\\\windows nt\\\\currentversion\\\\aedebug", noDebugger)
           && (WineArch::prefixArch(prefix) != QLatin1String("win64")
               || keyHolds(system, "software\\\\wow6432node\\\\microsoft\\\\windows nt\\\\currentversion\\\\aedebug",
                           noDebugger));
}

// Turns the crash windows off in a prefix and waits until Wine has saved its registry.
void turnCrashWindowsOff(const QString &runner, const QString &prefix)
{
    QString error;
    if (!WineRunner::applyRegistry(runner, prefix, BottleParts::crashWindowsOff(), &error))
        qWarning().noquote() << "cannot turn Wine's crash windows off in" << prefix << ":" << error;
    WineRunner::server(runner, prefix, {QStringLiteral("-w")}, 120000);
}

// The free space a new bottle needs: a fresh win64 prefix of Debian's Wine 8 (with the
// DLLs of both architectures) takes 1.33 GB, and programs go in next.
constexpr qint64 minFreeBytesForBottle = qint64(1500) * 1000 * 1000;

// Creations of bottles under way in this daemon: each of them takes its share of the disk
// while it is made, after the check of the free space that let it start.
std::atomic_int creationsUnderWay{0};

// Why there is not room enough for a new bottle in `folder` beside the `others` being made,
// or an empty text. Wine's own failure on a full disk says nothing of the disk ("wineboot
// failed: ... c0000135"), and bottles made at once fill a disk together that each of them
// found roomy enough.
QString freeSpaceError(const QString &folder, int others)
{
    struct statvfs disk;
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return QString();
    const qint64 free = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    if (free >= minFreeBytesForBottle * (others + 1))
        return QString();
    const qint64 mb = 1000 * 1000;
    QString text = QStringLiteral("There is not enough free disk space for a new bottle: %1 MB are free in %2, "
                                  "and a new bottle needs at least %3 MB")
                       .arg((free + mb / 2) / mb)
                       .arg(folder)
                       .arg((minFreeBytesForBottle + mb - 1) / mb);
    if (others > 0)
        text += QStringLiteral(" beside the %1 MB of the %2 other bottles being made now").arg(others * ((minFreeBytesForBottle + mb - 1) / mb)).arg(others);
    return text + QLatin1Char('.');
}

// What a Wine run printed, for the log.
QString printed(const WineRunner::Result &result)
{
    const QString out = QString::fromUtf8(result.out).trimmed();
    const QString err = QString::fromUtf8(result.err).trimmed();
    if (out.isEmpty() && err.isEmpty())
        return QStringLiteral("(nothing)");
    return (out.isEmpty() ? QString() : out + QLatin1Char('\n')) + err;
}

// Makes a prefix at `prefix` (an empty or missing folder) with "wineboot --init", turns
// Wine's crash windows off in it and waits until its Wine server has ended, so that its
// registry is on disk. Empty when it worked; otherwise why, with what Wine printed in
// *output.
QString bootPrefix(const QString &runner, const QString &prefix, QString *output)
{
    if (!QDir().mkpath(prefix))
        return QStringLiteral("cannot make the folder %1").arg(prefix);
    // Without a display wineboot shows no "The Wine configuration in <the hidden folder> is
    // being updated" window.
    const WineRunner::Result boot =
        WineRunner::runWithoutDisplay(runner, prefix, {QStringLiteral("wineboot"), QStringLiteral("--init")}, 600000);
    *output = printed(boot);
    if (boot.ok)
        turnCrashWindowsOff(runner, prefix);
    // A prefix is copied and moved only once Wine is done with it: a server that is still
    // at work would write its registry into a folder that is gone, or half into the copy.
    const WineRunner::Result idle = WineRunner::server(runner, prefix, {QStringLiteral("-w")}, 120000);
    // The exit status tells whether wineboot itself ended so (a start that could not load
    // kernel32.dll ends with 53, the low byte of c0000135) or one of the processes it
    // started printed the last line.
    if (!boot.ok)
        return QStringLiteral("wineboot failed (%1): %2")
            .arg(boot.crashed           ? QStringLiteral("signal %1").arg(boot.exitCode)
                 : boot.exitCode >= 0 ? QStringLiteral("exit status %1").arg(boot.exitCode)
                                      : QStringLiteral("no exit status"),
                 boot.reason());
    if (!idle.ok)
        return QStringLiteral("the Wine server of the new prefix did not end: %1").arg(idle.reason());
    if (WineArch::prefixArch(prefix).isEmpty())
        return QStringLiteral("wineboot failed: no registry was made");
    return QString();
}

// Ends every Wine process of a prefix and removes the prefix's folder.
void discardPrefix(const QString &runner, const QString &prefix)
{
    WineRunner::server(runner, prefix, {QStringLiteral("-k")}, 30000);
    WineRunner::server(runner, prefix, {QStringLiteral("-w")}, 30000);
    PrefixTools::endProcessesUsing(prefix);
    QString why;
    if (!SafeFiles::removeTree(prefix, &why))
        qWarning().noquote() << "cannot remove the failed prefix" << prefix << ":" << why;
}

// Makes a new prefix at `prefix` with wineboot. Now and then Wine's own start fails on a
// busy machine ("could not load kernel32.dll, status c0000135"): a failed first attempt
// is logged with what Wine printed and tried once more from a clean folder.
QString makePrefix(const QString &runner, const QString &prefix)
{
    QString output;
    const QString first = bootPrefix(runner, prefix, &output);
    if (first.isEmpty())
        return QString();
    qWarning().noquote() << "making the prefix" << prefix << "failed (" + first
                                + "); trying once more in a clean folder. What Wine printed:\n" + output;
    discardPrefix(runner, prefix);
    // On a disk that is full now Wine fails again, and says nothing of the disk.
    const QString space = freeSpaceError(QFileInfo(prefix).absolutePath(), 0);
    if (!space.isEmpty())
        return space;
    const QString second = bootPrefix(runner, prefix, &output);
    if (!second.isEmpty())
        qWarning().noquote() << "making the prefix" << prefix << "failed again (" + second + "). What Wine printed:\n" + output;
    return second;
}

// The identity of a folder (its device and inode), or {0, 0} when there is none.
std::pair<dev_t, ino_t> folderIdentity(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {0, 0};
    return {info.st_dev, info.st_ino};
}

// Keeps the prefix as the runner's template (copied aside, then moved into place), with
// its stamp. Called with the template lock held.
void saveTemplate(const QString &runner, const QString &prefix, const QString &stamp)
{
    const QString tpl = templateDir(runner);
    const QString building = tpl + QStringLiteral(".building");
    const QString old = tpl + QStringLiteral(".old");
    SafeFiles::removeTree(building);
    SafeFiles::removeTree(old);
    if (!copyTree(prefix, building)) {
        qWarning() << "cannot keep the new prefix as the template of" << runner;
        SafeFiles::removeTree(building);
        return;
    }
    // The old template leaves by a rename before it is removed: a copy of it that another
    // creation is making without the lock then fails, or sees the template change,
    // instead of taking a half-removed tree for a whole one.
    if (folderIdentity(tpl).second != 0 && ::rename(QFile::encodeName(tpl).constData(), QFile::encodeName(old).constData()) != 0) {
        qWarning() << "cannot replace the template of" << runner << ":" << strerror(errno);
        SafeFiles::removeTree(building);
        return;
    }
    if (::rename(QFile::encodeName(building).constData(), QFile::encodeName(tpl).constData()) != 0) {
        qWarning() << "cannot put the template of" << runner << "in place:" << strerror(errno);
        SafeFiles::removeTree(building);
    } else {
        QString why;
        if (!SafeFiles::writeFile(templatesDir(), templateStampName(runner), stamp.toUtf8(), &why))
            qWarning().noquote() << "cannot write the stamp of the template of" << runner << ":" << why;
    }
    SafeFiles::removeTree(old);
}

// Initialises a prefix at `prefix`, from the runner's template when it has a current one.
// Runs in a job, never on the bus thread: it waits for the template lock (within a bound)
// and for Wine.
QString initPrefix(const QString &runner, const QString &prefix)
{
    const QString tpl = templateDir(runner);
    QMutexLocker locker(&templateMutex());
    // The daemon of another login of the user uses the same templates: the template is
    // looked at, brought up to date and made by one daemon at a time.
    QDir().mkpath(templatesDir());
    FileLock templateLock;
    QString lockWhy;
    FileLock::Outcome locked = takeTemplateLock(&templateLock, runner, &lockWhy);
    if (locked == FileLock::Outcome::Busy)
        return lockWhy;
    if (locked == FileLock::Outcome::Failed) {
        // The template cannot be used safely: this prefix is made on its own.
        qWarning().noquote() << "making the bottle without the prefix template:" << lockWhy;
        locker.unlock();
        return makePrefix(runner, prefix);
    }
    const QString stamp = templateStamp(runner);
    // The stamp is read without waiting on what may have been put in its place (a pipe).
    QByteArray stored;
    const bool current = SafeFiles::readBelow(templatesDir(), templateStampName(runner), 64 * 1024, &stored)
                             == SafeFiles::Outcome::Done
                         && QString::fromUtf8(stored) == stamp;
    // Templates made before bottles were 64-bit are win32 prefixes: they are made anew.
    if (current && WineArch::prefixArch(tpl) == QLatin1String("win64")) {
        // A template made before new bottles had Wine's crash windows off gets them off once.
        if (crashWindowsAreOff(tpl) == false)
            turnCrashWindowsOff(runner, tpl);
        const auto identity = folderIdentity(tpl);
        templateLock.release();
        locker.unlock();
        SafeFiles::removeTree(prefix);
        // A whole copy of the template that stayed in place meanwhile (one that was
        // replaced while it was copied may have been copied half).
        if (copyTree(tpl, prefix) && folderIdentity(tpl) == identity && WineArch::prefixArch(prefix) == QLatin1String("win64")) {
            regenerateMachineIds(prefix);
            return QString();
        }
        qWarning() << "cannot copy the prefix template of" << runner << "- initialising instead";
        SafeFiles::removeTree(prefix);
        locker.relock();
        locked = takeTemplateLock(&templateLock, runner, &lockWhy);
        if (locked == FileLock::Outcome::Busy)
            return lockWhy;
    }
    const QString error = makePrefix(runner, prefix);
    if (error.isEmpty() && templateLock.isLocked())
        saveTemplate(runner, prefix, stamp);
    return error;
}

} // namespace

Bottles::Bottles(JobQueue *jobs, Components *components, QObject *parent)
    : QObject(parent)
    , m_jobs(jobs)
    , m_components(components)
    , m_object(new DBusObject(QStringLiteral("/com/kavlin/Manager/Bottles"), QStringLiteral("com.kavlin.Manager.Bottles"),
                              this))
{
    // A save of a bottle's registry makes its association file again, in its turn
    // among the bottle's jobs.
    m_registryWatch = new RegistryWatch(
        [this](const QString &bottle) {
            m_jobs->enqueue(bottle, [this, bottle] {
                m_registryWatch->taking(bottle);
                if (!BottleStore::exists(bottle))
                    return;
                Associations::refresh(bottle);
                // The programs of the session that saved it have ended: what Wine wrote
                // for them is complete.
                startWineEntriesThroughLauncher(bottle);
            });
        },
        this);
    addMethods();
    connect(&m_programWatch, &QTimer::timeout, this, &Bottles::watchPrograms);
    m_programWatch.start(1500);
}

Bottles::~Bottles()
{
    m_listPreparation.waitForFinished();
    m_programScan.waitForFinished();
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
    // Also a bottle made behind the daemon's back (by a package's script) is followed
    // from the first time it is asked about.
    m_registryWatch->watch(bottle);
    return true;
}

void Bottles::keepUpBottles()
{
    for (const QString &bottle : BottleStore::list()) {
        m_registryWatch->watch(bottle);
        m_jobs->enqueue(bottle, [this, bottle] { keepUp(bottle); });
    }
}

void Bottles::keepUp(const QString &bottle)
{
    if (!BottleStore::exists(bottle))
        return;
    const QString prefix = BottleStore::bottlePath(bottle);
    const QStringList moved = UserFolders::follow(prefix, true);
    if (!moved.isEmpty())
        qInfo() << "user folders of" << bottle << "now follow the user's folders:" << moved;
    startWineEntriesThroughLauncher(bottle);
    // Only a prefix whose registry says otherwise is changed; one without a registry of
    // its own is no prefix Wine may be started in.
    if (crashWindowsAreOff(prefix) != false)
        return;
    const QString runner = BottleStore::load(bottle).value(QStringLiteral("Runner")).toString();
    QString error;
    if (!WineRunner::applyRegistry(runner, prefix, crashWindowsOff(), &error))
        qWarning().noquote() << "cannot turn Wine's crash windows off in" << bottle << ":" << error;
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

    addSettingsMethods();
    addComponentMethods();
    addProgramMethods();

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
    QJsonObject reply = BottleStore::forReply(bottle, config);
    // A Windows program of the bottle can write its configuration: the program names go out
    // as every list shows them.
    QJsonObject programs = reply.value(QStringLiteral("External_Programs")).toObject();
    for (auto it = programs.begin(); it != programs.end(); ++it) {
        QJsonObject program = it.value().toObject();
        if (program.value(QStringLiteral("name")).isString()) {
            program.insert(QStringLiteral("name"), plainName(program.value(QStringLiteral("name")).toString()));
            it.value() = program;
        }
    }
    if (reply.value(QStringLiteral("External_Programs")).isObject())
        reply.insert(QStringLiteral("External_Programs"), programs);
    DBusObject::reply(call, compact(reply));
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
    // The folder's lock, held until the end, tells another login's daemon that it is no
    // leftover.
    QDir().mkpath(BottleStore::bottlesDir());
    const int others = creationsUnderWay++;
    const auto underWay = qScopeGuard([] { --creationsUnderWay; });
    const QString spaceWhy = freeSpaceError(BottleStore::bottlesDir(), others);
    if (!spaceWhy.isEmpty())
        return spaceWhy;
    FileLock stagingLock;
    QString error;
    const QString staging = BottleStore::newStagingDir(&stagingLock, &error);
    if (staging.isEmpty())
        return error;
    error = initPrefix(runner, staging);
    if (error.isEmpty()) {
        // A copy of the template has the links of the day the template was made.
        UserFolders::follow(staging, false);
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
        SafeFiles::removeTree(staging);
    else
        m_registryWatch->watch(name);
    stagingLock.removeAndRelease();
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
        // The file types exported to the desktop would open documents with a bottle that
        // is gone.
        Associations::removeExport(bottle);
        // Out of the list at once (a rename), then removed.
        QString error;
        if (!BottleStore::removeBottleFolder(bottle, &error)) {
            DBusObject::reply(call, okJson(error));
            return;
        }
        const QStringList programs = config.value(QStringLiteral("External_Programs")).toObject().keys();
        for (const QString &id : programs)
            removeDesktopEntries(bottle, id);
        // What Wine wrote for the bottle's programs (menu entries, the menu's files, icons on
        // the desktop with their shortcuts) would start programs of a prefix that is gone.
        WineMenuEntries::removeAllOf(wineEntryPlaces(), prefixes);
        QString parent = QFileInfo(path).absolutePath();
        const QString root = QDir::cleanPath(BottleStore::bottlesDir());
        // Drop group folders ("public") that are empty now: rmdir removes only an empty
        // folder, so nothing is listed.
        while (QDir::cleanPath(parent) != root && ::rmdir(QFile::encodeName(parent).constData()) == 0)
            parent = QFileInfo(parent).absolutePath();
        m_object->emitSignal(QStringLiteral("bottles_deleted"), {bottle});
        DBusObject::reply(call, okJson());
    });
}
