/*
 * Works out, for the programs listed in one bottle's config, which files a package takes and keeps
 * that choice in a JSON file. The constructor fills a map keyed by uuid from the config, lays the
 * saved choices over it, then lets checkProgram compute each packaged path before folders are
 * merged. Later changes come in through setPackageDir and setPackageExeOnly, which edit the map,
 * run checkProgram again and emit update for the programs they changed. Writing to disk is a
 * separate step: nothing is saved until saveSelected or save is called.
 */
#include "packagechecker.h"

#include <backend/bottlesconfig.h>
#include <backend/pathmapping.h>
#include <core/commonhelpers.h>
#include <safefiles.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

// Missing or mistyped keys become empty strings or false. in_bottles is not read back, because
// loadPrograms derives it from the executable's path.
PackageSourceEntry PackageSourceEntry::fromJson(const QJsonObject &object)
{
    PackageSourceEntry entry;
    entry.path = object.value(QStringLiteral("path")).toString();
    entry.path_packaged = object.value(QStringLiteral("path_packaged")).toString();
    entry.dir_to_package = object.value(QStringLiteral("dir_to_package")).toString();
    entry.only_copy_exe = object.value(QStringLiteral("only_copy_exe")).toBool();
    entry.is_lnkfile = object.value(QStringLiteral("is_lnkfile")).toBool();
    return entry;
}

QJsonObject PackageSourceEntry::toJson() const
{
    return {{QStringLiteral("path"), path},
            {QStringLiteral("path_packaged"), path_packaged},
            {QStringLiteral("dir_to_package"), dir_to_package},
            {QStringLiteral("only_copy_exe"), only_copy_exe},
            {QStringLiteral("in_bottles"), in_bottles},
            {QStringLiteral("is_lnkfile"), is_lnkfile}};
}

PackageChecker::PackageChecker(const QString &bottleName, QObject *parent)
    : QObject(parent)
    , m_bottleName(bottleName)
{
    // The order matters: loadPrograms sets m_bottlePath, which the next line builds on, and
    // creates the entries that loadSavedSources looks up.
    loadPrograms(BottlesConfig::instance()->get(bottleName));
    m_selectionFile = m_bottlePath + QStringLiteral("/pkgcfg/pkgsrc.json");
    loadSavedSources();
    const QStringList uuids = m_programs.keys();
    for (const QString &uuid : uuids)
        checkProgram(uuid);
    // Merging starts after checkProgram has run for each program, since setPackageDir skips those
    // that already have the merged folder and relies on their path_packaged being current. The
    // entry is read again on each turn, so a program widened by an earlier turn passes its new
    // folder. An executable-only program has an empty folder by now, so setPackageDir returns
    // early and its mode survives.
    for (const QString &uuid : uuids) {
        const PackageSourceEntry source = m_programs.value(uuid).source;
        qDebug().noquote() << QStringLiteral("try to set dir: ") + source.path + QStringLiteral("-->")
                                  + source.dir_to_package;
        setPackageDir(uuid, source.dir_to_package);
    }
}

void PackageChecker::loadPrograms(const QJsonObject &config)
{
    if (config.isEmpty()) {
        qWarning().noquote() << QStringLiteral("No config found for: ") + m_bottleName;
        return;
    }
    m_bottlePath = config.value(QStringLiteral("Path")).toString();
    // drivePath takes full Windows paths such as "C:\app\run.exe"; bareDrive adds a drive with
    // nothing after it, such as "D:", which has no backslash for the first pattern. Other paths
    // are kept as they are, as Unix paths.
    static const QRegularExpression drivePath(QStringLiteral("^[a-zA-Z]:\\\\"));
    static const QRegularExpression bareDrive(QStringLiteral("^[a-zA-Z]:(\\\\){0,2}$"));
    const QJsonObject programs = config.value(QStringLiteral("External_Programs")).toObject();
    for (auto it = programs.begin(); it != programs.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject entry = it.value().toObject();
        PackageProgramItem item;
        item.uuid = it.key();
        item.name = entry.value(QStringLiteral("name")).toString();
        // Decoded off the GUI thread by whoever shows it (BoundedImage::loadIcon).
        item.iconFile = entry.value(QStringLiteral("icon")).toString();
        QString path = entry.value(QStringLiteral("path")).toString();
        if (drivePath.match(path).hasMatch() || bareDrive.match(path).hasMatch())
            path = windowsToUnixPath(m_bottlePath, path);
        item.source.path = path;
        item.source.in_bottles = isSubPath(m_bottlePath, path);
        // A program outside the bottle starts in folder mode with the executable's own folder:
        // /home/user/apps/tool/run.exe gives /home/user/apps/tool. loadSavedSources may replace
        // this default.
        if (!item.source.in_bottles)
            item.source.dir_to_package = QFileInfo(path).absolutePath();
        // The presence of the key decides, whatever its value.
        item.source.is_lnkfile = entry.contains(QStringLiteral("linkpath"));
        m_programs.insert(item.uuid, item);
    }
}

// Overlays the stored choice on the entries made from the config. Only the folder and the
// executable-only flag are taken; paths keep coming from the config, so a program that has moved
// is not tied to its old place. Text that is not valid JSON gives an empty object and changes
// nothing.
void PackageChecker::loadSavedSources()
{
    // A file of the bottle: read only as a regular file of this user, through no link, and
    // within a bound.
    QByteArray text;
    if (SafeFiles::read(m_selectionFile, 16 * 1024 * 1024, &text) != SafeFiles::Outcome::Done)
        return;
    const QJsonObject saved = QJsonDocument::fromJson(text).object();
    for (auto it = saved.begin(); it != saved.end(); ++it) {
        // Uuids no longer in the config are ignored rather than added.
        auto program = m_programs.find(it.key());
        if (program == m_programs.end() || !it.value().isObject() || it.value().toObject().isEmpty())
            continue;
        const PackageSourceEntry stored = PackageSourceEntry::fromJson(it.value().toObject());
        // A stored folder that has since disappeared is ignored, and the default from loadPrograms
        // stays.
        if (!stored.dir_to_package.isEmpty() && QFileInfo(stored.dir_to_package).isDir())
            program->source.dir_to_package = stored.dir_to_package;
        program->source.only_copy_exe = stored.only_copy_exe;
    }
}

// Brings path_packaged, dir_to_package and sourceReady in line with the current mode. It emits
// nothing, so callers that change an entry after construction send update themselves.
void PackageChecker::checkProgram(const QString &uuid)
{
    auto program = m_programs.find(uuid);
    if (program == m_programs.end())
        return;
    PackageSourceEntry &source = program->source;
    if (!program->sourceReady && isSubPath(m_bottlePath, source.path)) {
        qDebug().noquote() << QStringLiteral("exe path ") + source.path + QStringLiteral(" is in bottles");
        program->sourceReady = true;
        return;
    }
    // Executable-only mode drops the folder, so the merging in setPackageDir no longer counts this
    // program.
    if (source.only_copy_exe) {
        source.path_packaged = packagedExeWinPath(source.path, QString(), true);
        source.dir_to_package.clear();
        program->sourceReady = true;
        return;
    }
    if (source.dir_to_package.isEmpty())
        return;
    source.path_packaged = packagedExeWinPath(source.path, source.dir_to_package, false);
    // No packaged path means this folder cannot serve the program: it is cleared, and the program
    // stays not ready until another choice is made.
    if (source.path_packaged.isEmpty()) {
        source.dir_to_package.clear();
        program->sourceReady = false;
    } else {
        program->sourceReady = true;
    }
}

// Switches a program to folder mode and gives one common folder to the programs that share it.
// Emits update for each program whose folder changes, which may include others than uuid.
void PackageChecker::setPackageDir(const QString &uuid, const QString &dir)
{
    auto program = m_programs.find(uuid);
    if (program == m_programs.end()) {
        qDebug().noquote() << QStringLiteral("uuid ") + uuid + QStringLiteral("not found");
        return;
    }
    if (program->source.in_bottles) {
        qWarning().noquote() << QStringLiteral("exe has in bottles, do nothing: ") + program->source.path;
        return;
    }
    // The root and folders one level below it (/opt, /home/user) are never packaged.
    const QString absolute = dir.isEmpty() ? QString() : QFileInfo(dir).absoluteFilePath();
    // Counts the slashes of the absolute path: "/opt/app" has 2 and is refused, "/home/user/app"
    // has 3 and is accepted, an empty dir has 0. Returning before the next line keeps an
    // executable-only choice intact.
    if (absolute.count(QLatin1Char('/')) < 3)
        return;
    program->source.only_copy_exe = false;
    // A folder that does not hold the executable is not merged with others. It is stored and
    // checkProgram judges it, clearing it again if no packaged path results.
    if (!isSubPath(absolute, program->source.path)) {
        qDebug().noquote() << QStringLiteral("exe ") + program->source.path + QStringLiteral(" not in dir ") + absolute;
        program->source.dir_to_package = absolute;
        checkProgram(uuid);
        Q_EMIT update(uuid);
        return;
    }
    qDebug().noquote() << QStringLiteral("try to merge dir path: ") + absolute;
    QString merged = absolute;
    const QStringList uuids = m_programs.keys();
    // Widens the folder to that of a program which lies inside it but already uses a larger one.
    // With /home/user/apps/a asked for, and another program at /home/user/apps/a/b.exe packaged
    // with /home/user/apps, merged becomes /home/user/apps.
    for (const QString &other : uuids) {
        const PackageSourceEntry &source = m_programs.value(other).source;
        if (isSubPath(merged, source.path) && !source.only_copy_exe && !source.dir_to_package.isEmpty()
            && isSubPath(source.dir_to_package, merged))
            merged = source.dir_to_package;
    }
    qDebug().noquote() << QStringLiteral("dir merged: ") + merged;
    // The requested program is covered here too, as its only_copy_exe was cleared above. Programs
    // already on the merged folder are skipped and get no signal.
    for (const QString &other : uuids) {
        PackageSourceEntry &source = m_programs[other].source;
        if (!source.only_copy_exe && isSubPath(merged, source.path) && source.dir_to_package != merged) {
            source.dir_to_package = merged;
            checkProgram(other);
            Q_EMIT update(other);
        }
    }
}

void PackageChecker::setPackageExeOnly(const QString &uuid)
{
    auto program = m_programs.find(uuid);
    if (program == m_programs.end())
        return;
    if (program->source.in_bottles) {
        qWarning().noquote() << QStringLiteral("exe has in bottles, do nothing: ") + program->source.path;
        return;
    }
    // The flag has to be set before checkProgram, which picks its branch by it.
    program->source.only_copy_exe = true;
    checkProgram(uuid);
    Q_EMIT update(uuid);
}

QJsonObject PackageChecker::selection(const QStringList &uuids) const
{
    QJsonObject object;
    for (const QString &uuid : uuids) {
        if (!m_programs.contains(uuid)) {
            qWarning().noquote() << QStringLiteral("Program ") + uuid + QStringLiteral("not in bottles config. skip it.");
            continue;
        }
        object.insert(uuid, m_programs.value(uuid).source.toJson());
    }
    return object;
}

bool PackageChecker::saveSelected(const QStringList &uuids)
{
    return save(selection(uuids));
}

// The path must match as well as the uuid, so a decision made for a different executable is
// dropped. source and sourceReady are copied together because they describe one result;
// checkProgram is not run and update is not emitted.
void PackageChecker::adopt(const PackageProgramItem &decided)
{
    auto program = m_programs.find(decided.uuid);
    if (program == m_programs.end() || program->source.path != decided.source.path)
        return;
    program->source = decided.source;
    program->sourceReady = decided.sourceReady;
}

// Replaces the whole file with object, so programs left out of it lose their stored choice. The
// result of mkpath is not looked at; the return value rests on the write alone.
bool PackageChecker::save(const QJsonObject &object)
{
    // Replaced whole, never written through a link planted at its name.
    const QFileInfo file(m_selectionFile);
    QDir().mkpath(file.absolutePath());
    QString why;
    if (!SafeFiles::writeFile(file.absolutePath(), file.fileName(), QJsonDocument(object).toJson(QJsonDocument::Indented),
                              &why)) {
        qWarning().noquote() << QStringLiteral("Failed to save file: ") + why;
        return false;
    }
    qDebug().noquote() << QStringLiteral("Saved cfg file: ") + m_selectionFile;
    return true;
}
