/*
 * Cleans a name in one pass over its code points, then shapes the result into a file name of
 * bounded length. A blank is only remembered when met, and written before the next character that
 * is kept.
 */
#include "plainname.h"

namespace {

bool isBlank(uint c)
{
    // C0, DEL and C1 controls, the two Unicode separators that end a line as well, and
    // every space.
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Separator_Line
           || category == QChar::Separator_Paragraph || category == QChar::Separator_Space || QChar::isSpace(c);
}

} // namespace

QString plainName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    bool space = false;
    for (int i = 0; i < name.size(); ++i) {
        const QChar ch = name.at(i);
        uint c = ch.unicode();
        int units = 1;
        if (ch.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(ch, name.at(i + 1));
            units = 2;
        } else if (ch.isSurrogate()) {
            continue; // half of a pair: nothing to show
        }
        const int at = i;
        i += units - 1;
        // Leaves a pending space as it is, so a format character between two spaces still gives
        // one space.
        if (QChar::category(c) == QChar::Other_Format)
            continue;
        if (isBlank(c)) {
            // A blank before any output is dropped; one at the end stays pending and is never
            // written.
            space = !out.isEmpty();
            continue;
        }
        if (space)
            out += QLatin1Char(' ');
        space = false;
        out += name.midRef(at, units);
    }
    return out;
}

QString plainFileName(const QString &name, int maxBytes)
{
    QString text = plainName(name);
    text.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (text.startsWith(QLatin1Char('.')))
        text.prepend(QLatin1Char('_'));
    int bytes = 0;
    int end = 0;
    while (end < text.size()) {
        const int units = text.at(end).isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
        // Bytes in UTF-8. With maxBytes 5, "abéé" counts 1, 1 and 2, then stops, as the last "é"
        // would make 6.
        const int size = units == 2 ? 4 : text.at(end).unicode() < 0x80 ? 1 : text.at(end).unicode() < 0x800 ? 2 : 3;
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        end += units;
    }
    // The cut may fall right after a space.
    return text.left(end).trimmed();
}
