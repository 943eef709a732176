#pragma once

#include <QString>

namespace Lyr {
namespace Core {

// Chinese-to-pinyin conversion. Every Chinese ideograph of the text (also those outside
// the basic plane, given as surrogate pairs) is replaced by its most common Mandarin
// reading in Latin letters with the tone as a digit ("微信" -> "wei1xin4"; "v" stands for
// u with diaeresis, the neutral tone has no digit). Every other character, and an
// ideograph that has no Mandarin reading, stays as it is. The table covers every
// ideograph with a Mandarin reading in Unicode's Unihan database.
QString Chinese2Pinyin(const QString &words);

// The reading of one code point as above, or empty text when it has none.
QString pinyinOf(char32_t codePoint);

} // namespace Core
} // namespace Lyr
