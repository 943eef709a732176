// The texts that the community lists show for review states, delivery types, dates and
// changed support counts.
#include "communityrows.h"

#include <QtTest>

using namespace CommunityRows;

// Qt Test runs each slot once per row of the slot's _data twin. QFETCH finds a column by its name
// and type, so both must stay as addColumn declared them, or the test aborts.
class TestCommunityRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stateTexts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("delivery 1") << "audit" << 1 << "Not Reviewed";
        QTest::newRow("delivery 3") << "audit" << 3 << "Not Approved";
        QTest::newRow("delivery 4") << "audit" << 4 << "Discontinued";
        // The rows for 0 and 5 lie just outside the values that have a text of their own, and both
        // give Unknown instead of an empty text.
        QTest::newRow("delivery 0") << "audit" << 0 << "Unknown";
        QTest::newRow("delivery 5") << "audit" << 5 << "Unknown";
        QTest::newRow("type 1") << "type" << 1 << "New Delivery";
        QTest::newRow("type 2") << "type" << 2 << "Update Delivery";
        QTest::newRow("type 0") << "type" << 0 << "Unknown";
        QTest::newRow("type 3") << "type" << 3 << "Unknown";
        QTest::newRow("wish 1") << "wish" << 1 << "Unreviewed";
        QTest::newRow("wish 4") << "wish" << 4 << "Published";
        QTest::newRow("wish 5") << "wish" << 5 << "Unable to adapt";
        QTest::newRow("wish 6") << "wish" << 6 << "Unknown";
    }
    void stateTexts()
    {
        QFETCH(QString, kind);
        QFETCH(int, value);
        QFETCH(QString, text);
        // A kind other than "audit" or "type" goes to wishAuditText, so a misspelt kind in a row
        // would silently test the wrong function.
        const QString shown = kind == "audit" ? deliveryAuditText(value)
            : kind == "type"                  ? deliveryTypeText(value)
                                              : wishAuditText(value);
        QCOMPARE(shown, text);
    }

    void dates_data()
    {
        QTest::addColumn<QString>("serverTime");
        QTest::addColumn<QString>("shown");
        QTest::newRow("full") << "2024-05-01 08:00:00" << "2024-05-01";
        // A time that lacks a part gives an empty text, not the date that could still be read from
        // it.
        QTest::newRow("no seconds") << "2024-05-01 08:00" << "";
        QTest::newRow("date only") << "2024-05-01" << "";
        QTest::newRow("empty") << "" << "";
    }
    void dates()
    {
        QFETCH(QString, serverTime);
        QFETCH(QString, shown);
        QCOMPARE(dateText(serverTime), shown);
    }

    void supportCounts_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("increment");
        QTest::addColumn<QString>("result");
        QTest::newRow("support") << "5" << 1 << "6";
        QTest::newRow("withdraw") << "6" << -1 << "5";
        // 0 - 1 would be -1; the count stops at 0.
        QTest::newRow("not below zero") << "0" << -1 << "0";
        QTest::newRow("no number counts as 0") << "x" << 2 << "2";
        QTest::newRow("posted increment") << "12" << 3 << "15";
        // 4294967295 is 2^32 - 1, the largest unsigned 32-bit number. One more leaves it there
        // instead of wrapping round to 0.
        QTest::newRow("not past the top") << "4294967295" << 1 << "4294967295";
    }
    void supportCounts()
    {
        QFETCH(QString, count);
        QFETCH(int, increment);
        QFETCH(QString, result);
        QCOMPARE(addToSupportCount(count, increment), result);
    }
};

QTEST_GUILESS_MAIN(TestCommunityRows)
#include "tst_communityrows.moc"
