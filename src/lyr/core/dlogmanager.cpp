/*
 * Feeds Qt's log messages into the global Logger and creates the appenders that write them. The
 * format, the file path and the installed flag sit in one state guarded by a mutex. A register
 * call gives a new appender the format, and for a file also the path, as they are at that moment,
 * so both must be set first. It then installs the handler, and from there Qt calls messageHandler,
 * which passes each message to the Logger.
 */
#include "dlogmanager.h"

#include "dlogger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <cstdlib>

namespace Lyr {
namespace Core {

namespace {

struct ManagerState
{
    // Not recursive: code holding it must not call a function that locks it again, such as
    // logFormat().
    QMutex lock;
    QString format = QStringLiteral(
        "%{time}{yyyy-MM-dd, HH:mm:ss.zzz} [%{type:-7}] [%{file:-20} %{function:-35} %{line}] %{message}\n");
    // Empty means that no path was set; getlogFilePath() then works out the default at each call.
    QString filePath;
    bool handlerInstalled = false;
};

ManagerState &state()
{
    static ManagerState s;
    return s;
}

LogLevel levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return LogLevel::Debug;
    case QtInfoMsg:
        return LogLevel::Info;
    case QtWarningMsg:
        return LogLevel::Warning;
    case QtCriticalMsg:
        return LogLevel::Error;
    case QtFatalMsg:
        return LogLevel::Fatal;
    }
    return LogLevel::Debug;
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A context may carry a null category, which is logged as "default".
    Logger::globalInstance()->write(QDateTime::currentDateTime(), levelOf(type), context.file, context.line,
        context.function, QString::fromUtf8(context.category ? context.category : "default"), message);
    // Aborts only after the write, so that the fatal message reaches the appenders first.
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

void DLogManager::installMessageHandler()
{
    QMutexLocker locker(&state().lock);
    if (state().handlerInstalled)
        return;
    state().handlerInstalled = true;
    qInstallMessageHandler(messageHandler);
}

void DLogManager::registerConsoleAppender()
{
    auto *appender = new ConsoleAppender; // lives as long as the process
    appender->setFormat(logFormat());
    Logger::globalInstance()->registerAppender(appender);
    installMessageHandler();
}

void DLogManager::registerFileAppender()
{
    auto *appender = new FileAppender(getlogFilePath()); // lives as long as the process
    appender->setFormat(logFormat());
    Logger::globalInstance()->registerAppender(appender);
    installMessageHandler();
}

QString DLogManager::getlogFilePath()
{
    {
        // The lock covers only the stored path. The default below depends on the application name,
        // which must be set by then.
        QMutexLocker locker(&state().lock);
        if (!state().filePath.isEmpty())
            return state().filePath;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return folder + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral(".log");
}

void DLogManager::setlogFilePath(const QString &path)
{
    QMutexLocker locker(&state().lock);
    state().filePath = path;
}

void DLogManager::setLogFormat(const QString &format)
{
    QMutexLocker locker(&state().lock);
    state().format = format;
}

QString DLogManager::logFormat()
{
    QMutexLocker locker(&state().lock);
    return state().format;
}

} // namespace Core
} // namespace Lyr
