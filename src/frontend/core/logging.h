#pragma once

#include <core/dlogger.h>

#include <QLoggingCategory>
#include <QString>

// "tolu.common": the common helpers, the package-manager client and the Wine update check.
Q_DECLARE_LOGGING_CATEGORY(logCommon)

// The format of every log line, on the console and in the log file.
extern const QString logLineFormat;

// Sets up logging: debug messages in builds other than "Release", the console appender,
// the program's rolling log file (daily and at 10 MiB, 5 files kept, home folders masked) and
// information messages; then logs "Logs write to: " and the file. Call once, after the
// organisation and application names are set.
void initLogging();

// The text with every home folder ("/home/<user>" and "\home\<user>" with any number of
// backslashes) replaced by "@home_dir@". User names are matched with ASCII word
// characters only, so "/home/alice.smith" is masked up to the dot. Reentrant.
QString maskHomeDir(const QString &text);

// The log file appender of the program: masks home folders in each message before the
// rolling file appender writes it.
class ZelRollingFileAppender : public Lyr::Core::RollingFileAppender
{
public:
    explicit ZelRollingFileAppender(const QString &fileName);
    ~ZelRollingFileAppender() override;

    void append(const QDateTime &timeStamp, Lyr::Core::LogLevel logLevel, const char *file, int line,
        const char *function, const QString &category, const QString &message) override;
};
