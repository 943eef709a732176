/*
 * Turns a debugging run into what its window can show: it builds the WINEDEBUG setting, takes
 * whole lines off the program's output, classes each for display, and builds HTML list items of
 * hints from the findings. Most links in the hints carry a command in their href, such as
 * component:, fonts: or tab:, for whoever handles the click. Some also carry an id, by which the
 * finished HTML can be searched later to mark that hint as done. Missing fonts are mended on disk,
 * by linking their names to one Chinese system font. Nothing is kept in memory between calls, so
 * the caller holds the findings and the HTML.
 */
#include "debugrunrules.h"

#include "bottlesettingsrules.h"

#include <safefiles.h>

#include <diagnosis/winelogparser.h>

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace DebugRunRules {

QString defaultDebugChannels()
{
    return QStringLiteral("err+all,fixme+all,trace+process,+pid,+tid,trace+seh,+text,warn+file");
}

// A program's own channels are passed on untouched, under GE-Proton too; only the default list is
// adjusted to the runner.
QString debugVariable(const QString &channels, const QString &runner)
{
    if (!channels.isEmpty())
        return QStringLiteral("WINEDEBUG=%1").arg(channels);
    QString value = defaultDebugChannels();
    if (BottleSettingsRules::isGeProtonRunner(runner))
        value.remove(QStringLiteral("warn+file"));
    return QStringLiteral("WINEDEBUG=%1").arg(value);
}

QString readWholeLines(QIODevice *device, bool all)
{
    qint64 length = device->bytesAvailable();
    if (!all) {
        const QByteArray waiting = device->peek(length);
        // With "ab", a line end and "cd" waiting, the last line end is at 2, so three bytes are
        // read and "cd" stays for the next call. Without a line end lastIndexOf gives -1, the
        // length becomes 0 and nothing is taken.
        length = waiting.lastIndexOf('\n') + 1;
    }
    if (length <= 0)
        return QString();
    const QByteArray data = device->read(length);
    // The cut is made on the bytes, before decoding. What follows the NUL has left the device
    // already, so the next call does not see it either.
    const int zero = data.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? data : data.left(zero));
}

// Changes the caller's string in place, so the text shown is the cleaned one. The order of the
// tests matters: a trace line that also holds "err" is skipped, not shown as an error.
LineKind classifyLine(QString &line)
{
    static const QRegularExpression colours(QStringLiteral("\\x1b\\[\\d+m"));
    // Most lines hold no escape character, so this cheap test saves running the expression on
    // them.
    if (line.contains(QLatin1Char('\x1b')))
        line.remove(colours);
    line = line.trimmed();
    if (line.isEmpty() || line.contains(QLatin1String(":trace:")))
        return LineKind::Skip;
    if (line.contains(QLatin1String("ERROR")) || line.contains(QLatin1String("err")))
        return LineKind::Error;
    return LineKind::Normal;
}

// Escapes href and text itself, so callers pass plain text. The three values go in through one arg
// call, which replaces them in a single pass: a "%1" inside a name or address is not taken for a
// placeholder.
QString hintLink(const QString &href, const QString &text, const QString &id)
{
    return QStringLiteral("<a %1 style=\"text-decoration: none;\" href=\"%2\">%3</a>")
        .arg(id.isEmpty() ? QString() : QStringLiteral("id=\"%1\"").arg(id), href.toHtmlEscaped(), text.toHtmlEscaped());
}

// Takes HTML, not plain text: anything from a log must be escaped before it comes here, as
// hintLink does for its text.
QString hintListItem(const QString &text)
{
    return QStringLiteral("<li style=\"margin-top:4px; margin-bottom:4px; margin-right:0px\">") + text
           + QStringLiteral("</li>");
}

QString buildHints(const RunFindings &f, const HintContext &c)
{
    QString hints;
    if (f.needDotnet)
        hints += hintListItem(
            QObject::tr("The application need .NET runtime, you can try to install it by click follow link:")
            + QStringLiteral("<ul>") + hintListItem(hintLink(QStringLiteral("component:dotnet48"), QStringLiteral("dotnet48")))
            + hintListItem(hintLink(QStringLiteral("component:mono11"), QStringLiteral("mono11"))) + QStringLiteral("</ul>"));
    if (!f.fonts.isEmpty()) {
        hints += hintListItem(QObject::tr("Missing Fonts for app: %1").arg(f.fonts.join(QLatin1Char(' ')).toHtmlEscaped()));
        // The names travel in the href separated by colons: a.ttf and b.ttf give
        // fonts:a.ttf:b.ttf. The id lets markHintLinkFixed find this link again.
        hints += hintListItem(hintLink(QStringLiteral("fonts:") + f.fonts.join(QLatin1Char(':')),
                                       QObject::tr("Try to fix the missing fonts"), QStringLiteral("fix-fonts-a")));
        hints += hintListItem(QObject::tr("or, ")
                              + hintLink(QStringLiteral("{drive_c}/windows/Fonts"),
                                         QObject::tr("open the C:\\\\Windows\\Fonts directory"))
                              + QObject::tr(", download and copy missing fonts to the font directory by yourself."));
    }
    if (!f.components.isEmpty()) {
        QString items;
        for (const QString &name : f.components)
            items += hintListItem(hintLink(QStringLiteral("component:") + name, name));
        hints += hintListItem(QObject::tr("Missing Components for app:")) + QStringLiteral("<ul>") + items
                 + QStringLiteral("</ul>");
    }
    if (f.gameEngine && c.dxvkDisabled)
        hints += hintListItem(QObject::tr("You can try to %1 , and setup %2 for gamming.")
                                  .arg(hintLink(c.gpuDriverHelpUrl, QObject::tr("install graphics card driver")),
                                       hintLink(QStringLiteral("tab:0"), QObject::tr("dxvk, vkd3d or proton"))));
    if (f.console)
        hints += hintListItem(QObject::tr("For console applications, you can run it in terminal"));
    if (c.steamRuntimeKilled)
        hints += hintListItem(QObject::tr("Killed broken steam runtime, please restart the application"));
    if (c.suggestStaging) {
        hints += hintListItem(hintLink(QStringLiteral("tab:0"),
                                       QObject::tr("Application is not running as expected, you can try switch wine "
                                                   "version and relaunch in Basic Configuration page")));
        // This hint begins with "or", so it is added only as a second choice after the runner
        // hint.
        if (c.hasEmulators)
            hints += hintListItem(hintLink(QStringLiteral("tab:1"),
                                           QObject::tr("or, you can try to change the translator in Wine Parameter page")));
    }
    // The flags are bits and several can be set at once, so each is tested by itself and adds its
    // own hint.
    if (f.flags & MissingWindowsRuntime)
        hints += hintListItem(hintLink(QStringLiteral("tab:0"),
                                       QObject::tr("Application use some windows runtime libs that not been implemented "
                                                   "in wine,you can try to switch Windows version to Windows 7 and "
                                                   "relaunch")));
    if (f.flags & UnimplementedFunction)
        hints += hintListItem(QObject::tr("Detect unimplement function from builtin dlls, try to %1, and then relaunch app")
                                  .arg(hintLink(QStringLiteral("replace-dlls"), QObject::tr("Collect and replace builtin dlls"),
                                                QStringLiteral("fix-dlls-a"))));
    return hints;
}

// First come the cases that rule the suggestion out, then the kind of start decides: without a
// debug run it stands, with one it needs a crash or a DbgHelp error. With staging on offer after a
// debug run, ProgramCrash alone gives true, while ProgramCrash with MissingFont gives false.
bool shouldSuggestStagingRunner(int flags, bool hintsPending, const QString &currentRunner,
                                const QStringList &runnerChoices, bool debugRunLaunched)
{
    const QString staging = QStringLiteral("kavlin-wine-staging");
    if (hintsPending || currentRunner == staging || !runnerChoices.contains(staging))
        return false;
    if (flags & (MissingComponent | MissingFont | MissingMono))
        return false;
    return !debugRunLaunched || (flags & (ProgramCrash | DbgHelpError));
}

namespace {
// Searches depth first and returns the first match in document order, or a null element. The id
// must not be empty: an element without one reads as empty and would match.
QDomElement findElementById(const QDomElement &element, const QString &id)
{
    if (element.attribute(QStringLiteral("id")) == id)
        return element;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QDomElement found = findElementById(child, id);
        if (!found.isNull())
            return found;
    }
    return {};
}
} // namespace

// Parses the hints as XML, so they need one root element and closed tags; text that does not parse
// comes back as it was.
QString markHintLinkFixed(const QString &html, const QString &id, const QString &text, const QString &href)
{
    QDomDocument document;
    if (!document.setContent(html))
        return html;
    QDomElement link = findElementById(document.documentElement(), id);
    if (link.isNull())
        return html;
    // A QDom node is a handle on shared data, so changing link changes document, which is written
    // out below.
    link.setAttribute(QStringLiteral("style"), QStringLiteral("color: green;"));
    link.setAttribute(QStringLiteral("href"), href);
    if (!link.firstChild().isNull())
        link.firstChild().setNodeValue(text);
    return document.toString(1);
}

// The prefix covers every Chinese locale, so zh_TW gets the same page as zh_CN.
QString gpuDriverHelpUrl(const QString &localeName)
{
    return localeName.startsWith(QLatin1String("zh"))
               ? QStringLiteral("https://www.debian.org/releases/stable/amd64/ch06s04.zh-cn.html")
               : QStringLiteral("https://wiki.debian.org/GraphicsCard");
}

namespace {
QString chineseFontFile()
{
    // These paths are tried in order first, so fc-match is started only when none of them exists.
    for (const char *candidate : {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
                                  "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
                                  "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"}) {
        if (QFile::exists(QLatin1String(candidate)))
            return QLatin1String(candidate);
    }
    QProcess match;
    match.start(QStringLiteral("fc-match"), {QStringLiteral("-f"), QStringLiteral("%{file}"), QStringLiteral(":lang=zh-cn")});
    // False also means that fc-match could not be started. After a timeout it is killed and waited
    // for, so that the QProcess is not destroyed while its program still runs. The empty path
    // makes linkMissingFonts give up.
    if (!match.waitForFinished(5000)) {
        match.kill();
        match.waitForFinished(1000);
        return {};
    }
    return QString::fromLocal8Bit(match.readAllStandardOutput()).trimmed();
}
} // namespace

QStringList linkMissingFonts(const QString &bottlePath, const QStringList &names)
{
    QStringList linked;
    const QString target = chineseFontFile();
    if (target.isEmpty() || bottlePath.isEmpty()) {
        qWarning() << "no Chinese font to link missing fonts to";
        return linked;
    }
    // The fonts folder is the bottle's, where a program may have put a link in place of
    // any folder on the way: each is made and entered without following one, so every link
    // goes into the bottle and nowhere else.
    QString why;
    SafeFiles::Descriptor folder = SafeFiles::openFolder(bottlePath, &why);
    for (const char *part : {"drive_c", "windows", "Fonts"}) {
        if (!folder.isValid())
            break;
        // A part that exists already is the normal case, not a failure; opening it below settles
        // whether it can be entered.
        if (::mkdirat(folder.get(), part, 0777) != 0 && errno != EEXIST) {
            why = SafeFiles::reason(SafeFiles::Outcome::Failed, QLatin1String(part), errno);
            folder.reset();
            break;
        }
        // The parent's descriptor is used before the assignment replaces it. If the opening fails,
        // the test at the top of the loop ends the walk and the reason is logged after it.
        folder = SafeFiles::openFolderAt(folder.get(), QLatin1String(part), &why);
    }
    if (!folder.isValid()) {
        qWarning().noquote() << "no fonts folder in the bottle:" << why;
        return linked;
    }
    for (const QString &name : names) {
        // The names come from the program's log: only a plain file name goes into the folder.
        if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/'))
            || name.contains(QLatin1Char('\\'))) {
            qWarning() << "not a font file name:" << name;
            continue;
        }
        // Whatever is at the name already stays.
        if (::symlinkat(QFile::encodeName(target).constData(), folder.get(), QFile::encodeName(name).constData()) == 0)
            linked << name;
        else if (errno != EEXIST)
            qWarning() << "cannot link the font" << name << ::strerror(errno);
    }
    // Holds only the links made by this call: a name already present in the folder is left out
    // without a warning.
    return linked;
}

} // namespace DebugRunRules
