// The Wine log parser on any text, through both of its ways in: the text stream, and the
// file reader that filters raw bytes before it decodes a line.
#include "winelogparser.h"

#include <QCoreApplication>
#include <QTemporaryFile>
#include <QTextStream>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_winelog";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));

    WineLogParser fromText;
    QString text = QString::fromUtf8(bytes);
    QTextStream stream(&text, QIODevice::ReadOnly);
    const int flags = fromText.parse(stream);

    // A new file for every input: cutting a written file back to nothing makes the file
    // system write it out first, which cost more than the parse.
    QTemporaryFile file;
    if (!file.open())
        return 0;
    file.write(bytes);
    file.flush();
    WineLogParser fromFile;
    const int fileFlags = fromFile.parseFile(file.fileName());
    if (!(flags & NoProblem) || !(fileFlags & NoProblem))
        __builtin_trap();
    return 0;
}
