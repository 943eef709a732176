#pragma once

#include <QList>
#include <QMutex>
#include <QSize>

#include <atomic>

struct _XDisplay;

// A connection of our own to the X server named by DISPLAY, for watching windows from a
// thread. Xlib is initialised for threads before the connection opens, every use of the
// connection holds mutex(), and X errors that happen on this connection are recorded
// here (never fatal, never seen by other connections' handlers): callers clear the record
// before a unit of work and look at it afterwards, so one failed request never taints
// later ones.
class X11Display
{
public:
    X11Display();
    ~X11Display();
    X11Display(const X11Display &) = delete;
    X11Display &operator=(const X11Display &) = delete;

    bool isOpen() const { return display != nullptr; }
    _XDisplay *handle() const { return display; }
    QMutex &mutex() { return lock; }
    unsigned long rootWindow() const;
    int connectionFd() const;

    // The rest is called with mutex() held.
    void clearError() { lastError = 0; }
    // The error code of the first X error since clearError(), 0 when there was none.
    int error() const { return lastError; }

    // Windows of the window manager's "_NET_CLIENT_LIST_STACKING", bottom to top; empty
    // when there is no window manager or the property is not a list of 32-bit ids.
    QList<unsigned long> clientWindows();
    // "_NET_WM_PID" of a window, 0 when unknown or when the window no longer exists.
    quint32 windowPid(unsigned long window);
    // The window's size, invalid when it cannot be read.
    QSize windowSize(unsigned long window);

    // Asks for property-change events of the root window.
    void selectRootPropertyChanges();
    // Takes every event already received; true when one of them was a property change
    // of the root window.
    bool takeRootPropertyChanges();

    // Called by the process-wide error handler.
    void recordError(int code);

private:
    _XDisplay *display = nullptr;
    QMutex lock;
    std::atomic_int lastError{0};
};
