// A console program run where no terminal program is found: the launcher script's note,
// the file beside the run log that holds what the program wrote, and the lines shown of it.
#include "consolerun.h"

#include <QtTest>

// Feeds fixed strings and bytes to three ConsoleRun functions and compares the results, so no
// process is started and no log file has to exist. The cases are independent; programOutput runs
// once for each row that programOutput_data adds.
class TstConsoleRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ranWithoutTerminal()
    {
        QVERIFY(ConsoleRun::ranWithoutTerminal(
            "This application is a console application, launch in terminal\n"
            "No terminal program was found: the console application runs without a window, and its output goes to its log.\n"));
        // The launch line alone does not count: it also precedes runs that do get a terminal.
        QVERIFY(!ConsoleRun::ranWithoutTerminal("This application is a console application, launch in terminal\n"));
        QVERIFY(!ConsoleRun::ranWithoutTerminal("launcher: no terminal program found\n"));
    }

    void outputPath()
    {
        QCOMPARE(ConsoleRun::outputPath("/b/logs/wine-program-u1.txt"), QStringLiteral("/b/logs/wine-program-u1-output.txt"));
        // Only the final ".txt" gives way to "-output.txt"; the inner ".exe" stays.
        QCOMPARE(ConsoleRun::outputPath("/b/logs/wine-setup.exe.txt"), QStringLiteral("/b/logs/wine-setup.exe-output.txt"));
        // Without a ".txt" ending the suffix is simply appended.
        QCOMPARE(ConsoleRun::outputPath("/b/logs/run"), QStringLiteral("/b/logs/run-output.txt"));
    }

    void programOutput_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("output");
        // Carriage returns and the blank lines at both ends are dropped.
        QTest::newRow("lines of a Windows program") << QByteArray("\r\nhello from console\r\narg 1: 7\r\n\r\n")
                                                    << "hello from console\narg 1: 7";
        QTest::newRow("nothing") << QByteArray("\n\n") << QString();
        QByteArray many;
        QStringList last;
        for (int i = 0; i < ConsoleRun::maxLines + 10; ++i) {
            many += "line " + QByteArray::number(i) + '\n';
            if (i >= 10)
                last << QStringLiteral("line %1").arg(i);
        }
        QTest::newRow("only the last lines") << many << last.join(QLatin1Char('\n'));
        // The dots come on top of the limit, so the shown line has maxLineLength + 3 characters.
        QTest::newRow("a long line is cut")
            << QByteArray(ConsoleRun::maxLineLength + 50, 'x')
            << QString(ConsoleRun::maxLineLength, QLatin1Char('x')) + QStringLiteral("...");
    }

    void programOutput()
    {
        QFETCH(QByteArray, written);
        QFETCH(QString, output);
        QCOMPARE(ConsoleRun::programOutput(written), output);
    }
};

QTEST_GUILESS_MAIN(TstConsoleRun)
#include "tst_consolerun.moc"
