#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// Helpers of the feedback tests.
namespace FeedbackTest {

// SHA-256 of the text (UTF-8) in lower-case hex, worked out by Python's hashlib.
QString pythonSha256(const QString &text);
// Whether an object's "sign" is the digest of the canonical text plus the secret, with the
// canonical text built here independently of the program's code.
bool hasValidSign(const QJsonObject &params, const QString &secret);
// The names "tar -tzf" lists for gzip-compressed tar data, sorted.
QStringList tarNames(const QByteArray &archive);
void writeFile(const QString &path, const QByteArray &content);

} // namespace FeedbackTest
