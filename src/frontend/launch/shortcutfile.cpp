/*
 * Turns a shortcut file into a bottle's program, a Unix path or an error text. resolve reads and
 * parses the file, gathers the programs of the listed bottles and passes them to choose, which
 * works on its arguments alone. choose runs best with a strict filter and then a looser one, so
 * both share one ranking, and tries drive Z: last. Callers tell the outcomes apart by which fields
 * are filled.
 */
#include "shortcutfile.h"

#include <backend/bottlereaders.h>
#include <backend/bottlesconfig.h>
#include <safefiles.h>
#include <shelllink.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <utility>

namespace ShortcutFile {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ShortcutFile", text);
}

// A Windows path compared as Windows compares it: letter case and the kind of separator
// aside.
QString windowsKey(const QString &path)
{
    // "C:/Games/A.exe" and "c:\games\a.EXE" both become "c:\games\a.exe".
    return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).toLower();
}

bool isInside(const QString &file, const QString &folder)
{
    // An empty folder would leave just "/" as the prefix, and every absolute path would count as
    // inside.
    if (folder.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(folder);
    // The added slash keeps "/b/one" from claiming "/b/one2/x.lnk".
    return file.startsWith(clean + QLatin1Char('/'));
}

// The best of the candidates `accepted` lets through: one of a bottle that holds the
// shortcut first, then the newest.
const ShortcutCandidate *best(const QString &linkFile, const QList<ShortcutCandidate> &candidates,
                              const std::function<bool(const ShortcutCandidate &)> &accepted)
{
    const ShortcutCandidate *chosen = nullptr;
    // Pairs compare their first part first, so being inside the bottle outweighs any time. Times
    // are compared as text; a missing one reads as empty and ranks lowest.
    auto rank = [&linkFile](const ShortcutCandidate &c) {
        return std::make_pair(isInside(linkFile, c.bottleFolder),
                              c.entry.value(QStringLiteral("created_time")).toString());
    };
    for (const ShortcutCandidate &candidate : candidates) {
        if (!accepted(candidate))
            continue;
        // Strictly less, so the earlier candidate stays on a tie.
        if (!chosen || rank(*chosen) < rank(candidate))
            chosen = &candidate;
    }
    // Points into the caller's list, or is null when nothing was accepted.
    return chosen;
}

} // namespace

ShortcutStart choose(const QString &linkFile, const QString &target, const QList<ShortcutCandidate> &candidates)
{
    ShortcutStart start;
    const QString file = QDir::cleanPath(linkFile);
    const ShortcutCandidate *chosen = best(file, candidates, [&file](const ShortcutCandidate &c) {
        const QString made = c.entry.value(QStringLiteral("linkpath")).toString();
        return !made.isEmpty() && QDir::cleanPath(made) == file;
    });
    if (!chosen) {
        // Reached only without a "linkpath" match, which therefore wins even over a matching
        // "path" in the bottle that holds the shortcut.
        const QString key = windowsKey(target);
        chosen = best(file, candidates, [&key](const ShortcutCandidate &c) {
            return windowsKey(c.entry.value(QStringLiteral("path")).toString()) == key;
        });
    }
    if (chosen) {
        start.bottleName = chosen->bottleName;
        start.programUuid = chosen->uuid;
        return start;
    }
    // Drive Z: is the whole Unix file system in every bottle.
    if (target.startsWith(QLatin1String("Z:\\"), Qt::CaseInsensitive)
        || target.startsWith(QLatin1String("Z:/"), Qt::CaseInsensitive)) {
        // Dropping two characters keeps the root slash: "Z:\home\a.exe" becomes "/home/a.exe".
        start.path = QDir::cleanPath(target.mid(2).replace(QLatin1Char('\\'), QLatin1Char('/')));
        return start;
    }
    start.error = tr("%1 is a shortcut to %2, which is no program of any Wine environment of PELM Vexaria.")
                      .arg(linkFile, target);
    return start;
}

ShortcutStart resolve(const QString &path)
{
    ShortcutStart start;
    QByteArray data;
    QString why;
    // A file the user chose: a link at its name is followed, and its content stays here.
    const SafeFiles::Outcome outcome = SafeFiles::read(path, maxShellLinkBytes, &data,
                                                       SafeFiles::FollowLink | SafeFiles::AnyLinkCount, &why);
    if (outcome != SafeFiles::Outcome::Done) {
        start.error = tr("%1 cannot be read: %2").arg(path, why.isEmpty() ? SafeFiles::reason(outcome, path) : why);
        return start;
    }
    const ShellLink link = parseShellLink(data);
    if (!link.valid) {
        start.error = link.error.isEmpty() ? tr("%1 is a shortcut that leads to no file.").arg(path)
                                           : tr("%1 is no Windows shortcut: %2.").arg(path, link.error);
        return start;
    }
    QList<ShortcutCandidate> candidates;
    for (const QString &bottle : BottlesConfig::instance()->list()) {
        const BottleProgramsInfo info = bottleProgramsInfo(bottle);
        for (auto it = info.programs.constBegin(); it != info.programs.constEnd(); ++it)
            candidates.append({bottle, info.bottleFolder, it.key(), it.value().toObject()});
    }
    // Made absolute because choose compares it as text with "linkpath" and the bottle folders;
    // links in it are not resolved.
    return choose(QFileInfo(path).absoluteFilePath(), link.target, candidates);
}

} // namespace ShortcutFile
