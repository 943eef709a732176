#include "winelauncher.h"

#include "bottlesconfig.h"
#include "launchpaths.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Wine takes the window class from WINE_WMCLASS; a long name is cut to 64 characters
// and marked with "...".
QString windowClass(const QString &name)
{
    const int limit = 64;
    if (name.size() > limit)
        return name.left(limit) + QStringLiteral("...");
    return name;
}

int openProcessDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid)
    errno = ENOSYS;
    return -1;
#endif
}

// The descriptor a launcher script started directly writes its word of Wine's start to.
constexpr int wineStartChildFd = 3;

QByteArray wineStartPrefix()
{
    return QByteArray(WineLauncher::wineStartFdVariable) + '=';
}

} // namespace

WineLauncher::WineLauncher(QObject *parent)
    : QProcess(nullptr)
{
    Q_UNUSED(parent)
    setProgram(launcherScriptPath());
    setProcessChannelMode(QProcess::ForwardedOutputChannel);

    // The desktop file that launched this program is not the Windows program's.
    const QStringList system = QProcessEnvironment::systemEnvironment().toStringList();
    for (const QString &entry : system) {
        // Nor is a start word's descriptor a Windows program was handed (the script takes
        // it out of Wine's environment; a direct start gives its own).
        if (!entry.startsWith(QLatin1String("GIO_LAUNCHED_DESKTOP_FILE"))
            && !entry.startsWith(QLatin1String(wineStartPrefix())))
            envList << entry;
    }
    addEnv(QStringLiteral("ATTACH_FILE_DIALOG=1"));
}

WineLauncher::WineLauncher(const QString &bottleName, QObject *parent)
    : WineLauncher(parent)
{
    setBottle(bottleName);
}

WineLauncher::~WineLauncher()
{
    // As QProcess does with a child still running when it goes.
    if (directPid > 0)
        close();
    releaseSpawnedChild();
}

bool WineLauncher::spawnsDirectly()
{
    static const bool supported = [] {
        const int fd = openProcessDescriptor(::getpid());
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }();
    return supported;
}

void WineLauncher::startChild()
{
    if (!spawnDirectly) {
        start(QIODevice::ReadWrite);
        return;
    }
    spawnDirectly = false;
    if (!spawnChild())
        qWarning().noquote() << "the launcher could not be started:" << program();
}

bool WineLauncher::spawnChild()
{
    if (directPid > 0 || !spawnsDirectly())
        return false;
    const QByteArray path = QFile::encodeName(program());
    QList<QByteArray> argStore{path};
    for (const QString &arg : arguments())
        argStore << arg.toLocal8Bit();
    // The environment as QProcess hands it on: one entry per name, the last one given.
    QList<QByteArray> envStore;
    for (const QString &entry : processEnvironment().toStringList())
        envStore << entry.toLocal8Bit();
    std::vector<char *> argv, envp;
    for (QByteArray &arg : argStore)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (QByteArray &entry : envStore)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // Standard input is a pipe whose writing end this process keeps, as QProcess gives its
    // child; output and error are this process's own (a forwarded channel).
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return false;
    // The script writes one byte to wineStartChildFd once Wine is started (its number in
    // the environment); its exec, and Wine's, close what the script did not keep.
    int word[2];
    if (::pipe2(word, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return false;
    }
    if (word[1] == wineStartChildFd) {
        // Duplicated onto itself, it would stay close-on-exec.
        const int moved = ::fcntl(word[1], F_DUPFD_CLOEXEC, wineStartChildFd + 1);
        ::close(word[1]);
        word[1] = moved;
    }
    envStore.erase(std::remove_if(envStore.begin(), envStore.end(),
                                  [](const QByteArray &entry) { return entry.startsWith(wineStartPrefix()); }),
                   envStore.end());
    if (word[1] >= 0)
        envStore << wineStartPrefix() + QByteArray::number(wineStartChildFd);
    envp.clear();
    for (QByteArray &entry : envStore)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    if (word[1] >= 0)
        posix_spawn_file_actions_adddup2(&actions, word[1], wineStartChildFd);
    // The child starts with every signal delivered and none left to a handler of ours.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    if (word[1] >= 0)
        ::close(word[1]);
    if (failed != 0 || word[1] < 0) {
        ::close(word[0]);
        word[0] = -1;
    }
    if (failed != 0) {
        ::close(input[1]);
        return false;
    }
    directPid = pid;
    directInput = input[1];
    directWineStart = word[0];
    directPidFd = openProcessDescriptor(pid);
    return true;
}

void WineLauncher::watchSpawnedChild()
{
    if (directPid <= 0 || directEnd)
        return;
    if (directPidFd < 0) {
        // Without a descriptor nothing could tell its end: it is waited for now.
        int code = 0;
        QProcess::ExitStatus status = QProcess::NormalExit;
        if (reapSpawnedChild(true, &code, &status))
            QMetaObject::invokeMethod(this, [this, code, status] { emit finished(code, status); }, Qt::QueuedConnection);
        return;
    }
    directEnd = new QSocketNotifier(directPidFd, QSocketNotifier::Read, this);
    connect(directEnd, &QSocketNotifier::activated, this, [this] {
        int code = 0;
        QProcess::ExitStatus status = QProcess::NormalExit;
        if (reapSpawnedChild(false, &code, &status))
            emit finished(code, status);
    });
}

bool WineLauncher::reapSpawnedChild(bool block, int *exitCode, QProcess::ExitStatus *exitStatus)
{
    if (directPid <= 0)
        return false;
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(directPid, &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0)
        return false;
    // As QProcess reports it: the exit code, or the number of the signal that ended it.
    if (done == directPid && WIFSIGNALED(status)) {
        *exitCode = WTERMSIG(status);
        *exitStatus = QProcess::CrashExit;
    } else {
        *exitCode = done == directPid && WIFEXITED(status) ? WEXITSTATUS(status) : 255;
        *exitStatus = done == directPid ? QProcess::NormalExit : QProcess::CrashExit;
    }
    directPid = 0;
    releaseSpawnedChild();
    return true;
}

void WineLauncher::releaseSpawnedChild()
{
    delete directEnd;
    directEnd = nullptr;
    if (directPidFd >= 0)
        ::close(directPidFd);
    directPidFd = -1;
    if (directInput >= 0)
        ::close(directInput);
    directInput = -1;
    if (directWineStart >= 0)
        ::close(directWineStart);
    directWineStart = -1;
}

void WineLauncher::terminateSpawnedChild()
{
    if (directPid > 0)
        ::kill(directPid, SIGTERM);
}

bool WineLauncher::waitForSpawnedChild(int timeoutMs)
{
    if (directPid <= 0)
        return true;
    if (directPidFd >= 0) {
        pollfd end{directPidFd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&end, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0)
            return false;
    }
    int code = 0;
    QProcess::ExitStatus status = QProcess::NormalExit;
    if (!reapSpawnedChild(directPidFd < 0, &code, &status))
        return false;
    emit finished(code, status);
    return true;
}

WineLauncher::WineStart WineLauncher::waitForWineStart(int timeoutMs)
{
    if (directWineStart < 0)
        return WineStart::NotStarted;
    const QDeadlineTimer deadline(timeoutMs);
    pollfd word{directWineStart, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&word, 1, int(deadline.remainingTime()));
    } while (ready < 0 && errno == EINTR);
    WineStart said = WineStart::Pending;
    if (ready > 0) {
        char byte = 0;
        ssize_t got;
        do {
            got = ::read(directWineStart, &byte, 1);
        } while (got < 0 && errno == EINTR);
        said = got == 1 ? WineStart::Started : WineStart::NotStarted;
    }
    // Asked once: a script still busy writes into a pipe nobody reads, which it survives.
    ::close(directWineStart);
    directWineStart = -1;
    return said;
}

bool WineLauncher::running() const
{
    return directPid > 0 || state() != QProcess::NotRunning;
}

void WineLauncher::close()
{
    if (directPid > 0) {
        ::kill(directPid, SIGKILL);
        int code = 0;
        QProcess::ExitStatus status = QProcess::NormalExit;
        // Told as QProcess tells the end of a child it closes.
        if (reapSpawnedChild(true, &code, &status))
            emit finished(code, status);
    }
    QProcess::close();
}

void WineLauncher::setBottle(const QString &bottleName)
{
    setBottle(bottleName, logPath.isEmpty() ? BottlesConfig::instance()->get(bottleName) : QJsonObject());
}

void WineLauncher::setBottle(const QString &bottleName, const QJsonObject &bottleConfig)
{
    bottle = bottleName;
    config = QJsonObject();
    if (!logPath.isEmpty())
        return;
    config = bottleConfig;
    const QString prefix = config.value(QStringLiteral("Path")).toString();
    if (prefix.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Bottle ") + bottle + QStringLiteral(" not exists");
        return;
    }
    logsDir = prefix + QStringLiteral("/logs");
}

void WineLauncher::addEnv(const QString &entry)
{
    envList << entry;
    setEnvironment(envList);
}

void WineLauncher::handOverConfig(const QJsonObject &bottleConfig, const QString &uuid, const QJsonObject &entry)
{
    const QString prefix = bottleConfig.value(QStringLiteral("Path")).toString();
    if (prefix.isEmpty())
        return;
    QJsonObject given{{QStringLiteral("bottle"), bottle},
                      {QStringLiteral("Path"), prefix},
                      {QStringLiteral("Runner"), bottleConfig.value(QStringLiteral("Runner"))}};
    if (!uuid.isEmpty())
        given.insert(QStringLiteral("External_Programs"), QJsonObject{{uuid, entry}});
    const QByteArray text = QJsonDocument(given).toJson(QJsonDocument::Compact);
    // The kernel takes at most 128 KiB for one environment entry, and a process whose
    // environment it refuses does not start at all: a larger configuration (a program
    // entry grown large in the bottle's own file) is left to the script to ask for.
    if (text.size() > handOverLimit)
        return;
    addEnv(QStringLiteral("KAVLIN_WINE_BOTTLE_CONFIG=") + QString::fromUtf8(text));
}

void WineLauncher::appendOptions(QStringList &args)
{
    if (!logPath.isEmpty())
        args << QStringLiteral("--log-path") << logPath;
    if (cli)
        args << QStringLiteral("--cli");
    if (showLogs) {
        args << QStringLiteral("--show-logs");
        setReadChannel(QProcess::StandardError);
    }
    if (wait)
        args << QStringLiteral("--wait");
}

void WineLauncher::launchByUuid(const QString &uuid)
{
    if (logPath.isEmpty())
        logPath = logsDir + QStringLiteral("/wine-program-") + uuid + QStringLiteral(".txt");

    QStringList args{bottle};
    appendOptions(args);
    args << QStringLiteral("--uuid") << uuid;
    setArguments(args);

    const QJsonObject bottleConfig = BottlesConfig::instance()->get(bottle);
    const QJsonObject entry
        = bottleConfig.value(QStringLiteral("External_Programs")).toObject().value(uuid).toObject();
    if (entry.isEmpty())
        qWarning().noquote() << QStringLiteral("program ") + uuid + QStringLiteral(" not in bottles: ") + bottle;
    else
        handOverConfig(bottleConfig, uuid, entry);

    const QString desktopFile = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                                + QLatin1Char('/') + uuid + QStringLiteral(".desktop");
    if (QFileInfo::exists(desktopFile)) {
        addEnv(QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE=") + desktopFile);
        qInfo().noquote() << QStringLiteral("add GIO_LAUNCHED_DESKTOP_FILE to ") + desktopFile;
    }

    addEnv(QStringLiteral("WINE_WMCLASS=")
           + windowClass(entry.value(QStringLiteral("name")).toString()));

    qInfo() << "launching " << program() << arguments();
    startChild();
}

void WineLauncher::launchExe(const QString &exePath, const QStringList &exeArgs)
{
    const QString fileName = exePath.section(QLatin1Char('/'), -1);
    if (logPath.isEmpty())
        logPath = logsDir + QStringLiteral("/wine-") + fileName + QStringLiteral(".txt");

    QStringList args{bottle};
    appendOptions(args);
    args << exePath << exeArgs;
    setArguments(args);

    qInfo() << "launching " << program() << arguments();
    addEnv(QStringLiteral("WINE_WMCLASS=") + windowClass(fileName));
    // The configuration read by setBottle a moment ago, else read now.
    handOverConfig(config.isEmpty() ? BottlesConfig::instance()->get(bottle) : config);
    startChild();
}

void WineLauncher::launchProgram(const QString &argument)
{
    if (bottle.isEmpty()) {
        qWarning() << "No bottle selected";
        return;
    }
    setArguments({bottle, argument});
    qInfo() << "launching " << program() << arguments();
    startChild();
}
