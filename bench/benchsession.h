#pragma once

// Shared by the benchmarks that measure the desktop program against its daemon.
//  - BenchSession: a fresh temporary HOME (XDG folders inside it, the service agreement
//    accepted and the environment set up as at an earlier start, the catalogue address on
//    a closed loopback port unless a catalogue is given) and
//    a private session bus of its own (dbus-daemon with the build tree's configuration, so
//    the build's daemon is activated on demand). Ended with everything still running
//    under that HOME.
//  - runBenchOnPrivateBus: runs this same benchmark program again in such a session; the
//    inner run sees KWB_BENCH_INNER=1.
//  - the figures of rounds (benchfigure.h).
// The including target defines KWB_BENCH_DAEMON, KWB_BENCH_SHARE_DIR and
// KWB_BENCH_DBUS_CONFIG.
#include "benchfigure.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <sys/types.h>
#include <unistd.h>

class BenchSession
{
public:
    BenchSession() = default;
    BenchSession(const BenchSession &) = delete;
    BenchSession &operator=(const BenchSession &) = delete;
    ~BenchSession() { end(); }

    // Makes the home and starts the bus; false when the bus did not start. The program
    // asks its catalogue at `catalogue` (a loopback address) when one is given.
    bool start(const QString &catalogue = QString())
    {
        if (!m_home.isValid())
            return false;
        for (const char *sub : {".config", ".local/share", ".cache", "runtime"})
            QDir().mkpath(m_home.filePath(QLatin1String(sub)));
        QFile::setPermissions(m_home.filePath("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        {
            // The user agreed to the service agreement at an earlier start of this version,
            // and the catalogue is asked on the loopback address given, or on a loopback
            // port where nothing listens, so no start waits on an outside address.
            QSettings settings(m_home.filePath(".config/kavlin/kavlin-wine-builder/settings.conf"), QSettings::IniFormat);
            settings.setValue(QStringLiteral("basic.update_log.version"), QStringLiteral("3.5.0.4"));
            settings.setValue(QStringLiteral("client.base_url."),
                              catalogue.isEmpty() ? QStringLiteral("http://127.0.0.1:9") : catalogue);
        }
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("HOME", m_home.path());
        m_env.insert("XDG_CONFIG_HOME", m_home.filePath(".config"));
        m_env.insert("XDG_DATA_HOME", m_home.filePath(".local/share"));
        m_env.insert("XDG_CACHE_HOME", m_home.filePath(".cache"));
        m_env.insert("XDG_RUNTIME_DIR", m_home.filePath("runtime"));
        m_env.insert("KWB_DAEMON", KWB_BENCH_DAEMON);
        m_env.insert("KAVLIN_WINE_BUILDER_SHARE_DIR", KWB_BENCH_SHARE_DIR);
        // Where an installed release build finds its "bin" scripts (the PE version
        // script): the build tree keeps them with the shared files.
        m_env.insert("KAVLIN_WINE_BUILDER_BIN_DIR", KWB_BENCH_SHARE_DIR "/tools");
        m_env.remove("DBUS_SESSION_BUS_ADDRESS");

        // The environment a first start sets up (the folders of bottles and runners, the
        // system's Wine as the default runner) is in place, as it is for a user who has
        // started the program before: the program's own set-up script, run once here.
        QProcess setUp;
        setUp.setProcessEnvironment(m_env);
        setUp.setStandardOutputFile(QProcess::nullDevice());
        setUp.setStandardErrorFile(QProcess::nullDevice());
        setUp.start(QStringLiteral(KWB_BENCH_SHARE_DIR "/package-scripts/init-bottle-in-client.sh"),
                    {QStringLiteral("-r")});
        if (!setUp.waitForFinished(60000) || setUp.exitCode() != 0)
            return false;

        m_bus.setProcessEnvironment(m_env);
        // The bus's messages and those of the daemon it starts (which writes to the bus's
        // error output) are not the benchmark's.
        m_bus.setStandardErrorFile(QProcess::nullDevice());
        m_bus.start("dbus-daemon", {"--config-file=" KWB_BENCH_DBUS_CONFIG, "--nofork", "--print-address=1"});
        if (!m_bus.waitForStarted(10000))
            return false;
        QByteArray address;
        while (!address.contains('\n') && m_bus.waitForReadyRead(10000))
            address += m_bus.readAllStandardOutput();
        address = address.trimmed();
        if (address.isEmpty())
            return false;
        m_env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address));
        return true;
    }

    QProcessEnvironment environment() const { return m_env; }
    QString home() const { return m_home.path(); }
    // The folder of the bottles of this home.
    QString bottlesDir() const
    {
        return m_env.value(QStringLiteral("KAVLIN_WINE_BOTTLES_DIR"),
                           m_env.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/kavlin-wine-bottles"));
    }

    // Ends the bus and every process still running with this HOME (a daemon the bus
    // started, Wine servers of bottles made under it), by their process ids.
    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            if (!m_bus.waitForFinished(5000)) {
                m_bus.kill();
                m_bus.waitForFinished(5000);
            }
        }
        const QByteArray mark = "HOME=" + QFile::encodeName(m_home.path());
        for (int pass = 0; pass < 2; ++pass) {
            const QList<pid_t> left = processesWith(mark);
            for (pid_t pid : left)
                ::kill(pid, pass == 0 ? SIGTERM : SIGKILL);
            if (left.isEmpty())
                break;
            QThread::msleep(300);
        }
    }

private:
    static QList<pid_t> processesWith(const QByteArray &mark)
    {
        QList<pid_t> found;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            bool number = false;
            const pid_t pid = pid_t(entry.toInt(&number));
            if (!number || pid == ::getpid())
                continue;
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            if (!environ.open(QIODevice::ReadOnly))
                continue;
            if (environ.readAll().split('\0').contains(mark))
                found << pid;
        }
        return found;
    }

    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    QProcess m_bus;
    bool m_ended = false;
};

// Ends a process a round started: asked to end, killed when it has not ended in ten seconds.
inline void benchEndProcess(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Runs this same benchmark program again, with the given arguments, in a fresh session
// (home and private bus) and returns its exit code. The inner run sees KWB_BENCH_INNER=1.
// With output given, the inner run's output (standard output and error) is kept there
// instead of printed.
inline int runBenchOnPrivateBus(const QStringList &arguments, QByteArray *output = nullptr)
{
    BenchSession session;
    if (!session.start()) {
        std::printf("the private session bus did not start\n");
        return 1;
    }
    QProcessEnvironment env = session.environment();
    env.insert("KWB_BENCH_INNER", "1");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(output ? QProcess::MergedChannels : QProcess::ForwardedChannels);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    if (!process.waitForStarted(10000))
        return 1;
    if (output) {
        while (process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(-1);
            *output += process.readAllStandardOutput();
        }
        *output += process.readAllStandardOutput();
    }
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 1;
}

// One round: the inner run's output, which is also printed when the run failed; a failure
// sets *status to 1.
inline QByteArray benchRound(const QStringList &arguments, int *status)
{
    QByteArray output;
    if (runBenchOnPrivateBus(arguments, &output) != 0) {
        std::printf("%s", output.constData());
        *status = 1;
    }
    return output;
}

// True in the inner run, which it prepares: widgets offscreen unless a platform is set,
// and no debug or info output.
inline bool isInnerBenchRun()
{
    if (!qEnvironmentVariableIsSet("KWB_BENCH_INNER"))
        return false;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
    return true;
}
