/*
 * Opens a private connection to the X server and answers questions about the windows on it: the
 * stacking list, a window's pid and size, and whether a root property changed. Opening enters the
 * connection in a process-wide table, which the error handler searches to find the object that
 * records the error code. Without a connection, each query returns its empty value before any Xlib
 * call.
 */
#include "x11display.h"

#include <QHash>
#include <QMutexLocker>

#include <mutex>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// X error handlers are process-wide. One handler of ours is installed while any
// X11Display is open: errors on our connections are recorded in their X11Display; errors
// on any other connection go to the handler that was installed before ours.
QMutex registryLock;
// Guarded by registryLock, as are the two variables below.
QHash<Display *, X11Display *> registry;
XErrorHandler previousHandler = nullptr;
bool handlerInstalled = false;

int x11ErrorHandler(Display *display, XErrorEvent *event)
{
    X11Display *ours = nullptr;
    XErrorHandler previous = nullptr;
    {
        // The lock covers only the lookup: registryLock is not recursive, so an earlier handler
        // that opens or closes an X11Display would hang if it were still held.
        QMutexLocker locker(&registryLock);
        ours = registry.value(display);
        previous = previousHandler;
    }
    if (ours) {
        ours->recordError(event->error_code);
        return 0;
    }
    return previous ? previous(display, event) : 0;
}

} // namespace

X11Display::X11Display()
{
    static std::once_flag threadsInitialised;
    // Concurrent constructors wait here until XInitThreads has returned, so none opens its
    // connection earlier.
    std::call_once(threadsInitialised, [] { XInitThreads(); });
    display = XOpenDisplay(nullptr);
    if (!display)
        return;
    QMutexLocker locker(&registryLock);
    registry.insert(display, this);
    // Installing twice would store our own handler as previousHandler, and an error on a foreign
    // connection would then call itself without end.
    if (!handlerInstalled) {
        previousHandler = XSetErrorHandler(x11ErrorHandler);
        handlerInstalled = true;
    }
}

X11Display::~X11Display()
{
    if (!display)
        return;
    {
        QMutexLocker locker(&registryLock);
        registry.remove(display);
        if (registry.isEmpty() && handlerInstalled) {
            // Put the earlier handler back, unless someone replaced ours meanwhile.
            XErrorHandler current = XSetErrorHandler(previousHandler);
            // Xlib reveals the current handler only by replacing it, hence the swap first and the
            // check afterwards.
            if (current != x11ErrorHandler)
                XSetErrorHandler(current);
            handlerInstalled = false;
            previousHandler = nullptr;
        }
    }
    QMutexLocker locker(&lock);
    XCloseDisplay(display);
    display = nullptr;
}

void X11Display::recordError(int code)
{
    int none = 0;
    // The exchange succeeds only while the record is 0: after clearError(), codes 3 and then 9
    // leave 3.
    lastError.compare_exchange_strong(none, code);
}

unsigned long X11Display::rootWindow() const
{
    return display ? DefaultRootWindow(display) : 0;
}

int X11Display::connectionFd() const
{
    return display ? ConnectionNumber(display) : -1;
}

QList<unsigned long> X11Display::clientWindows()
{
    QList<unsigned long> windows;
    if (!display)
        return windows;
    const Atom atom = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // The length counts 32-bit units, so the whole list comes in one reply.
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 0x7fffffff,
                                          False, AnyPropertyType, &type, &format, &count, &after,
                                          &data);
    if (status == Success && data && format == 32 && count > 0) {
        // Xlib hands 32-bit items over as longs.
        const auto *ids = reinterpret_cast<const unsigned long *>(data);
        windows.reserve(int(count));
        for (unsigned long i = 0; i < count; ++i)
            windows.append(ids[i]);
    }
    // Xlib may hand over a buffer even for an empty property, so freeing does not depend on the
    // checks above.
    if (data)
        XFree(data);
    return windows;
}

quint32 X11Display::windowPid(unsigned long window)
{
    if (!display)
        return 0;
    const Atom atom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    quint32 pid = 0;
    const int status = XGetWindowProperty(display, window, atom, 0, 0x7fffffff, False, XA_CARDINAL,
                                          &type, &format, &count, &after, &data);
    // A property of another type comes back with its real type and no items, and the pid stays 0.
    if (status == Success && data && type == XA_CARDINAL && format == 32 && count > 0)
        pid = quint32(*reinterpret_cast<const unsigned long *>(data));
    if (data)
        XFree(data);
    return pid;
}

QSize X11Display::windowSize(unsigned long window)
{
    if (!display)
        return {};
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    // A default QSize is -1 by -1, so isValid() tells a failed request from a tiny window.
    if (!XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth))
        return {};
    return QSize(int(width), int(height));
}

void X11Display::selectRootPropertyChanges()
{
    if (!display)
        return;
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    // The request could otherwise sit in the output buffer while the caller waits on the
    // descriptor.
    XFlush(display);
}

bool X11Display::takeRootPropertyChanges()
{
    if (!display)
        return false;
    bool changed = false;
    const Window root = DefaultRootWindow(display);
    // XPending also reads what has arrived without waiting, so XNextEvent does not block here.
    // Several changes collapse into one true.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == PropertyNotify && event.xproperty.window == root)
            changed = true;
    }
    return changed;
}
