#pragma once

#include <QJsonObject>
#include <QString>

namespace OpenAPI {

// The base of every catalogue server record. Used directly, it holds one JSON object whole
// (a "free" object: the "data" or "err" of some replies) and writes it back compactly.
// Records derived from it keep this object empty and override every operation below.
class ToluClientObject
{
public:
    ToluClientObject() = default;
    virtual ~ToluClientObject();

    virtual QJsonObject asJsonObject() const;
    // Compact JSON text of the kept object.
    virtual QString asJson() const;
    // Keeps the top-level object of the text; text that is no JSON object keeps {}.
    virtual void fromJson(const QString &jsonString);
    virtual void fromJsonObject(QJsonObject json);
    virtual bool isSet() const;
    virtual bool isValid() const;

private:
    QJsonObject m_object;
};

} // namespace OpenAPI
