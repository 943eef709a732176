#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

class QNetworkRequest;

// What every request to the feedback service carries: its base address, the five common
// headers and a "sign" over the parameters. The sign is the lower-case hex SHA-256 of the
// parameters written out in key order ("key" + text, no separators; strings as they are,
// numbers like %.16g, arrays as compact JSON, other types and empty texts left out, the
// old "sign" skipped) followed by the shared secret. The secret is never sent or logged.
// Every function here may be called from any thread.

// The base address: the setting "feedback.cfg.base_url" when it is not empty, else the
// built-in address. Read once per process.
QString feedbackBaseUrl();

// The signing secret: the setting "feedback.cfg.secret" (its schema default when the
// stored value is empty). Read once per process.
QString feedbackSecret();

// Sets "AcceptLanguage", "X-Client-Ver", "X-Device-Arch", "X-Device-Id" and
// "X-System-Info" (worked out once per process) on the request.
void setFeedbackCommonHeaders(QNetworkRequest &request);

// Adds "time" (the low 32 bits of the epoch milliseconds, as a signed number) and
// "nounce" (8 random letters and digits) when asked, then "sign", replacing an old one.
void signRequestParams(QJsonObject &params, bool addTime, bool addNonce);

// The pieces of the functions above, on given input, for tests.
namespace FeedbackSigningParts {
// The text that is hashed, without the secret.
QString canonicalText(const QJsonObject &params);
// The "time" text of a clock reading in milliseconds since the epoch.
QString timeText(qint64 epochMilliseconds);
QString nonce();
// "zh_CN" for the locale name "zh_CN", "en_US" for every other.
QString acceptLanguage(const QString &localeName);
// The five headers for the given facts.
QMap<QByteArray, QByteArray> commonHeaders(const QString &localeName, const QString &arch,
                                           const QString &machineId, const QString &systemInfo);
} // namespace FeedbackSigningParts
