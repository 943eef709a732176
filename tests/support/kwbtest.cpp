/*
 * Gives tests their surroundings: paths from environment variables, checks for what the machine
 * lacks, waits, process searches in /proc, and ways to run Wine and prepare its prefixes. The
 * missingFor functions and the waits report through strings, where an empty one means that nothing
 * is wrong. Wine runs combine wine(), wineEnv() and run(); a private prefix is set up by
 * makePrivatePrefix() and its server must be ended with endPrefix(). The process searches compare
 * whole NUL-separated entries, so a similar path or value does not match.
 */
#include "kwbtest.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <machinepaths.h>
#include <winearch.h>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KwbTest {

QString winprog(const QString &name)
{
    // The file is not checked here: with the variable unset, "console.exe" becomes "/console.exe",
    // and missingForWine() is what notices a missing program.
    return qEnvironmentVariable("KWB_WINPROGS_DIR") + QLatin1Char('/') + name;
}

QString winprog32(const QString &name)
{
    return qEnvironmentVariable("KWB_WINPROGS_DIR") + QStringLiteral("/i686/") + name;
}

QString wine()
{
    // Chosen once per process, in this order: Debian's 64-bit loader, a wine64 on the PATH, then
    // the plain name "wine", which may not exist. Later changes to PATH have no effect.
    static const QString loader = [] {
        if (QFileInfo(WineArch::debianWine64Loader()).isExecutable())
            return WineArch::debianWine64Loader();
        const QString wine64 = QStandardPaths::findExecutable(QStringLiteral("wine64"));
        return wine64.isEmpty() ? QStringLiteral("wine") : wine64;
    }();
    return loader;
}

QString missingFor32Bit()
{
    switch (WineArch::support32()) {
    case WineArch::Support32::Yes:
        return {};
    case WineArch::Support32::NoKernel:
        return QStringLiteral("this machine's kernel runs no 32-bit code (IA-32 emulation is off, "
                              "or KAVLIN_WINE_NO_32BIT=1)");
    case WineArch::Support32::NoWine32:
        return QStringLiteral("32-bit Wine (wine32:i386) is not installed");
    }
    return {};
}

bool hostRunsNo32BitCode()
{
    // True only for the kernel's lack; where just the 32-bit Wine is missing this is false, while
    // missingFor32Bit() still gives a reason.
    return WineArch::support32() == WineArch::Support32::NoKernel;
}

QString daemonPath()
{
    return qEnvironmentVariable("KWB_DAEMON");
}

QString shareDir()
{
    return qEnvironmentVariable("KAVLIN_WINE_BUILDER_SHARE_DIR");
}

QString winePrefix()
{
    return qEnvironmentVariable("KWB_TEST_WINEPREFIX");
}

QByteArray waitForFileEnd(const QString &path, int timeoutMs, const QByteArray &end)
{
    // Holds what the latest look found and is returned after a timeout too, so a caller can show
    // how far the file got. The file is opened afresh for every look, and one that cannot be
    // opened counts as empty.
    QByteArray content;
    QTest::qWaitFor(
        [&] {
            QFile file(path);
            content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return content.endsWith(end);
        },
        timeoutMs);
    return content;
}

QString waitUnlessFailed(const std::function<bool()> &done, const std::function<QString()> &failure, int timeoutMs)
{
    QString why;
    const bool held = QTest::qWaitFor(
        [&] {
            // Success is asked first, so a condition that holds wins over a failure seen in the
            // same round.
            if (done())
                return true;
            why = failure();
            return !why.isEmpty();
        },
        timeoutMs);
    if (!why.isEmpty())
        return QStringLiteral("failed before it held: ") + why;
    // Whole seconds only: 2500 ms is reported as "2 s".
    return held ? QString() : QStringLiteral("did not hold within %1 s").arg(timeoutMs / 1000);
}

DaemonWatch::DaemonWatch()
    : m_watcher(new QDBusServiceWatcher(daemonService, QDBusConnection::sessionBus(),
                                        QDBusServiceWatcher::WatchForUnregistration))
{
    // The signal arrives through the event loop, so departures are counted only while the test
    // processes events, as the waits here do.
    QObject::connect(m_watcher.get(), &QDBusServiceWatcher::serviceUnregistered, [this] { ++m_departures; });
}

DaemonWatch::~DaemonWatch() = default;

QString DaemonWatch::left() const
{
    // Empty while the daemon stays, which makes this usable as the failure function of
    // waitUnlessFailed(). A daemon that left and came back still counts as having left.
    return m_departures > 0 ? QStringLiteral("the daemon left the bus") : QString();
}

bool programRuns(const QString &program)
{
    const QByteArray wanted = QFile::encodeName(program);
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        // Any argument may match, not just the first, so a program started through a loader that
        // gets its path as an argument is found too. The spelling must be the same.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(wanted))
            return true;
    }
    return false;
}

QStringList processesOfPrefix(const QString &prefix)
{
    QStringList found;
    // A trailing slash in the given prefix is cleaned away: "/tmp/p/" looks for
    // "WINEPREFIX=/tmp/p". A process started with the slash in its variable does not match.
    const QByteArray wanted = "WINEPREFIX=" + QFile::encodeName(QDir::cleanPath(prefix));
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        // Names that are no number are skipped; "self" would otherwise list the calling process a
        // second time. Environments that cannot be read, such as those of other users, are passed
        // over.
        if (pid.toUInt() == 0 || !environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(wanted))
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        const QByteArray command = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll().replace('\0', ' ').trimmed() : QByteArray();
        found << pid + QStringLiteral(": ") + QString::fromUtf8(command);
    }
    return found;
}

int childProcessCount()
{
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    int count = 0;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        // For "42 (a) b) S 17 ..." the text after the last parenthesis and blank is "S 17 ...", so
        // field 1 is the parent, 17. Children that ended but were not yet waited for are counted
        // as well.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1) == self)
            ++count;
    }
    return count;
}

QStringList killProcessesWith(const QByteArray &environmentEntry)
{
    QStringList found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int id = pid.toInt(&number);
        QFile environment(QStringLiteral("/proc/") + pid + QStringLiteral("/environ"));
        // The entry is a whole "NAME=value". It must be one the test process itself was not
        // started with, or the test would be killed along with the others.
        if (!number || !environment.open(QIODevice::ReadOnly) || !environment.readAll().split('\0').contains(environmentEntry))
            continue;
        // Read before the kill, because a dead process has no command line left to report.
        QFile command(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        command.open(QIODevice::ReadOnly);
        found << QString::fromLocal8Bit(command.readAll().replace('\0', ' '));
        ::kill(id, SIGKILL);
    }
    return found;
}

bool requireAll()
{
    return qEnvironmentVariable("KWB_REQUIRE_ALL") == QLatin1String("1");
}

QString missingForWine()
{
    if (QStandardPaths::findExecutable(wine()).isEmpty())
        return QStringLiteral("wine is not installed");
    // The registry file shows that the prefix was really created; an empty folder would not do.
    if (winePrefix().isEmpty() || !QFileInfo::exists(winePrefix() + QStringLiteral("/system.reg")))
        return QStringLiteral("no test Wine prefix (run the tests through scripts/test.sh)");
    if (!QFileInfo::exists(winprog(QStringLiteral("console.exe"))))
        return QStringLiteral("the Windows test programs were not built (mingw-w64 missing)");
    return {};
}

QString missingForX11()
{
    if (qEnvironmentVariable("DISPLAY").isEmpty())
        return QStringLiteral("no X display (run the tests through scripts/test.sh)");
    return {};
}

RunResult run(const QString &program, const QStringList &args, int timeoutMs,
              const QStringList &extraEnv)
{
    RunResult result;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &entry : extraEnv) {
        // Split at the first equals sign, so "A=b=c" sets A to "b=c". Entries replace variables of
        // the same name from the test's own environment.
        const int eq = entry.indexOf(QLatin1Char('='));
        env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    // A Wine client that reaches the prefix's server just as it ends is dropped before it
    // runs anything ("wine client error:0: ..."); the daemon starts such a one again, and
    // so do the tests.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Output and exit code of a dropped attempt must not leak into the next. The timeout
        // counts for one attempt, not for the whole call.
        result = RunResult();
        process.setProcessEnvironment(env);
        process.start(program, args);
        if (!process.waitForStarted(10000))
            return result;
        // Blocks without running the event loop, so timers and signals of the calling thread wait.
        // After a timeout or a crash the exit code keeps its default from RunResult, but the
        // output so far is still collected.
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(5000);
        } else if (process.exitStatus() == QProcess::NormalExit) {
            result.exitCode = process.exitCode();
        }
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        // Started again only on exit code 1 together with the message at the start of a line, so a
        // program's own failure is returned as it is. The third attempt's result stands in either
        // case.
        if (result.exitCode != 1 || !(result.err.startsWith("wine client error:0: ") || result.err.contains("\nwine client error:0: ")))
            break;
        QThread::msleep(100);
    }
    return result;
}

QStringList wineEnv(const QString &winedebug)
{
    // The empty override turns off mscoree and mshtml, which keeps Wine from asking to install
    // Mono and Gecko. WINELOADER makes processes started from within Wine use the same loader.
    return {QStringLiteral("WINEPREFIX=") + winePrefix(), QStringLiteral("WINEDEBUG=") + winedebug,
            QStringLiteral("WINEDLLOVERRIDES=mscoree,mshtml="), QStringLiteral("WINELOADER=") + wine()};
}

bool makePrivatePrefix(const QString &prefix)
{
    const QString shared = winePrefix();
    if (shared.isEmpty() || !QDir().mkpath(prefix + QStringLiteral("/dosdevices")))
        return false;
    // The registry is copied, so changes to it stay in the private prefix. Files the shared prefix
    // lacks are skipped, but a copy that already exists at the target makes this fail: the prefix
    // has to be new.
    for (const char *file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"}) {
        const QString from = shared + QLatin1Char('/') + QLatin1String(file);
        if (QFile::exists(from) && !QFile::copy(from, prefix + QLatin1Char('/') + QLatin1String(file)))
            return false;
    }
    // Drive C is a link to the shared one, so files that a program writes there show up in the
    // shared prefix and in other private ones.
    if (!QFile::link(shared + QStringLiteral("/drive_c"), prefix + QStringLiteral("/drive_c"))
        || !QFile::link(QStringLiteral("../drive_c"), prefix + QStringLiteral("/dosdevices/c:"))
        || !QFile::link(QStringLiteral("/"), prefix + QStringLiteral("/dosdevices/z:")))
        return false;

    // Wine processes that start at the same moment in a prefix without a running
    // wineserver race to start one, and some fail. A persistent server (ended by
    // endPrefix) and one finished start first rule that out.
    const QStringList env{QStringLiteral("WINEPREFIX=") + prefix, QStringLiteral("WINEDEBUG=-all"),
                          QStringLiteral("WINELOADER=") + wine()};
    // The server may already be running when the second command fails, so endPrefix() is needed
    // after a false result too.
    return run(QStringLiteral("wineserver"), {QStringLiteral("-p")}, 60000, env).exitCode == 0
        && run(wine(), {QStringLiteral("cmd.exe"), QStringLiteral("/c"), QStringLiteral("exit")}, 120000,
               env)
                   .exitCode
               == 0;
}

void endPrefix(const QString &prefix)
{
    // The result is ignored, so calling this for a prefix without a server does no harm.
    run(QStringLiteral("wineserver"), {QStringLiteral("-k")}, 10000, {QStringLiteral("WINEPREFIX=") + prefix});
}

bool writeBottle(const QString &name, const QJsonObject &programs)
{
    const QString folder = MachinePaths::bottlesDir() + QLatin1Char('/') + name;
    if (!QDir().mkpath(folder + QStringLiteral("/logs")))
        return false;
    // JSON text is also valid YAML, so it can be written to the .yml file as it is. An existing
    // file is overwritten.
    const QJsonObject config{{"Name", name},
                             {"Runner", "kavlin-wine10-stable"},
                             {"Windows", "win10"},
                             {"Creation_Date", "2024-01-01 09:00:00"},
                             {"External_Programs", programs}};
    QFile file(folder + QStringLiteral("/bottle.yml"));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(config).toJson()) > 0;
}

bool rewriteUnnoticed(const QString &path, const QByteArray &from, const QByteArray &to)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    QFile file(path);
    // Equal lengths keep the file's size, and the old times are taken before the file is touched.
    if (from.size() != to.size() || ::stat(name.constData(), &before) != 0 || !file.open(QIODevice::ReadWrite))
        return false;
    QByteArray text = file.readAll();
    if (!text.contains(from))
        return false;
    text.replace(from, to);
    // Reading left the position at the end; without the seek the new text would be appended.
    if (!file.seek(0) || file.write(text) != text.size())
        return false;
    // Closing flushes the buffered text. Done after the times are set back, that write would give
    // the file a new modification time.
    file.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    struct stat after {};
    // Succeeds only if size and modification time match to the nanosecond, so a reader comparing
    // these two sees no change. The change time (ctime) cannot be set back and does differ.
    return ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0 && ::stat(name.constData(), &after) == 0
           && after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec
           && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

QString installComponent(const QString &destDir, const QString &component, const QStringList &more)
{
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Is put in front of the install paths: with "/tmp/d", a file for "/usr/bin" lands in
    // "/tmp/d/usr/bin".
    env.insert(QStringLiteral("DESTDIR"), destDir);
    install.setProcessEnvironment(env);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(qEnvironmentVariable("KWB_CMAKE"), QStringList{QStringLiteral("--install"), qEnvironmentVariable("KWB_BUILD_DIR"),
                                                                 QStringLiteral("--component"), component}
                                                         + more);
    // Also false when the program could not be started; the error text tells the two cases apart.
    if (!install.waitForFinished(120000))
        return QStringLiteral("cmake --install did not end: ") + install.errorString();
    const QString output = QString::fromLocal8Bit(install.readAll());
    // Error output is merged into the normal output, so the returned text holds cmake's own
    // message. Success gives an empty string.
    if (install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0)
        return output.isEmpty() ? QStringLiteral("cmake --install failed") : output;
    return QString();
}

} // namespace KwbTest
