// A console program run where no terminal program is found: the launcher script's note,
// and what the program wrote, picked out of its run log among Wine's own lines.
#include "consolerun.h"

#include <QtTest>

class TstConsoleRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ranWithoutTerminal()
    {
        QVERIFY(ConsoleRun::ranWithoutTerminal(
            "This application is a console application, launch in terminal\n"
            "No terminal program was found: the console application runs without a window, and its output goes to its log.\n"));
        QVERIFY(!ConsoleRun::ranWithoutTerminal("This application is a console application, launch in terminal\n"));
        QVERIFY(!ConsoleRun::ranWithoutTerminal("launcher: no terminal program found\n"));
    }

    void programOutput_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("output");
        QTest::newRow("among Wine's lines")
            << QByteArray("0024:fixme:ntdll:NtQuerySystemInformation info_class SYSTEM_PERFORMANCE_INFORMATION\n"
                          "hello from console\r\n"
                          "0024:err:module:import_dll Library x.dll not found\n"
                          "wine: configuration in L\"/p\" has been updated.\n"
                          "arg 1: 7\n"
                          "002c:0030:trace:process:x y\n")
            << "hello from console\narg 1: 7";
        QTest::newRow("nothing of its own") << QByteArray("0024:fixme:a:b c\n\n") << QString();
        QTest::newRow("a line that only mentions an error")
            << QByteArray("error: the file is missing\n") << "error: the file is missing";
        QByteArray many;
        QStringList last;
        for (int i = 0; i < ConsoleRun::maxLines + 10; ++i) {
            many += "line " + QByteArray::number(i) + '\n';
            if (i >= 10)
                last << QStringLiteral("line %1").arg(i);
        }
        QTest::newRow("only the last lines") << many << last.join(QLatin1Char('\n'));
        QTest::newRow("a long line is cut")
            << QByteArray(ConsoleRun::maxLineLength + 50, 'x')
            << QString(ConsoleRun::maxLineLength, QLatin1Char('x')) + QStringLiteral("...");
    }

    void programOutput()
    {
        QFETCH(QByteArray, log);
        QFETCH(QString, output);
        QCOMPARE(ConsoleRun::programOutput(log), output);
    }
};

QTEST_GUILESS_MAIN(TstConsoleRun)
#include "tst_consolerun.moc"
