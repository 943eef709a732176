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

} // namespace DesktopEntryName
