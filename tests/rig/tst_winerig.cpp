#include "kwbtest.h"

// Debian's Wine runs the cross-built console program in the shared test prefix.
class TestWineRig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void consoleProgramOutput_data()
    {
        QTest::addColumn<bool>("is32Bit");
        QTest::newRow("64-bit") << false;
        QTest::newRow("32-bit") << true;
    }

    // The shared win64 prefix runs 64-bit programs everywhere, and 32-bit ones through
    // WoW64 where the kernel runs 32-bit code.
    void consoleProgramOutput()
    {
        KWB_REQUIRE_WINE();
        QFETCH(bool, is32Bit);
        if (is32Bit)
            KWB_REQUIRE_32BIT();
        const QString console = is32Bit ? KwbTest::winprog32(QStringLiteral("console.exe"))
                                        : KwbTest::winprog(QStringLiteral("console.exe"));
        const auto r = KwbTest::run(KwbTest::wine(),
                                    {console, QStringLiteral("7"),
                                     QStringLiteral("two words")},
                                    120000, KwbTest::wineEnv());
        QCOMPARE(r.exitCode, 7);
        const QString out = QString::fromUtf8(r.out).remove(QLatin1Char('\r'));
        QVERIFY2(out.contains(QStringLiteral("hello from console\narg 1: 7\narg 2: two words\n")), qPrintable(out));
    }
};

QTEST_GUILESS_MAIN(TestWineRig)
#include "tst_winerig.moc"
