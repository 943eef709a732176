#pragma once

#include <QMap>
#include <QThread>

#include "winewindowfinder.h"

#include <atomic>
#include <memory>

class SystrayWatcher;
class X11Display;

// Tells when a Windows program started with a program uuid shows a window: from a
// thread of its own it waits for property changes of the X root window, walks the window
// manager's client list and reports the "_ZEL_WINE_PROGRAM_UUID" of every Wine process
// that owns a window of at least 121 by 121 pixels. Tray icons (from the desktop's tray
// manager) are checked the same way, without the size limit.
class X11WaitWineProgramThread : public QThread
{
    Q_OBJECT

public:
    explicit X11WaitWineProgramThread(QObject *parent = nullptr);
    ~X11WaitWineProgramThread() override;

    // Starts the watch loop unless it is running. A stop request made before the loop
    // began is honoured: the loop then ends at once (a stop that comes while the thread
    // is starting is never lost). Hides QThread::start on purpose.
    void start(QThread::Priority priority = QThread::InheritPriority);

    // Asks the watch loop to end; returns at once.
    void stop();

    // The environment entries of the process of a window that matter here
    // (WineWindowFinder::wineWindowEnv). Takes the display's lock.
    QMap<QString, QString> wineWindowEnv(unsigned long window, bool checkSize);

Q_SIGNALS:
    void winpopuped(QString uuid);

protected:
    void run() override;

private Q_SLOTS:
    void onTrayIconAdded(uint winId);

private:
    void scan();
    void waitForActivity();

    std::atomic_bool stopRequested{false};
    std::unique_ptr<X11Display> display;
    SystrayWatcher *trayWatcher = nullptr;
    int wakeFd = -1;
    // Used with the display's lock held.
    std::unique_ptr<WineWindowFinder> finder;
};
