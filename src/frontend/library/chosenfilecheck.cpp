#include "chosenfilecheck.h"

#include <safefiles.h>

#include <QDir>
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

// A portable application is run from one of its programs: the folder must hold one,
// looked for a few levels deep so that a huge tree is not walked.
bool folderHoldsProgram(const QString &folder, int depth)
{
    const QDir dir(folder);
    if (!dir.isReadable())
        return false;
    const QFileInfoList programs
        = dir.entryInfoList({ QStringLiteral("*.exe") }, QDir::Files | QDir::Readable | QDir::Hidden);
    for (const QFileInfo &program : programs) {
        if (head(program.filePath(), 2) == "MZ")
            return true;
    }
    if (depth == 0)
        return false;
    const QFileInfoList children = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo &child : children) {
        if (folderHoldsProgram(child.filePath(), depth - 1))
            return true;
    }
    return false;
}

} // namespace

bool isValidItem(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.isDir())
        return folderHoldsProgram(info.filePath(), 3);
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
