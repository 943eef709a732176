/*
 * Checks that home folders are masked in log text and that messages sent through Qt's logging
 * macros reach the log file masked and in a fixed line layout. The mask test hands strings
 * straight to maskHomeDir. The file test calls initLogging, sends two messages and reads the file
 * back from the path the log manager reports. main sets the organization and application names
 * before the tests run, because Qt builds the cache folder's path from them.
 */
#include <core/logging.h>

#include <core/dlogmanager.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstLogging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mask_data();
    void mask();
    void fileGetsMaskedLinesInTheProgramFormat();
};

void TstLogging::mask_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unix home") << "/home/alice/Documents/setup.exe"
                               << "@home_dir@/Documents/setup.exe";
    // The separators before "home" go into the mask and those after the user name stay, so
    // "Z:\home\alice\Desktop" keeps its drive prefix and its last backslash.
    QTest::newRow("wine path") << "Z:\\home\\alice\\Desktop"
                               << "Z:@home_dir@\\Desktop";
    QTest::newRow("doubled backslashes") << "Z:\\\\home\\\\alice\\\\Desktop"
                                         << "Z:@home_dir@\\\\Desktop";
    // The match stops at the dot: only "alice" is replaced and ".smith" remains.
    QTest::newRow("user name with a dot") << "/home/alice.smith/x"
                                          << "@home_dir@.smith/x";
    QTest::newRow("homework") << "/homework/x"
                              << "/homework/x";
    QTest::newRow("no user") << "/usr/home/"
                             << "/usr/home/";
    QTest::newRow("two homes") << "cp /home/a/x /home/b_2/y"
                               << "cp @home_dir@/x @home_dir@/y";
    // The match stops at the first non-ASCII letter, so just the "j" is taken.
    QTest::newRow("non-ASCII user name") << "/home/j\u00f6rg/x"
                                         << "@home_dir@\u00f6rg/x";
}

void TstLogging::mask()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(maskHomeDir(text), expected);
}

void TstLogging::fileGetsMaskedLinesInTheProgramFormat()
{
    // The test's HOME is a fresh folder: the log file goes below its cache folder.
    initLogging();
    const QString path = Lyr::Core::DLogManager::getlogFilePath();
    QCOMPARE(
        path, QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/kavlin-wine-builder.log");
    qInfo() << "running /home/alice/Documents/setup.exe";
    qDebug() << "a debug line";

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // One line comes from initLogging itself, two from the messages above.
    QCOMPARE(lines.size(), 3);
    const QString stamp = QStringLiteral("^\\d{4}-\\d\\d-\\d\\d, \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
    QVERIFY2(QRegularExpression(stamp + "\\[Info   \\] initLogging\\(\\) Logs write to:  \"")
                 .match(lines.at(0))
                 .hasMatch(),
        qPrintable(lines.at(0)));
    QVERIFY2(QRegularExpression(stamp
                 + "\\[Info   \\] TstLogging::fileGetsMaskedLinesInTheProgramFormat\\(\\) "
                   "running @home_dir@/Documents/setup.exe$")
                 .match(lines.at(1))
                 .hasMatch(),
        qPrintable(lines.at(1)));
    // Not a release build: debug messages are written too.
    QVERIFY2(
        lines.at(2).contains("[Debug  ] TstLogging::fileGetsMaskedLinesInTheProgramFormat() a debug line"),
        qPrintable(lines.at(2)));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    app.setOrganizationName("kavlin");
    app.setApplicationName("kavlin-wine-builder");
    TstLogging test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logging.moc"
