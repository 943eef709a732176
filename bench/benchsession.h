#pragma once

// Shared by the benchmarks that measure the desktop program against its daemon: runs this
// same benchmark program again, with the given arguments, in a fresh temporary HOME on a
// private session bus where the build tree's daemon is activated, and returns its exit
// code. The inner run sees KWB_BENCH_INNER=1. With output given, the inner run's standard
// output is kept there as well as printed. The including target defines
// KWB_BENCH_DAEMON, KWB_BENCH_SHARE_DIR and KWB_BENCH_DBUS_CONFIG.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

inline int runBenchOnPrivateBus(const QStringList &arguments, QByteArray *output = nullptr)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *sub : {".config", ".local/share", ".cache", "runtime"})
        QDir().mkpath(home.filePath(QLatin1String(sub)));
    QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
    env.insert("XDG_CACHE_HOME", home.filePath(".cache"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("KWB_DAEMON", KWB_BENCH_DAEMON);
    env.insert("KAVLIN_WINE_BUILDER_SHARE_DIR", KWB_BENCH_SHARE_DIR);
    // Where an installed release build finds its "bin" scripts (the PE version script): the
    // build tree keeps them with the shared files.
    env.insert("KAVLIN_WINE_BUILDER_BIN_DIR", KWB_BENCH_SHARE_DIR "/tools");
    env.insert("KWB_BENCH_INNER", "1");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(output ? QProcess::ForwardedErrorChannel : QProcess::ForwardedChannels);
    process.start("dbus-run-session", QStringList{"--config-file=" KWB_BENCH_DBUS_CONFIG, "--",
                                                  QCoreApplication::applicationFilePath()}
                                          + arguments);
    if (output) {
        while (process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(-1);
            const QByteArray part = process.readAllStandardOutput();
            std::fwrite(part.constData(), 1, size_t(part.size()), stdout);
            std::fflush(stdout);
            *output += part;
        }
        *output += process.readAllStandardOutput();
    }
    process.waitForFinished(-1);
    return process.exitCode();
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
