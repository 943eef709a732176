#pragma once

// What a user does and sees through the X server, for benchmarks that drive the real
// program: key presses and clicks sent through the XTEST extension (the way a keyboard and
// a mouse send them), and the DAMAGE extension's reports of what a window shows, as the X
// server draws it. Link X11, Xtst and Xdamage.
#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QVector>
#include <QtGlobal>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <cstdio>
#include <poll.h>

class BenchXInput
{
public:
    ~BenchXInput()
    {
        if (m_display) {
            if (m_damage)
                XDamageDestroy(m_display, m_damage);
            XCloseDisplay(m_display);
        }
    }

    // False when there is no display or it lacks XTEST or DAMAGE.
    bool open()
    {
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return false;
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(m_display, &event, &error, &major, &minor))
            return false;
        return XDamageQueryExtension(m_display, &m_damageEvent, &error);
    }

    // The client window inside a top-level (a window manager's frame holds it): the first
    // window, breadth first, that has a name.
    Window clientOf(Window top)
    {
        QVector<Window> level{top};
        while (!level.isEmpty()) {
            QVector<Window> next;
            for (Window window : qAsConst(level)) {
                char *name = nullptr;
                if (XFetchName(m_display, window, &name) && name) {
                    XFree(name);
                    return window;
                }
                Window root = 0, parent = 0, *children = nullptr;
                unsigned int count = 0;
                if (XQueryTree(m_display, window, &root, &parent, &children, &count)) {
                    for (unsigned int i = 0; i < count; ++i)
                        next << children[i];
                    if (children)
                        XFree(children);
                }
            }
            level = next;
        }
        return top;
    }

    // Follows what the window shows from now on (one window at a time).
    void watch(Window window)
    {
        if (m_damage)
            XDamageDestroy(m_display, m_damage);
        m_window = window;
        m_damage = XDamageCreate(m_display, window, XDamageReportRawRectangles);
        XSync(m_display, False);
        drain();
    }

    // A point of the watched window in root coordinates.
    QPoint toRoot(int x, int y)
    {
        Window child = 0;
        int rootX = 0, rootY = 0;
        XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), x, y, &rootX, &rootY, &child);
        return QPoint(rootX, rootY);
    }

    // A click of the first button at a point of the watched window.
    void click(int x, int y)
    {
        const QPoint at = toRoot(x, y);
        XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), 0);
        XTestFakeButtonEvent(m_display, 1, True, 0);
        XTestFakeButtonEvent(m_display, 1, False, 0);
        XFlush(m_display);
    }

    // Presses (or releases) the key of a key symbol.
    void key(KeySym symbol, bool press)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, symbol), press ? True : False, 0);
        XFlush(m_display);
    }

    // Forgets the damage reported so far.
    void drain()
    {
        XSync(m_display, False);
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
    }

    // The end of the first burst of damage within the area (in window coordinates) that
    // begins within timeoutMs: damage reports that follow each other within gapMs belong to
    // one burst, the repaint of one frame. ms on the clock when the burst's last report came
    // (-1: none came).
    double firstBurst(const QElapsedTimer &clock, const QRect &area, int timeoutMs, int gapMs = 4)
    {
        double last = -1;
        const qint64 start = clock.elapsed();
        for (;;) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type != m_damageEvent + XDamageNotify)
                    continue;
                const auto *damage = reinterpret_cast<XDamageNotifyEvent *>(&event);
                const QRect hit(damage->area.x, damage->area.y, damage->area.width, damage->area.height);
                if (hit.intersects(area)) {
                    last = clock.nsecsElapsed() / 1e6;
                    trace("damage", last, *damage);
                }
            }
            const double now = clock.nsecsElapsed() / 1e6;
            if (last >= 0 && now - last >= gapMs)
                return last;
            if (last < 0 && clock.elapsed() - start >= timeoutMs)
                return -1;
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&fd, 1, 1);
        }
    }

    // Lets the clock come to `ms`, forgetting the damage reported meanwhile.
    void waitUntil(const QElapsedTimer &clock, int ms)
    {
        while (clock.elapsed() < ms) {
            if (m_trace) {
                while (XPending(m_display)) {
                    XEvent event;
                    XNextEvent(m_display, &event);
                    if (event.type != m_damageEvent + XDamageNotify)
                        continue;
                    trace("later", clock.nsecsElapsed() / 1e6, *reinterpret_cast<XDamageNotifyEvent *>(&event));
                }
            }
            drain();
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&fd, 1, int(qMax<qint64>(1, ms - clock.elapsed())));
        }
    }

    // Waits until the window has shown no change for quietMs (at most timeoutMs); ms on
    // the clock of the last change (-1 when it still changed at the end).
    double settled(const QElapsedTimer &clock, int quietMs, int timeoutMs)
    {
        double last = clock.nsecsElapsed() / 1e6;
        const qint64 start = clock.elapsed();
        for (;;) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == m_damageEvent + XDamageNotify)
                    last = clock.nsecsElapsed() / 1e6;
            }
            const double now = clock.nsecsElapsed() / 1e6;
            if (now - last >= quietMs)
                return last;
            if (clock.elapsed() - start >= timeoutMs)
                return -1;
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&fd, 1, 5);
        }
    }

private:
    // With KWB_BENCH_DAMAGE_TRACE set, every damage report of a key press (in its burst, and
    // the later ones until the next key) goes to stderr with its time on the key's clock.
    void trace(const char *what, double ms, const XDamageNotifyEvent &damage) const
    {
        if (m_trace)
            std::fprintf(stderr, "  %s %.2f ms %dx%d+%d+%d\n", what, ms, damage.area.width, damage.area.height,
                         damage.area.x, damage.area.y);
    }

    Display *m_display = nullptr;
    const bool m_trace = qEnvironmentVariableIsSet("KWB_BENCH_DAMAGE_TRACE");
    int m_damageEvent = 0;
    Window m_window = 0;
    Damage m_damage = 0;
};
