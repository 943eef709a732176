/*
 * Tests how log messages are formatted and shortened, and how a rolling log file is named, bounded
 * and kept clear of things planted at its names. The file tests work in a temporary folder of
 * their own: they prepare files there, append through a RollingFileAppender and then read the
 * folder back with plain file calls while the appender is still alive, so a line must have reached
 * the file when append() returns. The length bound is tested through the process-wide logger
 * instead, with an appender that keeps its lines in memory. Whatever a test plants must be in
 * place before the first append.
 */
#include <core/dlogger.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Lyr::Core;

// QtTest runs the private slots in the order declared. A slot whose name ends in _data is not a
// test: it fills the table for the slot of the same name without the suffix, which then runs once
// per row.
class TstLyrLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void format_data();
    void format();
    void rollsStaleFileAndKeepsLimit();
    void sameDayAppends();
    void boundedLines_data();
    void boundedLines();
    void sizeBoundKeepsTheNewestFiles();
    void plantedLogFile_data();
    void plantedLogFile();
    void rolledNameTaken_data();
    void rolledNameTaken();
};

// The rows take compiler-style signatures, as Q_FUNC_INFO gives them, and expect the qualified
// name alone: return type, parameters and trailing qualifiers are gone.
void TstLyrLog::format_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QString>("expected");

    // A negative width pads on the right and a positive one on the left: with -7, "Info" becomes
    // "Info   ", and with 7, "Error" becomes "  Error". The "()" after the function is text of the
    // pattern, not part of the name.
    const QString program
        = QStringLiteral("%{time}{yyyy-MM-dd, HH:mm:ss.zzz} [%{type:-7}] %{function}() %{message}\n");
    QTest::newRow("info, member function")
        << program << int(LogLevel::Info)
        << QByteArray("void KavlinWineBuilderApplication::addRunner(ProgramRun*)")
        << QStringLiteral(
               "2024-05-01, 13:04:05.067 [Info   ] KavlinWineBuilderApplication::addRunner() hello\n");
    QTest::newRow("warning, free function")
        << program << int(LogLevel::Warning) << QByteArray("int main(int, char**)")
        << QStringLiteral("2024-05-01, 13:04:05.067 [Warning] main() hello\n");
    // The name holds a space and a comma inside its angle brackets, so it can't be found by
    // cutting at the last space before the parameters. The "::<lambda()>" suffix goes too, which
    // leaves the enclosing function.
    QTest::newRow("debug, lambda in a template")
        << program << int(LogLevel::Debug)
        << QByteArray("QString Foo<QMap<int, int> >::bar(const QString&) const::<lambda()>")
        << QStringLiteral("2024-05-01, 13:04:05.067 [Debug  ] Foo<QMap<int, int> >::bar() hello\n");
    QTest::newRow("error, pointer return, right aligned")
        << QStringLiteral("[%{type:7}] %{function} %{category}") << int(LogLevel::Error)
        << QByteArray("static QObject* Factory::make()") << QStringLiteral("[  Error] Factory::make cat");
    // Text in the form of a placeholder that the formatter doesn't know stays in the line as
    // written. The empty function here reaches the formatter as a null pointer.
    QTest::newRow("unknown placeholder kept")
        << QStringLiteral("%{nothing} %{message}") << int(LogLevel::Info) << QByteArray()
        << QStringLiteral("%{nothing} hello");
}

void TstLyrLog::format()
{
    QFETCH(QString, pattern);
    QFETCH(int, level);
    QFETCH(QByteArray, function);
    QFETCH(QString, expected);
    // Fixed and with small values, so that zero padding shows: 4 and 5 must give "04" and "05",
    // and 67 milliseconds "067".
    const QDateTime time(QDate(2024, 5, 1), QTime(13, 4, 5, 67));
    QCOMPARE(formatLogMessage(pattern, time, LogLevel(level), "file.cpp", 12,
                 function.isEmpty() ? nullptr : function.constData(), "cat", QStringLiteral("hello")),
        expected);
}

// Creates a file with the given content and sets its modification time back. QVERIFY in a helper
// returns from the helper only: a failure is recorded, but the calling test goes on.
static void writeFile(const QString &path, const QByteArray &content, const QDateTime &modified)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // The time is set in a second opening, after the content has been flushed by close(), since a
    // later write would set it to now again. ReadWrite keeps the content, where WriteOnly alone
    // would truncate it.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

void TstLyrLog::rollsStaleFileAndKeepsLimit()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("app.log"));
    const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
    writeFile(log, "old line\n", yesterday);
    // Six older rolled files: with the current one and yesterday's, only 5 files may stay.
    for (int day = 2; day <= 7; ++day) {
        const QDateTime when = QDateTime::currentDateTime().addDays(-day);
        writeFile(log + QLatin1Char('.') + when.toString(QStringLiteral("yyyy-MM-dd")), "x\n", when);
    }

    // Eight files would result: the current one, yesterday's and those of days 2 to 7. With a
    // limit of 5, the current one and days 1 to 4 stay, and days 5, 6 and 7 go.
    RollingFileAppender appender(log);
    appender.setFormat(QStringLiteral("%{message}\n"));
    appender.setDatePattern(RollingFileAppender::DailyRollover);
    appender.setLogFilesLimit(5);
    appender.append(QDateTime::currentDateTime(), LogLevel::Info, nullptr, 0, nullptr, QString(),
        QStringLiteral("new line"));

    QFile current(log);
    QVERIFY(current.open(QIODevice::ReadOnly));
    QCOMPARE(current.readAll(), QByteArray("new line\n"));

    // The stale file takes the date it was last modified, not the date on which it is moved aside.
    const QString rolled = log + QLatin1Char('.') + yesterday.toString(QStringLiteral("yyyy-MM-dd"));
    QFile previous(rolled);
    QVERIFY(previous.open(QIODevice::ReadOnly));
    QCOMPARE(previous.readAll(), QByteArray("old line\n"));

    QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 5);
    // The oldest went first.
    for (int day = 5; day <= 7; ++day) {
        const QString gone = QStringLiteral("app.log.")
            + QDateTime::currentDateTime().addDays(-day).toString(QStringLiteral("yyyy-MM-dd"));
        QVERIFY2(!files.contains(gone), qPrintable(gone));
    }
}

void TstLyrLog::sameDayAppends()
{
    QTemporaryDir dir;
    // The folder "sub" doesn't exist yet: the appender has to create it for the file to be there
    // at all.
    const QString log = dir.filePath(QStringLiteral("sub/app.log"));
    RollingFileAppender appender(log);
    appender.setFormat(QStringLiteral("%{message}\n"));
    appender.setLogFilesLimit(5);
    appender.append(
        QDateTime::currentDateTime(), LogLevel::Info, nullptr, 0, nullptr, QString(), QStringLiteral("one"));
    appender.append(
        QDateTime::currentDateTime(), LogLevel::Info, nullptr, 0, nullptr, QString(), QStringLiteral("two"));
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("one\ntwo\n"));
    // A single entry shows that the second append neither rolled the file nor left another beside
    // it.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("sub"))).entryList(QDir::Files).size(), 1);
}

namespace {

// Collects what the logger hands on.
class CollectingAppender : public AbstractAppender
{
public:
    QStringList lines;

protected:
    // The line arrives here already formatted with the pattern set on the appender.
    void write(const QString &line) override { lines << line; }
};

} // namespace

// What one log line may carry: a message past the logger's bound, and an argument the
// caller shortens, are cut and say how long they were.
void TstLyrLog::boundedLines_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    // Lengths count UTF-16 units, so the emoji below counts as two. With max - 1 letters before it
    // and "bb" after it, the message has max + 3 units. A cut at max would fall between the halves
    // of the pair, so the text kept ends one unit earlier, while the note still gives the full max
    // + 3.
    const int max = Logger::maxMessageLength;
    QTest::newRow("short message as it is") << QStringLiteral("hello") << QStringLiteral("hello");
    QTest::newRow("at the bound as it is") << QString(max, QLatin1Char('a')) << QString(max, QLatin1Char('a'));
    QTest::newRow("16 MB argument") << QString(16 * 1024 * 1024, QLatin1Char('x'))
                                    << QString(max, QLatin1Char('x')) + QStringLiteral("\u2026 (16777216 characters)");
    // A character outside the BMP across the bound is not split.
    QTest::newRow("surrogate pair at the bound")
        << QString(max - 1, QLatin1Char('a')) + QStringLiteral("\U0001F600") + QStringLiteral("bb")
        << QString(max - 1, QLatin1Char('a')) + QStringLiteral("\u2026 (%1 characters)").arg(max + 3);
}

void TstLyrLog::boundedLines()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    CollectingAppender appender;
    appender.setFormat(QStringLiteral("%{message}"));
    // The message goes in through the logger, not straight to the appender, because the bound
    // belongs to the logger.
    Logger::globalInstance()->registerAppender(&appender);
    Logger::globalInstance()->write(QDateTime::currentDateTime(), LogLevel::Info, nullptr, 0, nullptr, QString(),
        message);
    // Must come before the comparisons: a failed QCOMPARE returns at once, and the global logger
    // would then keep a pointer to an appender that lived on this stack frame.
    Logger::globalInstance()->removeAppender(&appender);
    QCOMPARE(appender.lines, QStringList{expected});
    QCOMPARE(shortenedLogText(QStringLiteral("abcdef"), 3), QStringLiteral("abc\u2026 (6 characters)"));
}

// A file that reaches its size bound is moved aside within the day; with a dozen moved
// aside, the newest stay (the numbered names are ordered as numbers, "-10" after "-9"),
// and the folder stays within files x size.
void TstLyrLog::sizeBoundKeepsTheNewestFiles()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("app.log"));
    RollingFileAppender appender(log);
    appender.setFormat(QStringLiteral("%{message}\n"));
    appender.setLogFilesLimit(5);
    appender.setMaxFileSize(1000);
    // Each line is 100 bytes: four digits, a space, 94 dots and the newline. Ten lines fill a file
    // of 1000 bytes, so 130 lines need 13 files. The five that stay hold at most 50 lines; the
    // check below asks for the last 40, which allows for a current file that is not full.
    for (int i = 0; i < 130; ++i)
        appender.append(QDateTime::currentDateTime(), LogLevel::Info, nullptr, 0, nullptr, QString(),
            QStringLiteral("%1 ").arg(i, 4, 10, QLatin1Char('0')) + QString(94, QLatin1Char('.')));
    const QFileInfoList files = QDir(dir.path()).entryInfoList(QDir::Files);
    QCOMPARE(files.size(), 5);
    qint64 total = 0;
    QByteArray all;
    for (const QFileInfo &file : files) {
        QVERIFY2(file.size() <= 1000, qPrintable(file.fileName()));
        total += file.size();
        QFile f(file.filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        all += f.readAll();
    }
    QVERIFY(total <= 5 * 1000);
    // The last 40 lines are all there; the first ones are gone.
    for (int i = 90; i < 130; ++i)
        QVERIFY2(all.contains(QStringLiteral("%1 ").arg(i, 4, 10, QLatin1Char('0')).toUtf8()), qPrintable(QString::number(i)));
    QVERIFY(!all.contains("0000 "));
    QFile current(log);
    QVERIFY(current.open(QIODevice::ReadOnly));
    QVERIFY(current.readAll().contains("0129 "));
}

namespace {

// Puts `kind` at `path`: a named pipe (with a reader that never reads, when asked), a
// symbolic or hard link to `secret`, a dangling link to `dangling`, or a folder.
bool plant(const QString &kind, const QString &path, const QString &secret, const QString &dangling, int *reader)
{
    const QByteArray at = QFile::encodeName(path);
    if (kind == QLatin1String("pipe") || kind == QLatin1String("pipe with a reader")) {
        if (::mkfifo(at.constData(), 0600) != 0)
            return false;
        // O_NONBLOCK lets this open return without a writer. The two pipe kinds differ for the
        // appender: without a reader, a plain open for writing would wait forever; with one, it
        // would succeed and the lines could go into the pipe.
        if (kind == QLatin1String("pipe with a reader"))
            *reader = ::open(at.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return true;
    }
    if (kind == QLatin1String("link"))
        return QFile::link(secret, path);
    // The target doesn't exist, so a file created through the link would appear at `dangling`,
    // which the tests look for afterwards.
    if (kind == QLatin1String("dangling link"))
        return QFile::link(dangling, path);
    // A hard link is a regular file under a second name, so a check for symbolic links doesn't
    // notice it. Both names must be on one file system, as they are within the temporary folder.
    if (kind == QLatin1String("hard link"))
        return ::link(QFile::encodeName(secret).constData(), at.constData()) == 0;
    return QDir().mkpath(path);
}

// The marker "(none)" keeps a file that can't be opened apart from an empty one. Not for a pipe,
// where opening for reading would wait for a writer.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// Numbered lines of 100 bytes each with the pattern "%{message}\n", so ten of them reach a bound
// of 1000.
void appendLines(RollingFileAppender &appender, int count)
{
    for (int i = 0; i < count; ++i)
        appender.append(QDateTime::currentDateTime(), LogLevel::Info, nullptr, 0, nullptr, QString(),
            QStringLiteral("%1 ").arg(i, 4, 10, QLatin1Char('0')) + QString(94, QLatin1Char('.')));
}

} // namespace

// Something a program planted at the log file's name: the program's logging neither waits
// on a pipe nor writes through a link; it writes nowhere instead (the lines still reach
// the other appenders).
void TstLyrLog::plantedLogFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << QStringLiteral("pipe");
    QTest::newRow("named pipe with a reader") << QStringLiteral("pipe with a reader");
    QTest::newRow("link to a file of the user") << QStringLiteral("link");
    QTest::newRow("dangling link") << QStringLiteral("dangling link");
    QTest::newRow("hard link to a file of the user") << QStringLiteral("hard link");
    QTest::newRow("folder") << QStringLiteral("folder");
}

void TstLyrLog::plantedLogFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    // The log has a folder of its own, while the files that must stay untouched lie outside it,
    // one level up.
    const QString log = dir.filePath(QStringLiteral("cache/app.log"));
    const QString secret = dir.filePath(QStringLiteral("bashrc"));
    const QString dangling = dir.filePath(QStringLiteral("made-through-a-link"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("cache"))));
    writeFile(secret, "export PATH=/usr/bin\n", QDateTime::currentDateTime());
    int reader = -1;
    QVERIFY(plant(kind, log, secret, dangling, &reader));

    RollingFileAppender appender(log);
    appender.setFormat(QStringLiteral("%{message}\n"));
    appender.setLogFilesLimit(5);
    appender.setMaxFileSize(1000);
    // 3000 bytes against a bound of 1000, so there is more than enough to call for moving a file
    // aside as well as opening it. An appender that waited on the pipe would never get past this
    // call.
    appendLines(appender, 30);

    QCOMPARE(contentOf(secret), QByteArray("export PATH=/usr/bin\n"));
    QVERIFY(!QFileInfo::exists(dangling));
    if (reader >= 0) {
        char byte;
        // A read of 0 means no writer has the pipe open, and -1 that one has but nothing was
        // written. Only a result of 1 would show that log text got in.
        QVERIFY(::read(reader, &byte, 1) <= 0);
        ::close(reader);
    }
}

// A name the rolled files take, held by something else: the file is moved aside under the
// next free name (nothing planted is replaced or written through), and stays within its
// size bound.
void TstLyrLog::rolledNameTaken_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("named pipe") << QStringLiteral("pipe");
    QTest::newRow("link to a file of the user") << QStringLiteral("link");
    QTest::newRow("dangling link") << QStringLiteral("dangling link");
}

void TstLyrLog::rolledNameTaken()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("app.log"));
    const QString secret = dir.filePath(QStringLiteral("bashrc"));
    const QString dangling = dir.filePath(QStringLiteral("made-through-a-link"));
    writeFile(secret, "export PATH=/usr/bin\n", QDateTime::currentDateTime());
    // The name a file of today takes when it is moved aside. Both this one and the first numbered
    // one, "-1", are taken below, so the search for a free name has to go on past a second
    // obstacle.
    const QString period = log + QLatin1Char('.') + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    int reader = -1;
    QVERIFY(plant(kind, period, secret, dangling, &reader));
    QVERIFY(plant(kind, period + QStringLiteral("-1"), secret, dangling, &reader));

    RollingFileAppender appender(log);
    appender.setFormat(QStringLiteral("%{message}\n"));
    appender.setLogFilesLimit(5);
    appender.setMaxFileSize(1000);
    // 13,000 bytes, so the file has to be moved aside about a dozen times, each time past the
    // names taken.
    appendLines(appender, 130);

    QVERIFY2(QFileInfo(log).size() <= 1000, qPrintable(QString::number(QFileInfo(log).size())));
    QVERIFY(contentOf(log).contains("0129 "));
    QCOMPARE(contentOf(secret), QByteArray("export PATH=/usr/bin\n"));
    QVERIFY(!QFileInfo::exists(dangling));
    // The newest lines were moved aside, under names of their own.
    QVERIFY(!QDir(dir.path())
                 .entryList({QFileInfo(period).fileName() + QStringLiteral("-*")}, QDir::Files | QDir::NoSymLinks)
                 .isEmpty());
    // Symbolic links are left out so that a planted one isn't measured by its target, and
    // QDir::Files lists neither folders nor pipes. What remains are the log files and "bashrc",
    // which isn't the appender's.
    for (const QFileInfo &file : QDir(dir.path()).entryInfoList(QDir::Files | QDir::NoSymLinks))
        QVERIFY2(file.size() <= 1000 || file.fileName() == QLatin1String("bashrc"), qPrintable(file.fileName()));
}

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TstLyrLog)
#include "tst_lyrlog.moc"
