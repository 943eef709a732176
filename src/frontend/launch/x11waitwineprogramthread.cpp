/*
 * Reports through winpopuped the program ids of Wine programs that have a window on screen or a
 * tray icon. The thread scans once at its start and again after root property changes, sleeping in
 * poll() in between, while tray icons arrive through a slot. Both ways share the display and the
 * finder under the display's mutex. An id can be emitted repeatedly, since reported ids are not
 * remembered.
 */
#include "x11waitwineprogramthread.h"

#include "systraywatcher.h"
#include "x11display.h"

#include <QDebug>
#include <QMutexLocker>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Events that another thread's requests pulled off the connection do not wake poll();
// they are looked at after this long at the latest.
constexpr int idleWaitMs = 250;

} // namespace

X11WaitWineProgramThread::X11WaitWineProgramThread(QObject *parent)
    : QThread(parent)
    , display(new X11Display)
    , finder(new WineWindowFinder(*display))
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
    // run() uses the display and wakeFd, so both must outlast the thread.
    wait();
    display.reset();
    if (wakeFd >= 0)
        close(wakeFd);
}

void X11WaitWineProgramThread::start(QThread::Priority priority)
{
    // Returning here also keeps the reset below from cancelling a stop() that the thread has not
    // seen yet.
    if (isRunning())
        return;
    stopRequested = false;
    QThread::start(priority);
}

void X11WaitWineProgramThread::stop()
{
    // Set before the write, so that the woken thread finds the flag already true.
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
        // Events are selected before the first scan, so a window that appears in between still
        // triggers another one.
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
        // A scan's own requests can pull events into Xlib's queue, where poll() cannot see them;
        // the queue is therefore checked again before sleeping.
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
        // Reading resets the counter to 0; otherwise each later poll() would return at once.
        quint64 count = 0;
        ssize_t ignored = read(wakeFd, &count, sizeof count);
        Q_UNUSED(ignored);
    }
}

void X11WaitWineProgramThread::scan()
{
    QStringList found;
    {
        QMutexLocker locker(&display->mutex());
        found = finder->programsWithWindows();
    }
    // Emitted after the mutex is released, so a directly connected slot may call wineWindowEnv(),
    // which locks it again.
    for (const QString &uuid : qAsConst(found))
        Q_EMIT winpopuped(uuid);
}

void X11WaitWineProgramThread::onTrayIconAdded(uint winId)
{
    if (!display->isOpen())
        return;
    // No size check: tray icons are usually far below the finder's minimum of 121 pixels.
    const QMap<QString, QString> env = wineWindowEnv(winId, false);
    const auto it = env.constFind(QLatin1String(WineWindowFinder::programUuidKey));
    if (it != env.constEnd())
        Q_EMIT winpopuped(it.value());
}

QMap<QString, QString> X11WaitWineProgramThread::wineWindowEnv(unsigned long window, bool checkSize)
{
    if (!display->isOpen())
        return {};
    // The tray slot comes here from the thread this object lives in, not from run(), and may wait
    // for a scan to finish.
    QMutexLocker locker(&display->mutex());
    display->clearError();
    QMap<QString, QString> env = finder->wineWindowEnv(window, checkSize);
    display->clearError();
    return env;
}
