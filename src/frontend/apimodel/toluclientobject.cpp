/*
 * Wraps one JSON object: either loader replaces it whole, with no merging, and both readers work
 * from it.
 */
#include "toluclientobject.h"

#include <QJsonDocument>

namespace OpenAPI {

ToluClientObject::~ToluClientObject() = default;

QJsonObject ToluClientObject::asJsonObject() const
{
    return m_object;
}

QString ToluClientObject::asJson() const
{
    return QString::fromUtf8(QJsonDocument(m_object).toJson(QJsonDocument::Compact));
}

void ToluClientObject::fromJson(const QString &jsonString)
{
    // The parse error is dropped, so "[1]", broken text and "{}" all end alike.
    m_object = QJsonDocument::fromJson(jsonString.toUtf8()).object();
}

void ToluClientObject::fromJsonObject(QJsonObject json)
{
    m_object = json;
}

bool ToluClientObject::isSet() const
{
    // False even after a load has filled m_object.
    return false;
}

bool ToluClientObject::isValid() const
{
    return true;
}

} // namespace OpenAPI
