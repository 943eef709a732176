/*
 * Installs components on demand and reports over D-Bus which ones are there and which can be had.
 * A request from the bus becomes a job that runs ensureInstalled(), which other code may also call
 * straight from its own thread: it checks type and name, takes a lock within the process and then
 * a lock file between processes, and only then downloads, unpacks and marks the component. What is
 * installed is read from the disk each time, so no list has to be kept in step. The set of
 * installations under way is shared between threads and guarded by m_installMutex.
 */
#include "components.h"

#include "componentrepository.h"
#include "filelock.h"
#include "jobqueue.h"
#include "safefiles.h"
#include "winerunner.h"

#include <machinepaths.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QThread>
#include <QtConcurrent>
#include <QDebug>

#include <sys/stat.h>

namespace {

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonArray toArray(const QStringList &list)
{
    QJsonArray array;
    for (const QString &s : list)
        array.append(s);
    return array;
}

// Written last into the folder of anything but a runner, with the SHA-256 from the index as its
// content. isInstalled() asks only whether it exists, so a new checksum in the index does not make
// an installed component count as missing.
const char *const markerFile = ".kwb-component";

// More installed versions of one component type than anyone keeps.
constexpr int maxListedComponents = 10000;

} // namespace

Components::Components(JobQueue *jobs, QObject *parent)
    : QObject(parent)
    , m_jobs(jobs)
    , m_object(new DBusObject(QStringLiteral("/com/kavlin/Manager/Components"),
                              QStringLiteral("com.kavlin.Manager.Components"), this))
{
    m_object->addMethod(QStringLiteral("list"), [this](const QDBusMessage &call) { DBusObject::reply(call, listJson()); });
    m_object->addMethod(QStringLiteral("install"), [this](const QDBusMessage &call) { install(call); });
    m_object->addMethod(QStringLiteral("getRunnerVersion"), [](const QDBusMessage &call) {
                            // handleMessage() lets a call through only when its signature equals
                            // the contract's, so the arguments are not counted again here.
                            const QString name = call.arguments().at(0).toString();
                            if (!WineRunner::isInstalled(name)) {
                                DBusObject::error(call, QStringLiteral("com.kavlin.Error.NoSuchRunner"),
                                                  QStringLiteral("the runner \"%1\" is not installed").arg(name));
                                return;
                            }
                            // "wine --version" starts no wineserver: quick enough to answer at once.
                            DBusObject::reply(call, WineRunner::version(name));
                        });
}

bool Components::isKnownType(const QString &type)
{
    return type == QLatin1String("runner") || type == QLatin1String("dxvk") || type == QLatin1String("vkd3d")
           || type == QLatin1String("dependencies");
}

// Puts the name into a path without looking at it: check it with WineRunner::nameError() first, as
// isInstalled() and ensureInstalled() do.
QString Components::installDir(const QString &type, const QString &name)
{
    if (type == QLatin1String("runner"))
        return WineRunner::runnerDir(name);
    return ComponentRepository::componentDir(type, name);
}

bool Components::isInstalled(const QString &type, const QString &name)
{
    // Checked before the name becomes part of a path. A name that fails is reported as not
    // installed, which also keeps folders with such names out of listJson().
    if (!WineRunner::nameError(name).isEmpty())
        return false;
    if (type == QLatin1String("runner"))
        return WineRunner::isInstalled(name);
    return QFileInfo::exists(installDir(type, name) + QLatin1Char('/') + QLatin1String(markerFile));
}

// `error` must not be null, for the failures below write to it unasked; `cancel` may be null, and
// the three callbacks may be empty. None of the callbacks runs when the component is already
// installed. onDownload runs before fetch() is asked, so it is called even if the archive then
// turns out to be in the cache.
bool Components::ensureInstalled(const QString &type, const QString &name, const std::atomic_bool *cancel,
                                 QString *error, const std::function<void()> &onDownload,
                                 const std::function<void(qint64, qint64)> &onProgress,
                                 const std::function<void()> &onSetup)
{
    if (!isKnownType(type)) {
        *error = QStringLiteral("unknown component type \"%1\"").arg(type);
        return false;
    }
    if (!WineRunner::nameError(name).isEmpty()) {
        *error = QStringLiteral("\"%1\" is not a component name").arg(name);
        return false;
    }
    // One installation of a component at a time: two bottles asking for the same version
    // share it. Other components install side by side, and a waiter can be cancelled, so
    // one slow download holds up nobody but those who need that component.
    const QString key = type + QLatin1Char('/') + name;
    {
        QMutexLocker locker(&m_installMutex);
        // Tested again after each wake-up: wakeAll() also wakes those waiting for other keys, and
        // of several waiting for this key only the first to get the mutex may go on.
        while (m_installing.contains(key)) {
            if (cancel && cancel->load()) {
                *error = QStringLiteral("cancelled");
                return false;
            }
            // Setting the cancel flag wakes nobody, so the wait ends by itself after 200 ms to let
            // the loop look at it.
            m_installDone.wait(&m_installMutex, 200);
        }
        m_installing.insert(key);
    }
    // Made only once the key is in the set, so a waiter cancelled above cannot remove the key of
    // the installation it waited for. From here on every return, failed or not, frees the key and
    // wakes the waiters.
    const auto release = qScopeGuard([this, key] {
        QMutexLocker locker(&m_installMutex);
        m_installing.remove(key);
        m_installDone.wakeAll();
    });
    // The same between the daemons of two logins of the user, which share the components:
    // one would unpack over (or remove) what the other just installed and uses.
    const QString locks = ComponentRepository::cacheDir() + QStringLiteral("/locks");
    QDir().mkpath(locks);
    FileLock installLock;
    for (;;) {
        // Asks without waiting and sleeps between tries, so that a cancel is noticed within about
        // 200 ms even while another process holds the lock.
        const FileLock::Outcome outcome =
            installLock.acquire(locks + QLatin1Char('/') + type + QLatin1Char('-') + name + QStringLiteral(".lock"),
                                FileLock::Wait::No);
        if (outcome == FileLock::Outcome::Locked)
            break;
        if (outcome == FileLock::Outcome::Failed) {
            *error = installLock.errorString();
            return false;
        }
        if (cancel && cancel->load()) {
            *error = QStringLiteral("cancelled");
            return false;
        }
        QThread::msleep(200);
    }
    // Asked only with both locks held, because the component may have been installed during the
    // wait. If two bottles want dxvk "2.3", the second waits on the key "dxvk/2.3", finds the
    // marker here and returns true without a download.
    if (isInstalled(type, name))
        return true;
    if (onDownload)
        onDownload();
    const QString archive = ComponentRepository::fetch(
        type, name,
        [&](qint64 received, qint64 total) {
            // The signal carries 32-bit counts, so both are clamped: 5 GiB received goes out as
            // 4294967295, and a total of -1 as 0. The uint casts also matter to emitSignal(),
            // which compares the argument types with the contract.
            if (type != QLatin1String("dependencies"))
                m_object->emitSignal(QStringLiteral("updateProgress"),
                                     {type, name, uint(qBound<qint64>(0, received, UINT_MAX)),
                                      uint(qBound<qint64>(0, total, UINT_MAX)), QStringLiteral("downloading")});
            if (onProgress)
                onProgress(received, total);
        },
        cancel, error);
    if (archive.isEmpty())
        return false;
    if (onSetup)
        onSetup();
    const QString dest = installDir(type, name);
    ComponentRepository::ExtractLimits limits =
        ComponentRepository::extractLimits(ComponentRepository::item(type, name), QFileInfo(archive).size());
    // extractLimits() is not given the flag; without this line a cancel would go unnoticed until
    // the unpacking ended.
    limits.cancel = cancel;
    if (!ComponentRepository::extract(archive, dest, error, limits))
        return false;
    // Runners get no marker, so the unpacked tree itself has to pass the test that isInstalled()
    // will apply later. One that fails is removed again.
    if (type == QLatin1String("runner") && !WineRunner::isInstalled(name)) {
        SafeFiles::removeTree(dest);
        *error = QStringLiteral("the runner archive \"%1\" has no bin/wine").arg(name);
        return false;
    }
    // The mark that the component is whole: a component without it is not installed, and
    // goes (a full disk may have cut its files short too).
    QString why;
    if (type != QLatin1String("runner")
        && !SafeFiles::writeFile(dest, QLatin1String(markerFile),
                                 ComponentRepository::item(type, name).value(QStringLiteral("sha256")).toString().toLatin1(),
                                 &why)) {
        SafeFiles::removeTree(dest);
        *error = QStringLiteral("cannot install %1 %2: %3").arg(type, name, why);
        return false;
    }
    // listJson() leaves dependencies out, so installing one changes nothing that "refresh" would
    // carry.
    if (type != QLatin1String("dependencies"))
        emitRefresh();
    return true;
}

// Builds the whole answer anew from the disk and the last index read, so it costs a folder listing
// for each type.
QString Components::listJson() const
{
    QJsonObject lists;
    const QStringList types{QStringLiteral("runner"), QStringLiteral("dxvk"), QStringLiteral("vkd3d")};
    for (const QString &type : types) {
        QStringList installed;
        if (type == QLatin1String("runner")) {
            installed = WineRunner::installedRunners();
        } else {
            // The folders of the components of the type, listed by descriptor (bounded).
            const SafeFiles::Descriptor root = SafeFiles::openFolder(ComponentRepository::componentDir(type, QString()));
            // A folder that cannot be opened, such as one not made yet, gives an empty list rather
            // than an error.
            if (root.isValid()) {
                SafeFiles::walk(root.get(), 0, maxListedComponents, [&](const SafeFiles::Entry &entry) {
                    const QString dir = QFile::decodeName(entry.name);
                    // A folder without the marker, for instance from an installation cut short, is
                    // left out.
                    if (S_ISDIR(entry.info.st_mode) && isInstalled(type, dir))
                        installed << dir;
                    return SafeFiles::Visit::Skip;
                });
            }
        }
        QStringList supported = ComponentRepository::names(type);
        // A fixed order keeps the text the same for the same names, which
        // refreshIndexInBackground() relies on. It is plain text order: "2.10" comes before "2.9".
        supported.sort();
        lists.insert(type, QJsonObject{{QStringLiteral("installed"), toArray(installed)},
                                       {QStringLiteral("supported"), toArray(supported)}});
    }
    // Whether anything can be installed at all: the desktop program offers no install
    // without a repository.
    lists.insert(QStringLiteral("repository"), !MachinePaths::componentsIndexUrl().isEmpty());
    return compact(lists);
}

void Components::emitRefresh() const
{
    m_object->emitSignal(QStringLiteral("refresh"), {listJson()});
}

void Components::refreshIndexInBackground()
{
    m_jobs->enqueue(QStringLiteral("component-index"), [this] {
        // Taken inside the job, just before the fetch, and compared as text afterwards. Only names
        // count: an index that merely changes a URL or checksum sends no "refresh".
        const QString before = listJson();
        QString error;
        if (!ComponentRepository::refreshIndex(&error)) {
            qInfo() << "component index not refreshed:" << error;
            return;
        }
        if (listJson() != before)
            emitRefresh();
    });
}

void Components::install(const QDBusMessage &call)
{
    const QString type = call.arguments().at(0).toString();
    const QString name = call.arguments().at(1).toString();
    // Dependencies are a known type but cannot be asked for over the bus; they are refused here,
    // before a job is made.
    if (type == QLatin1String("dependencies") || !isKnownType(type)) {
        DBusObject::error(call, QLatin1String(DBusObject::errorInvalidArgs),
                          QStringLiteral("unknown component type \"%1\"").arg(type));
        return;
    }
    // The job keeps its own copy of the call, since the answer is sent from there long after this
    // method has returned. It passes no cancel flag, so an installation started this way runs to
    // its end or fails.
    m_jobs->enqueue(QStringLiteral("component:") + type + QLatin1Char(':') + name, [this, call, type, name] {
        QString error;
        const bool ok = ensureInstalled(type, name, nullptr, &error);
        if (!ok)
            qWarning() << "cannot install" << type << name << ":" << error;
        // Sent for failures too, and before the reply. The result goes as the int 1 or 0, which
        // makes the signature "isss"; a bool would change it to "bsss".
        m_object->emitSignal(QStringLiteral("installed"), {ok ? 1 : 0, type, name, error});
        QJsonObject result{{QStringLiteral("ok"), ok}};
        if (!ok)
            result.insert(QStringLiteral("error"), error);
        // A failed installation is still an ordinary reply, with "ok" false and the reason in
        // "error"; callers must look into the JSON and not wait for a D-Bus error.
        DBusObject::reply(call, compact(result));
    });
}
