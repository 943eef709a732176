#include "plainname.h"

namespace {

bool isDirectionMark(char16_t c)
{
    return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f || c == 0x061c;
}

bool isLineBreakOrControl(char16_t c)
{
    // C0, DEL and C1 controls, and the two Unicode separators that end a line as well.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

} // namespace

QString plainName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    bool space = false;
    for (const QChar ch : name) {
        const char16_t c = ch.unicode();
        if (isDirectionMark(c))
            continue;
        if (isLineBreakOrControl(c) || ch.isSpace()) {
            space = !out.isEmpty();
            continue;
        }
        if (space)
            out += QLatin1Char(' ');
        space = false;
        out += ch;
    }
    return out;
}
