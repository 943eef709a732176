/*
 * Builds the "run_exe" usage event for a finished start and remembers how each program's last run
 * went. buildRunExeEvent() first updates the in-memory outcome, then combines the bottle's
 * information cache, its configuration, the runner version and the end of the Wine log, and
 * finally writes the cache back. RunExeEvents answers lastRunWentWell() from memory and fills that
 * memory from the same cache file on a worker thread. The old cache entry must be read before the
 * new one is written, because a repair is recognised by comparing the two outcomes.
 */
#include "runexeevent.h"

#include "appconstants.h"
#include "bottlereaders.h"
#include "bottlesconfig.h"
#include "componentmanager.h"
#include "exeinfo.h"
#include "pathmapping.h"

#include <machinepaths.h>
#include <safefiles.h>

#include <QDBusReply>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>
#include <QtConcurrent>

namespace {

const qint64 kMaxLogBytes = 10485760;
// Together with the line limit below, this bounds the log part of an event to 40 lines of at most
// 1024 characters, before encoding.
const int kLogTailLines = 40;
// The bottle's information cache: far more than the programs of a bottle need.
const int kMaxCacheBytes = 4 * 1048576;
const int kLogLineLimit = 1024;

// The JSON is converted to the system's local encoding before Base64, as the log text is in
// wineLogTailBase64(). In a UTF-8 locale that leaves the bytes as they were.
QString fileInfoBase64(const QString &exePath)
{
    const QByteArray json = QJsonDocument(exeInfo(exePath)).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(QString::fromUtf8(json).toLocal8Bit().toBase64());
}

QString runnerVersion(const QString &runner)
{
    // Blocks until the backend answers; an error reply becomes an empty version and does not stop
    // the event.
    const QDBusReply<QString> reply =
        ComponentManager::instance()->call(QDBus::Block, QStringLiteral("getRunnerVersion"), runner);
    return reply.isValid() ? reply.value() : QString();
}

} // namespace

RunExeEvents *RunExeEvents::instance()
{
    // Created on first use and never deleted. The object belongs to the thread of that first call,
    // and queued results are delivered there.
    static RunExeEvents *events = new RunExeEvents;
    return events;
}

// Answers at once from memory, and false also stands for "not known yet". The first question about
// a bottle starts a background read, and lastRunChanged tells listeners when it brings something
// new.
bool RunExeEvents::lastRunWentWell(const QString &bottleName, const QString &programUuid)
{
    if (!bottleName.isEmpty() && !m_readBottles.contains(bottleName)) {
        // Marked before the read starts, so repeated questions start no second one. A failed read
        // is not tried again either.
        m_readBottles.insert(bottleName);
        // The cache lies in the bottle's folder below the bottles folder: read there as a
        // regular file reached through no link, bounded, without asking the backend.
        QPointer<RunExeEvents> self(this);
        QtConcurrent::run([self, bottleName] {
            QByteArray text;
            if (SafeFiles::readBelow(MachinePaths::bottlesDir(), bottleName + QStringLiteral("/fileinfo.cache"),
                                     kMaxCacheBytes, &text)
                != SafeFiles::Outcome::Done)
                return;
            // Text that is not valid JSON gives an empty object, so nothing is recorded.
            const QJsonObject cache = QJsonDocument::fromJson(text).object();
            QHash<QString, bool> found;
            for (auto it = cache.constBegin(); it != cache.constEnd(); ++it)
                found.insert(it.key(), it.value().toObject().value(QStringLiteral("successed")).toBool());
            // m_lastRuns has no lock, so the worker does not touch it: the results are queued to
            // the thread that owns the object.
            QMetaObject::invokeMethod(
                RunExeEvents::instance(),
                [self, found] {
                    if (!self)
                        return;
                    for (auto it = found.constBegin(); it != found.constEnd(); ++it) {
                        // A run that ended since is newer than the file read.
                        if (!self->m_lastRuns.contains(it.key()))
                            self->recordLastRun(it.key(), it.value());
                    }
                },
                Qt::QueuedConnection);
        });
    }
    return m_lastRuns.value(programUuid, false);
}

void RunExeEvents::recordLastRun(const QString &programUuid, bool wentWell)
{
    // The signal is sent for a program seen for the first time, even with false, and after that
    // only when the outcome changes.
    const auto known = m_lastRuns.constFind(programUuid);
    if (known != m_lastRuns.constEnd() && known.value() == wentWell)
        return;
    m_lastRuns.insert(programUuid, wentWell);
    emit lastRunChanged(programUuid, wentWell);
}

// A path that is already filled in is kept, so buildRunExeEvent() can call this for each missing
// detail and pay for the lookup once.
void resolveProgramExePath(QString &path, const QString &bottleName, const QString &programUuid)
{
    if (!path.isEmpty())
        return;
    path = programExePath(bottleName, programUuid);
    // A path with a Windows drive is translated relative to the bottle's folder; other paths are
    // used as they are.
    if (isWindowsDrivePath(path))
        path = windowsToUnixPath(bottlePath(bottleName), path);
}

// For "a\nb\nc" and a count of 2 the result is "b\nc". A negative count means 5 and zero gives an
// empty text. A final line break counts as one more, empty line.
QString joinLastLines(const QString &text, int count)
{
    if (count < 0)
        count = 5;
    const QStringList parts = text.split(QLatin1Char('\n'));
    if (count >= parts.size())
        return text;
    return parts.mid(parts.size() - count).join(QLatin1Char('\n'));
}

QString wineLogTailBase64(const QString &folder, const QString &logName)
{
    // The log is the bottle's, and goes out with the event: read only as a regular file of
    // this user with one name, through no link.
    QFile file;
    if (!SafeFiles::openBelow(file, folder, logName))
        return QString();
    QTextStream stream(&file);
    // Only the last 10 MiB; the first line may then be a partial one.
    if (file.size() > kMaxLogBytes)
        stream.seek(file.size() - kMaxLogBytes);
    QStringList kept;
    QString line;
    while (stream.readLineInto(&line)) {
        // Skipped before counting, so trace output and overlong lines cannot push useful messages
        // out of the kept ones.
        if (line.contains(QLatin1String(":trace:")) || line.size() > kLogLineLimit)
            continue;
        kept.append(line);
        // Keeps a sliding window: the 41st line drops the oldest, so memory use does not grow with
        // the log.
        if (kept.size() > kLogTailLines)
            kept.removeFirst();
    }
    // The final line break is added even when no line was kept, so an opened but empty log gives
    // "Cg==", while a log that cannot be opened gives an empty string.
    const QString text = kept.join(QLatin1Char('\n')) + QLatin1Char('\n');
    return QString::fromLatin1(text.toLocal8Bit().toBase64());
}

QJsonObject buildRunExeEvent(const QString &bottleName, const QString &programUuid, bool successed,
                             float waitingSeconds, bool debuggingRun)
{
    const QString folder = bottlePath(bottleName);
    // A debugging run that succeeds is recorded and reported like others but does not send
    // startedWell.
    if (successed && !debuggingRun)
        emit RunExeEvents::instance()->startedWell(programUuid, bottleName);
    // Done before any file is read, so a background read that finishes later finds this newer
    // outcome in place and leaves it alone.
    RunExeEvents::instance()->recordLastRun(programUuid, successed);

    // Without the bottle's folder there is no cache or log to look at: never fall back to
    // files at the root of the file system.
    if (folder.isEmpty())
        qWarning() << "run_exe: no folder for bottle" << bottleName << "- information cache and log skipped";

    QJsonObject cache;
    QString exeName;
    QString fileInfo;
    // Starts out equal to the current outcome, and so does the default for a missing key below.
    // Without a recorded outcome the two are equal and the run does not count as a repair.
    bool lastOutcome = successed;
    // The cache is a file of the bottle: read only as a regular file of this user (a few
    // short entries per program; a larger one is not read), and replaced, never written
    // through whatever may have been put in its place.
    const QString cacheName = QStringLiteral("fileinfo.cache");
    QByteArray cacheText;
    if (!folder.isEmpty()
        && SafeFiles::readBelow(folder, cacheName, kMaxCacheBytes, &cacheText) == SafeFiles::Outcome::Done) {
        cache = QJsonDocument::fromJson(cacheText).object();
        const QJsonObject entry = cache.value(programUuid).toObject();
        exeName = entry.value(QStringLiteral("exename")).toString();
        fileInfo = entry.value(QStringLiteral("fileinfo_64")).toString();
        lastOutcome = entry.value(QStringLiteral("successed")).toBool(successed);
    }

    QString exePath;
    // Cached details are reused, so the program file is looked up and examined only when one of
    // them is missing.
    if (exeName.isEmpty()) {
        resolveProgramExePath(exePath, bottleName, programUuid);
        exeName = QFileInfo(exePath).fileName();
    }
    if (fileInfo.isEmpty()) {
        resolveProgramExePath(exePath, bottleName, programUuid);
        fileInfo = fileInfoBase64(exePath);
    }
    // True for a success that follows a recorded failure; a first success, a repeated success and
    // any failure give false.
    const bool repaired = successed && !lastOutcome;

    const QJsonObject config = BottlesConfig::instance()->get(bottleName);
    const QString runner = config.value(QStringLiteral("Runner")).toString();
    const int rating = config.value(QStringLiteral("External_Programs"))
                           .toObject()
                           .value(programUuid)
                           .toObject()
                           .value(QStringLiteral("stars"))
                           .toInt(0);
    // A bottle without this setting is reported as having memory optimisation on.
    const bool memoryOptimized =
        config.value(QStringLiteral("Parameters")).toObject().value(QStringLiteral("mem_optimized")).toBool(true);
    const QString version = runnerVersion(runner);
    const QString logs = folder.isEmpty()
        ? QString()
        : wineLogTailBase64(folder, QStringLiteral("logs/wine-program-") + programUuid + QStringLiteral(".txt"));

    QJsonObject event;
    event.insert(QStringLiteral("tid"), 1001400001);
    event.insert(QStringLiteral("action"), QStringLiteral("run_exe"));
    event.insert(QStringLiteral("version"), clientVersion);
    event.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    event.insert(QStringLiteral("successed"), successed);
    event.insert(QStringLiteral("exename"), exeName);
    event.insert(QStringLiteral("fileinfo_64"), fileInfo);
    event.insert(QStringLiteral("boottime"), double(waitingSeconds));
    event.insert(QStringLiteral("repaired"), repaired);
    event.insert(QStringLiteral("runner"), runner);
    event.insert(QStringLiteral("runner_version"), version);
    event.insert(QStringLiteral("memory_optimization"), memoryOptimized);
    event.insert(QStringLiteral("winelogs"), logs);
    event.insert(QStringLiteral("raiting"), rating);
    // Wants at least eight lower-case hexadecimal digits after "program-": "program-1a2b3c4d" gets
    // an "appinfoid", "program-1a2b" does not.
    static const QRegularExpression catalogueBottle(QStringLiteral("program-[0-9a-f]{8,}"));
    if (catalogueBottle.match(bottleName).hasMatch())
        event.insert(QStringLiteral("appinfoid"), bottleName);
    // Tells which dependencies were installed when a program that failed before now starts.
    if (repaired)
        event.insert(QStringLiteral("fixed_deps"), config.value(QStringLiteral("Installed_Dependencies")).toArray());

    if (!folder.isEmpty()) {
        QJsonObject entry;
        entry.insert(QStringLiteral("exename"), exeName);
        entry.insert(QStringLiteral("fileinfo_64"), fileInfo);
        entry.insert(QStringLiteral("successed"), successed);
        // Replaces this program's entry and keeps those of the others that were read. If the old
        // cache could not be read, the new one holds this entry alone.
        cache.insert(programUuid, entry);
        QString why;
        // A failed write costs only the memory of this run on disk; the event is still returned.
        if (!SafeFiles::writeFile(folder, cacheName, QJsonDocument(cache).toJson(QJsonDocument::Compact), &why))
            qWarning() << "run_exe: the information cache is not written:" << why;
    }
    return event;
}
