#include "winemenuentries.h"

#include "desktopentryname.h"
#include "safefiles.h"

#include <core/ddesktopentry.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using WineMenuEntries::maxDepth;
using WineMenuEntries::maxEntries;
constexpr qint64 maxEntryBytes = 64 * 1024;

// A file in a folder of the user's desktop: the folder as the caller named it (its own
// place: links on the way to it are followed) and the names below it, each of which is
// opened from the one before it without following a link.
struct Found {
    QString base;
    QString relative;
    QString path() const { return base + QLatin1Char('/') + relative; }
};

bool readEntry(const Found &file, QByteArray *content)
{
    return SafeFiles::readBelow(file.base, file.relative, maxEntryBytes, content) == SafeFiles::Outcome::Done;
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

QString execOf(const Found &file)
{
    QByteArray content;
    return readEntry(file, &content) ? execOfContent(content) : QString();
}

// The folder below `base` that holds `relative`, opened by descriptor, and the name of
// `relative` in it.
SafeFiles::Descriptor parentOf(const Found &file, QByteArray *name)
{
    const int slash = file.relative.lastIndexOf(QLatin1Char('/'));
    *name = QFile::encodeName(file.relative.mid(slash + 1));
    SafeFiles::Descriptor base = SafeFiles::openFolder(file.base);
    if (!base.isValid() || slash < 0)
        return base;
    return SafeFiles::openFolderAt(base.get(), file.relative.left(slash));
}

// Whether a regular file is at the place (a link there is not one).
bool isRegularFile(const Found &file)
{
    QByteArray name;
    const SafeFiles::Descriptor folder = parentOf(file, &name);
    struct stat st {};
    return folder.isValid() && ::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
           && S_ISREG(st.st_mode);
}

// Removes the regular file at the place, through its folder's descriptor: a link or
// anything else put there instead is left.
bool removeFile(const Found &file)
{
    QByteArray name;
    const SafeFiles::Descriptor folder = parentOf(file, &name);
    struct stat st {};
    return folder.isValid() && ::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
           && S_ISREG(st.st_mode) && ::unlinkat(folder.get(), name.constData(), 0) == 0;
}

// The regular files of a folder (not below it) whose names match, looking at no more
// than maxEntries names.
QList<Found> regularFiles(const QString &folder, const QString &pattern)
{
    QList<Found> files;
    const SafeFiles::Descriptor dir = folder.isEmpty() ? SafeFiles::Descriptor() : SafeFiles::openFolder(folder);
    if (!dir.isValid())
        return files;
    const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(pattern),
                                   QRegularExpression::CaseInsensitiveOption);
    SafeFiles::walk(dir.get(), 0, maxEntries, [&](const SafeFiles::Entry &entry) {
        if (S_ISREG(entry.info.st_mode) && match.match(entry.path).hasMatch())
            files.append({folder, entry.path});
        return SafeFiles::Visit::Skip;
    });
    return files;
}

// The "*.desktop" regular files below the "wine" folder of the applications folder: walked
// by descriptor, bounded in depth and in the names looked at in all (a tree of countless
// folders is not read to its end), entering no linked folder.
QList<Found> wineEntries(const QString &applications)
{
    QList<Found> files;
    const SafeFiles::Descriptor top = SafeFiles::openFolder(applications);
    const SafeFiles::Descriptor wine =
        top.isValid() ? SafeFiles::openFolderAt(top.get(), QStringLiteral("wine")) : SafeFiles::Descriptor();
    if (!wine.isValid())
        return files;
    SafeFiles::walk(wine.get(), maxDepth, maxEntries, [&](const SafeFiles::Entry &entry) {
        if (S_ISREG(entry.info.st_mode) && entry.name.endsWith(".desktop"))
            files.append({applications, QStringLiteral("wine/") + entry.path});
        return SafeFiles::Visit::Next;
    });
    return files;
}

bool namesOneOf(const Found &entry, const QSet<QString> &wanted)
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
    if (wanted.isEmpty() || applicationsDir.isEmpty())
        return removed;
    const QString applications = QDir::cleanPath(applicationsDir);
    QSet<QString> touchedFolders;
    for (const Found &file : wineEntries(applications)) {
        if (!namesOneOf(file, wanted))
            continue;
        if (removeFile(file)) {
            removed << file.path();
            touchedFolders.insert(file.relative.section(QLatin1Char('/'), 0, -2));
        } else {
            qWarning() << "cannot remove Wine's menu entry" << file.path();
        }
    }
    // Folders emptied here go as well, up to (not including) the "wine" folder: each
    // removed through its parent's descriptor, which removes only an empty folder, never a
    // link.
    const SafeFiles::Descriptor top = SafeFiles::openFolder(applications);
    for (QString folder : qAsConst(touchedFolders)) {
        for (int slash; top.isValid() && (slash = folder.lastIndexOf(QLatin1Char('/'))) > 0; folder.truncate(slash)) {
            const SafeFiles::Descriptor parent = SafeFiles::openFolderAt(top.get(), folder.left(slash));
            if (!parent.isValid()
                || ::unlinkat(parent.get(), QFile::encodeName(folder.mid(slash + 1)).constData(), AT_REMOVEDIR) != 0)
                break;
        }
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
    auto remove = [](const Found &file, QStringList *removed) {
        if (removeFile(file))
            *removed << file.path();
        else
            qWarning() << "cannot remove" << file.path();
    };

    // The menu entries, named by their desktop file ids ("wine-Programs-Tool-Tool.desktop"
    // for "wine/Programs/Tool/Tool.desktop").
    QStringList removed = places.applications.isEmpty() ? QStringList() : removeEntriesOf(places.applications, prefixes);
    const QString applications = QDir::cleanPath(places.applications);
    QStringList ids;
    for (const QString &file : qAsConst(removed))
        ids << QDir::cleanPath(file).mid(applications.size() + 1).replace(QLatin1Char('/'), QLatin1Char('-'));
    for (const Found &file : regularFiles(applications, QStringLiteral("wine-*.desktop"))) {
        if (!namesOneOf(file, wanted))
            continue;
        const int before = removed.size();
        remove(file, &removed);
        if (removed.size() > before)
            ids << file.relative;
    }

    // The program's icons on the desktop, and the shortcuts they were made from.
    QSet<QString> desktops;
    for (const QString &folder : places.desktops) {
        if (!folder.isEmpty())
            desktops.insert(QDir::cleanPath(folder));
    }
    for (const QString &folder : qAsConst(desktops)) {
        for (const Found &file : regularFiles(folder, QStringLiteral("*.desktop"))) {
            if (!namesOneOf(file, wanted))
                continue;
            remove(file, &removed);
            const Found shortcut{folder, file.relative.chopped(int(qstrlen(".desktop"))) + QStringLiteral(".lnk")};
            if (isRegularFile(shortcut))
                remove(shortcut, &removed);
        }
    }

    // The menu files of the removed entries, then the directory files only they used.
    QSet<QString> directories;
    const QString menus = QDir::cleanPath(places.mergedMenus);
    for (const QString &id : qAsConst(ids)) {
        if (places.mergedMenus.isEmpty() || !id.endsWith(QLatin1String(".desktop")))
            continue;
        const Found menu{menus, id.chopped(int(qstrlen(".desktop"))) + QStringLiteral(".menu")};
        QByteArray content;
        if (!readEntry(menu, &content))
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
        for (const Found &menu : regularFiles(menus, QStringLiteral("*.menu"))) {
            QByteArray content;
            if (!readEntry(menu, &content))
                continue;
            for (const QString &name : directoriesOfMenu(content))
                directories.remove(name);
        }
        for (const QString &name : qAsConst(directories)) {
            const Found file{QDir::cleanPath(places.desktopDirectories), name};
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

// The menu entry of one bottle under a name of its own: winemenubuilder names an entry
// after the shortcut's place in the start menu only ("wine/Programs/Tool/Tool.desktop"),
// so the same program installed into a second bottle (its 32-bit and its 64-bit build)
// would overwrite the first one's entry. "<name>-<tag of the bottle>.desktop" beside it.
QString entryOfBottle(const QString &relative, const QString &bottle)
{
    const QString base = relative.endsWith(QLatin1String(".desktop")) ? relative.chopped(int(qstrlen(".desktop"))) : relative;
    return base + DesktopEntryName::tag(bottle, QString());
}

// The menu file Wine wrote for an entry ("<menus>/wine-Programs-Tool-Tool.menu" naming
// "wine-Programs-Tool-Tool.desktop") follows the entry's new name: read and written
// below the menus folder by descriptor, like the entries.
void renameMenuOf(const WineMenuEntries::Places &places, const QString &oldRelative, const QString &newRelative)
{
    if (places.mergedMenus.isEmpty())
        return;
    const QString menus = QDir::cleanPath(places.mergedMenus);
    const QString oldId = QString(oldRelative).replace(QLatin1Char('/'), QLatin1Char('-'));
    const QString newId = QString(newRelative).replace(QLatin1Char('/'), QLatin1Char('-'));
    const Found oldMenu{menus, oldId.chopped(int(qstrlen(".desktop"))) + QStringLiteral(".menu")};
    QByteArray content;
    if (!readEntry(oldMenu, &content))
        return;
    QString text = QString::fromUtf8(content);
    const QString before = text;
    for (const QString &form : {oldId, oldId.toHtmlEscaped()})
        text.replace(QStringLiteral("<Filename>%1</Filename>").arg(form),
                     QStringLiteral("<Filename>%1</Filename>").arg(newId.toHtmlEscaped()));
    if (text == before)
        return;
    const QString newMenu = newId.chopped(int(qstrlen(".desktop"))) + QStringLiteral(".menu");
    QString why;
    if (!SafeFiles::writeFile(menus, newMenu, text.toUtf8(), &why)) {
        qWarning().noquote() << "cannot write the menu file" << menus + QLatin1Char('/') + newMenu << ":" << why;
        return;
    }
    removeFile(oldMenu);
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
    // Everything after "--" is the program's: Wine's arguments never reach the launcher
    // script's own options.
    return execValue.left(i) + DesktopEntryName::execArgument(launcher) + QLatin1Char(' ')
           + DesktopEntryName::execArgument(bottle) + QStringLiteral(" --") + execValue.mid(end);
}

QStringList startThroughLauncher(const Places &places, const QString &prefix, const QString &bottle,
                                 const QString &launcher)
{
    QList<Found> files;
    int menuEntries = 0;
    if (!places.applications.isEmpty()) {
        const QString applications = QDir::cleanPath(places.applications);
        files << wineEntries(applications);
        menuEntries = files.size();
        files << regularFiles(applications, QStringLiteral("wine-*.desktop"));
    }
    QSet<QString> desktops;
    for (const QString &folder : places.desktops) {
        if (!folder.isEmpty())
            desktops.insert(QDir::cleanPath(folder));
    }
    for (const QString &folder : qAsConst(desktops))
        files << regularFiles(folder, QStringLiteral("*.desktop"));

    QStringList rewritten;
    for (int index = 0; index < files.size(); ++index) {
        const Found &file = files.at(index);
        QByteArray content;
        if (!readEntry(file, &content))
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
        // A new file takes the entry's place, with the entry's permissions (the desktop
        // starts only an entry it may run); whatever was put at its name meanwhile is
        // replaced, never written or changed through. A menu entry moves to its bottle's
        // own name, and its menu file with it.
        QByteArray name;
        const SafeFiles::Descriptor folder = parentOf(file, &name);
        struct stat st {};
        if (!folder.isValid() || ::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const Found target{file.base, index < menuEntries ? entryOfBottle(file.relative, bottle) : file.relative};
        QString why;
        if (!SafeFiles::writeFile(target.base, target.relative, lines.join('\n'), st.st_mode & 0777, &why)) {
            qWarning().noquote() << "cannot rewrite Wine's entry" << target.path() << ":" << why;
            continue;
        }
        if (target.relative != file.relative) {
            removeFile(file);
            renameMenuOf(places, file.relative, target.relative);
        }
        rewritten << target.path();
    }
    return rewritten;
}

} // namespace WineMenuEntries
