/*
 * Checks package names, singly or as a list, against one pattern and a length limit.
 */
#include "debianpackagename.h"

#include <QRegularExpression>

bool isValidDebianPackageName(const QString &name)
{
    // \A and \z bind the whole string; $ would also accept a trailing newline.
    static const QRegularExpression syntax(
        QStringLiteral("\\A[a-z0-9][a-z0-9+.-]+(:[a-z0-9][a-z0-9-]*)?\\z"));
    return name.size() <= 256 && syntax.match(name).hasMatch();
}

bool areValidDebianPackageNames(const QStringList &names)
{
    if (names.isEmpty())
        return false;
    for (const QString &name : names) {
        if (!isValidDebianPackageName(name))
            return false;
    }
    return true;
}
