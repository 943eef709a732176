#pragma once

// Watches the X server for top-level windows being mapped, as a user sees a window appear:
// an X client that selects SubstructureNotify on the root window and waits for the first
// MapNotify of a window of at least a given size (the window manager's frame, or the
// client's own window where no window manager runs), optionally one whose own or a child's
// name is a given title. Link X11.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QPair>
#include <QVector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <cstdio>

class BenchMapWatch
{
public:
    ~BenchMapWatch()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    bool open()
    {
        // A window can be gone by the time it is looked at: such errors are not fatal here.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return false;
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XSync(m_display, False);
        return true;
    }

    // Puts the pointer where it is when the user starts a program from the desktop's menu
    // or dock: at the screen's bottom left corner, off the window the program shows in the
    // middle of the screen (where a pointer left over the window would draw a row hovered).
    void restPointerAtLauncher()
    {
        const Window root = DefaultRootWindow(m_display);
        XWarpPointer(m_display, None, root, 0, 0, 0, 0, 0, DisplayHeight(m_display, DefaultScreen(m_display)) - 1);
        XSync(m_display, False);
    }

    // Forgets the maps seen so far (of an earlier run).
    void reset()
    {
        m_settledHash = 0;
        XSync(m_display, False);
        XEvent event;
        while (XPending(m_display))
            XNextEvent(m_display, &event);
    }

    // Milliseconds on the clock when the first matching window was mapped, or -1 after
    // timeoutMs.
    double waitForMap(const QElapsedTimer &clock, int minWidth, int minHeight, const char *title, int timeoutMs)
    {
        // Windows of the size whose title did not match yet: a title can be set just after
        // the map; the time that counts is the map's. They are looked at again only when a
        // property of theirs (or of a child) changed or one of them got a new child, and
        // once a second besides: asking the X server every few milliseconds made it and
        // this process busy (a quarter of a second of processor time each per second)
        // beside the program measured, whenever another window of the size was mapped
        // first (the launch banner).
        QVector<QPair<Window, double>> candidates;
        bool lookAgain = false;
        QElapsedTimer sinceLook;
        sinceLook.start();
        for (;;) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == PropertyNotify || event.type == CreateNotify || event.type == ReparentNotify) {
                    lookAgain = true;
                    continue;
                }
                // Top-level windows only: a watched window's children report their maps too.
                if (event.type != MapNotify || event.xmap.event != DefaultRootWindow(m_display))
                    continue;
                const double at = clock.nsecsElapsed() / 1e6;
                if (!largeEnough(event.xmap.window, minWidth, minHeight))
                    continue;
                m_last = event.xmap.window;
                if (!title)
                    return at;
                watchTitles(event.xmap.window, 2);
                if (hasTitle(event.xmap.window, title, 2))
                    return at;
                candidates.append({event.xmap.window, at});
            }
            if (lookAgain || (!candidates.isEmpty() && sinceLook.elapsed() >= 1000)) {
                lookAgain = false;
                sinceLook.restart();
                for (const auto &candidate : qAsConst(candidates)) {
                    watchTitles(candidate.first, 2);
                    if (hasTitle(candidate.first, title, 2)) {
                        m_last = candidate.first;
                        return candidate.second;
                    }
                }
            }
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0)
                return -1;
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&fd, 1, int(qMin<qint64>(left, 100)));
        }
    }

    // Milliseconds on the clock when the picture of the window that waitForMap last found
    // stopped changing: the window is grabbed from the X server every few milliseconds
    // until it has shown the same pixels for quietMs, and the time of the last grab that
    // differed from the one before is returned (-1 when it still changed after timeoutMs
    // or could not be grabbed). Grabbing costs the X server about a millisecond for a
    // 950x700 window; the same is paid on both sides of a comparison.
    double waitForSettled(const QElapsedTimer &clock, int quietMs, int timeoutMs)
    {
        uint last = 0;
        bool grabbed = false;
        double changedAt = -1;
        for (;;) {
            const double now = clock.nsecsElapsed() / 1e6;
            uint hash = 0;
            if (!grab(&hash)) {
                if (grabbed)
                    return -1;
            } else if (!grabbed || hash != last) {
                grabbed = true;
                last = hash;
                changedAt = now;
            } else if (now - changedAt >= quietMs) {
                m_settledHash = last;
                return changedAt;
            }
            if (clock.elapsed() >= timeoutMs)
                return -1;
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 4);
        }
    }

    // Writes the picture the window that waitForMap last found shows now to a binary PPM
    // file (for a look at what a benchmark measured); false when it cannot be grabbed.
    bool savePicture(const char *path)
    {
        XImage *image = grabImage();
        if (!image)
            return false;
        FILE *file = std::fopen(path, "wb");
        if (file) {
            std::fprintf(file, "P6\n%d %d\n255\n", image->width, image->height);
            for (int y = 0; y < image->height; ++y) {
                for (int x = 0; x < image->width; ++x) {
                    const unsigned long pixel = XGetPixel(image, x, y);
                    const unsigned char rgb[3] = {static_cast<unsigned char>((pixel & image->red_mask) >> 16),
                                                  static_cast<unsigned char>((pixel & image->green_mask) >> 8),
                                                  static_cast<unsigned char>(pixel & image->blue_mask)};
                    std::fwrite(rgb, 1, 3, file);
                }
            }
            std::fclose(file);
        }
        XDestroyImage(image);
        return file != nullptr;
    }

    // A hash of the picture waitForSettled last saw settle (0: none).
    uint settledHash() const { return m_settledHash; }
    // A hash of the picture the window that waitForMap last found shows now; false when it
    // cannot be grabbed.
    bool pictureHash(uint *hash) { return grab(hash); }

    // The window that waitForMap last found (0: none).
    Window lastMapped() const { return m_last; }

    // The title of the window that waitForMap last found (its own or a child's), and its
    // size.
    QByteArray lastWindow()
    {
        XWindowAttributes attributes;
        if (!m_last || !XGetWindowAttributes(m_display, m_last, &attributes))
            return QByteArray("(gone)");
        return "\"" + titleOf(m_last, 2) + "\" " + QByteArray::number(attributes.width) + 'x'
               + QByteArray::number(attributes.height);
    }

private:
    QByteArray titleOf(Window window, int depth)
    {
        char *name = nullptr;
        QByteArray title;
        if (XFetchName(m_display, window, &name) && name) {
            title = name;
            XFree(name);
        }
        if (!title.isEmpty() || depth == 0)
            return title;
        Window root = 0, parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m_display, window, &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && title.isEmpty(); ++i)
                title = titleOf(children[i], depth - 1);
            if (children)
                XFree(children);
        }
        return title;
    }

    bool largeEnough(Window window, int minWidth, int minHeight)
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, window, &attributes))
            return false;
        return attributes.width >= minWidth && attributes.height >= minHeight;
    }

    // The pixels the window that waitForMap last found shows now (with those of its
    // children), for XDestroyImage; null when it cannot be grabbed (not mapped yet or gone).
    XImage *grabImage()
    {
        XWindowAttributes attributes;
        if (!m_last || !XGetWindowAttributes(m_display, m_last, &attributes)
            || attributes.map_state != IsViewable)
            return nullptr;
        return XGetImage(m_display, m_last, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    }

    // A hash of the pixels the window shows now (with those of its children), or false
    // when it cannot be grabbed (not mapped yet or gone).
    bool grab(uint *hash)
    {
        XImage *image = grabImage();
        if (!image)
            return false;
        *hash = qHash(QByteArray::fromRawData(image->data, image->bytes_per_line * image->height));
        XDestroyImage(image);
        return true;
    }

    // Asks for word of the window's property changes and new children (and of those of
    // its children, `depth` levels down), so a title set after the map is seen.
    void watchTitles(Window window, int depth)
    {
        XSelectInput(m_display, window, PropertyChangeMask | SubstructureNotifyMask);
        if (depth == 0)
            return;
        Window root = 0, parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m_display, window, &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i)
                watchTitles(children[i], depth - 1);
            if (children)
                XFree(children);
        }
    }

    bool hasTitle(Window window, const char *title, int depth)
    {
        char *name = nullptr;
        bool found = false;
        if (XFetchName(m_display, window, &name) && name) {
            found = qstrcmp(name, title) == 0;
            XFree(name);
        }
        if (found || depth == 0)
            return found;
        Window root = 0, parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m_display, window, &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i)
                found = hasTitle(children[i], title, depth - 1);
            if (children)
                XFree(children);
        }
        return found;
    }

    Display *m_display = nullptr;
    Window m_last = 0;
    uint m_settledHash = 0;
};
