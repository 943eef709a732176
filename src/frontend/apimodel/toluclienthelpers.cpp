/*
 * Converts single values between C++ types, query text and JSON through overloads chosen by the
 * value's type. Dates with a time share one process-wide format, read by the text and the JSON
 * conversions alike. Conversions from text or JSON report failure by returning false, but whether
 * the target is then left alone differs by overload, so a caller should use the value only after
 * true. Records, enumerations and file elements are handed on to their own methods. The last
 * helpers parse whole objects and answer unusable input with an empty one.
 */
#include "toluclienthelpers.h"

#include "toluclienthttpfileelement.h"

#include <QDebug>
#include <QJsonDocument>
#include <QVariant>

namespace OpenAPI {

namespace {

// The date-time format in force: a text format, a Qt::DateFormat, or neither (ISO 8601).
struct DateTimeFormat
{
    // At most one of hasText and hasEnum is true; with both false the format is ISO 8601.
    bool hasText = false;
    QString text;
    bool hasEnum = false;
    Qt::DateFormat format = Qt::ISODate;
};

// Read and written without a lock, so a format has to be set while no other thread converts
// date-times.
DateTimeFormat &dateTimeFormat()
{
    static DateTimeFormat format;
    return format;
}

QString formatDateTime(const QDateTime &value)
{
    const DateTimeFormat &f = dateTimeFormat();
    if (f.hasText)
        return value.toString(f.text);
    return value.toString(f.hasEnum ? f.format : Qt::ISODate);
}

QDateTime parseDateTime(const QString &text)
{
    const DateTimeFormat &f = dateTimeFormat();
    if (f.hasText)
        return QDateTime::fromString(text, f.text);
    return QDateTime::fromString(text, f.hasEnum ? f.format : Qt::ISODate);
}

// Bytes up to the first NUL, as UTF-8 text.
QString textUpToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

} // namespace

ToluClientEnum::~ToluClientEnum() = default;

QJsonValue ToluClientEnum::asJsonValue() const
{
    return QJsonValue(m_text);
}

// The bare text, without the quotes a JSON string would have; it also serves as query text.
QString ToluClientEnum::asJson() const
{
    return m_text;
}

void ToluClientEnum::fromJson(const QString &text)
{
    m_text = text;
}

void ToluClientEnum::fromJsonValue(const QJsonValue &value)
{
    // toString() gives an empty text for anything but a JSON string, so a number or null clears
    // the field.
    m_text = value.toString();
}

// ---- to text ----

QString toStringValue(const QString &value)
{
    return value;
}

QString toStringValue(const qint32 &value)
{
    return QString::number(value);
}

QString toStringValue(const qint64 &value)
{
    return QString::number(value);
}

QString toStringValue(const bool &value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString toStringValue(const float &value)
{
    // Six significant digits: 1234567 becomes 1.23457e+06.
    return QString::number(static_cast<double>(value), 'g', 6);
}

QString toStringValue(const double &value)
{
    return QString::number(value, 'g', 6);
}

QString toStringValue(const QDateTime &value)
{
    return formatDateTime(value);
}

QString toStringValue(const QDate &value)
{
    return value.toString(Qt::ISODate);
}

QString toStringValue(const QByteArray &value)
{
    // Query text takes the bytes as UTF-8, whereas the JSON form below is Base64.
    return textUpToNul(value);
}

QString toStringValue(const ToluClientHttpFileElement &value)
{
    return value.asJson();
}

QString toStringValue(const ToluClientEnum &value)
{
    return value.asJson();
}

QString toStringValue(const ToluClientObject &value)
{
    return value.asJson();
}

// ---- to JSON ----

QJsonValue toJsonValue(const QString &value)
{
    return QJsonValue(value);
}

QJsonValue toJsonValue(const qint32 &value)
{
    return QJsonValue(value);
}

QJsonValue toJsonValue(const qint64 &value)
{
    return QJsonValue(value);
}

QJsonValue toJsonValue(const bool &value)
{
    return QJsonValue(value);
}

QJsonValue toJsonValue(const float &value)
{
    return QJsonValue(static_cast<double>(value));
}

QJsonValue toJsonValue(const double &value)
{
    return QJsonValue(value);
}

QJsonValue toJsonValue(const QDateTime &value)
{
    return QJsonValue(formatDateTime(value));
}

QJsonValue toJsonValue(const QDate &value)
{
    return QJsonValue(value.toString(Qt::ISODate));
}

QJsonValue toJsonValue(const QByteArray &value)
{
    // Base64 keeps NUL and non-text bytes intact in a JSON string: the bytes abc become YWJj.
    return QJsonValue(QString::fromLatin1(value.toBase64()));
}

QJsonValue toJsonValue(const QJsonValue &value)
{
    return value;
}

QJsonValue toJsonValue(const ToluClientHttpFileElement &value)
{
    return value.asJsonValue();
}

QJsonValue toJsonValue(const ToluClientEnum &value)
{
    return value.asJsonValue();
}

QJsonValue toJsonValue(const ToluClientObject &value)
{
    return QJsonValue(value.asJsonObject());
}

// ---- from text ----

bool fromStringValue(const QString &text, QString &value)
{
    value = text;
    // Empty text is stored but reported as no value.
    return !text.isEmpty();
}

bool fromStringValue(const QString &text, qint32 &value)
{
    bool ok = false;
    // The target is overwritten even on failure: abc stores 0 and returns false.
    value = QVariant(text).toInt(&ok);
    return ok;
}

bool fromStringValue(const QString &text, qint64 &value)
{
    bool ok = false;
    value = QVariant(text).toLongLong(&ok);
    return ok;
}

bool fromStringValue(const QString &text, bool &value)
{
    // QVariant takes any text but an empty one, 0 and false as true, so yes stores true and still
    // returns false.
    value = QVariant(text).toBool();
    return text == QLatin1String("true") || text == QLatin1String("false");
}

bool fromStringValue(const QString &text, float &value)
{
    bool ok = false;
    value = QVariant(text).toFloat(&ok);
    return ok;
}

bool fromStringValue(const QString &text, double &value)
{
    bool ok = false;
    value = QVariant(text).toDouble(&ok);
    return ok;
}

bool fromStringValue(const QString &text, QDateTime &value)
{
    if (text.isEmpty())
        return false;
    // Parsed into a local first, so a bad text leaves the target unchanged.
    const QDateTime parsed = parseDateTime(text);
    if (!parsed.isValid()) {
        qDebug() << "DateTime is invalid";
        return false;
    }
    value = parsed;
    return true;
}

bool fromStringValue(const QString &text, QDate &value)
{
    if (text.isEmpty())
        return false;
    const QDate parsed = QDate::fromString(text, Qt::ISODate);
    if (!parsed.isValid()) {
        qDebug() << "Date is invalid";
        return false;
    }
    value = parsed;
    return true;
}

bool fromStringValue(const QString &text, QByteArray &value)
{
    if (text.isEmpty())
        return false;
    value = text.toUtf8();
    return !value.isEmpty();
}

bool fromStringValue(const QString &text, ToluClientHttpFileElement &value)
{
    return value.fromStringValue(text);
}

bool fromStringValue(const QString &text, ToluClientEnum &value)
{
    value.fromJson(text);
    return true;
}

bool fromStringValue(const QString &text, ToluClientObject &value)
{
    QJsonParseError error;
    // Parsed only to test the syntax; the record is given the text, not this result. An array is
    // well-formed JSON and passes, an empty text does not.
    QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    value.fromJson(text);
    return true;
}

// ---- from JSON ----

bool fromJsonValue(QString &value, const QJsonValue &jval)
{
    // Scalars of another kind are taken as text: true becomes "true" and 2.5 becomes "2.5".
    // Numbers keep six significant digits, so 1234567 gives 1.23457e+06.
    if (jval.isString())
        value = jval.toString();
    else if (jval.isBool())
        value = jval.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    else if (jval.isDouble())
        value = QString::number(jval.toDouble(), 'g', 6);
    else
        return false;
    return true;
}

bool fromJsonValue(qint32 &value, const QJsonValue &jval)
{
    if (jval.isNull() || jval.isUndefined() || jval.isArray() || jval.isObject())
        return false;
    // toInt(0) gives 0 for anything but a whole number in int range, so 2.5 or the string "7"
    // stores 0 and still returns true.
    value = jval.toInt(0);
    return true;
}

bool fromJsonValue(qint64 &value, const QJsonValue &jval)
{
    if (jval.isNull() || jval.isUndefined() || jval.isArray() || jval.isObject())
        return false;
    // Going through QVariant also reads digits in a string: "42" gives 42, where the qint32
    // overload stores 0.
    value = jval.toVariant().toLongLong();
    return true;
}

bool fromJsonValue(bool &value, const QJsonValue &jval)
{
    if (!jval.isBool())
        return false;
    value = jval.toBool();
    return true;
}

bool fromJsonValue(float &value, const QJsonValue &jval)
{
    // Whole numbers pass as well, since isDouble() is true for every JSON number.
    if (!jval.isDouble())
        return false;
    value = static_cast<float>(jval.toDouble());
    return true;
}

bool fromJsonValue(double &value, const QJsonValue &jval)
{
    if (!jval.isDouble())
        return false;
    value = jval.toDouble();
    return true;
}

bool fromJsonValue(QDateTime &value, const QJsonValue &jval)
{
    if (!jval.isString())
        return false;
    // Stored before the test: text that does not parse leaves the target invalid.
    value = parseDateTime(jval.toString());
    return value.isValid();
}

bool fromJsonValue(QDate &value, const QJsonValue &jval)
{
    if (!jval.isString())
        return false;
    value = QDate::fromString(jval.toString(), Qt::ISODate);
    return value.isValid();
}

bool fromJsonValue(QByteArray &value, const QJsonValue &jval)
{
    if (!jval.isString())
        return false;
    value = QByteArray::fromBase64(jval.toString().toLatin1());
    // An empty string decodes to no bytes and so returns false.
    return !value.isEmpty();
}

bool fromJsonValue(QJsonValue &value, const QJsonValue &jval)
{
    value = jval;
    return true;
}

bool fromJsonValue(ToluClientHttpFileElement &value, const QJsonValue &jval)
{
    return value.fromJsonValue(jval);
}

bool fromJsonValue(ToluClientEnum &value, const QJsonValue &jval)
{
    value.fromJsonValue(jval);
    return true;
}

bool fromJsonValue(ToluClientObject &value, const QJsonValue &jval)
{
    // The record is left untouched for a non-object; otherwise it is filled even when isValid()
    // then reports false.
    if (!jval.isObject())
        return false;
    value.fromJsonObject(jval.toObject());
    return value.isValid();
}

// ---- date-time format ----

bool setDateTimeFormat(const QString &format)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Writes the current time and reads it back. Only a valid result is required, not an equal
    // one: yyyy-MM-dd passes although it drops the time of day.
    if (!QDateTime::fromString(now.toString(format), format).isValid())
        return false;
    DateTimeFormat &f = dateTimeFormat();
    f.hasText = true;
    f.text = format;
    f.hasEnum = false;
    return true;
}

bool setDateTimeFormat(const Qt::DateFormat &format)
{
    const QDateTime now = QDateTime::currentDateTime();
    if (!QDateTime::fromString(now.toString(format), format).isValid())
        return false;
    DateTimeFormat &f = dateTimeFormat();
    f.hasEnum = true;
    f.format = format;
    // The text format is tested first when converting, so without clearing it an earlier one would
    // stay in force.
    f.hasText = false;
    return true;
}

namespace RecordField {

QJsonObject objectFromText(const QString &jsonString)
{
    QByteArray bytes = jsonString.toUtf8();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QJsonDocument::fromJson(bytes).object();
}

QJsonObject objectFromUtf8(const QByteArray &utf8)
{
    const int nul = utf8.indexOf('\0');
    const QByteArray bytes = nul < 0 ? utf8 : utf8.left(nul);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Only malformed UTF-8 gets a second try. After any other error the document is null and
    // object() gives an empty object, as it does for an array.
    if (error.error != QJsonParseError::IllegalUTF8String)
        return document.object();
    // Malformed UTF-8 is read as text reads it, with replacement characters.
    return objectFromText(QString::fromUtf8(bytes));
}

QString indentedText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson());
}

} // namespace RecordField

} // namespace OpenAPI
