/*
 * Builds display text, compares and converts paths, recolours SVG elements, links fonts into a
 * bottle and prepares an environment for child processes. The path functions share resolvedPath
 * and withTrailingSlash, so the containment test and the cutting of the prefix in
 * packagedExeWinPath work on the same form of a path. The widget version of wrapText only
 * measures; the breaking is done by the version that takes a function.
 */
#include "commonhelpers.h"

#include <safefiles.h>

#include <QDebug>
#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <unistd.h>

namespace {

// The absolute, cleaned path, with links resolved when the path exists.
QString resolvedPath(const QString &path)
{
    const QFileInfo info(path);
    // canonicalFilePath is empty for a path that does not exist. Such a path is cleaned as text
    // only, so links in it stay as they are.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The root folder already ends in a slash; a second one would give "//", which no resolved path
// starts with.
QString withTrailingSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

} // namespace

QString htmlLink(const QString &text, const QString &url)
{
    return QStringLiteral("<a style=\"text-decoration: none;\" href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), text);
}

QString formatSize(quint64 bytes)
{
    static const char *const prefixes[] = {"", "K", "M", "G", "T", "P", "E", "Z"};
    double value = double(bytes);
    int unit = 0;
    // 3000000 becomes 2929.7, then 2.86 with unit 2, and is shown as "3MB".
    while (value >= 1024 && unit < 7) {
        value /= 1024;
        ++unit;
    }
    if (value >= 1024)
        return QStringLiteral("%1YB").arg(QString::number(value / 1024, 'f', 0));
    return QStringLiteral("%1%2B").arg(QString::number(value, 'f', 0), QLatin1String(prefixes[unit]));
}

QString wrapText(const QString &text, const std::function<int(QChar)> &advance, int width)
{
    int total = 0;
    for (const QChar c : text)
        total += advance(c);
    if (total <= width)
        return text;

    QStringList lines;
    QString line;
    int lineWidth = 0;
    for (const QChar c : text) {
        const int w = advance(c);
        lineWidth += w;
        // With a width of 25 and 10 for each character, "12345" becomes "12", "34" and "5". The
        // check for an empty line lets a character wider than width stand alone instead of putting
        // an empty line before it.
        if (lineWidth > width && !line.isEmpty()) {
            if (isAsciiLetter(c))
                line += QLatin1Char('-');
            lines << line;
            // The character that did not fit starts the next line and counts there.
            line = QString(c);
            lineWidth = w;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines.join(QLatin1Char('\n'));
}

QString wrapText(const QString &text, const QWidget *widget, int width)
{
    const QFontMetrics metrics = widget->fontMetrics();
    // The text is measured as a whole first, since kerning can make it narrower or wider than the
    // sum of its characters, which is what the other version adds up.
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    return wrapText(text, [&metrics](QChar c) { return metrics.horizontalAdvance(c); }, width);
}

bool isSubPath(const QString &folder, const QString &path)
{
    const QString dir = resolvedPath(folder);
    // Because links are resolved, an existing path that lies in the folder by name but leads out
    // of it through a link does not count as inside.
    const QString candidate = resolvedPath(path);
    return candidate == dir || candidate.startsWith(withTrailingSlash(dir));
}

QString packagedExeWinPath(const QString &exePath, const QString &folder, bool atDriveRoot)
{
    // Here folder plays no part, and the executable may lie anywhere.
    if (atDriveRoot)
        return QStringLiteral("C:\\") + QFileInfo(exePath).fileName();

    if (!isSubPath(folder, exePath)) {
        qWarning().noquote() << exePath + QStringLiteral(" is not in ") + folder;
        return {};
    }
    const QString dir = resolvedPath(folder);
    // isSubPath has confirmed the prefix on the same resolved paths, so cutting by length is
    // exact: "/pkg/app/" has 9 characters, and "/pkg/app/bin/x.exe" leaves "bin/x.exe".
    QString inside = resolvedPath(exePath).mid(withTrailingSlash(dir).size());
    inside.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QString result = QStringLiteral("C:\\") + QFileInfo(dir).fileName() + QLatin1Char('\\') + inside;
    qDebug().noquote() << exePath + QStringLiteral(" --> ") + result;
    return result;
}

void setSvgAttributeRecursive(QDomElement &element, const QString &tagName, const QString &attribute,
                              const QString &value, const QString &id)
{
    if (element.tagName() == tagName && (id.isEmpty() || element.attribute(QStringLiteral("id")) == id))
        element.setAttribute(attribute, value);
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (!child.isElement())
            continue;
        QDomElement childElement = child.toElement();
        // The empty id lifts the filter for everything below the first element. childElement is a
        // handle to the same node, so the change reaches the document.
        setSvgAttributeRecursive(childElement, tagName, attribute, value, QString());
    }
}

void linkFallbackFonts(const QString &prefix, const QStringList &fontNames)
{
    // Serves only for the warning; the links are made through the descriptor below.
    const QString fontsDir = QStringLiteral("%1/drive_c/windows/Fonts").arg(prefix);
    // Reached from the bottle without following a link: a program can swap a folder on
    // the way for a link to a folder of the user's.
    const SafeFiles::Descriptor bottle = SafeFiles::openFolder(prefix);
    // The second folder is opened from the first one's descriptor, and symlinkat then works on the
    // result, so renaming a folder afterwards does not redirect the links.
    const SafeFiles::Descriptor fonts = bottle.isValid()
                                            ? SafeFiles::openFolderAt(bottle.get(), QStringLiteral("drive_c/windows/Fonts"))
                                            : SafeFiles::Descriptor();
    if (!fonts.isValid()) {
        qWarning().noquote() << QStringLiteral("where is fonts dir? ") + fontsDir;
        return;
    }
    static const QByteArray fallback = QByteArrayLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
    for (const QString &name : fontNames) {
        // Font names come from a program's log: only plain names inside the folder.
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
            || name.contains(QLatin1Char('/')))
            continue;
        // Made only where nothing (not even a link) has the name.
        ::symlinkat(fallback.constData(), fonts.get(), QFile::encodeName(name).constData());
    }
}

QProcessEnvironment cLocaleEnvironment()
{
    // This is a copy, so the program's own environment stays unchanged. LC_ALL overrides the other
    // LC_ variables, and LANGUAGE is set as well because gettext prefers it when choosing the
    // language of messages.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en_US"));
    return env;
}
