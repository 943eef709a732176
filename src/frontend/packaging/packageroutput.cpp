/*
 * Turns a stream of bytes into progress values and log lines: feed cuts the buffered bytes at line
 * breaks, parse classifies each line, and finish flushes what is left.
 */
#include "packageroutput.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

PackagerOutputReader::Line PackagerOutputReader::parse(const QByteArray &rawLine)
{
    static const QRegularExpression escape(QStringLiteral("\x1b\\[\\d*[A-Za-z]"));
    static const QString progressMark = QStringLiteral("::progress:: ");
    QByteArray bytes = rawLine;
    bytes.replace('\0', QByteArray());
    QString text = QString::fromUtf8(bytes).trimmed();
    text.remove(escape);
    // Trimmed again because removing the colour sequences can expose white space at the ends.
    text = text.trimmed();

    Line line;
    if (text.startsWith(progressMark)) {
        line.isProgress = true;
        bool ok = false;
        const double fraction = QString(text).remove(progressMark).trimmed().toDouble(&ok);
        // Cutting instead of rounding means 0.29, whose product is just under 29, gives 28.
        // Unreadable or infinite values give 0. The limits below come before the cast, as
        // converting an out-of-range double to int is undefined.
        const double percent = ok && std::isfinite(fraction) ? std::trunc(fraction * 100.0) : 0.0;
        line.percent = percent > std::numeric_limits<int>::max()       ? std::numeric_limits<int>::max()
                     : percent < std::numeric_limits<int>::min() ? std::numeric_limits<int>::min()
                                                                 : int(percent);
        return line;
    }
    line.text = text;
    return line;
}

QList<PackagerOutputReader::Line> PackagerOutputReader::feed(const QByteArray &bytes)
{
    m_pending += bytes;
    QList<Line> lines;
    int start = 0;
    // Splitting works on raw bytes, so a UTF-8 character divided between two reads is whole again
    // before it is decoded.
    for (int end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n', start)) {
        const Line line = parse(m_pending.mid(start, end - start));
        if (line.isProgress || !line.text.isEmpty())
            lines << line;
        start = end + 1;
    }
    m_pending.remove(0, start);
    return lines;
}

QList<PackagerOutputReader::Line> PackagerOutputReader::finish()
{
    const QList<Line> lines = feed(QByteArrayLiteral("\n"));
    m_pending.clear();
    return lines;
}
