// The shortcut reader on any bytes: a program of a bottle can write any .lnk file.
#include "prefixtools.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(PrefixTools::maxShellLinkBytes))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const PrefixTools::ShellLink link = PrefixTools::parseShellLink(bytes);
    // What was read came from inside the bytes.
    if (link.valid && link.target.size() > bytes.size())
        __builtin_trap();
    return 0;
}
