#pragma once

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace Lyr {
namespace Core {

// The level of one log message, in increasing severity.
enum class LogLevel { Trace, Debug, Info, Warning, Error, Fatal };

// The word a level is written as: "Debug", "Info", "Warning", "Error", "Fatal".
QString logLevelName(LogLevel level);

// Formats one message by a pattern with the placeholders
//   %{time}{<QDateTime format>}  %{type}  %{type:-N} (left-aligned, padded to N)
//   %{type:N} (right-aligned)  %{function}  %{file}  %{line}  %{category}
//   %{message}  %{threadid}
// Unknown placeholders are written as they are. The function name is reduced to
// "Class::method" (no return type, no argument list).
QString formatLogMessage(const QString &pattern, const QDateTime &time, LogLevel level, const char *file,
    int line, const char *function, const char *category, const QString &message);

// The text as one log line may carry it: at most `limit` characters, and when it was
// longer, its first `limit` characters followed by "… (<length> characters)". For
// arguments a caller was handed from outside, which may be of any length.
QString shortenedLogText(const QString &text, int limit);

// Where log messages go. Each appender formats and writes one message at a time; the
// logger serialises the calls, so an appender needs no lock of its own.
class AbstractAppender
{
public:
    AbstractAppender();
    virtual ~AbstractAppender();

    QString format() const;
    void setFormat(const QString &format);

    // Messages below this level are not written.
    LogLevel detailsLevel() const;
    void setDetailsLevel(LogLevel level);

    virtual void append(const QDateTime &timeStamp, LogLevel logLevel, const char *file, int line,
        const char *function, const QString &category, const QString &message);

protected:
    QString formattedLine(const QDateTime &timeStamp, LogLevel logLevel, const char *file, int line,
        const char *function, const QString &category, const QString &message) const;
    virtual void write(const QString &line) = 0;

private:
    QString m_format;
    LogLevel m_detailsLevel = LogLevel::Trace;
};

// Writes to the standard error stream.
class ConsoleAppender : public AbstractAppender
{
protected:
    void write(const QString &line) override;
};

// Appends to one file, created with its folder when missing. The file is opened only as a
// regular file of this user with one name, in a folder of this user: never through a link
// at its name, never waiting on a named pipe. Where something else holds the name, nothing
// is written to a file (standard error says so once).
class FileAppender : public AbstractAppender
{
public:
    explicit FileAppender(const QString &fileName = QString());
    ~FileAppender() override;

    QString fileName() const;
    void setFileName(const QString &fileName);

protected:
    void write(const QString &line) override;
    bool openFile();
    void closeFile();
    // The size of the file now (0 when there is none).
    qint64 fileSize() const;

private:
    QString m_fileName;
    QFile m_file;
    bool m_refusalTold = false;
};

// A file appender that moves the file aside when a new period begins (the rolled file
// is named "<file>.<period>", for example "app.log.2024-05-01" for a daily period) and
// keeps at most a given number of log files, the current one included. A file is moved
// aside only to a free name: a name held by anything (a link, a pipe, a folder) is skipped,
// never replaced, and when no name can be had the file is emptied instead, so that it
// never grows past its bound.
class RollingFileAppender : public FileAppender
{
public:
    enum DatePattern {
        MinutelyRollover,
        HourlyRollover,
        HalfDailyRollover,
        DailyRollover,
        WeeklyRollover,
        MonthlyRollover
    };

    explicit RollingFileAppender(const QString &fileName = QString());

    DatePattern datePattern() const;
    void setDatePattern(DatePattern pattern);

    // At most this many files (the current one and the rolled ones); 0 keeps all.
    int logFilesLimit() const;
    void setLogFilesLimit(int limit);

    // A file that would grow past this many bytes is moved aside like at the end of a
    // period (as "<file>.<period>-<n>"); 0 sets no bound.
    qint64 maxFileSize() const;
    void setMaxFileSize(qint64 bytes);

protected:
    void write(const QString &line) override;

private:
    void computeRollOver(const QDateTime &reference);
    void rollOver();
    void removeOldFiles();

    DatePattern m_pattern = DailyRollover;
    int m_logFilesLimit = 0;
    qint64 m_maxFileSize = 0;
    QDateTime m_periodStart;
    QDateTime m_nextRollOver;
    QString m_suffixFormat;
};

// The process-wide logger: hands every message to each registered appender.
class Logger
{
public:
    static Logger *globalInstance();

    // The logger takes no ownership; an appender must live while it is registered.
    void registerAppender(AbstractAppender *appender);
    void removeAppender(AbstractAppender *appender);
    QList<AbstractAppender *> appenders() const;

    // Hands the message on; a message longer than maxMessageLength characters is
    // shortened (shortenedLogText), so no single line can fill the disk.
    void write(const QDateTime &timeStamp, LogLevel level, const char *file, int line, const char *function,
        const QString &category, const QString &message);

    static constexpr int maxMessageLength = 8192;

private:
    Logger() = default;
    mutable QMutex m_lock;
    QList<AbstractAppender *> m_appenders;
};

} // namespace Core
} // namespace Lyr
