// Contact scrambling: round trips, value lengths, lenient decoding and the key setting.
#include <catalogue/contactscrambling.h>
#include <core/appsettings.h>

#include <QRegularExpression>
#include <QtTest>

// The cases work from the outside in and back: scrambleContact gives lower-case hexadecimal text,
// unscrambleContact must return the original, and the XOR step below both is tested on its own
// bytes.
class TestContactScrambling : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keyIsTheSettingsDefault()
    {
        const auto option = appSettings()->option("community.submission.contact_key");
        QVERIFY(option);
        QVERIFY(!option->defaultValue().toString().isEmpty());
        // The key is compared with the option's default and not with its current value. The check
        // for the option comes first because it is dereferenced here.
        QCOMPARE(ContactScramblingParts::key(), option->defaultValue().toString().toUtf8());
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        // Eight digits stand for each started group of three UTF-8 bytes: "abc" gives 8 and "abcd"
        // 16. The four CJK characters take three bytes each, so 12 bytes give 8 * 4. -1 leaves the
        // length unchecked, since it depends on the key.
        QTest::addColumn<int>("scrambledLength");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("one byte") << "a" << 8;
        QTest::newRow("three bytes") << "abc" << 8;
        QTest::newRow("four bytes") << "abcd" << 16;
        QTest::newRow("e-mail") << "someone.else+tag@example.org" << 8 * 10;
        QTest::newRow("CJK nickname") << QString::fromUtf8("小明同学") << 8 * 4;
        QTest::newRow("longer than the key") << QString(100, QLatin1Char('x')) << 8 * 34;
        QTest::newRow("key bytes themselves") << QString::fromUtf8(ContactScramblingParts::key()) << -1;
    }

    void roundTrip()
    {
        QFETCH(QString, text);
        QFETCH(int, scrambledLength);
        const QString scrambled = scrambleContact(text);
        if (scrambledLength >= 0)
            QCOMPARE(scrambled.size(), scrambledLength);
        QVERIFY(QRegularExpression("^[0-9a-f]*$").match(scrambled).hasMatch());
        // Every string contains the empty one, so the check would fail for the empty row.
        if (!text.isEmpty())
            QVERIFY(!scrambled.contains(text));
        QCOMPARE(unscrambleContact(scrambled), text);
        QCOMPARE(unscrambleContact(scrambled.toUpper()), text);
    }

    void xorUndoesItself()
    {
        // The length is given because the data starts with a zero byte, at which a plain C string
        // would end.
        const QByteArray data("\x00\x01\xff plain", 9);
        const QByteArray once = contactScrambleXor(data);
        QCOMPARE(once.size(), data.size());
        QVERIFY(once != data);
        QCOMPARE(contactScrambleXor(once), data);
        // The one-byte key is repeated over the text: 0x41 ^ 0x01 is 0x40, "@", and 0x42 ^ 0x01 is
        // 0x43, "C".
        QCOMPARE(ContactScramblingParts::xorWithKey("AB", "\x01"), QByteArray("@C"));
    }

    void lenientDecoding()
    {
        QCOMPARE(unscrambleContact(QString()), QString());
        // Characters that are no hexadecimal digits are skipped.
        const QString scrambled = scrambleContact("nick");
        // A space and a dash follow each digit, so no two digits of a byte stand together any
        // more.
        QString spaced;
        for (const QChar c : scrambled)
            spaced += c + QStringLiteral(" -");
        QCOMPARE(unscrambleContact(spaced), QStringLiteral("nick"));
        // A text with U+0000 comes back cut before it.
        QCOMPARE(unscrambleContact(scrambleContact(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"))),
                 QStringLiteral("ab"));
        // A value that was never scrambled gives some text and no crash.
        unscrambleContact(QStringLiteral("not scrambled at all"));
    }
};

QTEST_GUILESS_MAIN(TestContactScrambling)
#include "tst_contactscrambling.moc"
