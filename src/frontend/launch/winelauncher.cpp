#include "winelauncher.h"

#include "bottlesconfig.h"
#include "launchpaths.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <initializer_list>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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

// The descriptor a held script reads its run from, and the option that holds it (both
// as the script knows them).
constexpr int heldStartChildFd = 4;
const QByteArray heldOption = QByteArrayLiteral("--held");
// A run whose arguments and environment are larger is started as a script of its own
// (the script reads at most 4 MiB); the pipe is made to hold a word this large.
constexpr int heldWordLimit = 1024 * 1024;
// How long a held script is given to take its word (its interpreter may still start).
constexpr int heldWordWaitMs = 5000;

// A launcher script started directly, as this process keeps it: its process (and a
// descriptor of it), the writing end of its standard input (kept open, as QProcess keeps
// it), the reading end of the pipe of its word of Wine's start, and for a held script the
// writing end of the pipe its run is told through.
struct ScriptChild {
    pid_t pid = 0;
    int pidFd = -1;
    int input = -1;
    int word = -1;
    int message = -1;
};

// The script held for the next launch started directly, and its program's path.
QMutex heldMutex;
ScriptChild held;
QByteArray heldProgram;

void closeAll(std::initializer_list<int> descriptors)
{
    for (const int fd : descriptors) {
        if (fd >= 0)
            ::close(fd);
    }
}

// A descriptor that is not below `floor`: one the spawn hands to the child must not be a
// number that an earlier hand-over has taken, nor its own target (duplicated onto itself
// it would stay close-on-exec). -1 (the original closed) when none is left.
int descriptorFrom(int fd, int floor)
{
    if (fd < 0 || fd >= floor)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, floor);
    ::close(fd);
    return moved;
}

// Writes all of `data` to the non-blocking `fd` within timeoutMs. A reader that has gone
// makes it fail, without the SIGPIPE that would end this process.
bool writeWhole(int fd, const QByteArray &data, int timeoutMs)
{
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const QDeadlineTimer deadline(timeoutMs);
    const char *next = data.constData();
    qsizetype left = data.size();
    bool written = true;
    while (left > 0) {
        const ssize_t count = ::write(fd, next, size_t(left));
        if (count > 0) {
            next += count;
            left -= count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN) {
            pollfd room{fd, POLLOUT, 0};
            const int ready = ::poll(&room, 1, int(deadline.remainingTime()));
            if (ready > 0 || (ready < 0 && errno == EINTR))
                continue;
        }
        written = false;
        break;
    }
    if (!written) {
        // The SIGPIPE of a write to a pipe without a reader is taken here.
        const timespec none{0, 0};
        while (::sigtimedwait(&pipeSignal, nullptr, &none) > 0) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

// Starts a launcher script as a plain process (posix_spawn): `arguments` (the program
// first) and `environment`, every signal delivered and none left to a handler of ours.
// Its standard input is a pipe whose writing end this process keeps, as QProcess gives its
// child; output and error are this process's own (a forwarded channel). The script writes
// one byte to wineStartChildFd once Wine is started (its number in the environment, added
// here unless the script is held, whose run brings it). A held script reads its run from
// heldStartChildFd. Its exec, and Wine's, close what the script did not keep.
bool spawnScript(const QList<QByteArray> &arguments, QList<QByteArray> environment, bool heldStart, ScriptChild *child)
{
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return false;
    int word[2];
    if (::pipe2(word, O_CLOEXEC) != 0) {
        closeAll({input[0], input[1]});
        return false;
    }
    word[1] = descriptorFrom(word[1], heldStartChildFd + 1);
    int message[2] = {-1, -1};
    if (heldStart) {
        if (::pipe2(message, O_CLOEXEC) != 0 || (message[0] = descriptorFrom(message[0], heldStartChildFd + 1)) < 0
            || word[1] < 0) {
            closeAll({input[0], input[1], word[0], word[1], message[0], message[1]});
            return false;
        }
        // Room for the whole word, so that its writer need not wait for the interpreter's
        // start (a smaller pipe only makes it wait); written without blocking.
        ::fcntl(message[1], F_SETPIPE_SZ, heldWordLimit);
        ::fcntl(message[1], F_SETFL, ::fcntl(message[1], F_GETFL) | O_NONBLOCK);
    } else if (word[1] >= 0) {
        environment << wineStartPrefix() + QByteArray::number(wineStartChildFd);
    }
    std::vector<char *> argv, envp;
    for (const QByteArray &arg : arguments)
        argv.push_back(const_cast<char *>(arg.constData()));
    argv.push_back(nullptr);
    for (const QByteArray &entry : environment)
        envp.push_back(const_cast<char *>(entry.constData()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    if (word[1] >= 0)
        posix_spawn_file_actions_adddup2(&actions, word[1], wineStartChildFd);
    if (message[0] >= 0)
        posix_spawn_file_actions_adddup2(&actions, message[0], heldStartChildFd);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failed
        = ::posix_spawn(&pid, arguments.constFirst().constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    closeAll({input[0], word[1], message[0]});
    if (failed != 0 || word[1] < 0) {
        ::close(word[0]);
        word[0] = -1;
    }
    if (failed != 0) {
        closeAll({input[1], message[1]});
        return false;
    }
    child->pid = pid;
    child->input = input[1];
    child->word = word[0];
    child->message = message[1];
    return true;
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
    envStore.erase(std::remove_if(envStore.begin(), envStore.end(),
                                  [](const QByteArray &entry) { return entry.startsWith(wineStartPrefix()); }),
                   envStore.end());
    if (adoptHeldScript(argStore, envStore))
        return true;
    ScriptChild child;
    if (!spawnScript(argStore, envStore, false, &child))
        return false;
    directPid = child.pid;
    directInput = child.input;
    directWineStart = child.word;
    directPidFd = openProcessDescriptor(child.pid);
    return true;
}

bool WineLauncher::adoptHeldScript(const QList<QByteArray> &arguments, const QList<QByteArray> &environment)
{
    ScriptChild child;
    {
        QMutexLocker lock(&heldMutex);
        if (held.pid <= 0 || arguments.isEmpty() || arguments.constFirst() != heldProgram)
            return false;
        std::swap(child, held);
    }
    // The number of arguments after the program, the arguments and the environment, each
    // ended by a NUL byte; the word's descriptor is the one the script was started with.
    QByteArray word = QByteArray::number(arguments.size() - 1) + '\0';
    bool fits = true;
    for (int i = 1; i < arguments.size(); ++i) {
        fits = fits && !arguments.at(i).contains('\0');
        word += arguments.at(i) + '\0';
    }
    for (const QByteArray &entry : environment) {
        fits = fits && !entry.contains('\0');
        word += entry + '\0';
    }
    if (child.word >= 0)
        word += wineStartPrefix() + QByteArray::number(wineStartChildFd) + '\0';
    fits = fits && word.size() <= heldWordLimit;
    const bool told = fits && writeWhole(child.message, word, heldWordWaitMs);
    ::close(child.message);
    child.message = -1;
    if (!told) {
        // A script that could not be told ends here; the launch starts its own.
        qWarning() << "the launcher script started ahead could not be handed its run";
        ::kill(child.pid, SIGKILL);
        pid_t done;
        do {
            done = ::waitpid(child.pid, nullptr, 0);
        } while (done < 0 && errno == EINTR);
        closeAll({child.input, child.word, child.pidFd});
        return false;
    }
    directPid = child.pid;
    directInput = child.input;
    directWineStart = child.word;
    directPidFd = child.pidFd;
    return true;
}

void WineLauncher::holdScript()
{
    if (!spawnsDirectly())
        return;
    QMutexLocker lock(&heldMutex);
    if (held.pid > 0)
        return;
    const QByteArray path = QFile::encodeName(launcherScriptPath());
    // Its own environment is the one it starts with; the run's comes with its arguments.
    QList<QByteArray> environment;
    for (char **entry = environ; entry && *entry; ++entry)
        environment << QByteArray(*entry);
    ScriptChild child;
    if (!spawnScript({path, heldOption}, environment, true, &child))
        return;
    child.pidFd = openProcessDescriptor(child.pid);
    held = child;
    heldProgram = path;
}

void WineLauncher::releaseHeldScript()
{
    ScriptChild child;
    {
        QMutexLocker lock(&heldMutex);
        std::swap(child, held);
    }
    if (child.pid <= 0)
        return;
    // Its start's pipe closed without a word, the script ends as soon as it has read it.
    closeAll({child.message, child.input, child.word, child.pidFd});
    std::thread([pid = child.pid] {
        pid_t done;
        do {
            done = ::waitpid(pid, nullptr, 0);
        } while (done < 0 && errno == EINTR);
    }).detach();
}

pid_t WineLauncher::heldScriptPid()
{
    QMutexLocker lock(&heldMutex);
    return held.pid;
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
