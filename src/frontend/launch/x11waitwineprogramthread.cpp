#include "x11waitwineprogramthread.h"

#include "systraywatcher.h"
#include "wineprocessinfo.h"
#include "x11display.h"

#include <QDebug>
#include <QMutexLocker>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

const char X11WaitWineProgramThread::programUuidKey[] = "_ZEL_WINE_PROGRAM_UUID=";

namespace {

// Windows smaller than this in either direction are splash screens, helper windows and
// the like, not the program's window.
constexpr int minimumWindowSide = 121;
// The answers of this many processes are kept at most; the cache starts over beyond it.
constexpr int maximumCachedProcesses = 512;
// Events that another thread's requests pulled off the connection do not wake poll();
// they are looked at after this long at the latest.
constexpr int idleWaitMs = 250;

} // namespace

X11WaitWineProgramThread::X11WaitWineProgramThread(QObject *parent)
    : QThread(parent)
    , display(new X11Display)
{
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    trayWatcher = new SystrayWatcher(this);
    if (!trayWatcher->init()) {
        qWarning() << "Failed to initialize the system tray watcher, skip to check tray icon for wine app";
    } else {
        connect(trayWatcher, &SystrayWatcher::trayIconAdded, this,
                &X11WaitWineProgramThread::onTrayIconAdded);
    }
}

X11WaitWineProgramThread::~X11WaitWineProgramThread()
{
    stop();
    wait();
    display.reset();
    if (wakeFd >= 0)
        close(wakeFd);
}

void X11WaitWineProgramThread::start(QThread::Priority priority)
{
    if (isRunning())
        return;
    stopRequested = false;
    QThread::start(priority);
}

void X11WaitWineProgramThread::stop()
{
    stopRequested = true;
    if (wakeFd >= 0) {
        const quint64 one = 1;
        ssize_t ignored = write(wakeFd, &one, sizeof one);
        Q_UNUSED(ignored);
    }
}

void X11WaitWineProgramThread::run()
{
    if (!display->isOpen())
        return;
    {
        QMutexLocker locker(&display->mutex());
        display->clearError();
        display->selectRootPropertyChanges();
    }
    // The tray watcher lives in the GUI thread; ask it there.
    QMetaObject::invokeMethod(trayWatcher, "getTrayIcons", Qt::QueuedConnection);
    // Windows that are already on screen count as well.
    scan();

    while (!stopRequested) {
        bool changed = false;
        {
            QMutexLocker locker(&display->mutex());
            changed = display->takeRootPropertyChanges();
        }
        if (stopRequested)
            break;
        if (changed)
            scan();
        else
            waitForActivity();
    }
}

void X11WaitWineProgramThread::waitForActivity()
{
    pollfd fds[2] = {{display->connectionFd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int n = poll(fds, wakeFd >= 0 ? 2 : 1, idleWaitMs);
    if (n > 0 && wakeFd >= 0 && (fds[1].revents & POLLIN)) {
        quint64 count = 0;
        ssize_t ignored = read(wakeFd, &count, sizeof count);
        Q_UNUSED(ignored);
    }
}

void X11WaitWineProgramThread::scan()
{
    QList<QString> found;
    {
        QMutexLocker locker(&display->mutex());
        display->clearError();
        const QList<unsigned long> windows = display->clientWindows();
        for (unsigned long window : windows) {
            const QMap<QString, QString> env = wineWindowEnvLocked(window, true);
            const auto it = env.constFind(QLatin1String(programUuidKey));
            if (it != env.constEnd())
                found.append(it.value());
        }
        // An error belongs to this scan only.
        display->clearError();
    }
    for (const QString &uuid : qAsConst(found))
        Q_EMIT winpopuped(uuid);
}

void X11WaitWineProgramThread::onTrayIconAdded(uint winId)
{
    if (!display->isOpen())
        return;
    const QMap<QString, QString> env = wineWindowEnv(winId, false);
    const auto it = env.constFind(QLatin1String(programUuidKey));
    if (it != env.constEnd())
        Q_EMIT winpopuped(it.value());
}

QMap<QString, QString> X11WaitWineProgramThread::wineWindowEnv(unsigned long window, bool checkSize)
{
    if (!display->isOpen())
        return {};
    QMutexLocker locker(&display->mutex());
    display->clearError();
    QMap<QString, QString> env = wineWindowEnvLocked(window, checkSize);
    display->clearError();
    return env;
}

QMap<QString, QString> X11WaitWineProgramThread::wineWindowEnvLocked(unsigned long window,
                                                                      bool checkSize)
{
    QMap<QString, QString> env;
    // A window that went away between the list and this request answers with an error;
    // it counts as a window without a pid and taints nothing after it.
    display->clearError();
    const quint32 pid = display->windowPid(window);
    if (pid == 0 || display->error())
        return env;
    const ProcessAnswer &answer = processAnswer(pid);
    if (!answer.wine)
        return env;
    if (checkSize) {
        const QSize size = display->windowSize(window);
        if (display->error() || !size.isValid() || size.width() < minimumWindowSide
            || size.height() < minimumWindowSide) {
            return env;
        }
    }
    if (answer.hasUuid)
        env.insert(QLatin1String(programUuidKey), QString::fromUtf8(answer.uuid));
    return env;
}

const X11WaitWineProgramThread::ProcessAnswer &X11WaitWineProgramThread::processAnswer(quint32 pid)
{
    const quint64 started = WineProcessInfo::startTime(pid);
    auto it = answers.find(pid);
    // A process's maps and environment do not change in a way that matters here; a pid
    // that now names another process (another start time) is asked again.
    if (it != answers.end() && started != 0 && it->startTime == started)
        return *it;
    if (answers.size() >= maximumCachedProcesses)
        answers.clear();
    ProcessAnswer answer;
    answer.startTime = started;
    answer.wine = WineProcessInfo::isWineProcess(pid);
    if (answer.wine) {
        answer.uuid = WineProcessInfo::environmentEntry(pid, QByteArray(programUuidKey),
                                                        &answer.hasUuid);
    }
    return *answers.insert(pid, answer);
}
