#include "chosenfilecheck.h"

#include <safefiles.h>
#include <widgets/folderwalk.h>

#include <QFile>
#include <QFileInfo>

namespace ChosenFileCheck {

namespace {

// The start of a file the user chose (a link to it, or a file of the system, is fine): a
// named pipe is never waited on, a device never read.
QByteArray head(const QString &path, qint64 size)
{
    QByteArray bytes;
    SafeFiles::read(path, size, &bytes,
                    SafeFiles::FollowLink | SafeFiles::AnyOwner | SafeFiles::AnyLinkCount | SafeFiles::Head);
    return bytes;
}

bool isTextFile(const QString &path)
{
    const QByteArray start = head(path, 64 * 1024);
    return !start.isEmpty() && !start.contains('\0');
}

// A portable application is run from one of its programs: the folder must hold one, looked
// for a few levels deep and among a bounded number of names, so that a huge tree is not
// walked; the names of a folder come before those of the folders below it. Folders are
// entered by descriptor, never through a link.
constexpr int maxProgramDepth = 3;
constexpr int maxNamesLookedAt = 20000;

bool isProgram(const SafeFiles::Entry &entry)
{
    if (S_ISDIR(entry.info.st_mode) || !entry.name.toLower().endsWith(".exe"))
        return false;
    QByteArray start;
    SafeFiles::readAt(entry.folder, QFile::decodeName(entry.name), 2, &start,
                      SafeFiles::FollowLink | SafeFiles::AnyOwner | SafeFiles::AnyLinkCount | SafeFiles::Head);
    return start == "MZ";
}

bool folderHoldsProgram(const QString &path)
{
    const SafeFiles::Descriptor folder = FolderWalk::open(path);
    if (!folder.isValid())
        return false;
    bool found = false;
    FolderWalk::walk(folder.get(), maxProgramDepth, maxNamesLookedAt, [&found](const SafeFiles::Entry &entry) {
        if (isProgram(entry)) {
            found = true;
            return SafeFiles::Visit::Stop;
        }
        // Hidden folders are not looked into.
        return entry.name.startsWith('.') ? SafeFiles::Visit::Skip : SafeFiles::Visit::Next;
    });
    return found;
}

} // namespace

bool isValidItem(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.isDir())
        return folderHoldsProgram(info.filePath());
    if (!info.isFile() || !info.isReadable() || info.size() == 0)
        return false;
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("exe"))
        return head(path, 2) == "MZ";
    if (suffix == QLatin1String("msi"))
        return head(path, 8) == QByteArray::fromHex("d0cf11e0a1b11ae1");
    if (suffix == QLatin1String("yml") || suffix == QLatin1String("yaml"))
        return isTextFile(path);
    // Other files (a ".bat" script, say) are looked at only for being readable.
    return !head(path, 1).isEmpty();
}

} // namespace ChosenFileCheck
