/*
 * Prepares requests for the feedback service: where they go, which headers they carry and how
 * their parameters are signed. signRequestParams adds the optional time and nonce, has
 * canonicalText write the parameters out, appends the secret and stores the hash. The address,
 * secret and headers are kept in function-local statics, which C++ initialises once even when
 * threads race, so a changed setting takes effect only after a restart. FeedbackSigningParts holds
 * the steps that depend on neither the settings nor the secret.
 */
#include "feedbacksigning.h"

#include <core/appconstants.h>
#include <core/appsettings.h>
#include <core/systeminfo.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QVector>

#include <algorithm>

namespace {

const QString builtinBaseUrl = QStringLiteral("https://store-report.kavlin.com/prod-api/store-common-report");
const QString baseUrlKey = QStringLiteral("feedback.cfg.base_url");
const QString secretKey = QStringLiteral("feedback.cfg.secret");

// The option's stored value, and its schema default.
QPair<QString, QString> readSetting(const QString &key)
{
    // No settings object, or no such option, gives two empty strings, which callers treat as not
    // set.
    const auto settings = appSettings();
    const auto option = settings ? settings->option(key) : nullptr;
    if (!option)
        return {};
    return {option->value().toString(), option->defaultValue().toString()};
}

// What a member of a parameter object contributes to the signed text.
QString memberText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // Sixteen significant digits without trailing zeros: 3 becomes "3" and 0.1 becomes "0.1".
        // Another format here would change the signature.
        return QString::asprintf("%.16g", value.toDouble());
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

} // namespace

QString feedbackBaseUrl()
{
    static const QString url = [] {
        // Only the stored value counts; the schema default is not consulted, unlike for the
        // secret.
        const QString custom = readSetting(baseUrlKey).first;
        if (!custom.isEmpty()) {
            qInfo() << "Using custom base url:" << custom;
            return custom;
        }
        return builtinBaseUrl;
    }();
    return url;
}

QString feedbackSecret()
{
    static const QString secret = [] {
        const auto setting = readSetting(secretKey);
        // An empty stored value falls back to the schema default. If that is empty too, signing
        // goes on with nothing appended to the text.
        if (setting.first.isEmpty()) {
            if (setting.second.isEmpty())
                qWarning() << "no signing secret: the feedback service will refuse the requests";
            return setting.second;
        }
        // The message says that the secret differs from the default but leaves out its value.
        if (setting.first != setting.second)
            qInfo() << "Using a custom signing secret";
        return setting.first;
    }();
    return secret;
}

void setFeedbackCommonHeaders(QNetworkRequest &request)
{
    // The locale is read once as well, so a language change while running does not reach these
    // headers.
    static const QMap<QByteArray, QByteArray> headers = FeedbackSigningParts::commonHeaders(
        QLocale().name(), machineArch(), machineId(), osVersionInfo());
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        request.setRawHeader(it.key(), it.value());
}

void signRequestParams(QJsonObject &params, bool addTime, bool addNonce)
{
    // The time and nonce must be in place before the text is built, since the signature covers
    // them. A caller that changes a signed parameter after this call has to sign again.
    if (addTime)
        params.insert(QStringLiteral("time"),
                      FeedbackSigningParts::timeText(QDateTime::currentMSecsSinceEpoch()));
    if (addNonce)
        params.insert(QStringLiteral("nounce"), FeedbackSigningParts::nonce());
    const QByteArray text = (FeedbackSigningParts::canonicalText(params) + feedbackSecret()).toUtf8();
    params.insert(QStringLiteral("sign"),
                  QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex()));
}

namespace FeedbackSigningParts {

QString canonicalText(const QJsonObject &params)
{
    // A fixed order makes the text independent of how the object was filled: type "image" and from
    // "brisol" give "frombrisoltypeimage".
    QStringList keys = params.keys();
    // Ascending UTF-16 code units.
    std::sort(keys.begin(), keys.end());
    QString text;
    for (const QString &key : qAsConst(keys)) {
        if (key == QLatin1String("sign"))
            continue;
        // A parameter with empty text drops out together with its key, though it stays in the
        // object that is sent.
        const QString value = memberText(params.value(key));
        if (!value.isEmpty())
            text += key + value;
    }
    return text;
}

QString timeText(qint64 epochMilliseconds)
{
    // The conversion to signed makes the upper half negative: 1700000000000 leaves 3487918080 in
    // the low 32 bits, which is written as -807049216.
    return QString::number(qint32(quint32(quint64(epochMilliseconds) & 0xffffffffu)));
}

QString nonce()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString text;
    for (int i = 0; i < 8; ++i) {
        const quint64 r = QRandomGenerator::global()->generate();
        // Scales a 32-bit random number to an index from 0 to 61: 2147483648 gives 31, the letter
        // F. The 64-bit type of r keeps the product from overflowing.
        text += QLatin1Char(alphabet[(r * 62) >> 32]);
    }
    return text;
}

QString acceptLanguage(const QString &localeName)
{
    return localeName == QLatin1String("zh_CN") ? QStringLiteral("zh_CN") : QStringLiteral("en_US");
}

QMap<QByteArray, QByteArray> commonHeaders(const QString &localeName, const QString &arch,
                                           const QString &machineId, const QString &systemInfo)
{
    return {
        {"AcceptLanguage", acceptLanguage(localeName).toUtf8()},
        {"X-Client-Ver", clientVersion.toUtf8()},
        {"X-Device-Arch", arch.toUtf8()},
        {"X-Device-Id", machineId.toUtf8()},
        {"X-System-Info", systemInfo.toUtf8()},
    };
}

} // namespace FeedbackSigningParts
