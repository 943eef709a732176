#include "winemenuentries.h"

#include <core/ddesktopentry.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <functional>

namespace {

// Wine writes a few hundred bytes per entry and a handful of levels of start-menu
// folders; anything far beyond that is not its own and is left alone.
constexpr int maxDepth = 8;
constexpr int maxEntries = 20000;
constexpr qint64 maxEntryBytes = 64 * 1024;

QString execOf(const QString &path)
{
    QFile file(path);
    if (file.size() > maxEntryBytes || !file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = file.read(maxEntryBytes).split('\n');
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
    const QFileInfo rootInfo(root);
    if (wanted.isEmpty() || applicationsDir.isEmpty() || rootInfo.isSymLink() || !rootInfo.isDir())
        return removed;

    QSet<QString> touchedFolders;
    int seen = 0;
    // A walk of our own: bounded in depth and in the number of names looked at, and
    // entering no linked folder.
    std::function<void(const QString &, int)> walk = [&](const QString &folder, int depth) {
        const QFileInfoList children = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QFileInfo &info : children) {
            if (++seen > maxEntries)
                return;
            if (info.isSymLink())
                continue;
            if (info.isDir()) {
                if (depth < maxDepth)
                    walk(info.filePath(), depth + 1);
                continue;
            }
            if (!info.isFile() || !info.fileName().endsWith(QLatin1String(".desktop")))
                continue;
            const QString prefix = prefixOfExec(execOf(info.filePath()));
            if (prefix.isEmpty() || !wanted.contains(prefix))
                continue;
            if (QFile::remove(info.filePath())) {
                removed << info.filePath();
                touchedFolders.insert(folder);
            } else {
                qWarning() << "cannot remove Wine's menu entry" << info.filePath();
            }
        }
    };
    walk(root, 0);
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

} // namespace WineMenuEntries
