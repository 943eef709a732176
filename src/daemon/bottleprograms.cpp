// The Bottles object's programs: program entries, desktop entries, running, killing and
// scanning programs, and the program lists.
#include "bottles.h"
#include "bottleparts.h"
#include "desktopentryname.h"

#include "associations.h"
#include "entryicon.h"
#include "bottlestore.h"
#include "componentrepository.h"
#include "components.h"
#include "jobqueue.h"
#include "machinepaths.h"
#include "manifests.h"
#include "plainname.h"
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
#include <QFutureWatcher>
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
#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

using namespace BottleParts;

void Bottles::addProgramMethods()
{
    auto arg = [](const QDBusMessage &call, int i) { return call.arguments().at(i); };
    auto str = [arg](const QDBusMessage &call, int i) { return arg(call, i).toString(); };
    auto method = [this](const char *name, DBusObject::Handler handler) {
        m_object->addMethod(QLatin1String(name), std::move(handler));
    };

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
}

namespace {

// The names of a program's folder looked at for its DLLs or updaters.
constexpr int maxProgramFolderNames = 65536;

// The size of a program's file: its Windows path mapped into the bottle, or, for a program
// kept by its Unix path (one started from a file outside the bottle), that file's.
qint64 programFileSize(PrefixTools::PathMapper &paths, const QString &prefix, const QString &path)
{
    qint64 size = 0;
    const QString unixPath = paths.toUnix(prefix, path, &size);
    if (size == 0 && unixPath == path && QDir::isAbsolutePath(path)) {
        const QFileInfo file(path);
        size = file.isFile() ? file.size() : 0;
    }
    return size;
}

// A program's row in the program lists, with the size of its file.
QJsonObject programRow(const QString &bottle, const QJsonObject &config, const QJsonObject &entry, qint64 size)
{
    QString created = entry.value(QStringLiteral("created_time")).toString();
    if (created.isEmpty())
        created = config.value(QStringLiteral("Creation_Date")).toString();
    return QJsonObject{
        {QStringLiteral("bottle_name"), bottle},
        // The configuration lies in the bottle, where a Windows program can change it: the
        // name shows only its visible text wherever it came from.
        {QStringLiteral("name"), plainName(entry.value(QStringLiteral("name")).toString())},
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
    PrefixTools::PathMapper paths;
    const qint64 size = programFileSize(paths, BottleStore::bottlePath(bottle), entry.value(QStringLiteral("path")).toString());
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
    QString error;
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
    }, &error);
    if (!saved) {
        DBusObject::error(call, QLatin1String(DBusObject::errorFailed), error);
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
    QString error;
    const bool saved = BottleStore::update(bottle, [&](QJsonObject &cfg) {
        QJsonObject programs = cfg.value(QStringLiteral("External_Programs")).toObject();
        removed = programs.contains(id);
        programs.remove(id);
        cfg.insert(QStringLiteral("External_Programs"), programs);
        return removed;
    }, &error);
    if (!saved) {
        DBusObject::reply(call, okJson(error));
        return;
    }
    if (!removed) {
        DBusObject::reply(call, okJson(QStringLiteral("no such program")));
        return;
    }
    // The program is gone from the bottle either way; an icon of it left on the desktop
    // is said, as it would start nothing.
    const QString leftover = removeDesktopEntries(bottle, id);
    m_object->emitSignal(QStringLiteral("program_deleted"), {bottle, id});
    DBusObject::reply(call, okJson(leftover.isEmpty() ? QString()
                                                      : QStringLiteral("the program was removed, but %1").arg(leftover)));
}

void Bottles::handleCreateDesktopEntry(const QDBusMessage &call)
{
    const QString bottle = call.arguments().at(0).toString();
    const QString id = call.arguments().at(1).toString();
    if (!checkBottle(call, bottle))
        return;
    // An id its Exec line cannot carry unchanged would make an icon that starts nothing
    // (one stored before such ids were refused).
    if (!isValidProgramId(id)) {
        DBusObject::error(call, QLatin1String(DBusObject::errorInvalidArgs), QStringLiteral("invalid program id"));
        return;
    }
    const QJsonObject entry =
        BottleStore::load(bottle).value(QStringLiteral("External_Programs")).toObject().value(id).toObject();
    if (entry.isEmpty()) {
        DBusObject::error(call, QStringLiteral("com.kavlin.Error.NoSuchProgram"), QStringLiteral("no such program"));
        return;
    }
    // The name a Windows program of the bottle may have written: only its visible text.
    QString name = plainName(entry.value(QStringLiteral("name")).toString());
    if (name.isEmpty())
        name = id;
    // The file name holds the program name (the library looks for it there) and a part
    // that is unique per bottle and program, so entries of two bottles never overwrite
    // each other; the whole, with the letters of the new file written beside it, stays
    // within the 255 bytes of a file name.
    const QString fileName = plainFileName(name, 200) + desktopEntryTag(bottle, id);
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QDir().mkpath(desktop);
    const QString path = desktop + QLatin1Char('/') + fileName;
    QString program = callingProgram(call);
    if (program.isEmpty())
        program = MachinePaths::binDir() + QStringLiteral("/kavlin-wine-builder");
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %3\nTerminal=false\n")
                       .arg(DesktopEntryName::stringValue(name), DesktopEntryName::execArgument(program),
                            DesktopEntryName::execArgument(QStringLiteral("kavlinwine://") + bottle + QLatin1Char('/') + id));
    // The program's picture: the icon of its entry, else the icon of its executable.
    // The desktop decodes the picture in full whenever it draws it: a file (of the bottle,
    // most often) is not named itself but copied, its bytes read once and checked. One that
    // is no regular file, no raster picture (PNG, icon or XPM file) or whose header
    // announces more than an icon has is not taken; a name that is not a plain theme name
    // (a relative path, "../", a hidden character) is not either, and the executable's icon
    // stands in.
    const QString iconName = desktopIconName(bottle, id);
    const QString given = entry.value(QStringLiteral("icon")).toString();
    QString why;
    QString icon = EntryIcon::forEntry(given, iconName, &why);
    if (icon.isEmpty() && !given.isEmpty())
        qInfo().noquote() << "createDesktopEntry" << bottle << id << "without the icon of its entry:" << why;
    if (icon.isEmpty()) {
        const QString exe = PrefixTools::PathMapper().toUnix(BottleStore::bottlePath(bottle),
                                                             entry.value(QStringLiteral("path")).toString());
        icon = extractProgramIcon(bottle, id, exe);
    }
    // A program without a picture of its own shows that of the program its entry starts.
    text += QStringLiteral("Icon=%1\n").arg(DesktopEntryName::stringValue(icon.isEmpty() ? EntryIcon::programIcon : icon));
    // Written whole or not at all (a full disk leaves the entry that was there, or none),
    // and the desktop starts only an entry its owner may run: one that cannot be made so
    // is a failure, and goes.
    QString error;
    if (!BottleStore::writeFileBelow(desktop, fileName, text.toUtf8(), &error) || !makeRunnable(desktop, fileName, &error)) {
        qWarning().noquote() << "createDesktopEntry" << bottle << id << "failed:" << error;
        DBusObject::error(call, QLatin1String(DBusObject::errorFailed), error);
        return;
    }
    // A copy an earlier entry of the program named, of another format, or of none now.
    DesktopIcons::remove(iconName, QFileInfo(icon).absolutePath() == desktopIconFolder() ? QFileInfo(icon).suffix()
                                                                                          : QString());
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
        // The shortcuts are files a Windows program wrote: they are all read before the
        // store is taken, so that a slow or hostile file never holds up the other bottles'
        // calls; the store is then held only to add what was found.
        struct Found {
            QString file;
            QString name;
            QString unixTarget;
            PrefixTools::ShellLink link;
        };
        QList<Found> found;
        PrefixTools::PathMapper paths;
        const auto shortcutName = [](const QString &file) { return plainName(QFileInfo(file).completeBaseName()); };
        const auto wanted = [&](const QString &file, const struct stat &info) {
            const QString name = shortcutName(file);
            return (since <= 0 || qint64(info.st_mtime) >= since) && !name.isEmpty()
                && !name.contains(QLatin1String("uninst"), Qt::CaseInsensitive);
        };
        for (const PrefixTools::Shortcut &shortcut : PrefixTools::shortcuts(prefix, wanted)) {
            const PrefixTools::ShellLink &link = shortcut.link;
            if (!link.valid || !link.target.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
                continue;
            found.append({shortcut.file, shortcutName(shortcut.file), paths.toUnix(prefix, link.target).toLower(), link});
        }
        QHash<QString, QString> knownPaths; // a program's Windows path -> its Unix path, lower case
        for (const QJsonValue &p : BottleStore::load(bottle).value(QStringLiteral("External_Programs")).toObject()) {
            const QString path = p.toObject().value(QStringLiteral("path")).toString();
            knownPaths.insert(path, paths.toUnix(prefix, path).toLower());
        }
        QJsonArray added;
        QJsonObject config;
        QList<QJsonObject> newEntries;
        QString error;
        const bool saved = BottleStore::update(bottle, [&](QJsonObject &cfg) {
            QJsonObject programs = cfg.value(QStringLiteral("External_Programs")).toObject();
            QSet<QString> known;
            for (const QJsonValue &p : programs) {
                const QString path = p.toObject().value(QStringLiteral("path")).toString();
                const auto mapped = knownPaths.constFind(path);
                // A program added since the look-up above is mapped here (a rare case).
                known.insert(mapped != knownPaths.constEnd() ? *mapped : paths.toUnix(prefix, path).toLower());
            }
            for (const Found &shortcut : qAsConst(found)) {
                if (known.contains(shortcut.unixTarget))
                    continue;
                known.insert(shortcut.unixTarget);
                const QString id = PrefixTools::discoveredId(bottle, shortcut.link.target);
                QJsonObject entry{{QStringLiteral("id"), id},
                                  {QStringLiteral("name"), shortcut.name},
                                  {QStringLiteral("path"), shortcut.link.target},
                                  {QStringLiteral("icon"), QString()},
                                  {QStringLiteral("arguments"), shortcut.link.arguments},
                                  {QStringLiteral("envs"), QJsonObject()},
                                  {QStringLiteral("stars"), 0},
                                  {QStringLiteral("lnk_name"), QFileInfo(shortcut.file).fileName()},
                                  {QStringLiteral("linkpath"), shortcut.file},
                                  {QStringLiteral("created_time"), now()}};
                programs.insert(id, entry);
                newEntries << entry;
                added.append(entry);
            }
            cfg.insert(QStringLiteral("External_Programs"), programs);
            config = cfg;
            return !newEntries.isEmpty();
        }, &error);
        if (!saved) {
            DBusObject::error(call, QLatin1String(DBusObject::errorFailed), error);
            return;
        }
        for (const QJsonObject &entry : newEntries)
            m_object->emitSignal(QStringLiteral("program_added"),
                                 {bottle, entry.value(QStringLiteral("id")).toString(),
                                  compact(programListEntry(bottle, config, entry))});
        // What ran may also have registered file types: the association file follows the
        // prefix's registry before the caller hears back. The entries Wine wrote for the
        // shortcuts start through the launcher script.
        Associations::refresh(bottle);
        startWineEntriesThroughLauncher(bottle);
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
            out.sizes.append(programFileSize(paths, prefix, program.toObject().value(QStringLiteral("path")).toString()));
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
            entry.insert(QStringLiteral("name"), plainName(entry.value(QStringLiteral("name")).toString()));
            rows.append(entry);
        }
        auto discover = [&](const QString &windowsPath, const QString &name, const QString &arguments) {
            const QString unixPath = PrefixTools::windowsToUnix(prefix, windowsPath);
            if (known.contains(unixPath.toLower()) || !QFileInfo(unixPath).isFile() || PrefixTools::isWinePlaceholder(prefix, unixPath))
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
        for (const PrefixTools::Shortcut &shortcut : PrefixTools::shortcuts(prefix)) {
            const PrefixTools::ShellLink &link = shortcut.link;
            const QString base = plainName(QFileInfo(shortcut.file).completeBaseName());
            if (link.valid && link.target.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) && !base.isEmpty()
                && !base.contains(QLatin1String("uninst"), Qt::CaseInsensitive))
                discover(link.target, base, link.arguments);
        }
        // Programs installed without a shortcut: executables of the program folders.
        // Walked by descriptor from the prefix: no linked folder is entered, no folder more
        // than two deep, and not endlessly many names are looked at.
        const SafeFiles::Descriptor top = SafeFiles::openFolder(prefix);
        for (const QString &folder : {QStringLiteral("Program Files"), QStringLiteral("Program Files (x86)")}) {
            const QString root = prefix + QStringLiteral("/drive_c/") + folder;
            const SafeFiles::Descriptor dir =
                top.isValid() ? SafeFiles::openFolderAt(top.get(), QStringLiteral("drive_c/") + folder) : SafeFiles::Descriptor();
            int count = 0;
            if (dir.isValid()) {
                SafeFiles::walk(dir.get(), 2, 65536, [&](const SafeFiles::Entry &entry) {
                    if (entry.name.startsWith('.'))
                        return SafeFiles::Visit::Skip;
                    const QString file = root + QLatin1Char('/') + entry.path;
                    if (!S_ISREG(entry.info.st_mode) || !entry.name.toLower().endsWith(".exe")
                        || QFileInfo(file).completeBaseName().contains(QLatin1String("unins"), Qt::CaseInsensitive))
                        return SafeFiles::Visit::Next;
                    const QString name = plainName(QFileInfo(file).completeBaseName());
                    if (!name.isEmpty())
                        discover(PrefixTools::unixToWindows(prefix, file), name, QString());
                    return ++count < 200 ? SafeFiles::Visit::Next : SafeFiles::Visit::Stop;
                });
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
        // The program's folder is listed by descriptor, its regular files only (no link),
        // and a folder of countless names is not read to its end.
        const SafeFiles::Descriptor listed = SafeFiles::openFolder(folder);
        if (!listed.isValid())
            continue;
        SafeFiles::walk(listed.get(), 0, maxProgramFolderNames, [&](const SafeFiles::Entry &entry) {
            if (!S_ISREG(entry.info.st_mode))
                return SafeFiles::Visit::Skip;
            const QFileInfo file(QFile::decodeName(entry.name));
            const QString suffix = file.suffix().toLower();
            if (!updaters && suffix == QLatin1String("dll"))
                names << file.completeBaseName().toLower();
            else if (updaters && suffix == QLatin1String("exe") && updater.match(file.completeBaseName()).hasMatch())
                names << file.fileName();
            return SafeFiles::Visit::Skip;
        });
    }
    names.removeDuplicates();
    names.sort();
    DBusObject::reply(call, compact(QJsonArray::fromStringList(names)));
}

void Bottles::watchPrograms()
{
    if (m_programScan.isRunning())
        return;
    m_programScan = QtConcurrent::run([] { return PrefixTools::runningProgramUuids(); });
    auto *watcher = new QFutureWatcher<QStringList>(this);
    connect(watcher, &QFutureWatcher<QStringList>::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QStringList running = watcher->result();
        const QSet<QString> now(running.begin(), running.end());
        for (const QString &uuid : qAsConst(m_runningPrograms)) {
            if (!now.contains(uuid))
                m_object->emitSignal(QStringLiteral("program_exited"), {uuid});
        }
        m_runningPrograms = now;
    });
    watcher->setFuture(m_programScan);
}
