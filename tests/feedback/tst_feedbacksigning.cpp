// Request signing: the canonical text and its SHA-256 against Python's hashlib, the time
// stamp, the nonce, and the common headers.
#include "feedbacktestutil.h"

#include <core/appsettings.h>
#include <feedback/feedbacksigning.h>

#include <QJsonArray>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QtTest>

using namespace FeedbackSigningParts;

// Checks each signing step by itself, then the signed result as a whole. Rows feed parameters to
// canonicalText, and the expected text plus the secret is hashed by a separate implementation, so
// a mistake in the signing code cannot confirm itself. Time and nonce change from call to call, so
// signature() leaves them out and timeAndNonce() checks only their form and their effect on the
// sign.
class TestFeedbackSigning : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secretIsTheSettingsDefault()
    {
        const auto option = appSettings()->option("feedback.cfg.secret");
        // QVERIFY leaves the slot on failure, so the option is not dereferenced when the key is
        // absent.
        QVERIFY(option);
        QCOMPARE(option->defaultValue().toString().size(), 24);
        QCOMPARE(feedbackSecret(), option->defaultValue().toString());
    }

    void signature_data()
    {
        QTest::addColumn<QJsonObject>("params");
        QTest::addColumn<QString>("canonical");
        // Keys are sorted and joined to their values without separators. The empty note, the
        // boolean and the previous sign drop out, while the array stays as compact JSON.
        QTest::newRow("types, empty text and old sign")
            << QJsonObject{{"appName", "abc"}, {"score", 5}, {"ids", QJsonArray{1, 2}}, {"flag", true},
                           {"note", ""}, {"sign", "old"}}
            << "appNameabcids[1,2]score5";
        // Exponent form starts below 1e-4 and at 1e16, so 0.00001 becomes 1e-05 while 123456789012
        // keeps all its digits.
        QTest::newRow("numbers like %.16g")
            << QJsonObject{{"a", 0.1}, {"b", 2.5}, {"c", 1e16}, {"d", 0.00001}, {"e", 123456789012.0}}
            << "a0.1b2.5c1e+16d1e-05e123456789012";
        // Capitals sort before the underscore, and that before small letters. Only the exact key
        // "sign" is skipped; "Sign" is signed like the others.
        QTest::newRow("key order by code unit")
            << QJsonObject{{"alpha", "1"}, {"Zeta", "2"}, {"app", "3"}, {"apple", "4"}, {"Sign", "5"}, {"_x", "6"}}
            << "Sign5Zeta2_x6alpha1app3apple4";
        // Null and objects are left out, but an empty array still adds "[]", unlike an empty
        // string.
        QTest::newRow("null, object and empty array")
            << QJsonObject{{"n", QJsonValue::Null}, {"o", QJsonObject{{"x", 1}}}, {"e", QJsonArray{}}} << "e[]";
        QTest::newRow("non-ASCII text") << QJsonObject{{"name", "闪退 ü"}} << "name闪退 ü";
    }

    void signature()
    {
        QFETCH(QJsonObject, params);
        QFETCH(QString, canonical);
        QCOMPARE(canonicalText(params), canonical);
        // Signs in place, so the canonical text is compared first.
        signRequestParams(params, false, false);
        QVERIFY(!params.contains("time"));
        QVERIFY(!params.contains("nounce"));
        QCOMPARE(params.value("sign").toString(), FeedbackTest::pythonSha256(canonical + feedbackSecret()));
    }

    void timeAndNonce()
    {
        QJsonObject first{{"appName", "abc"}};
        QJsonObject second = first;
        signRequestParams(first, true, true);
        signRequestParams(second, true, true);
        const QRegularExpression nonce("^[a-zA-Z0-9]{8}$");
        QVERIFY(nonce.match(first.value("nounce").toString()).hasMatch());
        QVERIFY(QRegularExpression("^-?[0-9]+$").match(first.value("time").toString()).hasMatch());
        // Both calls may fall in the same millisecond; the nonce must then make the signs differ.
        QVERIFY(first.value("sign") != second.value("sign"));
        QVERIFY(FeedbackTest::hasValidSign(first, feedbackSecret()));
    }

    void timeText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // The low 32 bits are read as a signed number: 1704067200000 modulo 2^32 is 3260150784,
        // and minus 2^32 that gives -1034816512.
        QTest::newRow("2024-01-01") << qint64(1704067200000) << "-1034816512";
        QTest::newRow("2^31") << (qint64(1) << 31) << "-2147483648";
        QTest::newRow("2^32 + 123") << (qint64(1) << 32) + 123 << "123";
        QTest::newRow("zero") << qint64(0) << "0";
    }

    void timeText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        // Qualified because the slot of the same name hides the function here.
        QCOMPARE(FeedbackSigningParts::timeText(ms), text);
    }

    void headers_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        QTest::newRow("zh_CN") << "zh_CN" << "zh_CN";
        QTest::newRow("zh_TW") << "zh_TW" << "en_US";
        QTest::newRow("en_GB") << "en_GB" << "en_US";
    }

    void headers()
    {
        QFETCH(QString, locale);
        QFETCH(QString, language);
        const auto headers = commonHeaders(locale, "arm64", "abc123", "S,E,1,2");
        // The list comparison also fails on an additional header or another order.
        QCOMPARE(headers.keys(), QList<QByteArray>({"AcceptLanguage", "X-Client-Ver", "X-Device-Arch", "X-Device-Id",
                                                    "X-System-Info"}));
        QCOMPARE(headers.value("AcceptLanguage"), language.toUtf8());
        QCOMPARE(headers.value("X-Client-Ver"), QByteArray("3.5.0.4"));
        QCOMPARE(headers.value("X-Device-Arch"), QByteArray("arm64"));
        QCOMPARE(headers.value("X-Device-Id"), QByteArray("abc123"));
        QCOMPARE(headers.value("X-System-Info"), QByteArray("S,E,1,2"));

        QNetworkRequest request;
        setFeedbackCommonHeaders(request);
        QCOMPARE(request.rawHeader("X-Client-Ver"), QByteArray("3.5.0.4"));
        QVERIFY(request.hasRawHeader("X-Device-Id"));
    }
};

QTEST_GUILESS_MAIN(TestFeedbackSigning)
#include "tst_feedbacksigning.moc"
