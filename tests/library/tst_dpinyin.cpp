// The toolkit's Chinese-to-pinyin conversion and its generated table.
#include <core/dpinyin.h>

#include <QtTest>

using Lyr::Core::Chinese2Pinyin;
using Lyr::Core::pinyinOf;

class TestDPinyin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convert_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pinyin");
        QTest::newRow("two characters") << QString::fromUtf8("微信") << "wei1xin4";
        QTest::newRow("u with diaeresis") << QString::fromUtf8("绿") << "lv4";
        QTest::newRow("neutral tone") << QString::fromUtf8("的") << "de";
        QTest::newRow("mixed with Latin") << QString::fromUtf8("KW音箱2024") << "KWyin1xiang12024";
        QTest::newRow("first of the basic block") << QString::fromUtf8("一") << "yi1";
        QTest::newRow("last of the basic block") << QString::fromUtf8("龥") << "yu4";
        QTest::newRow("extension A") << QString::fromUtf8("㐀") << "qiu1";
        QTest::newRow("extension B (surrogate pair)") << QString::fromUtf8("𠀀") << "he1";
        QTest::newRow("no Mandarin reading stays") << QString::fromUtf8("桛") << QString::fromUtf8("桛");
        QTest::newRow("punctuation stays") << QString::fromUtf8("，。a-b") << QString::fromUtf8("，。a-b");
        QTest::newRow("lone surrogate stays") << QString(QChar(0xD840)) << QString(QChar(0xD840));
        QTest::newRow("empty") << QString() << QString();
    }

    void convert()
    {
        QFETCH(QString, text);
        QFETCH(QString, pinyin);
        QCOMPARE(Chinese2Pinyin(text), pinyin);
    }

    // The table is complete: every ideograph of the basic block that has a Mandarin reading
    // anywhere in the Unihan data gives Latin letters with at most a tone digit.
    void basicBlockIsCovered()
    {
        // Japanese-made characters with no Chinese reading in the Unihan data.
        const QSet<char32_t> unread{0x5159, 0x5161, 0x55E7, 0x685B, 0x70EA, 0x74E7, 0x74F0, 0x74F1, 0x74FC, 0x7505};
        static const QRegularExpression syllable(QStringLiteral("^[a-z]+[1-4]?$"));
        int covered = 0;
        for (char32_t c = 0x4E00; c <= 0x9FA5; ++c) {
            const QString reading = pinyinOf(c);
            if (unread.contains(c)) {
                QVERIFY2(reading.isEmpty(), qPrintable(QString::number(c, 16)));
                continue;
            }
            QVERIFY2(syllable.match(reading).hasMatch(), qPrintable(QString::number(c, 16) + " " + reading));
            ++covered;
        }
        QCOMPARE(covered, 0x9FA5 - 0x4E00 + 1 - unread.size());
    }
};

QTEST_APPLESS_MAIN(TestDPinyin)
#include "tst_dpinyin.moc"
