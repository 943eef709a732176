#pragma once

#include <QString>

namespace Lyr {
namespace Core {

class AbstractAppender;

// Sends Qt's messages (qDebug, qInfo, qWarning, ... with their categories) to the
// process-wide Logger and sets up its two standard appenders: the console and the
// application's log file.
class DLogManager
{
public:
    // Registers a console appender (standard error) with the current format.
    static void registerConsoleAppender();
    // Registers a plain file appender on logFilePath() with the current format.
    static void registerFileAppender();

    // The application's log file: "<cache folder>/<application name>.log" in the per-user
    // cache location of the organisation and application, unless set otherwise.
    static QString getlogFilePath();
    static void setlogFilePath(const QString &path);

    // The pattern of the appenders registered from now on (see formatLogMessage).
    static void setLogFormat(const QString &format);
    static QString logFormat();

    // Routes Qt's messages to the Logger; done by the register calls, and harmless twice.
    static void installMessageHandler();
};

} // namespace Core
} // namespace Lyr
