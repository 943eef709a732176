#include "associations.h"

#include "bottlestore.h"
#include "prefixtools.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QDebug>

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

// One argument of a desktop entry's Exec line, quoted by its rules and then escaped as a
// string value of the file.
QString execArgument(const QString &arg)
{
    QString quoted;
    for (const QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    return quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

QString entryValue(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() >= 0x20)
            out += c;
    }
    return out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

QJsonObject readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 16 * 1024 * 1024)
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(content);
    return file.commit();
}

// The user's mimeapps.list with this bottle's defaults replaced by the given ones.
bool updateDefaults(const QString &tag, const QHash<QString, QString> &defaults)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/mimeapps.list");
    QFile file(path);
    QStringList lines;
    if (file.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    file.close();
    const QString ours = QStringLiteral("kavlin-wine-") + tag + QLatin1Char('-');
    QStringList out;
    bool inDefaults = false;
    bool sawDefaults = false;
    auto addOurs = [&] {
        for (auto it = defaults.begin(); it != defaults.end(); ++it)
            out << it.key() + QLatin1Char('=') + it.value();
    };
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('['))) {
            if (inDefaults)
                addOurs();
            inDefaults = line.trimmed() == QLatin1String("[Default Applications]");
            sawDefaults = sawDefaults || inDefaults;
        } else if (line.section(QLatin1Char('='), 1).startsWith(ours)) {
            continue;
        } else if (inDefaults && defaults.contains(line.section(QLatin1Char('='), 0, 0).trimmed())) {
            continue;
        }
        out << line;
    }
    if (inDefaults)
        addOurs();
    if (!sawDefaults && !defaults.isEmpty()) {
        out << QStringLiteral("[Default Applications]");
        addOurs();
    }
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return writeFile(path, out.join(QLatin1Char('\n')).toUtf8() + '\n');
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
        if (QFileInfo(iconFile).isFile() && QStringList{QStringLiteral("ico"), QStringLiteral("png"), QStringLiteral("svg")}
                                                .contains(QFileInfo(iconFile).suffix().toLower()))
            icon = iconFile;
        QString mime = it.value().value(QStringLiteral("content type"));
        if (mime.isEmpty() || !mime.contains(QLatin1Char('/')))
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

QJsonObject refresh(const QString &bottle)
{
    const QString prefix = BottleStore::bottlePath(bottle);
    QJsonObject all;
    // Machine-wide classes first, the user's own win.
    for (const QString &file : {QStringLiteral("/system.reg"), QStringLiteral("/user.reg")}) {
        QFile reg(prefix + file);
        if (!reg.open(QIODevice::ReadOnly) || reg.size() > maxRegistryBytes)
            continue;
        const QJsonObject found = fromRegistry(reg.readAll(), prefix);
        for (auto it = found.begin(); it != found.end(); ++it)
            all.insert(it.key(), it.value());
    }
    if (!writeFile(prefix + QStringLiteral("/assosiate.json"), QJsonDocument(all).toJson(QJsonDocument::Indented)))
        qWarning() << "cannot write the association file of" << bottle;
    return all;
}

QString exportAssociations(const QString &bottle, const QStringList &extensions)
{
    QMutexLocker locker(&exportMutex());
    const QString prefix = QDir::cleanPath(BottleStore::bottlePath(bottle));
    const QJsonObject known = refresh(bottle);
    QStringList chosen;
    for (const QString &ext : extensions) {
        if (known.contains(ext) && isExportableExtension(ext) && !chosen.contains(ext))
            chosen << ext;
    }
    const QString tag = bottleTag(bottle);
    const QString applications = dataHome() + QStringLiteral("/applications");
    const QString packageFile = dataHome() + QStringLiteral("/mime/packages/kavlin-wine-") + tag + QStringLiteral(".xml");
    // The bottle's earlier export goes first.
    const QStringList old = QDir(applications).entryList({QStringLiteral("kavlin-wine-") + tag + QStringLiteral("-*.desktop")}, QDir::Files);
    for (const QString &file : old)
        QFile::remove(applications + QLatin1Char('/') + file);
    QFile::remove(packageFile);

    QHash<QString, QString> defaults;
    QString types;
    for (const QString &ext : chosen) {
        const QJsonObject entry = known.value(ext).toObject();
        const QString mime = entry.value(QStringLiteral("mime")).toString();
        const QString desktopName = QStringLiteral("kavlin-wine-") + tag + QLatin1Char('-') + ext.mid(1).toLower() + QStringLiteral(".desktop");
        QString name = entry.value(QStringLiteral("friendly_name")).toString();
        if (name.isEmpty())
            name = ext;
        const QString desktop = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nComment=%2\nIcon=%3\nExec=%4 %5 %6 %f\n"
                                               "MimeType=%7;\nNoDisplay=true\nTerminal=false\n")
                                    .arg(entryValue(name), entryValue(QStringLiteral("%1 in %2").arg(ext, bottle)),
                                         entryValue(entry.value(QStringLiteral("icon")).toString()),
                                         QStringLiteral("kavlin-wine-builder --open"), execArgument(bottle), execArgument(ext),
                                         entryValue(mime));
        if (!writeFile(applications + QLatin1Char('/') + desktopName, desktop.toUtf8()))
            return QStringLiteral("cannot write %1").arg(desktopName);
        defaults.insert(mime, desktopName);
        types += QStringLiteral("  <mime-type type=\"%1\">\n    <comment>%2</comment>\n    <glob pattern=\"*%3\"/>\n  </mime-type>\n")
                     .arg(mime.toHtmlEscaped(), name.toHtmlEscaped(), ext.toHtmlEscaped());
    }
    if (!chosen.isEmpty()) {
        const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n%1</mime-info>\n")
                                .arg(types);
        if (!writeFile(packageFile, xml.toUtf8()))
            return QStringLiteral("cannot write the MIME package");
    }
    runTool(QStringLiteral("update-mime-database"), {dataHome() + QStringLiteral("/mime")});
    runTool(QStringLiteral("update-desktop-database"), {applications});
    if (!updateDefaults(tag, defaults))
        return QStringLiteral("cannot write the default applications");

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
    if (!writeFile(recordPath(), QJsonDocument(record).toJson(QJsonDocument::Indented)))
        return QStringLiteral("cannot write the export record");
    return QString();
}

} // namespace Associations
