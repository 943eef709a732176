// What the desktop program reads of an install script (checks and the texts of the setup
// information dialog) and the creeping percentage of the installation banner.
#include <installmanifest.h>
#include <setupprogress.h>

#include <toluclientrecords.h>

#include <QtTest>

using OpenAPI::ToluClientAppInfo;

class TestInstallScriptLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void validation_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("only Name") << QByteArray("Name: A\n") << true;
        // The key has to be there, but its value may be empty.
        QTest::newRow("Name without value") << QByteArray("Name:\n") << true;
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("root is a list") << QByteArray("- Name: A\n") << false;
        QTest::newRow("root is a scalar") << QByteArray("Name\n") << false;
        QTest::newRow("no Name") << QByteArray("devName: A\n") << false;
        QTest::newRow("not YAML") << QByteArray("Name: [a\n") << false;
        // The explicit length keeps the bytes behind the embedded NUL in the array; without it the
        // array would end at the NUL and the row would test nothing. Read in full, a list item
        // after a mapping would not be valid YAML.
        QTest::newRow("text after a NUL is not read") << QByteArray("Name: A\n\0- b\n", 14) << true;
        // Debian dependency syntax is accepted: commas between packages, a bar between
        // alternatives, a version in brackets and an architecture after a colon.
        QTest::newRow("dependency alternatives and versions")
            << QByteArray("Name: A\nDebInfo:\n  wine_deps: 'libc6 (>= 2.36), wine32:i386 | wine64'\n") << true;
        // A name starting with a dash could be taken for an option by a command that receives it.
        QTest::newRow("package name that is an option")
            << QByteArray("Name: A\nDebInfo:\n  wine_deps: 'libc6, --root=/tmp'\n") << false;
        QTest::newRow("package name with markup")
            << QByteArray("Name: A\nDebInfo:\n  wine_deps: '<b>x</b>'\n") << false;
        QTest::newRow("upper-case package name") << QByteArray("Name: A\nDebInfo:\n  wine_deps: Wine\n") << false;
        QTest::newRow("runner name with a path")
            << QByteArray("Name: A\nDebInfo:\n  wine_cmd: ../../bin/sh\n") << false;
        // A runner that is given but empty is refused, whereas leaving wine_cmd out is fine, as
        // the first row shows.
        QTest::newRow("empty runner name") << QByteArray("Name: A\nDebInfo:\n  wine_cmd: ''\n") << false;
        // The YAML itself is well formed, so size alone refuses it: 1048576 letters plus 14 bytes
        // around them.
        QTest::newRow("larger than 1 MiB")
            << QByteArray("Name: A\nx: '") + QByteArray(1024 * 1024, 'a') + QByteArray("'\n") << false;
    }

    void validation()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, accepted);
        QString error;
        const YAML::Node root = InstallManifest::load(script, &error);
        // Either stage may refuse. Text that does not load has its error from load(), and the root
        // is validated only when loading reported none.
        const QString problem = error.isEmpty() ? InstallManifest::validationError(root) : error;
        QVERIFY2(problem.isEmpty() == accepted, qPrintable(problem));
    }

    void setupInfo_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QStringList>("expected"); // downloadUrl, contributors, wineCmd, wineDeps
        const QString full = QStringLiteral("{\"appId\": 7, \"appName\": \"N\", \"devName\": \"Dev\", "
                                            "\"devNames\": \"Devs\", \"downloadUrl\": \"https://r.example/setup.exe\"}");
        const QString bare = QStringLiteral("{\"appId\": 7, \"appName\": \"N\"}");
        // The record wins over the script for both the address and the contributors, and within
        // the record devNames wins over devName: "Devs", not "Dev" or "S".
        QTest::newRow("record first")
            << full << QByteArray("Name: N\ndevName: S\ndownloadUrl: https://s.example/\n")
            << QStringList{"https://r.example/setup.exe", "Devs", "kavlin-wine10-stable", ""};
        QTest::newRow("script fills in")
            << bare
            << QByteArray("Name: N\ndevName: S\ndownloadUrl: https://s.example/\nDebInfo:\n  wine_cmd: kavlin-wine9\n"
                          "  wine_deps: 'a | b'\n")
            << QStringList{"https://s.example/", "S", "kavlin-wine9", "a | b"};
        // With neither source giving a value, the address and dependencies stay empty, while
        // contributors and runner get fixed defaults.
        QTest::newRow("defaults") << bare << QByteArray("Name: N\n")
                                  << QStringList{"", "kavlin-wine", "kavlin-wine10-stable", ""};
        // Values of the wrong YAML kind, and the null written as ~, lead to the same defaults as
        // missing keys instead of an exception.
        QTest::newRow("lists and maps count as absent")
            << bare << QByteArray("Name: N\ndevName: [a]\ndownloadUrl: {a: b}\nDebInfo:\n  wine_cmd: [x]\n  wine_deps: ~\n")
            << QStringList{"", "kavlin-wine", "kavlin-wine10-stable", ""};
        QTest::newRow("DebInfo that is no mapping") << bare << QByteArray("Name: N\nDebInfo: text\n")
                                                    << QStringList{"", "kavlin-wine", "kavlin-wine10-stable", ""};
    }

    void setupInfo()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, script);
        QFETCH(QStringList, expected);
        const ToluClientAppInfo info(record);
        QString error;
        const SetupAppInfo setup = InstallManifest::setupAppInfo(info, InstallManifest::load(script, &error));
        QVERIFY(error.isEmpty());
        // The inner parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE((QStringList{setup.downloadUrl, setup.contributors, setup.wineCmd, setup.wineDeps}), expected);
        QCOMPARE(setup.appName, QStringLiteral("N"));
    }

    void progressSteps_data()
    {
        QTest::addColumn<int>("cur");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("cap");
        // A step starts at its share of 100 and may creep to just below the next one: 1 of 4
        // starts at 25, and 2 of 4 would start at 50, so the cap is 49.
        QTest::newRow("1 of 4") << 1 << 4 << 25 << 49;
        // A total of zero must not be divided by; the whole range up to 99 is then one step.
        QTest::newRow("no total") << 0 << 0 << 0 << 99;
        // The start is held at 100 instead of 125, and the cap stays at 99, so here the start lies
        // above the cap.
        QTest::newRow("beyond the total") << 5 << 4 << 100 << 99;
    }

    void progressSteps()
    {
        QFETCH(int, cur);
        QFETCH(int, total);
        const SetupProgress::Step step = SetupProgress::step(cur, total);
        QTEST(step.start, "start");
        QTEST(step.cap, "cap");
    }

    // From 25 in the step (1, 4) the number creeps to 49, ever slower, and stops there.
    void progressCreeps()
    {
        const SetupProgress::Step step = SetupProgress::step(1, 4);
        int shown = 25;
        int interval = 200;
        // Keeps the interval reached at each number shown. A number that was skipped would read
        // back as 0, so the checks below also prove that 26, 37 and 49 were passed.
        QMap<int, int> intervals;
        // tick() raises the number and lengthens the interval through its arguments, and returns
        // false once there is nothing left to raise, which ends the loop.
        while (SetupProgress::tick(shown, step, &interval))
            intervals.insert(shown, interval);
        QCOMPARE(shown, 49);
        QCOMPARE(intervals.value(26), 213);
        QCOMPARE(intervals.value(37), 22675);
        QCOMPARE(intervals.value(49), 180000);
        // 99 is never passed by creeping, even below the cap.
        int at99 = 99;
        // With a cap of 100 the number 99 is still below it, so only the separate limit at 99 can
        // stop the tick.
        QVERIFY(!SetupProgress::tick(at99, SetupProgress::Step{0, 100}, &interval));
        QCOMPARE(at99, 99);
    }
};

QTEST_GUILESS_MAIN(TestInstallScriptLogic)
#include "tst_installscriptlogic.moc"
