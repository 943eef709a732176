// The Bottles object's components and dependencies: graphics components switched in a
// bottle, dependencies installed from the component repository.
#include "bottles.h"
#include "bottleparts.h"

#include "associations.h"
#include "bottlestore.h"
#include "componentrepository.h"
#include "components.h"
#include "jobqueue.h"
#include "machinepaths.h"
#include "manifests.h"
#include "prefixtools.h"
#include "publicbottles.h"
#include "safefiles.h"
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
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

using namespace BottleParts;

namespace {

// Bounds of what is copied from an unpacked component into a bottle: the size of one
// file, the names looked at and the depth of the folders below "drive_c".
constexpr qint64 maxCopiedFileBytes = qint64(1) << 30;
constexpr int maxComponentNames = 100000;
constexpr int maxComponentDepth = 32;

// Copies the file `name` of the open folder `folder` (a folder of an unpacked component)
// to `target` below the bottle `prefix` (names joined by "/"). The component's folder lies
// where a program of a bottle can plant files too: the file is read through the folder's
// descriptor, and only a regular file of this user with one name, without waiting on a
// pipe. It is written below the bottle without following a link, whole or not at all.
// When `backup` is given and no file is kept there yet, the file at `target` is kept there
// first (Wine's own, hard-linked or not).
bool copyInto(int folder, const QString &name, const QString &prefix, const QString &target, const QString &backup,
              QString *error)
{
    QByteArray content;
    QString why;
    if (SafeFiles::readAt(folder, name, maxCopiedFileBytes, &content, SafeFiles::NoOption, &why)
        != SafeFiles::Outcome::Done) {
        *error = QStringLiteral("cannot copy %1: %2").arg(name, why);
        return false;
    }
    if (!backup.isEmpty()) {
        SafeFiles::Outcome kept = SafeFiles::Outcome::Failed;
        SafeFiles::openBelow(prefix, backup, SafeFiles::AnyLinkCount, &kept);
        QByteArray original;
        if (kept == SafeFiles::Outcome::Missing
            && SafeFiles::readBelow(prefix, target, maxCopiedFileBytes, &original, SafeFiles::AnyLinkCount)
                   == SafeFiles::Outcome::Done
            && !SafeFiles::writeFile(prefix, backup, original, &why)) {
            *error = QStringLiteral("cannot keep a copy of %1: %2").arg(target, why);
            return false;
        }
    }
    if (!SafeFiles::writeFile(prefix, target, content, &why)) {
        *error = QStringLiteral("cannot copy %1: %2").arg(name, why);
        return false;
    }
    return true;
}

// Copies the regular files of the folder `from` of the unpacked component `source` into
// the folder `to` of the bottle `prefix` (both names below their folder, joined by "/"),
// the files named in `backupDir` kept first (see copyInto). Only the files matching
// `filters` (all when empty) are copied; a link, pipe or device is not. A `from` that is
// not a folder there (missing, or a link) holds nothing to copy. Returns the copied
// file names.
QStringList copyFiles(const QString &source, const QString &from, const QString &prefix, const QString &to,
                      const QStringList &filters, QString *error, const QString &backupDir = QString())
{
    QStringList copied;
    QString why;
    const SafeFiles::Descriptor root = SafeFiles::openFolder(source, &why);
    struct stat st {};
    if (root.isValid()) {
        if (::fstatat(root.get(), QFile::encodeName(from).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                return copied;
        } else if (!S_ISDIR(st.st_mode)) {
            return copied;
        }
    }
    const SafeFiles::Descriptor folder = root.isValid() ? SafeFiles::openFolderAt(root.get(), from, &why)
                                                        : SafeFiles::Descriptor();
    if (!folder.isValid()) {
        *error = QStringLiteral("cannot read %1: %2").arg(from, why);
        return copied;
    }
    SafeFiles::walk(folder.get(), 0, maxComponentNames, [&](const SafeFiles::Entry &entry) {
        const QString name = QFile::decodeName(entry.name);
        if (!S_ISREG(entry.info.st_mode) || (!filters.isEmpty() && !QDir::match(filters, name)))
            return SafeFiles::Visit::Skip;
        if (!copyInto(entry.folder, name, prefix, to + QLatin1Char('/') + name,
                      backupDir.isEmpty() ? QString() : backupDir + QLatin1Char('/') + name, error))
            return SafeFiles::Visit::Stop;
        copied << name;
        return SafeFiles::Visit::Skip;
    });
    return copied;
}

// Moves the copy of Wine's own DLL `dll` kept in the bottle (".kwb-backup/<type>/<dir>/")
// back to "drive_c/windows/<dir>/", in place of the component's: by descriptor from the
// bottle's open folder, no link on the way followed. A DLL of which no copy is kept (or
// whose copy is no regular file: nothing of Wine's) is left as it is. False, with the
// reason, when the copy is there and cannot be moved back.
bool restoreKeptDll(int bottle, const QString &type, const QString &dir, const QString &dll, QString *why)
{
    // The name comes from the bottle's configuration: one name, never a path.
    if (!isValidDllName(dll) || dll == QLatin1String(".") || dll == QLatin1String("..")) {
        *why = QStringLiteral("\"%1\" is not a file name").arg(dll);
        return false;
    }
    const QByteArray name = QFile::encodeName(dll);
    const QString keptIn = QStringLiteral(".kwb-backup/") + type + QLatin1Char('/') + dir;
    struct stat st {};
    const SafeFiles::Descriptor kept = SafeFiles::openFolderAt(bottle, keptIn);
    if (!kept.isValid()) {
        // No folder of kept copies (a link there was dropped before): nothing to put back.
        if (::fstatat(bottle, QFile::encodeName(keptIn).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            return true;
        *why = QStringLiteral("cannot open %1").arg(keptIn);
        return false;
    }
    if (::fstatat(kept.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        *why = QString::fromLocal8Bit(::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        qWarning() << "the kept copy" << keptIn + QLatin1Char('/') + dll << "is no regular file: not put back";
        return true;
    }
    QString openWhy;
    const SafeFiles::Descriptor target =
        SafeFiles::openFolderAt(bottle, QStringLiteral("drive_c/windows/") + dir, &openWhy);
    if (!target.isValid()) {
        *why = openWhy;
        return false;
    }
    if (::renameat(kept.get(), name.constData(), target.get(), name.constData()) != 0) {
        *why = QString::fromLocal8Bit(::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

void Bottles::addComponentMethods()
{
    auto arg = [](const QDBusMessage &call, int i) { return call.arguments().at(i); };
    auto str = [arg](const QDBusMessage &call, int i) { return arg(call, i).toString(); };
    auto method = [this](const char *name, DBusObject::Handler handler) {
        m_object->addMethod(QLatin1String(name), std::move(handler));
    };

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
                }, &error);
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

    // Undo the version in use: Wine's own DLLs back, its overrides gone. The kept copies go
    // only once every one of them is back; a DLL that cannot be put back ends the change
    // with the reason, the copies still kept for the next try.
    QList<RegValue> values;
    const QStringList installedDlls = config.value(configKey + QStringLiteral("_Dlls")).toVariant().toStringList();
    {
        // The bottle's folders are its programs' to change: opened by descriptor, and a
        // link met in them is removed as a link, never followed.
        const SafeFiles::Descriptor bottleFolder = SafeFiles::openFolder(prefix);
        if (!bottleFolder.isValid())
            return QStringLiteral("cannot open the bottle's folder %1").arg(prefix);
        for (const QString &dll : installedDlls) {
            values << regDelete(keyOverrides, QFileInfo(dll).completeBaseName());
            for (const QString &dir : {QStringLiteral("system32"), QStringLiteral("syswow64")}) {
                QString why;
                if (!restoreKeptDll(bottleFolder.get(), type, dir, dll, &why))
                    return QStringLiteral("cannot put Wine's own %1 back: %2").arg(dll, why);
            }
        }
        const SafeFiles::Descriptor backups = SafeFiles::openFolderAt(bottleFolder.get(), QStringLiteral(".kwb-backup"));
        QString why;
        if (backups.isValid() && !SafeFiles::removeTree(backups.get(), type, &why))
            qWarning().noquote() << why;
    }
    QStringList dlls;
    QString error;
    if (!version.isEmpty()) {
        const QString source = Components::installDir(type, version);
        const QStringList filters{QStringLiteral("*.dll")};
        // Below the bottle's folder: the DLLs and the backups of Wine's own.
        const auto inBottle = [&prefix](const QString &path) { return path.mid(prefix.size() + 1); };
        const QStringList copied64 = copyFiles(source, QStringLiteral("x64"), prefix, inBottle(system64), filters, &error,
                                               inBottle(backupRoot + QStringLiteral("/system32")));
        QStringList copied32;
        for (const QString &dir : {QStringLiteral("x32"), QStringLiteral("x86")}) {
            if (error.isEmpty())
                copied32 += copyFiles(source, dir, prefix, inBottle(system32), filters, &error,
                                      inBottle(backupRoot + (wow64 ? QStringLiteral("/syswow64") : QStringLiteral("/system32"))));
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
    QString storeError;
    if (!BottleStore::update(bottle, [&](QJsonObject &cfg) {
            cfg.insert(configKey, error.isEmpty() ? version : QString());
            cfg.insert(configKey + QStringLiteral("_Dlls"), QJsonArray::fromStringList(error.isEmpty() ? dlls : QStringList()));
            return true;
        }, &storeError) && error.isEmpty())
        error = storeError;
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
            // A reinstall starts from a fresh copy: one that cannot be removed would be taken
            // as installed.
            if (reinstall && dep == name && !SafeFiles::removeTree(Components::installDir(QStringLiteral("dependencies"), dep), &error))
                break;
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
                }, &error);
                if (!error.isEmpty())
                    break;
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
    // The component's own folders only: each is opened from the unpacked component without
    // following a link, and walked by descriptor.
    copyFiles(source, QStringLiteral("system32"), prefix, QStringLiteral("drive_c/windows/system32"), {}, &error);
    if (error.isEmpty())
        copyFiles(source, QStringLiteral("syswow64"), prefix,
                  wow64 ? QStringLiteral("drive_c/windows/syswow64") : QStringLiteral("drive_c/windows/system32"), {}, &error);
    const SafeFiles::Descriptor component = SafeFiles::openFolder(source);
    const SafeFiles::Descriptor driveC =
        component.isValid() ? SafeFiles::openFolderAt(component.get(), QStringLiteral("drive_c")) : SafeFiles::Descriptor();
    if (error.isEmpty() && driveC.isValid()) {
        const bool whole = SafeFiles::walk(driveC.get(), maxComponentDepth, maxComponentNames, [&](const SafeFiles::Entry &entry) {
            if (S_ISREG(entry.info.st_mode)
                && !copyInto(entry.folder, QFile::decodeName(entry.name), prefix, QStringLiteral("drive_c/") + entry.path,
                             QString(), &error))
                return SafeFiles::Visit::Stop;
            return SafeFiles::Visit::Next;
        });
        if (error.isEmpty() && !whole)
            error = QStringLiteral("the files of %1 for drive C: are too many or too deep").arg(name);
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
    // The registry files at the top of the component, regular files only, in byte order.
    QStringList regs;
    if (component.isValid()) {
        SafeFiles::walk(component.get(), 0, maxComponentNames, [&regs](const SafeFiles::Entry &entry) {
            if (S_ISREG(entry.info.st_mode) && QDir::match(QStringLiteral("*.reg"), QFile::decodeName(entry.name)))
                regs << QFile::decodeName(entry.name);
            return SafeFiles::Visit::Skip;
        });
    }
    for (const QString &reg : qAsConst(regs)) {
        const QString windowsPath = QStringLiteral("Z:") + QString(source + QLatin1Char('/') + reg).replace(QLatin1Char('/'), QLatin1Char('\\'));
        const WineRunner::Result result = WineRunner::run(runner, prefix, {QStringLiteral("reg"), QStringLiteral("import"), windowsPath});
        if (!result.ok)
            return QStringLiteral("cannot import %1: %2").arg(reg, result.reason());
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
