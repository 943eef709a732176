#pragma once

#include "toluclientobject.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace OpenAPI {

class ToluClientHttpFileElement;

// The base of enumeration-valued fields: one text, written as a JSON string.
class ToluClientEnum
{
public:
    ToluClientEnum() = default;
    explicit ToluClientEnum(const QString &text)
        : m_text(text)
    {
    }
    virtual ~ToluClientEnum();

    virtual QJsonValue asJsonValue() const;
    virtual QString asJson() const;
    virtual void fromJson(const QString &text);
    virtual void fromJsonValue(const QJsonValue &value);

private:
    QString m_text;
};

// Conversions of single values to and from query text and JSON, shared by every record
// (for its fields) and by the client (for path and query parameters). A record counts as
// any class derived from ToluClientObject.
//
// fromJsonValue stores the value only when the JSON value fits and returns whether it did;
// a record keeps that result as the field's "valid" flag. Null and absent values never fit.

QString toStringValue(const QString &value);
QString toStringValue(const qint32 &value);
QString toStringValue(const qint64 &value);
QString toStringValue(const bool &value);
QString toStringValue(const float &value);
QString toStringValue(const double &value);
QString toStringValue(const QDateTime &value);
QString toStringValue(const QDate &value);
QString toStringValue(const QByteArray &value);
QString toStringValue(const ToluClientHttpFileElement &value);
QString toStringValue(const ToluClientEnum &value);
QString toStringValue(const ToluClientObject &value);

QJsonValue toJsonValue(const QString &value);
QJsonValue toJsonValue(const qint32 &value);
QJsonValue toJsonValue(const qint64 &value);
QJsonValue toJsonValue(const bool &value);
QJsonValue toJsonValue(const float &value);
QJsonValue toJsonValue(const double &value);
QJsonValue toJsonValue(const QDateTime &value);
QJsonValue toJsonValue(const QDate &value);
QJsonValue toJsonValue(const QByteArray &value);
QJsonValue toJsonValue(const QJsonValue &value);
QJsonValue toJsonValue(const ToluClientHttpFileElement &value);
QJsonValue toJsonValue(const ToluClientEnum &value);
QJsonValue toJsonValue(const ToluClientObject &value);

template <typename T>
QJsonValue toJsonValue(const QList<T> &list)
{
    QJsonArray array;
    for (const T &item : list)
        array.append(toJsonValue(item));
    return array;
}

bool fromStringValue(const QString &text, QString &value);
bool fromStringValue(const QString &text, qint32 &value);
bool fromStringValue(const QString &text, qint64 &value);
bool fromStringValue(const QString &text, bool &value);
bool fromStringValue(const QString &text, float &value);
bool fromStringValue(const QString &text, double &value);
bool fromStringValue(const QString &text, QDateTime &value);
bool fromStringValue(const QString &text, QDate &value);
bool fromStringValue(const QString &text, QByteArray &value);
bool fromStringValue(const QString &text, ToluClientHttpFileElement &value);
bool fromStringValue(const QString &text, ToluClientEnum &value);
bool fromStringValue(const QString &text, ToluClientObject &value);

bool fromJsonValue(QString &value, const QJsonValue &jval);
bool fromJsonValue(qint32 &value, const QJsonValue &jval);
bool fromJsonValue(qint64 &value, const QJsonValue &jval);
bool fromJsonValue(bool &value, const QJsonValue &jval);
bool fromJsonValue(float &value, const QJsonValue &jval);
bool fromJsonValue(double &value, const QJsonValue &jval);
bool fromJsonValue(QDateTime &value, const QJsonValue &jval);
bool fromJsonValue(QDate &value, const QJsonValue &jval);
bool fromJsonValue(QByteArray &value, const QJsonValue &jval);
bool fromJsonValue(QJsonValue &value, const QJsonValue &jval);
bool fromJsonValue(ToluClientHttpFileElement &value, const QJsonValue &jval);
bool fromJsonValue(ToluClientEnum &value, const QJsonValue &jval);
bool fromJsonValue(ToluClientObject &value, const QJsonValue &jval);

// Appends one record per array element, also for elements that did not fit; true when
// every element fitted (and for an empty array). Anything but an array leaves the list.
template <typename T>
bool fromJsonValue(QList<T> &list, const QJsonValue &jval)
{
    if (!jval.isArray())
        return false;
    bool ok = true;
    const QJsonArray array = jval.toArray();
    for (const QJsonValue &element : array) {
        T item;
        ok = fromJsonValue(item, element) && ok;
        list.append(item);
    }
    return ok;
}

// The process-wide format of date-time texts; ISO 8601 until one is set. A format is taken
// only when it reproduces the current date and time.
bool setDateTimeFormat(const QString &format);
bool setDateTimeFormat(const Qt::DateFormat &format);

// What every record does per field.
namespace RecordField {

// Reads one member: "valid" when it fitted, "set" when it fitted and was not null.
template <typename T>
void read(const QJsonObject &json, const QString &key, T &value, bool &isSet, bool &isValid)
{
    const QJsonValue member = json.value(key);
    isValid = fromJsonValue(value, member);
    isSet = !member.isNull() && isValid;
}

// The top-level object of JSON text, cut at its first NUL; {} for text that is no object.
QJsonObject objectFromText(const QString &jsonString);
// The same for UTF-8 text that ends at its first NUL, read without a detour through
// QString when it is well-formed.
QJsonObject objectFromUtf8(const QByteArray &utf8);
// Qt's indented JSON text of the object.
QString indentedText(const QJsonObject &object);

} // namespace RecordField

} // namespace OpenAPI
