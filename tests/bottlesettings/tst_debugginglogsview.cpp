#include "fakedesktopservices.h"
#include "kwbtest.h"

#include <debugginglogsview.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

// "Open folder of log" with the log tool missing, failing, unable to start or working: the
// tool gets the log file, every other case shows the file in the file manager of the
// test's bus, and no process of the panel is left behind.
class TestDebuggingLogsView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A run's output in pieces of any size, with the event loop turning between pieces or
    // not: once all is in, the pane holds the last 999 lines it shows, in order, cleaned,
    // red with a band for errors and only for them, and its empty last block.
    void outputKeepsLastLines_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("piece"); // lines per piece of output
        QTest::addColumn<bool>("turns"); // the event loop turns after each piece
        QTest::newRow("one burst") << 5000 << 5000 << true;
        QTest::newRow("pieces smaller than the pane") << 3000 << 310 << true;
        QTest::newRow("pieces larger than the pane") << 6000 << 1700 << true;
        QTest::newRow("line by line, no turn") << 1500 << 1 << false;
        QTest::newRow("fewer than the pane holds") << 400 << 70 << true;
    }
    void outputKeepsLastLines()
    {
        QFETCH(int, lines);
        QFETCH(int, piece);
        QFETCH(bool, turns);
        DebuggingLogsView logs;
        QStringList shown;
        QVector<bool> errors;
        QString text;
        for (int i = 0; i < lines; ++i) {
            switch (i % 4) {
            case 0:
                text += QStringLiteral("0024:err:module:import_dll Library L%1.DLL not found\n").arg(i);
                shown << QStringLiteral("0024:err:module:import_dll Library L%1.DLL not found").arg(i);
                errors << true;
                break;
            case 1:
                text += QStringLiteral("\x1b[33m0024:fixme:ntdll:query class %1\x1b[0m\n").arg(i);
                shown << QStringLiteral("0024:fixme:ntdll:query class %1").arg(i);
                errors << false;
                break;
            case 2:
                text += QStringLiteral("0024:trace:seh:dispatch_exception %1\n\n").arg(i);
                break;
            default:
                text += QStringLiteral("  wine: line %1 \n").arg(i);
                shown << QStringLiteral("wine: line %1").arg(i);
                errors << false;
            }
            if ((i + 1) % piece == 0 || i + 1 == lines) {
                logs.appendOutput(text);
                text.clear();
                if (turns)
                    QCoreApplication::processEvents();
            }
        }
        QTRY_VERIFY(!logs.hasPendingOutput());

        const int kept = qMin(int(shown.size()), 999);
        const QTextDocument *document = logs.logEdit->document();
        QCOMPARE(document->blockCount(), kept + 1);
        QTextBlock block = document->firstBlock();
        for (int i = shown.size() - kept; i < shown.size(); ++i, block = block.next()) {
            QCOMPARE(block.text(), shown.at(i));
            const bool banded = block.blockFormat().background().style() != Qt::NoBrush;
            QVERIFY2(banded == errors.at(i), qPrintable(block.text()));
            const QColor color = block.begin().fragment().charFormat().foreground().color();
            QCOMPARE(color.rgb(), errors.at(i) ? QColor(0xF5, 0x50, 0x58).rgb() : QColor(0x00, 0x86, 0x86).rgb());
        }
        QVERIFY(block.isValid() && block.text().isEmpty() && !block.next().isValid());
    }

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
            QCOMPARE(KwbTest::waitForFileEnd(script + ".args").trimmed(), QByteArray("-l ") + logs.logPath.toLocal8Bit());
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
