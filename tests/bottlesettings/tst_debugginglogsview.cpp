#include "fakedesktopservices.h"

#include <debugginglogsview.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// "Open folder of log" with the log tool missing, failing, unable to start or working: the
// tool gets the log file, every other case shows the file in the file manager of the
// test's bus, and no process of the panel is left behind.
class TestDebuggingLogsView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openLogFolder_data()
    {
        QTest::addColumn<QByteArray>("tool"); // the script put on the search path, empty: none
        QTest::addColumn<bool>("fileManager");
        QTest::newRow("not installed") << QByteArray() << true;
        QTest::newRow("cannot start") << QByteArray("#!/nonexistent/interpreter\n") << true;
        QTest::newRow("fails") << QByteArray("#!/bin/sh\nexit 3\n") << true;
        QTest::newRow("opens the log") << QByteArray("#!/bin/sh\necho \"$@\" > \"$0.args\"\n") << false;
    }
    void openLogFolder()
    {
        QFETCH(QByteArray, tool);
        QFETCH(bool, fileManager);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString script = bin.filePath(QStringLiteral("kavlin-wine-logtool"));
        if (!tool.isEmpty()) {
            QFile file(script);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(tool);
            file.close();
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit() + ":/usr/bin:/bin");

        FakeDesktopServices desktop;
        QVERIFY(desktop.start(FakeDesktopServices::FileManager));
        DebuggingLogsView logs;
        logs.logPath = bin.filePath(QStringLiteral("wine-program-1.txt"));
        logs.openLogFolder();
        if (fileManager) {
            QTRY_COMPARE_WITH_TIMEOUT(desktop.shownItems().size(), 1, 30000);
            QCOMPARE(desktop.shownItems().first().uris, QStringList{logs.logPath});
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(script + ".args"), 30000);
            QFile args(script + ".args");
            QVERIFY(args.open(QIODevice::ReadOnly));
            QCOMPARE(args.readAll().trimmed(), QByteArray("-l ") + logs.logPath.toLocal8Bit());
        }
        // "which" and the tool are gone once they have ended, whatever the way.
        QTRY_VERIFY_WITH_TIMEOUT(logs.findChildren<QProcess *>().isEmpty(), 30000);
        if (!fileManager)
            QCOMPARE(desktop.shownItems().size(), 0);
        qputenv("PATH", path);
    }
};

QTEST_MAIN(TestDebuggingLogsView)
#include "tst_debugginglogsview.moc"
