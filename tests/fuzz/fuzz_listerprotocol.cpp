// The reader of the process lister's output on any bytes, fed whole and in two pieces:
// both give the same reports, and no more than a line of the protocol is ever held.
#include "listerprotocolreader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    ListerProtocolReader whole;
    const QList<ListerProtocolReader::Report> all = whole.feed(bytes);
    ListerProtocolReader pieces;
    const int cut = bytes.isEmpty() ? 0 : int(uint8_t(bytes.at(0))) % (bytes.size() + 1);
    QList<ListerProtocolReader::Report> split = pieces.feed(bytes.left(cut));
    split += pieces.feed(bytes.mid(cut));
    if (split.size() != all.size() || whole.pendingBytes() > ListerProtocolReader::maxLineBytes)
        __builtin_trap();
    for (int i = 0; i < all.size(); ++i) {
        if (split.at(i).processes != all.at(i).processes || split.at(i).windows != all.at(i).windows)
            __builtin_trap();
    }
    return 0;
}
