/*
 * Builds file-name endings and escaped values for desktop entries. The ending is a shortened hash
 * of bottle and program id, so isEntryOf recognises an entry by recomputing it, with nothing
 * stored. Both escaping functions pass their text through oneLine first, so a line break cannot
 * start another line in the entry.
 */
#include "desktopentryname.h"

#include <QCryptographicHash>

namespace DesktopEntryName {

QString tag(const QString &bottle, const QString &programId)
{
    const QByteArray owner =
        QCryptographicHash::hash((bottle + QLatin1Char('\n') + programId).toUtf8(), QCryptographicHash::Sha256);
    return QLatin1Char('-') + QString::fromLatin1(owner.toHex().left(12)) + QStringLiteral(".desktop");
}

bool isEntryOf(const QString &fileName, const QString &bottle, const QString &programId)
{
    const QString end = tag(bottle, programId);
    // A name made of the tag alone has no program name before it: not one of ours.
    return fileName.size() > end.size() && fileName.endsWith(end);
}

QString oneLine(QString text)
{
    for (QChar &c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return text;
}

QString execArgument(const QString &text)
{
    QString quoted;
    for (const QChar c : oneLine(text)) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    // This second doubling is for the string escapes, which a reader undoes before the quoting: $
    // ends up as \\$ and one backslash as four.
    return QLatin1Char('"') + quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")) + QLatin1Char('"');
}

QString stringValue(const QString &text)
{
    QString value = oneLine(text).replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // Must follow the doubling above, which would otherwise turn this \s into \\s.
    if (value.startsWith(QLatin1Char(' ')))
        value = QStringLiteral("\\s") + value.mid(1);
    return value;
}

} // namespace DesktopEntryName
