/*
 * Turns log messages into text lines and hands them to the registered appenders. Logger::write
 * shortens an overlong message and, under one lock, calls append on each appender; append drops
 * messages below the appender's level, expands its pattern and passes the line to the virtual
 * write. FileAppender opens its file at the first write and again after a close.
 * RollingFileAppender relies on that: rollOver closes the file and moves it aside, and the next
 * write creates a new one. The appenders take no lock themselves, so calls that bypass Logger need
 * their own ordering between threads.
 */
#include "dlogger.h"

#include <safefiles.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Lyr {
namespace Core {

// The longest name has seven characters, which is why the default pattern pads the type to seven.
QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Trace:
        return QStringLiteral("Trace");
    case LogLevel::Debug:
        return QStringLiteral("Debug");
    case LogLevel::Info:
        return QStringLiteral("Info");
    case LogLevel::Warning:
        return QStringLiteral("Warning");
    case LogLevel::Error:
        return QStringLiteral("Error");
    case LogLevel::Fatal:
        return QStringLiteral("Fatal");
    }
    return QString();
}

namespace {

// The log folder holds a few files; a folder of many more names (planted there) is not
// read to its end.
constexpr int maxLogFolderNames = 10000;

// The names in the open folder that start with `prefix`, regular files only when asked.
QStringList namesIn(int folder, const QString &prefix, bool regularOnly)
{
    // rollOver asks for names of every file type, since anything can occupy a name it wants;
    // removeOldFiles asks for regular files, the ones it may delete.
    QStringList names;
    SafeFiles::walk(folder, 0, maxLogFolderNames, [&](const SafeFiles::Entry &entry) {
        const QString name = QFile::decodeName(entry.name);
        if (name.startsWith(prefix) && (!regularOnly || S_ISREG(entry.info.st_mode)))
            names << name;
        return SafeFiles::Visit::Skip;
    });
    return names;
}

// "void Foo::bar(int) const" -> "Foo::bar"; "Foo::bar()::<lambda()>" -> "Foo::bar".
QString shortFunctionName(const char *function)
{
    if (!function)
        return QString();
    const QString full = QString::fromUtf8(function);
    int depth = 0;
    int end = full.size();
    // Finds the "(" that opens the parameter list. One inside angle brackets belongs to a template
    // argument: in "std::function<void()> Foo::make()" the first "(" is passed over at depth 1 and
    // the scan ends after "make". Without any such "(" the whole text is taken.
    for (int i = 0; i < full.size(); ++i) {
        const QChar c = full.at(i);
        if (c == QLatin1Char('<'))
            ++depth;
        else if (c == QLatin1Char('>') && depth > 0)
            --depth;
        else if (c == QLatin1Char('(') && depth == 0) {
            end = i;
            break;
        }
    }
    int begin = 0;
    depth = 0;
    // Walks back to the end of the return type, with the brackets mirrored, so that a space inside
    // template arguments does not cut the name: "int Map<int, int>::find(int)" gives "Map<int,
    // int>::find". Stopping at "*" and "&" turns "char *Foo::name()" into "Foo::name".
    for (int i = end - 1; i >= 0; --i) {
        const QChar c = full.at(i);
        if (c == QLatin1Char('>'))
            ++depth;
        else if (c == QLatin1Char('<') && depth > 0)
            --depth;
        else if ((c == QLatin1Char(' ') || c == QLatin1Char('*') || c == QLatin1Char('&')) && depth == 0) {
            begin = i + 1;
            break;
        }
    }
    return full.mid(begin, end - begin);
}

// A negative width pads on the right, a positive one on the left: "Info" with "-7" gets three
// spaces after it. Longer text is not cut.
QString padded(const QString &text, const QString &spec)
{
    if (spec.isEmpty())
        return text;
    bool ok = false;
    const int width = spec.toInt(&ok);
    // The pattern lets digits alone through, so this is a number too large for an int; the text
    // then stays unpadded.
    if (!ok)
        return text;
    return width < 0 ? text.leftJustified(-width, QLatin1Char(' '))
                     : text.rightJustified(width, QLatin1Char(' '));
}

} // namespace

QString formatLogMessage(const QString &pattern, const QDateTime &time, LogLevel level, const char *file,
    int line, const char *function, const char *category, const QString &message)
{
    // Captures the name, an optional width after ":" and an optional block in braces that follows:
    // "%{type:-7}" gives "type" and "-7". It is static so that the expression is built once and
    // not for each message.
    static const QRegularExpression placeholder(
        QStringLiteral("%\\{(\\w+)(?::(-?\\d+))?\\}(?:\\{([^}]*)\\})?"));
    QString out;
    out.reserve(pattern.size() + message.size() + 64);
    int pos = 0;
    auto it = placeholder.globalMatch(pattern);
    while (it.hasNext()) {
        const auto m = it.next();
        // The literal text between the previous placeholder and this one is copied as it stands.
        out += pattern.midRef(pos, m.capturedStart() - pos);
        pos = m.capturedEnd();
        const QString name = m.captured(1);
        const QString width = m.captured(2);
        const QString argument = m.captured(3);
        QString value;
        bool usesArgument = false;
        if (name == QLatin1String("time")) {
            value = time.toString(argument.isEmpty() ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz") : argument);
            usesArgument = true;
        } else if (name == QLatin1String("type")) {
            value = logLevelName(level);
        } else if (name == QLatin1String("function")) {
            value = shortFunctionName(function);
        } else if (name == QLatin1String("file")) {
            value = file ? QString::fromUtf8(file) : QString();
        } else if (name == QLatin1String("line")) {
            value = QString::number(line);
        } else if (name == QLatin1String("category")) {
            value = category ? QString::fromUtf8(category) : QString();
        } else if (name == QLatin1String("message")) {
            // The matches come from the pattern alone, so a "%{type}" inside the message is not
            // expanded.
            value = message;
        } else if (name == QLatin1String("threadid")) {
            // This is the thread that runs the formatter; Logger::write calls the appenders
            // directly, so it is also the thread that logged the message.
            value = QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
        } else {
            // An unknown placeholder is written out unchanged, with its width and its block.
            out += m.captured(0);
            continue;
        }
        out += padded(value, width);
        // An argument block belongs only to %{time}; after another placeholder it is text.
        if (!usesArgument && m.capturedStart(3) >= 0)
            out += QLatin1Char('{') + argument + QLatin1Char('}');
    }
    out += pattern.midRef(pos);
    return out;
}

// ---- AbstractAppender

AbstractAppender::AbstractAppender()
    : m_format(QStringLiteral("%{time}{yyyy-MM-ddTHH:mm:ss.zzz} [%{type:-7}] <%{function}> %{message}\n"))
{ }

AbstractAppender::~AbstractAppender() = default;

QString AbstractAppender::format() const
{
    return m_format;
}
void AbstractAppender::setFormat(const QString &format)
{
    m_format = format;
}
LogLevel AbstractAppender::detailsLevel() const
{
    return m_detailsLevel;
}
void AbstractAppender::setDetailsLevel(LogLevel level)
{
    m_detailsLevel = level;
}

QString AbstractAppender::formattedLine(const QDateTime &timeStamp, LogLevel logLevel, const char *file,
    int line, const char *function, const QString &category, const QString &message) const
{
    // Kept in a variable because formatLogMessage reads the category through a plain pointer,
    // which must stay valid during the call.
    const QByteArray cat = category.toUtf8();
    return formatLogMessage(m_format, timeStamp, logLevel, file, line, function, cat.constData(), message);
}

void AbstractAppender::append(const QDateTime &timeStamp, LogLevel logLevel, const char *file, int line,
    const char *function, const QString &category, const QString &message)
{
    // Tested before formatting, so a dropped message does not cost a pattern expansion.
    if (logLevel < m_detailsLevel)
        return;
    write(formattedLine(timeStamp, logLevel, file, line, function, category, message));
}

// The limit applies to the text kept, not to the result, which is longer by the note: ten
// characters with a limit of 4 give the first four and "… (10 characters)". The number is the
// length before the cut.
QString shortenedLogText(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    int cut = qMax(0, limit);
    // Half of a surrogate pair is not left at the end.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("\u2026 (%1 characters)").arg(text.size());
}

// ---- ConsoleAppender

void ConsoleAppender::write(const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// ---- FileAppender

FileAppender::FileAppender(const QString &fileName)
{
    setFileName(fileName);
}

FileAppender::~FileAppender()
{
    closeFile();
}

QString FileAppender::fileName() const
{
    return m_fileName;
}

// Opens nothing itself: the next write does. Clearing m_refusalTold lets a failure with the new
// name be reported even if one with the old name already was.
void FileAppender::setFileName(const QString &fileName)
{
    closeFile();
    m_fileName = fileName;
    m_refusalTold = false;
}

bool FileAppender::openFile()
{
    if (m_file.isOpen())
        return true;
    if (m_fileName.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    QString why;
    SafeFiles::Descriptor fd = SafeFiles::openForAppend(m_fileName, &why);
    if (!fd.isValid() || !m_file.open(fd.get(), QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        // Each write tries to open the file again, so without this flag a log that cannot be
        // opened would print an error for every line.
        if (!m_refusalTold)
            std::fprintf(stderr, "cannot open log file %s: %s\n", qPrintable(m_fileName),
                         qPrintable(fd.isValid() ? m_file.errorString() : why));
        m_refusalTold = true;
        return false;
    }
    // m_file was opened with AutoCloseHandle and now closes the descriptor itself; keeping it here
    // as well would give it two owners.
    fd.release();
    m_refusalTold = false;
    return true;
}

void FileAppender::closeFile()
{
    if (m_file.isOpen())
        m_file.close();
}

qint64 FileAppender::fileSize() const
{
    // While the file is open its own size counts, even if the name has been given to another file
    // since.
    if (m_file.isOpen())
        return m_file.size();
    // Whatever holds the name, it is looked at, not followed or opened.
    struct stat st {};
    return ::lstat(QFile::encodeName(m_fileName).constData(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
}

void FileAppender::write(const QString &line)
{
    if (!openFile())
        return;
    m_file.write(line.toUtf8());
    // Flushed after each line, so that the last lines before a crash are not lost in the buffer of
    // m_file.
    m_file.flush();
}

// ---- RollingFileAppender

RollingFileAppender::RollingFileAppender(const QString &fileName)
    : FileAppender(fileName)
{
    setDatePattern(DailyRollover);
}

RollingFileAppender::DatePattern RollingFileAppender::datePattern() const
{
    return m_pattern;
}

// The suffix has to be as fine as the period, so that two periods do not share a name, and must
// run from year to minute, because removeOldFiles orders the names as text.
void RollingFileAppender::setDatePattern(DatePattern pattern)
{
    m_pattern = pattern;
    switch (pattern) {
    case MinutelyRollover:
        m_suffixFormat = QStringLiteral("yyyy-MM-dd-hh-mm");
        break;
    case HourlyRollover:
        m_suffixFormat = QStringLiteral("yyyy-MM-dd-hh");
        break;
    case HalfDailyRollover:
        // The hour tells the two halves of a day apart: computeRollOver starts them at 0 and 12,
        // so the suffix ends in "-00" or "-12".
        m_suffixFormat = QStringLiteral("yyyy-MM-dd-hh");
        break;
    case DailyRollover:
        m_suffixFormat = QStringLiteral("yyyy-MM-dd");
        break;
    case WeeklyRollover:
        m_suffixFormat = QStringLiteral("yyyy-MM-dd");
        break;
    case MonthlyRollover:
        m_suffixFormat = QStringLiteral("yyyy-MM");
        break;
    }
    // An invalid time makes the next write work out the period anew, with the new pattern.
    m_nextRollOver = QDateTime();
}

int RollingFileAppender::logFilesLimit() const
{
    return m_logFilesLimit;
}
void RollingFileAppender::setLogFilesLimit(int limit)
{
    // Zero means no limit: removeOldFiles then deletes nothing.
    m_logFilesLimit = qMax(0, limit);
}

qint64 RollingFileAppender::maxFileSize() const
{
    return m_maxFileSize;
}
void RollingFileAppender::setMaxFileSize(qint64 bytes)
{
    // Zero turns the size check in write() off and leaves rolling to the date alone.
    m_maxFileSize = qMax<qint64>(0, bytes);
}

// Sets the start of the period that holds `reference` and the moment the next one begins. The
// start later names the rolled file, the end triggers the roll.
void RollingFileAppender::computeRollOver(const QDateTime &reference)
{
    const QDate day = reference.date();
    const QTime t = reference.time();
    switch (m_pattern) {
    case MinutelyRollover:
        m_periodStart = QDateTime(day, QTime(t.hour(), t.minute()));
        m_nextRollOver = m_periodStart.addSecs(60);
        break;
    case HourlyRollover:
        m_periodStart = QDateTime(day, QTime(t.hour(), 0));
        m_nextRollOver = m_periodStart.addSecs(3600);
        break;
    case HalfDailyRollover:
        // 15:20 falls into the half that starts at 12:00 and ends at midnight.
        m_periodStart = QDateTime(day, QTime(t.hour() < 12 ? 0 : 12, 0));
        m_nextRollOver = m_periodStart.addSecs(12 * 3600);
        break;
    case DailyRollover:
        m_periodStart = QDateTime(day, QTime(0, 0));
        m_nextRollOver = m_periodStart.addDays(1);
        break;
    case WeeklyRollover:
        // dayOfWeek() counts from Monday = 1, so this steps back to Monday: a Wednesday (3) moves
        // by 1 - 3 = -2 days.
        m_periodStart = QDateTime(day.addDays(1 - day.dayOfWeek()), QTime(0, 0));
        m_nextRollOver = m_periodStart.addDays(7);
        break;
    case MonthlyRollover:
        m_periodStart = QDateTime(QDate(day.year(), day.month(), 1), QTime(0, 0));
        m_nextRollOver = m_periodStart.addMonths(1);
        break;
    }
}

void RollingFileAppender::rollOver()
{
    // Closed before the rename: an open descriptor follows the file, and later lines would go on
    // into the rolled one.
    closeFile();
    const QString base = fileName();
    const QFileInfo info(base);
    // m_periodStart must still describe the period that has ended, which is why write() calls
    // computeRollOver after this method and not before.
    const QString periodName = info.fileName() + QLatin1Char('.') + m_periodStart.toString(m_suffixFormat);
    const QString period = info.absolutePath() + QLatin1Char('/') + periodName;
    // A file rolled within the same period gets the next number after the highest one of
    // the period: removed older files never free a name for a newer one. Every name
    // counts, whatever holds it.
    int last = -1;
    const SafeFiles::Descriptor folder = SafeFiles::openFolder(info.absolutePath());
    const QStringList taken = folder.isValid() ? namesIn(folder.get(), periodName, false) : QStringList();
    // -1 stands for no file of this period yet and 0 for the name without a number. With
    // "<period>", "<period>-1" and "<period>-4" present, last becomes 4 and the next name is
    // "<period>-5".
    for (const QString &name : taken) {
        if (name == periodName) {
            last = qMax(last, 0);
        } else if (name.startsWith(periodName + QLatin1Char('-'))) {
            bool ok = false;
            const int n = name.midRef(periodName.size() + 1).toInt(&ok);
            // The bound keeps a name with a huge number from pushing last + 1 past the range of
            // int.
            if (ok && n < 1000000)
                last = qMax(last, n);
        }
    }
    // Moved to a free name only: a name taken meanwhile is never replaced.
    const QByteArray from = QFile::encodeName(base);
    int error = 0;
    // EEXIST means that the name was taken after the listing, so the next number is tried, at most
    // 100 times; another error or a success ends the loop.
    for (int n = last + 1, attempts = 0; attempts < 100; ++n, ++attempts) {
        const QByteArray to = QFile::encodeName(n == 0 ? period : period + QLatin1Char('-') + QString::number(n));
        error = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        if (error == EINVAL) {
            // A file system without that kind of rename: a second name, then the first one goes.
            error = ::link(from.constData(), to.constData()) == 0 ? 0 : errno;
            if (error == 0)
                ::unlink(from.constData());
        }
        if (error != EEXIST)
            break;
    }
    // ENOENT means there is no log file to move, so nothing needs emptying.
    if (error != 0 && error != ENOENT) {
        // Not moved aside: emptied rather than let grow past its bound.
        const SafeFiles::Descriptor fd = SafeFiles::openForAppend(base);
        if (fd.isValid() && ::ftruncate(fd.get(), 0) != 0)
            std::fprintf(stderr, "cannot empty the log file %s\n", qPrintable(base));
    }
    removeOldFiles();
}

void RollingFileAppender::removeOldFiles()
{
    if (m_logFilesLimit <= 0)
        return;
    const QFileInfo info(fileName());
    const SafeFiles::Descriptor folder = SafeFiles::openFolder(info.absolutePath());
    if (!folder.isValid())
        return;
    // The rolled files are "<name>.<period>" and "<name>.<period>-<n>" (the period written
    // with a fixed number of digits): ordered by period, then by n, they are ordered by age.
    QStringList rolled = namesIn(folder.get(), info.fileName() + QLatin1Char('.'), true);
    std::sort(rolled.begin(), rolled.end());
    const int periodStart = info.fileName().size() + 1;
    const int periodLength = m_periodStart.toString(m_suffixFormat).size();
    // Plain text order would put "-10" before "-2", so the numbers are compared as integers within
    // a period. A name without a number has no text at that position, which converts to 0 and
    // places it before "-1".
    std::stable_sort(rolled.begin(), rolled.end(), [&](const QString &a, const QString &b) {
        const QStringRef periodA = a.midRef(periodStart, periodLength);
        const QStringRef periodB = b.midRef(periodStart, periodLength);
        if (periodA != periodB)
            return periodA < periodB;
        return a.midRef(periodStart + periodLength + 1).toInt() < b.midRef(periodStart + periodLength + 1).toInt();
    });
    // A limit of 5 keeps four rolled files; a limit of 1 keeps none.
    const int keep = m_logFilesLimit - 1; // the current file counts as one
    // The oldest name comes first. It leaves the list whether or not the deletion succeeds, so the
    // loop ends. Deleting relative to the open folder acts on the folder that was listed, even if
    // its path has changed meanwhile.
    while (rolled.size() > keep)
        ::unlinkat(folder.get(), QFile::encodeName(rolled.takeFirst()).constData(), 0);
}

void RollingFileAppender::write(const QString &line)
{
    const QDateTime now = QDateTime::currentDateTime();
    if (!m_nextRollOver.isValid()) {
        // A file left by an earlier run belongs to the period it was last written in.
        const QFileInfo info(fileName());
        // If that period is already over, the test below rolls the file under its own period
        // before the first new line is written.
        computeRollOver(info.exists() && info.size() > 0 ? info.lastModified() : now);
    }
    if (now >= m_nextRollOver) {
        if (QFileInfo::exists(fileName()))
            rollOver();
        // Counted from now and not from the old end, since several periods may have passed without
        // a message.
        computeRollOver(now);
    } else if (m_maxFileSize > 0) {
        const qint64 size = fileSize();
        // An empty file is not rolled, so a single line longer than the limit is still written
        // whole. The period stays the same here, and rollOver tells the files apart by number.
        if (size > 0 && size + line.size() > m_maxFileSize)
            rollOver();
    }
    FileAppender::write(line);
}

// ---- Logger

Logger *Logger::globalInstance()
{
    static Logger logger;
    return &logger;
}

void Logger::registerAppender(AbstractAppender *appender)
{
    QMutexLocker locker(&m_lock);
    // A second registration is ignored; it would write each message twice.
    if (appender && !m_appenders.contains(appender))
        m_appenders.append(appender);
}

void Logger::removeAppender(AbstractAppender *appender)
{
    // write() holds the same lock while it calls the appenders, so this waits for a message in
    // progress, and afterwards the logger no longer calls the removed appender. The appender is
    // not deleted here.
    QMutexLocker locker(&m_lock);
    m_appenders.removeAll(appender);
}

QList<AbstractAppender *> Logger::appenders() const
{
    QMutexLocker locker(&m_lock);
    // The caller gets a copy, which later registrations do not change.
    return m_appenders;
}

void Logger::write(const QDateTime &timeStamp, LogLevel level, const char *file, int line,
    const char *function, const QString &category, const QString &message)
{
    // A message logged by an appender itself (a Qt warning while it writes) must not come
    // back here: it would wait for the lock this thread holds. It goes to standard error.
    static thread_local bool writing = false;
    if (writing) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        return;
    }
    // The flag is per thread: messages from other threads are not diverted but wait for the lock.
    writing = true;
    {
        // Shortened once for all appenders, and before the lock is taken, so other threads do not
        // wait for it.
        const QString bounded
            = message.size() > maxMessageLength ? shortenedLogText(message, maxMessageLength) : message;
        QMutexLocker locker(&m_lock);
        // The lock is held through the whole loop, so each appender handles one message at a time
        // and all of them receive the messages in the same order.
        for (AbstractAppender *appender : qAsConst(m_appenders))
            appender->append(timeStamp, level, file, line, function, category, bounded);
    }
    writing = false;
}

} // namespace Core
} // namespace Lyr
