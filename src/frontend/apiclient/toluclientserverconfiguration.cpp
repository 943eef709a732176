/*
 * Turns a server URL template into a concrete address. The setters only change a variable's stored
 * value; URL() starts from the unchanged template on every call, so a new value shows in the next
 * address asked for.
 */
#include "toluclientserverconfiguration.h"

#include <QDebug>
#include <QRegularExpression>

namespace OpenAPI {

int ToluClientServerVariable::setDefaultValue(const QString &value)
{
    if (!enumValues.contains(value))
        return -2;
    defaultValue = value;
    return 0;
}

ToluClientServerConfiguration::ToluClientServerConfiguration(
    const QUrl &url, const QString &description, const QMap<QString, ToluClientServerVariable> &variables)
    : description(description)
    , variables(variables)
    , url(url)
{
}

QString ToluClientServerConfiguration::URL() const
{
    QString text = url.toString();
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
        const ToluClientServerVariable &variable = it.value();
        // An empty set puts no limit on the value. The constructors do not check the default
        // value, so one outside a non-empty set is first caught here.
        if (!variable.enumValues.isEmpty() && !variable.enumValues.contains(variable.defaultValue)) {
            qWarning().noquote() << QStringLiteral("The variable %1 in the server URL has invalid value %2.")
                                        .arg(it.key(), variable.defaultValue);
            return QString();
        }
        // QUrl keeps the braces of a path percent-encoded, so both forms are placeholders.
        text.replace(QRegularExpression(QStringLiteral("(\\{|%7B)") + it.key() + QStringLiteral("(\\}|%7D)"),
                                        QRegularExpression::CaseInsensitiveOption),
                     variable.defaultValue);
    }
    // With the variable stage holding v2, a path /%7Bstage%7D/list ends as /v2/list.
    return text;
}

int ToluClientServerConfiguration::setDefaultValue(const QString &variable, const QString &value)
{
    if (!variables.contains(variable))
        return -1;
    return variables[variable].setDefaultValue(value);
}

} // namespace OpenAPI
