#include "winemenuentries.h"

#include "desktopentryname.h"
#include "safefiles.h"

#include <core/ddesktopentry.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Wine writes a few hundred bytes per entry and a handful of levels of start-menu
// folders; anything far beyond that is not its own and is left alone.
constexpr int maxDepth = 8;
constexpr int maxEntries = 20000;
constexpr qint64 maxEntryBytes = 64 * 1024;

bool readSmallFile(const QString &path, QByteArray *content)
{
    return SafeFiles::read(path, maxEntryBytes, content) == SafeFiles::Outcome::Done;
}

QString execOfContent(const QByteArray &content)
{
    const QList<QByteArray> lines = content.split('\n');
    bool inMainGroup = false;
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (inMainGroup && line.startsWith("Exec")) {
            const int equals = line.indexOf('=');
            if (equals > 0 && line.left(equals).trimmed() == "Exec")
                return QString::fromUtf8(line.mid(equals + 1).trimmed());
        }
    }
    return {};
}

QString execOf(const QString &path)
{
    QByteArray content;
    return readSmallFile(path, &content) ? execOfContent(content) : QString();
}

bool isRegularFile(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The regular files of a folder (not below it) whose names match, looking at no more
// than maxEntries names.
QStringList regularFiles(const QString &folder, const QString &pattern)
{
    QStringList files;
    const SafeFiles::Descriptor dir = folder.isEmpty() ? SafeFiles::Descriptor() : SafeFiles::openFolder(folder);
    if (!dir.isValid())
        return files;
    const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(pattern),
                                   QRegularExpression::CaseInsensitiveOption);
    SafeFiles::walk(dir.get(), 0, maxEntries, [&](const SafeFiles::Entry &entry) {
        if (S_ISREG(entry.info.st_mode) && match.match(entry.path).hasMatch())
            files << folder + QLatin1Char('/') + entry.path;
        return SafeFiles::Visit::Skip;
    });
    return files;
}

bool namesOneOf(const QString &entry, const QSet<QString> &wanted)
{
    const QString prefix = WineMenuEntries::prefixOfExec(execOf(entry));
    return !prefix.isEmpty() && wanted.contains(prefix);
}

QString xmlText(QString text)
{
    return text.replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&apos;"), QLatin1String("'"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// The "<Directory>" names of a menu file that are Wine's directory files.
QStringList directoriesOfMenu(const QByteArray &menu)
{
    static const QRegularExpression directory(QStringLiteral("<Directory>([^<]*)</Directory>"));
    QStringList names;
    QRegularExpressionMatchIterator it = directory.globalMatch(QString::fromUtf8(menu));
    while (it.hasNext()) {
        const QString name = xmlText(it.next().captured(1).trimmed());
        if (name.startsWith(QLatin1String("wine-")) && name.endsWith(QLatin1String(".directory"))
            && !name.contains(QLatin1Char('/')))
            names << name;
    }
    return names;
}

} // namespace

namespace WineMenuEntries {

QString prefixOfExec(const QString &execValue)
{
    const QString exec = Lyr::Core::DDesktopEntry::unescape(execValue);
    static const QLatin1String key("WINEPREFIX=");
    int at = -1;
    // The variable as a word of its own, not the end of another name.
    for (int from = 0; (at = exec.indexOf(key, from)) >= 0; from = at + 1) {
        if (at == 0 || exec.at(at - 1).isSpace())
            break;
    }
    if (at < 0)
        return {};
    int i = at + key.size();
    QString prefix;
    if (i < exec.size() && exec.at(i) == QLatin1Char('"')) {
        // A quoted argument: backslash escapes the next character, up to the closing quote.
        bool closed = false;
        for (++i; i < exec.size(); ++i) {
            const QChar c = exec.at(i);
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                prefix += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                closed = true;
                break;
            } else {
                prefix += c;
            }
        }
        if (!closed)
            return {};
    } else {
        for (; i < exec.size() && !exec.at(i).isSpace(); ++i)
            prefix += exec.at(i);
    }
    if (prefix.isEmpty() || !prefix.startsWith(QLatin1Char('/')))
        return {};
    return QDir::cleanPath(prefix);
}

QStringList removeEntriesOf(const QString &applicationsDir, const QStringList &prefixes)
{
    QStringList removed;
    QSet<QString> wanted;
    for (const QString &prefix : prefixes) {
        if (!prefix.isEmpty())
            wanted.insert(QDir::cleanPath(prefix));
    }
    const QString root = QDir::cleanPath(applicationsDir + QStringLiteral("/wine"));
    if (wanted.isEmpty() || applicationsDir.isEmpty())
        return removed;
    const SafeFiles::Descriptor applications = SafeFiles::openFolder(applicationsDir);
    const SafeFiles::Descriptor wine = applications.isValid()
                                           ? SafeFiles::openFolderAt(applications.get(), QStringLiteral("wine"))
                                           : SafeFiles::Descriptor();
    if (!wine.isValid())
        return removed;

    QSet<QString> touchedFolders;
    // Walked by descriptor: bounded in depth and in the number of names looked at, and
    // entering no linked folder; each entry is read and removed through its folder.
    SafeFiles::walk(wine.get(), maxDepth, maxEntries, [&](const SafeFiles::Entry &entry) {
        if (!S_ISREG(entry.info.st_mode) || !entry.name.endsWith(".desktop"))
            return SafeFiles::Visit::Next;
        const QString path = root + QLatin1Char('/') + entry.path;
        QByteArray content;
        if (SafeFiles::readAt(entry.folder, QFile::decodeName(entry.name), maxEntryBytes, &content)
            != SafeFiles::Outcome::Done)
            return SafeFiles::Visit::Next;
        const QString prefix = prefixOfExec(execOfContent(content));
        if (prefix.isEmpty() || !wanted.contains(prefix))
            return SafeFiles::Visit::Next;
        if (::unlinkat(entry.folder, entry.name.constData(), 0) == 0) {
            removed << path;
            touchedFolders.insert(QFileInfo(path).absolutePath());
        } else {
            qWarning() << "cannot remove Wine's menu entry" << path;
        }
        return SafeFiles::Visit::Next;
    });
    // Folders emptied here go as well, up to (not including) the "wine" folder.
    for (QString folder : qAsConst(touchedFolders)) {
        folder = QDir::cleanPath(folder);
        while (folder.startsWith(root + QLatin1Char('/')) && !QFileInfo(folder).isSymLink()
               && QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
               && QDir().rmdir(folder))
            folder = QFileInfo(folder).absolutePath();
    }
    return removed;
}

QStringList removeAllOf(const Places &places, const QStringList &prefixes)
{
    QSet<QString> wanted;
    for (const QString &prefix : prefixes) {
        if (!prefix.isEmpty())
            wanted.insert(QDir::cleanPath(prefix));
    }
    if (wanted.isEmpty())
        return {};
    auto remove = [](const QString &file, QStringList *removed) {
        if (QFile::remove(file))
            *removed << file;
        else
            qWarning() << "cannot remove" << file;
    };

    // The menu entries, named by their desktop file ids ("wine-Programs-Tool-Tool.desktop"
    // for "wine/Programs/Tool/Tool.desktop").
    QStringList removed = places.applications.isEmpty() ? QStringList() : removeEntriesOf(places.applications, prefixes);
    const QString applications = QDir::cleanPath(places.applications);
    QStringList ids;
    for (const QString &file : qAsConst(removed))
        ids << QDir::cleanPath(file).mid(applications.size() + 1).replace(QLatin1Char('/'), QLatin1Char('-'));
    for (const QString &file : regularFiles(applications, QStringLiteral("wine-*.desktop"))) {
        if (!namesOneOf(file, wanted))
            continue;
        const int before = removed.size();
        remove(file, &removed);
        if (removed.size() > before)
            ids << QFileInfo(file).fileName();
    }

    // The program's icons on the desktop, and the shortcuts they were made from.
    QSet<QString> desktops;
    for (const QString &folder : places.desktops) {
        if (!folder.isEmpty())
            desktops.insert(QDir::cleanPath(folder));
    }
    for (const QString &folder : qAsConst(desktops)) {
        for (const QString &file : regularFiles(folder, QStringLiteral("*.desktop"))) {
            if (!namesOneOf(file, wanted))
                continue;
            remove(file, &removed);
            const QString shortcut = file.left(file.size() - int(qstrlen(".desktop"))) + QStringLiteral(".lnk");
            if (isRegularFile(shortcut))
                remove(shortcut, &removed);
        }
    }

    // The menu files of the removed entries, then the directory files only they used.
    QSet<QString> directories;
    const QString menus = QDir::cleanPath(places.mergedMenus);
    for (const QString &id : qAsConst(ids)) {
        if (menus.isEmpty() || !id.endsWith(QLatin1String(".desktop")))
            continue;
        const QString menu = menus + QLatin1Char('/') + id.left(id.size() - int(qstrlen(".desktop"))) + QStringLiteral(".menu");
        QByteArray content;
        if (!readSmallFile(menu, &content))
            continue;
        const QString text = QString::fromUtf8(content);
        if (!text.contains(QStringLiteral("<Filename>%1</Filename>").arg(id))
            && !text.contains(QStringLiteral("<Filename>%1</Filename>").arg(id.toHtmlEscaped())))
            continue;
        for (const QString &name : directoriesOfMenu(content))
            directories.insert(name);
        remove(menu, &removed);
    }
    if (!directories.isEmpty() && !places.desktopDirectories.isEmpty()) {
        for (const QString &menu : regularFiles(menus, QStringLiteral("*.menu"))) {
            QByteArray content;
            if (!readSmallFile(menu, &content))
                continue;
            for (const QString &name : directoriesOfMenu(content))
                directories.remove(name);
        }
        for (const QString &name : qAsConst(directories)) {
            const QString file = QDir::cleanPath(places.desktopDirectories) + QLatin1Char('/') + name;
            if (isRegularFile(file))
                remove(file, &removed);
        }
    }
    return removed;
}

namespace {

// The names Wine's entries start Wine with: upstream's "wine", Debian's "wine-stable" and
// "wine-development", and the 64-bit loaders.
bool isWineCommand(const QString &word)
{
    static const QStringList names{QStringLiteral("wine"), QStringLiteral("wine64"), QStringLiteral("wine-stable"),
                                   QStringLiteral("wine-development"), QStringLiteral("wine64-stable"),
                                   QStringLiteral("wine64-development")};
    return names.contains(word.mid(word.lastIndexOf(QLatin1Char('/')) + 1));
}

// The candidate entry files below a folder of Wine's menu entries: "*.desktop" regular
// files, the walk bounded in depth and count and entering no linked folder.
void collectEntries(const QString &folder, int depth, QStringList *files)
{
    if (depth > maxDepth || files->size() >= maxEntries)
        return;
    *files << regularFiles(folder, QStringLiteral("*.desktop"));
    const QStringList subfolders =
        QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    for (const QString &name : subfolders)
        collectEntries(folder + QLatin1Char('/') + name, depth + 1, files);
}

// The menu entry of one bottle under a name of its own: winemenubuilder names an entry
// after the shortcut's place in the start menu only ("wine/Programs/Tool/Tool.desktop"),
// so the same program installed into a second bottle (its 32-bit and its 64-bit build)
// would overwrite the first one's entry. "<name>-<tag of the bottle>.desktop" beside it.
QString entryOfBottle(const QString &file, const QString &bottle)
{
    const QFileInfo info(file);
    const QString name = info.fileName();
    const QString base = name.endsWith(QLatin1String(".desktop")) ? name.chopped(int(qstrlen(".desktop"))) : name;
    return info.path() + QLatin1Char('/') + base + DesktopEntryName::tag(bottle, QString());
}

// The menu file Wine wrote for an entry ("<menus>/wine-Programs-Tool-Tool.menu" naming
// "wine-Programs-Tool-Tool.desktop") follows the entry's new name.
void renameMenuOf(const Places &places, const QString &oldEntry, const QString &newEntry)
{
    const QString applications = QDir::cleanPath(places.applications);
    const QString menus = QDir::cleanPath(places.mergedMenus);
    if (places.mergedMenus.isEmpty())
        return;
    auto idOf = [&applications](const QString &entry) {
        return QDir::cleanPath(entry).mid(applications.size() + 1).replace(QLatin1Char('/'), QLatin1Char('-'));
    };
    const QString oldId = idOf(oldEntry);
    const QString newId = idOf(newEntry);
    const QString oldMenu = menus + QLatin1Char('/') + oldId.chopped(int(qstrlen(".desktop"))) + QStringLiteral(".menu");
    QByteArray content;
    if (!readSmallFile(oldMenu, &content))
        return;
    QString text = QString::fromUtf8(content);
    const QString before = text;
    for (const QString &form : {oldId, oldId.toHtmlEscaped()})
        text.replace(QStringLiteral("<Filename>%1</Filename>").arg(form),
                     QStringLiteral("<Filename>%1</Filename>").arg(newId.toHtmlEscaped()));
    if (text == before)
        return;
    const QString newMenu = menus + QLatin1Char('/') + newId.chopped(int(qstrlen(".desktop"))) + QStringLiteral(".menu");
    QSaveFile out(newMenu);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit()) {
        qWarning() << "cannot write the menu file" << newMenu << ":" << out.errorString();
        return;
    }
    QFile::remove(oldMenu);
}

} // namespace

QString execThroughLauncher(const QString &execValue, const QString &prefix, const QString &bottle,
                            const QString &launcher)
{
    const QString wanted = QDir::cleanPath(prefix);
    if (prefix.isEmpty() || prefixOfExec(execValue) != wanted)
        return {};
    // Wine writes "env WINEPREFIX=\"<prefix>\" <wine> <arguments>": the word after the
    // prefix's value, in the value as the file has it.
    static const QLatin1String key("WINEPREFIX=");
    int at = -1;
    for (int from = 0; (at = execValue.indexOf(key, from)) >= 0; from = at + 1) {
        if (at == 0 || execValue.at(at - 1).isSpace())
            break;
    }
    if (at < 0)
        return {};
    int i = at + key.size();
    if (i < execValue.size() && execValue.at(i) == QLatin1Char('"')) {
        for (++i; i < execValue.size() && execValue.at(i) != QLatin1Char('"'); ++i) {
            if (execValue.at(i) == QLatin1Char('\\'))
                ++i;
        }
        ++i;
    } else {
        while (i < execValue.size() && !execValue.at(i).isSpace())
            ++i;
    }
    while (i < execValue.size() && execValue.at(i) == QLatin1Char(' '))
        ++i;
    int end = i;
    while (end < execValue.size() && !execValue.at(end).isSpace())
        ++end;
    if (end == i || !isWineCommand(execValue.mid(i, end - i)))
        return {};
    return execValue.left(i) + DesktopEntryName::execArgument(launcher) + QLatin1Char(' ') + DesktopEntryName::execArgument(bottle) + execValue.mid(end);
}

QStringList startThroughLauncher(const Places &places, const QString &prefix, const QString &bottle,
                                 const QString &launcher)
{
    QStringList files;
    QSet<QString> menuEntries;
    if (!places.applications.isEmpty()) {
        const QString root = QDir::cleanPath(places.applications + QStringLiteral("/wine"));
        const QFileInfo rootInfo(root);
        if (!rootInfo.isSymLink() && rootInfo.isDir())
            collectEntries(root, 0, &files);
        menuEntries = QSet<QString>(files.cbegin(), files.cend());
        files << regularFiles(QDir::cleanPath(places.applications), QStringLiteral("wine-*.desktop"));
    }
    QSet<QString> desktops;
    for (const QString &folder : places.desktops) {
        if (!folder.isEmpty())
            desktops.insert(QDir::cleanPath(folder));
    }
    for (const QString &folder : qAsConst(desktops))
        files << regularFiles(folder, QStringLiteral("*.desktop"));

    QStringList rewritten;
    for (const QString &file : qAsConst(files)) {
        QByteArray content;
        if (!readSmallFile(file, &content))
            continue;
        QList<QByteArray> lines = content.split('\n');
        bool inMainGroup = false;
        bool changed = false;
        for (QByteArray &line : lines) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.startsWith('[')) {
                inMainGroup = trimmed == "[Desktop Entry]";
                continue;
            }
            const int equals = trimmed.indexOf('=');
            if (!inMainGroup || equals <= 0 || trimmed.left(equals).trimmed() != "Exec")
                continue;
            const QString exec = execThroughLauncher(QString::fromUtf8(trimmed.mid(equals + 1).trimmed()), prefix,
                                                     bottle, launcher);
            if (!exec.isEmpty()) {
                line = "Exec=" + exec.toUtf8();
                changed = true;
            }
            break;
        }
        if (!changed)
            continue;
        const QFileDevice::Permissions permissions = QFile::permissions(file);
        const QString target = menuEntries.contains(file) ? entryOfBottle(file, bottle) : file;
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(lines.join('\n')) < 0 || !out.commit()) {
            qWarning() << "cannot rewrite Wine's entry" << file << ":" << out.errorString();
            continue;
        }
        QFile::setPermissions(target, permissions);
        if (target != file) {
            QFile::remove(file);
            renameMenuOf(places, file, target);
        }
        rewritten << target;
    }
    return rewritten;
}

} // namespace WineMenuEntries
