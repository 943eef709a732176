#include "kwbtest.h"

// Debian's Wine runs the cross-built console program in the shared test prefix.
class TestWineRig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void consoleProgramOutput()
    {
        KWB_REQUIRE_WINE();
        const auto r = KwbTest::run(KwbTest::wine(),
                                    {KwbTest::winprog(QStringLiteral("console.exe")), QStringLiteral("7"),
                                     QStringLiteral("two words")},
                                    120000, KwbTest::wineEnv());
        QCOMPARE(r.exitCode, 7);
        const QString out = QString::fromUtf8(r.out).remove(QLatin1Char('\r'));
        QVERIFY2(out.contains(QStringLiteral("hello from console\narg 1: 7\narg 2: two words\n")), qPrintable(out));
    }
};

QTEST_GUILESS_MAIN(TestWineRig)
#include "tst_winerig.moc"
