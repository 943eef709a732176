#include "dpinyin.h"

#include <algorithm>
#include <cstdint>

namespace Lyr {
namespace Core {

// The generated table (see src/lyr/tools/gen_pinyin_table.py): code points in ascending
// order with the index of their reading in the syllable list.
namespace PinyinTable {
extern const char *const syllables[];
extern const std::uint32_t codes[];
extern const std::uint16_t readings[];
extern const int size;
} // namespace PinyinTable

namespace {

const char *reading(char32_t codePoint)
{
    const std::uint32_t *begin = PinyinTable::codes;
    const std::uint32_t *end = PinyinTable::codes + PinyinTable::size;
    const std::uint32_t *it = std::lower_bound(begin, end, static_cast<std::uint32_t>(codePoint));
    if (it == end || *it != codePoint)
        return nullptr;
    return PinyinTable::syllables[PinyinTable::readings[it - begin]];
}

} // namespace

QString pinyinOf(char32_t codePoint)
{
    const char *text = reading(codePoint);
    return text ? QString::fromLatin1(text) : QString();
}

QString Chinese2Pinyin(const QString &words)
{
    QString result;
    result.reserve(words.size() * 2);
    const int count = words.size();
    for (int i = 0; i < count; ++i) {
        const QChar ch = words.at(i);
        char32_t code = ch.unicode();
        int units = 1;
        if (ch.isHighSurrogate() && i + 1 < count && words.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(ch, words.at(i + 1));
            units = 2;
        }
        // Only code points that can be ideographs are looked up; the rest is copied.
        const char *text = code >= 0x2E80 ? reading(code) : nullptr;
        if (text)
            result += QLatin1String(text);
        else
            result += words.midRef(i, units);
        i += units - 1;
    }
    return result;
}

} // namespace Core
} // namespace Lyr
