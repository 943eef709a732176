/*
 * Sends log messages to the console and to a rolling file, and masks home folders on the way to
 * the file. initLogging sets the common line format and registers both appenders; a message bound
 * for the file passes through the append override and maskHomeDir before the base class writes it.
 */
#include "logging.h"

#include "appconstants.h"

#include <core/dlogmanager.h>

#include <QLoggingCategory>
#include <QRegularExpression>

const QString logLineFormat
    = QStringLiteral("%{time}{yyyy-MM-dd, HH:mm:ss.zzz} [%{type:-7}] %{function}() %{message}\n");

QString maskHomeDir(const QString &text)
{
    // "/home/bob/x.exe" becomes "@home_dir@/x.exe": the slash after the name is no word character
    // and ends the match.
    static const QRegularExpression unixHome(QStringLiteral("(/home/[\\w]+)"));
    // One or more backslashes are accepted on either side of "home", so paths with doubled
    // (escaped) backslashes match too.
    static const QRegularExpression windowsHome(QStringLiteral("(\\\\)+home(\\\\)+[\\w]+"));
    QString masked = text;
    masked.replace(unixHome, QStringLiteral("@home_dir@"));
    masked.replace(windowsHome, QStringLiteral("@home_dir@"));
    return masked;
}

ZelRollingFileAppender::ZelRollingFileAppender(const QString &fileName)
    : RollingFileAppender(fileName)
{ }

ZelRollingFileAppender::~ZelRollingFileAppender() = default;

void ZelRollingFileAppender::append(const QDateTime &timeStamp, Lyr::Core::LogLevel logLevel,
    const char *file, int line, const char *function, const QString &category, const QString &message)
{
    // Only the message is masked; file, function and category are passed on unchanged.
    RollingFileAppender::append(timeStamp, logLevel, file, line, function, category, maskHomeDir(message));
}

void initLogging()
{
    using Lyr::Core::DLogManager;
    if (!isReleaseBuild())
        QLoggingCategory::defaultCategory()->setEnabled(QtDebugMsg, true);
    DLogManager::setLogFormat(logLineFormat);
    DLogManager::registerConsoleAppender();

    const QString path = DLogManager::getlogFilePath();
    auto *appender = new ZelRollingFileAppender(path); // lives as long as the process
    appender->setFormat(logLineFormat);
    appender->setLogFilesLimit(5);
    // A day of busy logging must not fill the disk: at most 5 files of 10 MiB.
    appender->setMaxFileSize(10 * 1024 * 1024);
    appender->setDatePattern(Lyr::Core::RollingFileAppender::DailyRollover);
    Lyr::Core::Logger::globalInstance()->registerAppender(appender);

    QLoggingCategory::defaultCategory()->setEnabled(QtInfoMsg, true);
    qInfo() << "Logs write to: " << path;
}
