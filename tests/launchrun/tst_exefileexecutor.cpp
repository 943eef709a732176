// The executor's pure parts: the bottle name of an executable and the decision taken when
// a launch has ended.
#include "exefileexecutor.h"

#include <filefingerprint.h>

#include <QTemporaryDir>
#include <QtTest>

using Decision = ExeFileExecutor::Decision;
Q_DECLARE_METATYPE(ExeFileExecutor::Decision)

class TestExeFileExecutor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void safeExeName_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("expectedPrefix");
        QTest::newRow("short") << "setup.exe"
                               << "setup.exe";
        QTest::newRow("exactly 50, no dash") << QString(46, QLatin1Char('a')) + ".exe" << QString(46, QLatin1Char('a')) + ".exe";
        QTest::newRow("60 cut to 50 and dash") << QString(56, QLatin1Char('b')) + ".exe" << QString(50, QLatin1Char('b')) + "-";
        QTest::newRow("unsafe characters") << "My $Game [v1] (x86) *?.exe"
                                           << "MyGamev1x86.exe";
        QTest::newRow("tab and newline") << "a\tb\nc.exe"
                                         << "abc.exe";
    }

    void safeExeName()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, expectedPrefix);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("MZ some bytes");
        file.close();
        const QString md5 = fileMd5(path);
        QCOMPARE(md5.size(), 32);
        QCOMPARE(ExeFileExecutor::safeExeName(path), expectedPrefix + md5);
    }

    void decide_data()
    {
        QTest::addColumn<bool>("components");
        QTest::addColumn<bool>("fonts");
        QTest::addColumn<bool>("dlls");
        QTest::addColumn<bool>("attempted");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("staging");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<int>("mode");
        QTest::addColumn<Decision>("expected");

        QTest::newRow("components offered") << true << false << false << false << false << false << false << 1 << Decision::OfferRepair;
        QTest::newRow("components after repair") << true << true << true << true << true << true << false << 1 << Decision::ApplyFixes;
        QTest::newRow("fonts offered") << false << true << false << false << false << false << false << 1 << Decision::OfferRepairIfMode;
        QTest::newRow("dlls after repair") << false << false << true << true << false << false << false << 0 << Decision::ApplyFixes;
        QTest::newRow("no window, staging offered") << false << false << false << false << true << true << false << 1 << Decision::OfferStagingRetry;
        QTest::newRow("no window, program run") << false << false << false << false << true << true << false << 0 << Decision::FailNoRetry;
        QTest::newRow("no window, no staging") << false << false << false << false << true << false << false << 1 << Decision::ReportFailure;
        QTest::newRow("no window after repair") << false << false << false << true << true << true << false << 1 << Decision::ReportFailure;
        QTest::newRow("clean end") << false << false << false << false << false << true << false << 1 << Decision::ReportSuccess;
        QTest::newRow("clean end after repair") << false << false << false << true << false << true << false << 0 << Decision::ReportSuccess;
        QTest::newRow("outcome given already") << false << false << false << true << true << false << true << 1 << Decision::Nothing;
    }

    void decide()
    {
        QFETCH(bool, components);
        QFETCH(bool, fonts);
        QFETCH(bool, dlls);
        QFETCH(bool, attempted);
        QFETCH(bool, failed);
        QFETCH(bool, staging);
        QFETCH(bool, reported);
        QFETCH(int, mode);
        QFETCH(Decision, expected);
        ExeFileExecutor::Findings findings;
        findings.components = components;
        findings.fonts = fonts;
        findings.dlls = dlls;
        findings.fixAttempted = attempted;
        findings.launchFailed = failed;
        findings.stagingAvailable = staging;
        findings.outcomeReported = reported;
        findings.mode = mode;
        QCOMPARE(ExeFileExecutor::decide(findings), expected);
    }
};

QTEST_GUILESS_MAIN(TestExeFileExecutor)
#include "tst_exefileexecutor.moc"
