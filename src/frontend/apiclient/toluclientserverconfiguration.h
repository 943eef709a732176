#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>

namespace OpenAPI {

// One variable of a server URL template ("{name}"): its value and, when not empty, the
// values it may take.
class ToluClientServerVariable
{
public:
    ToluClientServerVariable() = default;
    ToluClientServerVariable(const QString &defaultValue, const QSet<QString> &enumValues)
        : defaultValue(defaultValue)
        , enumValues(enumValues)
    {
    }

    // 0 when the value is one of the allowed values (it becomes the value), else -2.
    int setDefaultValue(const QString &value);

    QString defaultValue;
    QSet<QString> enumValues;
};

// A server the operations of the catalogue API may use: a URL template and its variables.
class ToluClientServerConfiguration
{
public:
    ToluClientServerConfiguration() = default;
    ToluClientServerConfiguration(const QUrl &url, const QString &description,
                                  const QMap<QString, ToluClientServerVariable> &variables);

    // The template with each variable replaced by its value. A value outside its allowed
    // values is logged and gives an empty text, so the request fails as a network error.
    QString URL() const;
    // -1 when there is no such variable, else the variable's result.
    int setDefaultValue(const QString &variable, const QString &value);

    QString description;
    QMap<QString, ToluClientServerVariable> variables;
    QUrl url;
};

} // namespace OpenAPI
