#include "associations.h"

#include "bottlestore.h"
#include "desktopentryname.h"
#include "desktopicons.h"
#include "entryicon.h"
#include "filelock.h"
#include "imagefiles.h"
#include "plainname.h"
#include "prefixtools.h"
#include "safefiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QVector>
#include <QDebug>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Associations {

namespace {

constexpr qint64 maxRegistryBytes = 256 * 1024 * 1024;

QString unescapeRegistry(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar n = text.at(++i);
            out += n == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : n == QLatin1Char('t') ? QChar(QLatin1Char('\t')) : n;
        } else {
            out += c;
        }
    }
    return out;
}

// The value of a registry line ("@=..." or "\"Name\"=...") when it is a plain string.
bool readStringValue(const QString &line, QString *name, QString *value)
{
    static const QRegularExpression pattern(QStringLiteral("^(@|\"((?:[^\"\\\\]|\\\\.)*)\")=(?:str\\(2\\):)?\"((?:[^\"\\\\]|\\\\.)*)\"$"));
    const QRegularExpressionMatch m = pattern.match(line);
    if (!m.hasMatch())
        return false;
    *name = m.captured(1) == QLatin1String("@") ? QString() : unescapeRegistry(m.captured(2)).toLower();
    *value = unescapeRegistry(m.captured(3));
    return true;
}

// The program of an open command: its first quoted or blank-ended word.
QString commandProgram(const QString &command)
{
    const QString trimmed = command.trimmed();
    if (trimmed.startsWith(QLatin1Char('"')))
        return trimmed.mid(1).section(QLatin1Char('"'), 0, 0);
    return trimmed.section(QLatin1Char(' '), 0, 0);
}

QString bottleTag(const QString &bottle)
{
    return QString::fromLatin1(QCryptographicHash::hash(bottle.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
}

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// One "type/subtype" with the characters media type names may have, and nothing else
// (no parameters, no list, no blanks or line breaks).
bool isWellFormedMimeType(const QString &type)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[a-z0-9][a-z0-9!#$&^_.+-]{0,126}/[a-z0-9][a-z0-9!#$&^_.+-]{0,126}$"));
    return pattern.match(type).hasMatch();
}

// The type a registry "Content Type" gives an extension, or an empty string when the
// program may not have it: a type the desktop knows is taken only when the desktop's own
// database gives it this extension (else a program would become the default for every
// HTML page or text file, or a URL scheme), a type it does not know only in the top-level
// types of file contents.
QString acceptedContentType(const QString &contentType, const QString &extension)
{
    const QString type = contentType.toLower();
    if (!isWellFormedMimeType(type))
        return QString();
    const QMimeType known = QMimeDatabase().mimeTypeForName(type);
    if (known.isValid()) {
        const QString glob = QStringLiteral("*") + extension;
        for (const QString &pattern : known.globPatterns()) {
            if (pattern.compare(glob, Qt::CaseInsensitive) == 0)
                return known.name();
        }
        return QString();
    }
    static const QStringList contentTops{QStringLiteral("application"), QStringLiteral("audio"), QStringLiteral("chemical"),
                                         QStringLiteral("font"), QStringLiteral("image"), QStringLiteral("message"),
                                         QStringLiteral("model"), QStringLiteral("multipart"), QStringLiteral("text"),
                                         QStringLiteral("video")};
    return contentTops.contains(type.section(QLatin1Char('/'), 0, 0)) ? type : QString();
}

QJsonObject readObject(const QString &path)
{
    QByteArray content;
    if (SafeFiles::read(path, 16 * 1024 * 1024, &content) != SafeFiles::Outcome::Done)
        return QJsonObject();
    return QJsonDocument::fromJson(content).object();
}

// Writes a file in a folder any program of the user can reach: a link planted in its
// place is replaced, never written through. False, with the reason, when it failed; the
// file is then as it was.
bool writeFile(const QString &path, const QByteArray &content, QString *why)
{
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    return SafeFiles::writeFile(info.absolutePath(), info.fileName(), content, why);
}

// The files an export writes, each with what it held before, so that an export that
// fails on the way takes back what it wrote: the user keeps the earlier export whole.
class ExportWrites
{
public:
    // Writes the file; false, with the reason, when that failed.
    bool put(const QString &path, const QByteArray &content, QString *why)
    {
        Earlier earlier{path, false, {}};
        // Only a regular file is kept; a link or anything else put at our file's name is
        // replaced and not brought back.
        earlier.existed = SafeFiles::read(path, maxKeptBytes, &earlier.content, SafeFiles::AnyLinkCount)
                          == SafeFiles::Outcome::Done;
        if (!writeFile(path, content, why))
            return false;
        m_written.append(earlier);
        return true;
    }

    // Puts back what the files held before, the last written first.
    void takeBack()
    {
        for (int i = m_written.size() - 1; i >= 0; --i) {
            const Earlier &earlier = m_written.at(i);
            QString why;
            const bool back = earlier.existed ? writeFile(earlier.path, earlier.content, &why)
                                              : SafeFiles::removeTree(earlier.path, &why);
            if (!back)
                qWarning().noquote() << "cannot take back" << earlier.path << ":" << why;
        }
        m_written.clear();
    }

private:
    static constexpr qint64 maxKeptBytes = 16 * 1024 * 1024;
    struct Earlier
    {
        QString path;
        bool existed;
        QByteArray content;
    };
    QVector<Earlier> m_written;
};

// A desktop key file (mimeapps.list) read into groups of "key=value" entries. Comments,
// blank lines and the entries left alone keep their text; a line that is none of a group
// header, a comment or an entry, or an entry before the first group, is dropped: such a
// line makes the whole file unreadable to the desktop. New entries go through set(),
// which refuses a key or value that would not stay one line of its group.
class KeyFile
{
public:
    struct Line
    {
        QString key; // empty for a comment or a blank line
        QString value;
        QString text;
    };
    struct Group
    {
        QString name;
        QVector<Line> lines;
    };

    void parse(const QByteArray &data)
    {
        m_groups.clear();
        m_groups.append(Group()); // comments before the first group
        for (QString line : QString::fromUtf8(data).split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            const QString trimmed = line.trimmed();
            if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) {
                m_groups.last().lines.append(Line{QString(), QString(), line});
            } else if (trimmed.startsWith(QLatin1Char('['))) {
                if (trimmed.endsWith(QLatin1Char(']')) && validGroupName(trimmed.mid(1, trimmed.size() - 2)))
                    m_groups.append(Group{trimmed.mid(1, trimmed.size() - 2), {}});
            } else if (m_groups.size() > 1 && trimmed.indexOf(QLatin1Char('=')) > 0) {
                const int eq = trimmed.indexOf(QLatin1Char('='));
                const QString key = trimmed.left(eq).trimmed();
                if (validKey(key))
                    m_groups.last().lines.append(Line{key, trimmed.mid(eq + 1).trimmed(), line});
            }
        }
    }

    QVector<Group> &groups() { return m_groups; }

    // Sets the key in the first group of that name (made at the end when there is none).
    bool set(const QString &group, const QString &key, const QString &value)
    {
        if (!validGroupName(group) || !validKey(key) || !validValue(value))
            return false;
        Group *target = nullptr;
        for (Group &g : m_groups) {
            if (g.name == group) {
                target = &g;
                break;
            }
        }
        if (!target) {
            if (m_groups.isEmpty())
                m_groups.append(Group());
            m_groups.append(Group{group, {}});
            target = &m_groups.last();
        }
        for (Line &line : target->lines) {
            if (line.key == key) {
                line.value = value;
                line.text = key + QLatin1Char('=') + value;
                return true;
            }
        }
        // Before the blank lines that end the group.
        int at = target->lines.size();
        while (at > 0 && target->lines.at(at - 1).key.isEmpty() && target->lines.at(at - 1).text.trimmed().isEmpty())
            --at;
        target->lines.insert(at, Line{key, value, key + QLatin1Char('=') + value});
        return true;
    }

    QByteArray toData() const
    {
        QStringList out;
        for (const Group &group : m_groups) {
            if (!group.name.isNull())
                out << QLatin1Char('[') + group.name + QLatin1Char(']');
            for (const Line &line : group.lines)
                out << line.text;
        }
        while (!out.isEmpty() && out.last().trimmed().isEmpty())
            out.removeLast();
        return out.isEmpty() ? QByteArray() : out.join(QLatin1Char('\n')).toUtf8() + '\n';
    }

private:
    static bool hasControl(const QString &text)
    {
        for (const QChar c : text) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Separator_Line
                || c.category() == QChar::Separator_Paragraph)
                return true;
        }
        return false;
    }
    static bool validGroupName(const QString &name)
    {
        return !name.isEmpty() && !hasControl(name) && !name.contains(QLatin1Char('[')) && !name.contains(QLatin1Char(']'));
    }
    static bool validKey(const QString &key)
    {
        return !key.isEmpty() && key == key.trimmed() && !hasControl(key) && !key.contains(QLatin1Char('='))
               && !key.startsWith(QLatin1Char('#')) && !key.startsWith(QLatin1Char('['));
    }
    static bool validValue(const QString &value)
    {
        return value == value.trimmed() && !hasControl(value);
    }

    QVector<Group> m_groups;
};

constexpr qint64 maxMimeAppsBytes = 4 * 1024 * 1024;

// The user's file, read only when it is a regular file of bounded size: a link planted
// in its place is not followed (its target is neither read nor written).
bool readUserFile(const QString &path, QByteArray *content)
{
    // The user's own file, which a dotfile manager may have given more names.
    switch (SafeFiles::read(path, maxMimeAppsBytes, content, SafeFiles::AnyOwner | SafeFiles::AnyLinkCount)) {
    case SafeFiles::Outcome::Done:
    case SafeFiles::Outcome::Missing:
    case SafeFiles::Outcome::Link:
        return true; // a missing file or a link: nothing to keep
    default:
        return false;
    }
}


// The user's mimeapps.list with this bottle's defaults replaced by the given ones.
bool updateDefaults(const QString &tag, const QHash<QString, QString> &defaults, QString *why)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/mimeapps.list");
    QByteArray content;
    if (!readUserFile(path, &content)) {
        *why = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    KeyFile keyFile;
    keyFile.parse(content);
    const QString ours = QStringLiteral("kavlin-wine-") + tag + QLatin1Char('-');
    const QString defaultsGroup = QStringLiteral("Default Applications");
    for (KeyFile::Group &group : keyFile.groups()) {
        for (int i = group.lines.size() - 1; i >= 0; --i) {
            const KeyFile::Line &line = group.lines.at(i);
            if (line.key.isEmpty())
                continue;
            // This bottle's earlier defaults, also those whose line held more before ours.
            if (line.value.contains(ours) || (group.name == defaultsGroup && defaults.contains(line.key)))
                group.lines.removeAt(i);
        }
    }
    QStringList types = defaults.keys();
    types.sort();
    for (const QString &type : types) {
        if (!isWellFormedMimeType(type) || !keyFile.set(defaultsGroup, type, defaults.value(type)))
            qWarning() << "not setting a default application for" << type;
    }
    return writeFile(path, keyFile.toData(), why);
}

void runTool(const QString &program, const QStringList &args)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return;
    QProcess process;
    process.start(path, args);
    if (!process.waitForFinished(120000))
        process.kill();
}

QMutex &exportMutex()
{
    static QMutex mutex;
    return mutex;
}

// The start of the names of a bottle's exported entries ("kavlin-wine-<tag>-").
QString entryStart(const QString &tag)
{
    return QStringLiteral("kavlin-wine-") + tag + QLatin1Char('-');
}

QString packagePath(const QString &tag)
{
    return dataHome() + QStringLiteral("/mime/packages/kavlin-wine-") + tag + QStringLiteral(".xml");
}

// More entries than any user's applications folder holds.
constexpr int maxApplicationNames = 100000;

// The names of the bottle's exported entries in the applications folder, listed by
// descriptor (bounded).
QStringList exportedEntries(const QString &applications, const QString &start)
{
    QStringList names;
    const SafeFiles::Descriptor folder = SafeFiles::openFolder(applications);
    if (!folder.isValid())
        return names;
    SafeFiles::walk(folder.get(), 0, maxApplicationNames, [&](const SafeFiles::Entry &entry) {
        const QString name = QFile::decodeName(entry.name);
        if (!S_ISDIR(entry.info.st_mode) && name.startsWith(start) && name.endsWith(QLatin1String(".desktop")))
            names << name;
        return SafeFiles::Visit::Skip;
    });
    return names;
}

// A program path as Windows writes it ("C:\Tools\tool.exe"), for comparing: a path
// below the prefix's drive C: becomes one.
QString windowsForm(const QString &prefix, const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
    QString clean = QDir::cleanPath(path);
    const QString driveC = prefix + QStringLiteral("/dosdevices/c:");
    if (clean == driveC || clean.startsWith(driveC + QLatin1Char('/')))
        clean = prefix + QStringLiteral("/drive_c") + clean.mid(driveC.size());
    return PrefixTools::unixToWindows(prefix, clean);
}

// The program of the bottle's configuration that the executable is; empty when none is.
QJsonObject programOf(const QJsonObject &programs, const QString &prefix, const QString &executable)
{
    const QString wanted = windowsForm(prefix, executable);
    for (const QJsonValue &value : programs) {
        const QJsonObject program = value.toObject();
        if (!wanted.isEmpty()
            && windowsForm(prefix, program.value(QStringLiteral("path")).toString()).compare(wanted, Qt::CaseInsensitive) == 0)
            return program;
    }
    return QJsonObject();
}

// The name of an executable's file without ".exe" ("wordpad" for "C:\...\wordpad.exe").
QString programFileName(const QString &executable)
{
    QString name = executable.section(QLatin1Char('\\'), -1).section(QLatin1Char('/'), -1);
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return plainName(name);
}

} // namespace

bool isExportableExtension(const QString &extension)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.[A-Za-z0-9_+-]{1,32}$"));
    return pattern.match(extension).hasMatch();
}

QString recordPath()
{
    return QDir::homePath() + QStringLiteral("/.local/share/kavlin-wine-bottles/exported_associations.json");
}

QJsonObject fromRegistry(const QByteArray &registry, const QString &prefix)
{
    // key (lower case, below "software\classes") -> value name -> text
    QHash<QString, QHash<QString, QString>> classes;
    const QString classesKey = QStringLiteral("software\\classes\\");
    QString current;
    bool inClasses = false;
    const QList<QByteArray> lines = registry.split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const QString key = unescapeRegistry(line.mid(1).section(QLatin1Char(']'), 0, 0)).toLower();
            inClasses = key.startsWith(classesKey);
            current = inClasses ? key.mid(classesKey.size()) : QString();
            continue;
        }
        QString name;
        QString value;
        if (inClasses && readStringValue(line, &name, &value))
            classes[current].insert(name, value);
    }
    QJsonObject result;
    for (auto it = classes.begin(); it != classes.end(); ++it) {
        const QString ext = it.key();
        if (!ext.startsWith(QLatin1Char('.')) || ext.contains(QLatin1Char('\\')))
            continue;
        const QString progid = it.value().value(QString());
        if (progid.isEmpty())
            continue;
        const QString progKey = progid.toLower();
        const QString command = classes.value(progKey + QStringLiteral("\\shell\\open\\command")).value(QString());
        const QString program = commandProgram(command);
        if (program.isEmpty() || program.startsWith(QLatin1String("c:\\windows\\"), Qt::CaseInsensitive)
            || !program.contains(QLatin1Char('\\')))
            continue; // Wine's own programs, or no program of the bottle
        QString icon;
        const QString iconValue = classes.value(progKey + QStringLiteral("\\defaulticon")).value(QString());
        const QString iconFile = PrefixTools::windowsToUnix(prefix, iconValue.section(QLatin1Char(','), 0, 0).remove(QLatin1Char('"')));
        // Becomes the icon of a desktop entry, which the desktop decodes in full: only a
        // regular file holding a raster picture whose header keeps within the size of an
        // icon (never a drawing, whose cost no header tells).
        if (QStringList{QStringLiteral("ico"), QStringLiteral("png"), QStringLiteral("xpm")}.contains(
                QFileInfo(iconFile).suffix().toLower())
            && ImageFiles::rasterWithin(ImageFiles::readRegularFile(iconFile), 1024))
            icon = iconFile;
        QString mime = acceptedContentType(it.value().value(QStringLiteral("content type")), ext);
        if (mime.isEmpty())
            mime = QStringLiteral("application/x-wine-extension-") + ext.mid(1);
        const QString friendly = classes.value(progKey).value(QString());
        result.insert(ext, QJsonObject{{QStringLiteral("mime"), mime.toLower()},
                                       {QStringLiteral("comment"), friendly},
                                       {QStringLiteral("friendly_name"), friendly.isEmpty() ? progid : friendly},
                                       {QStringLiteral("icon"), icon},
                                       {QStringLiteral("progid"), progid},
                                       {QStringLiteral("executable"), program}});
    }
    return result;
}

QJsonObject refresh(const QString &bottle, QString *error)
{
    const QString prefix = BottleStore::bottlePath(bottle);
    QJsonObject all;
    // Machine-wide classes first, the user's own win.
    // A Windows program of the bottle can put anything in the registry files' place: a
    // link or a pipe there is not read.
    for (const QString &file : {QStringLiteral("system.reg"), QStringLiteral("user.reg")}) {
        QByteArray registry;
        if (SafeFiles::readBelow(prefix, file, maxRegistryBytes, &registry) != SafeFiles::Outcome::Done)
            continue;
        const QJsonObject found = fromRegistry(registry, prefix);
        for (auto it = found.begin(); it != found.end(); ++it)
            all.insert(it.key(), it.value());
    }
    QString why;
    if (!BottleStore::writeBottleFile(bottle, QStringLiteral("assosiate.json"), QJsonDocument(all).toJson(QJsonDocument::Indented),
                                      &why)) {
        qWarning().noquote() << "cannot write the association file of" << bottle << ":" << why;
        if (error)
            *error = QStringLiteral("cannot write the association file of \"%1\": %2").arg(bottle, why);
    }
    return all;
}

void removeExport(const QString &bottle)
{
    const QString prefix = QDir::cleanPath(BottleStore::bottlePath(bottle));
    const QString start = entryStart(bottleTag(bottle));
    struct stat st {};
    bool exported = ::lstat(QFile::encodeName(packagePath(bottleTag(bottle))).constData(), &st) == 0
                    || !exportedEntries(dataHome() + QStringLiteral("/applications"), start).isEmpty();
    const QJsonObject record = readObject(recordPath());
    for (auto it = record.begin(); it != record.end() && !exported; ++it)
        exported = it.value().toArray().contains(prefix);
    if (!exported)
        return;
    const QString error = exportAssociations(bottle, {});
    if (!error.isEmpty())
        qWarning().noquote() << "cannot take back the file associations of" << bottle << ":" << error;
}

QString exportAssociations(const QString &bottle, const QStringList &extensions)
{
    QMutexLocker locker(&exportMutex());
    // The record and the user's default applications are read, changed and written: by one
    // daemon at a time also when another login's daemon exports too.
    const QString recordFolder = QFileInfo(recordPath()).absolutePath();
    QDir().mkpath(recordFolder);
    const QString locks = FileLock::lockFolder(recordFolder);
    FileLock exportLock;
    if (locks.isEmpty()
        || exportLock.acquire(locks + QStringLiteral("/associations.lock"), FileLock::Wait::Yes) != FileLock::Outcome::Locked)
        return QStringLiteral("cannot lock the exported file associations: %1")
            .arg(locks.isEmpty() ? QStringLiteral("no lock folder in %1").arg(recordFolder) : exportLock.errorString());
    const QString prefix = QDir::cleanPath(BottleStore::bottlePath(bottle));
    QString refreshError;
    const QJsonObject known = refresh(bottle, &refreshError);
    // Taking an export back needs no association file.
    if (!refreshError.isEmpty() && !extensions.isEmpty())
        return refreshError;
    QStringList chosen;
    for (const QString &ext : extensions) {
        if (known.contains(ext) && isExportableExtension(ext) && !chosen.contains(ext))
            chosen << ext;
    }
    const QString tag = bottleTag(bottle);
    const QString start = entryStart(tag);
    const QString applications = dataHome() + QStringLiteral("/applications");
    const QString packageFile = packagePath(tag);
    const QJsonObject programs = BottleStore::load(bottle).value(QStringLiteral("External_Programs")).toObject();

    // The new export is written first, each file whole or not at all; a failure takes back
    // what was written, and the earlier export stays as it was. Only once all is written
    // does what the earlier export had and this one has not go.
    ExportWrites writes;
    QString why;
    const auto fail = [&writes](const QString &what) {
        writes.takeBack();
        return what;
    };
    QSet<QString> entries;
    QStringList staleCopies;
    QHash<QString, QString> defaults;
    QString types;
    for (const QString &ext : chosen) {
        const QJsonObject entry = known.value(ext).toObject();
        const QString mime = entry.value(QStringLiteral("mime")).toString();
        const QString desktopName = start + ext.mid(1).toLower() + QStringLiteral(".desktop");
        const QString copyName = desktopName.chopped(int(qstrlen(".desktop")));
        const QJsonObject program = programOf(programs, prefix, entry.value(QStringLiteral("executable")).toString());
        // The bottle's registry and configuration name the program and the file type: only
        // their visible text leaves.
        QString application = plainName(program.value(QStringLiteral("name")).toString());
        if (application.isEmpty())
            application = programFileName(entry.value(QStringLiteral("executable")).toString());
        const QString typeName = plainName(entry.value(QStringLiteral("comment")).toString());
        QString mimeComment = plainName(entry.value(QStringLiteral("friendly_name")).toString());
        if (mimeComment.isEmpty())
            mimeComment = ext;
        // The entry shows the program's picture, else the file type's; a file of the bottle,
        // which its programs may replace at any time, is named as a copy of the bytes
        // checked now.
        QString icon;
        for (const QString &given : {program.value(QStringLiteral("icon")).toString(), entry.value(QStringLiteral("icon")).toString()}) {
            if (icon.isEmpty() && !given.isEmpty()) {
                icon = EntryIcon::forEntry(given, copyName, &why);
                if (icon.isEmpty())
                    qInfo().noquote() << "the file type" << ext << "of" << bottle << "is exported without an icon given:" << why;
            }
        }
        if (!icon.startsWith(DesktopIcons::folder() + QLatin1Char('/')))
            staleCopies << copyName; // the copy an earlier export may have named
        if (icon.isEmpty())
            icon = EntryIcon::programIcon;
        const QString comment = typeName.isEmpty() ? QStringLiteral("Opens %1 files").arg(ext)
                                                   : QStringLiteral("Opens %1 files (%2)").arg(typeName, ext);
        const QString desktop = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nComment=%2\nIcon=%3\nExec=%4 %5 %6 %f\n"
                                               "MimeType=%7;\nNoDisplay=true\nTerminal=false\n")
                                    .arg(DesktopEntryName::stringValue(application), DesktopEntryName::stringValue(comment),
                                         DesktopEntryName::stringValue(icon), QStringLiteral("kavlin-wine-builder --open"),
                                         DesktopEntryName::execArgument(bottle), DesktopEntryName::execArgument(ext),
                                         DesktopEntryName::stringValue(mime));
        if (!writes.put(applications + QLatin1Char('/') + desktopName, desktop.toUtf8(), &why))
            return fail(QStringLiteral("cannot write the entry of %1: %2").arg(ext, why));
        entries.insert(desktopName);
        defaults.insert(mime, desktopName);
        types += QStringLiteral("  <mime-type type=\"%1\">\n    <comment>%2</comment>\n    <glob pattern=\"*%3\"/>\n  </mime-type>\n")
                     .arg(mime.toHtmlEscaped(), mimeComment.toHtmlEscaped(), ext.toHtmlEscaped());
    }
    if (!chosen.isEmpty()) {
        const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n%1</mime-info>\n")
                                .arg(types);
        if (!writes.put(packageFile, xml.toUtf8(), &why))
            return fail(QStringLiteral("cannot write the MIME package: %1").arg(why));
    }

    // The record: this bottle's folder under exactly the chosen extensions.
    QJsonObject record = readObject(recordPath());
    for (const QString &ext : record.keys() + chosen) {
        QJsonArray folders = record.value(ext).toArray();
        for (int i = folders.size() - 1; i >= 0; --i) {
            if (folders.at(i).toString() == prefix)
                folders.removeAt(i);
        }
        if (chosen.contains(ext))
            folders.append(prefix);
        if (folders.isEmpty())
            record.remove(ext);
        else
            record.insert(ext, folders);
    }
    if (!writes.put(recordPath(), QJsonDocument(record).toJson(QJsonDocument::Indented), &why))
        return fail(QStringLiteral("cannot write the export record: %1").arg(why));
    // The user's defaults last: written whole or not at all, they need no taking back.
    if (!updateDefaults(tag, defaults, &why))
        return fail(QStringLiteral("cannot write the default applications: %1").arg(why));

    for (const QString &name : qAsConst(staleCopies))
        DesktopIcons::remove(name);
    QStringList leftovers;
    const SafeFiles::Descriptor folder = SafeFiles::openFolder(applications);
    for (const QString &name : exportedEntries(applications, start)) {
        if (entries.contains(name))
            continue;
        DesktopIcons::remove(name.chopped(int(qstrlen(".desktop"))));
        if (!folder.isValid() || ::unlinkat(folder.get(), QFile::encodeName(name).constData(), 0) != 0)
            leftovers << applications + QLatin1Char('/') + name;
    }
    if (chosen.isEmpty()) {
        DesktopIcons::removeStartingWith(start);
        if (!SafeFiles::removeTree(packageFile, &why))
            leftovers << packageFile;
    }
    runTool(QStringLiteral("update-mime-database"), {dataHome() + QStringLiteral("/mime")});
    runTool(QStringLiteral("update-desktop-database"), {applications});
    if (!leftovers.isEmpty())
        return QStringLiteral("exported, but the earlier export's %1 cannot be removed").arg(leftovers.join(QStringLiteral(", ")));
    return QString();
}

} // namespace Associations
