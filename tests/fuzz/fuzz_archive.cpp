// The unpacking of component archives on any bytes: it either fails and leaves nothing, or
// leaves a tree whose every link stays inside it, within the limits.
#include "componentrepository.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// Runs one input through extraction with lowered limits and traps when the result breaks a
// promise, which the fuzzer records as a crash. The work folder is shared by all runs in the
// process, so each run that reaches extraction clears its output at the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir work;
    if (!work.isValid())
        return 0;
    const QString archive = work.filePath(QStringLiteral("in.archive"));
    const QString dest = work.filePath(QStringLiteral("out/component"));
    QFile file(archive);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    ComponentRepository::ExtractLimits limits;
    limits.maxBytes = 8 * 1024 * 1024;
    limits.maxEntries = 2000;
    QString error;
    const bool ok = ComponentRepository::extract(archive, dest, &error, limits);
    const QString out = work.filePath(QStringLiteral("out"));
    if (ok) {
        qint64 bytes = 0;
        QDirIterator it(dest, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Tested before isFile(), which follows links and would count the target's size.
            if (it.fileInfo().isSymLink()) {
                // The check takes a path relative to dest, so the prefix and its slash are cut
                // off.
                if (!ComponentRepository::staysInsideTree(dest, path.mid(dest.size() + 1)))
                    __builtin_trap();
            } else if (it.fileInfo().isFile()) {
                bytes += it.fileInfo().size();
            }
        }
        // The limit holds for the sum of all files, not for each one.
        if (bytes > limits.maxBytes)
            __builtin_trap();
    } else if (QFileInfo::exists(dest)
               || !QDir(out).entryList({QStringLiteral("*.unpacking-*")}, QDir::AllEntries | QDir::Hidden).isEmpty()) {
        // A failed run may leave neither the destination nor a partly unpacked folder beside it.
        __builtin_trap();
    }
    QDir(out).removeRecursively();
    return 0;
}
