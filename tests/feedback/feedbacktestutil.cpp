/*
 * Recomputes signatures and unpacks archive listings with outside programs, so that the feedback
 * tests do not check the program's code against itself. A signature check builds its text from the
 * JSON object, appends the secret and lets Python hash the result. An archive goes through a
 * temporary file because tar is given a file name. No state is kept between calls.
 */
#include "feedbacktestutil.h"

#include "kwbtest.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>

#include <algorithm>

namespace FeedbackTest {

QString pythonSha256(const QString &text)
{
    const KwbTest::RunResult result = KwbTest::run(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import hashlib,sys; print(hashlib.sha256(sys.argv[1].encode('utf-8')).hexdigest())"), text});
    return QString::fromLatin1(result.out.trimmed());
}

bool hasValidSign(const QJsonObject &params, const QString &secret)
{
    // Strings as they are, whole numbers plainly (the tests send no fractions here),
    // arrays as compact JSON; everything else, empty texts and the sign left out.
    QStringList keys = params.keys();
    std::sort(keys.begin(), keys.end());
    QString text;
    // In key order, name and value are joined without separators: {"b":"x","a":7} gives "a7bx",
    // and the secret follows.
    for (const QString &key : keys) {
        if (key == "sign")
            continue;
        const QJsonValue value = params.value(key);
        QString piece;
        if (value.isString())
            piece = value.toString();
        else if (value.isDouble())
            piece = QString::number(qint64(value.toDouble()));
        else if (value.isArray())
            piece = QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        if (!piece.isEmpty())
            text += key + piece;
    }
    return params.value("sign").toString() == pythonSha256(text + secret);
}

QStringList tarNames(const QByteArray &archive)
{
    QTemporaryFile file;
    if (!file.open())
        return {};
    file.write(archive);
    // Without the flush, tar could read a file whose last bytes are still buffered.
    file.flush();
    const KwbTest::RunResult result = KwbTest::run(QStringLiteral("tar"), {QStringLiteral("-tzf"), file.fileName()});
    // A marker instead of an empty list, so callers can tell unreadable data from an empty
    // archive.
    if (result.exitCode != 0)
        return {QStringLiteral("<tar failed>")};
    QStringList names = QString::fromUtf8(result.out).split('\n', Qt::SkipEmptyParts);
    names.sort();
    return names;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

} // namespace FeedbackTest
