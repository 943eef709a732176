/*
 * Visits a folder tree within a depth limit and a limit on names. walk() creates the remaining
 * budget and the stop flag, and the recursive walkFolder() calls share both through pointers, so
 * the limits hold for the whole tree and not per folder.
 */
#include "folderwalk.h"

#include <QFile>

#include <fcntl.h>
#include <vector>

namespace FolderWalk {

namespace {

using Visitor = std::function<SafeFiles::Visit(const SafeFiles::Entry &)>;

bool walkFolder(int folder, const QString &prefix, int depth, int maxDepth, int *budget, const Visitor &visit,
                bool *stopped)
{
    // The folder's own names first (SafeFiles::walk, which goes no deeper here), then the
    // folders among them.
    std::vector<QByteArray> below;
    bool whole = SafeFiles::walk(folder, 0, *budget, [&](const SafeFiles::Entry &found) {
        --*budget;
        SafeFiles::Entry entry = found;
        // Inside folder "a" the prefix is "a/", so a name "b" is reported as "a/b".
        entry.path = prefix + found.path;
        entry.depth = depth;
        const SafeFiles::Visit next = visit(entry);
        if (next == SafeFiles::Visit::Stop) {
            *stopped = true;
            return SafeFiles::Visit::Stop;
        }
        // A visitor that answers Skip for a folder has seen its name but keeps the walk out of it.
        if (next == SafeFiles::Visit::Next && S_ISDIR(found.info.st_mode))
            below.push_back(found.name);
        return SafeFiles::Visit::Skip;
    });
    if (*stopped)
        return false;
    for (const QByteArray &name : below) {
        // Reached only with a folder still to enter, so maxDepth 0 yields false as soon as one
        // subfolder was accepted.
        if (depth >= maxDepth || *budget <= 0)
            return false;
        // Entered by name without following a link: a link swapped in meanwhile is refused.
        const SafeFiles::Descriptor child(
            ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A folder that cannot be opened is passed over and does not make the result false.
        if (!child.isValid())
            continue;
        if (!walkFolder(child.get(), prefix + QFile::decodeName(name) + QLatin1Char('/'), depth + 1, maxDepth, budget,
                        visit, stopped))
            whole = false;
        if (*stopped)
            return false;
    }
    return whole;
}

} // namespace

SafeFiles::Descriptor open(const QString &path)
{
    if (path.isEmpty())
        return SafeFiles::Descriptor();
    return SafeFiles::Descriptor(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
}

bool walk(int folder, int maxDepth, int maxEntries, const Visitor &visit)
{
    int budget = maxEntries;
    bool stopped = false;
    return walkFolder(folder, QString(), 0, maxDepth, &budget, visit, &stopped);
}

} // namespace FolderWalk
