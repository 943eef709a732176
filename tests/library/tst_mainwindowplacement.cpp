// The main window on a real X display with a window manager: placed wholly inside the free
// area of the screen, also when another window of the program is up already, and titled
// with the product's name.
#include "mainwindow.h"
#include "windowplacement.h"

#include "kwbtest.h"

#include <widget/dapplication.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/Xatom.h>

namespace {

// The window's title as the window manager reads it (_NET_WM_NAME, UTF-8).
QString x11Title(WId window)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return QString();
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    QString title;
    if (XGetWindowProperty(display, Window(window), name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success && data) {
        title = QString::fromUtf8(reinterpret_cast<const char *>(data), int(count));
        XFree(data);
    }
    XCloseDisplay(display);
    return title;
}

// What the X server says of the window's frame: its parent (the window manager's frame
// once it is framed), _NET_FRAME_EXTENTS and whether it is mapped.
QString x11FrameState(WId window)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return QStringLiteral("no display");
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    QString state;
    if (XQueryTree(display, Window(window), &root, &parent, &children, &count)) {
        state = QStringLiteral("parent %1 (root %2)").arg(parent).arg(root);
        if (children)
            XFree(children);
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    if (XGetWindowProperty(display, Window(window), extents, 0, 4, False, XA_CARDINAL, &type, &format, &items, &after, &data)
            == Success && data) {
        const long *values = reinterpret_cast<const long *>(data);
        state += QStringLiteral(", extents");
        for (unsigned long i = 0; i < items; ++i)
            state += QStringLiteral(" %1").arg(values[i]);
        XFree(data);
    } else {
        state += QStringLiteral(", no extents");
    }
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, Window(window), &attributes))
        state += attributes.map_state == IsViewable ? QStringLiteral(", viewable") : QStringLiteral(", not viewable");
    XCloseDisplay(display);
    return state;
}

} // namespace

class TestMainwindowPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void centredInside_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("topLeft");
        QTest::newRow("1280 x 800, no panel") << QSize(952, 725) << QRect(0, 0, 1280, 800) << QPoint(164, 37);
        QTest::newRow("1280 x 800, panel at the bottom")
            << QSize(952, 725) << QRect(0, 0, 1280, 760) << QPoint(164, 17);
        QTest::newRow("panel at the top") << QSize(952, 725) << QRect(0, 40, 1280, 760) << QPoint(164, 57);
        QTest::newRow("second screen") << QSize(952, 725) << QRect(1280, 0, 1920, 1080) << QPoint(1764, 177);
        QTest::newRow("just fits") << QSize(952, 725) << QRect(10, 20, 952, 725) << QPoint(10, 20);
        QTest::newRow("too low: title bar stays inside")
            << QSize(952, 725) << QRect(0, 0, 1280, 600) << QPoint(164, 0);
        QTest::newRow("too small both ways") << QSize(952, 725) << QRect(100, 50, 800, 600) << QPoint(100, 50);
    }

    void centredInside()
    {
        QFETCH(QSize, frame);
        QFETCH(QRect, available);
        QFETCH(QPoint, topLeft);
        const QPoint placed = ::centredInside(frame, available);
        QCOMPARE(placed, topLeft);
        if (frame.width() <= available.width() && frame.height() <= available.height())
            QVERIFY(available.contains(QRect(placed, frame)));
    }

    // Another window of the program is on the screen first (as the set-up banner can be):
    // the window manager would put the main window where that one is not; it goes in the
    // middle of the free area all the same, wholly inside it, with the product's name as
    // its title.
    void shownInsideTheFreeAreaWithTheProductName()
    {
        KWB_REQUIRE_X11();
        QWidget other;
        other.setFixedSize(660, 432);
        other.setWindowTitle(QStringLiteral("banner"));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other, 30000));

        Mainwindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        // Framed by the window manager. The frame is asked of the window system (QWindow):
        // QWidget keeps a copy of its margins taken at its last move or resize, which can
        // be from before the window manager framed the window.
        QWindow *handle = window.windowHandle();
        QTRY_VERIFY2_WITH_TIMEOUT(handle->frameGeometry().size() != handle->geometry().size(),
                                  qPrintable(QStringLiteral("not framed: X: %1").arg(x11FrameState(window.winId()))), 30000);
        const QRect available = handle->screen()->availableGeometry();
        QTRY_VERIFY2_WITH_TIMEOUT(available.contains(handle->frameGeometry()),
                                  qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                                 .arg(handle->frameGeometry().x())
                                                 .arg(handle->frameGeometry().y())
                                                 .arg(handle->frameGeometry().width())
                                                 .arg(handle->frameGeometry().height())),
                                  30000);
        // In the middle, give or take the window manager's title bar and border, which
        // are not known before the window is framed.
        const QPoint middle = handle->frameGeometry().center() - available.center();
        const QSize decoration = handle->frameGeometry().size() - handle->geometry().size();
        QVERIFY2(qAbs(middle.x()) <= decoration.width() + 1 && qAbs(middle.y()) <= decoration.height() + 1,
                 qPrintable(QStringLiteral("off the middle by %1, %2").arg(middle.x()).arg(middle.y())));

        QTRY_COMPARE_WITH_TIMEOUT(x11Title(window.winId()), QStringLiteral("PELM Vexaria"), 30000);
    }
};

int main(int argc, char *argv[])
{
    Lyr::Widget::DApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("kavlin"));
    app.setApplicationName(QStringLiteral("kavlin-wine-builder"));
    // As the program's start does.
    app.setProductName(QStringLiteral("PELM Vexaria"));
    TestMainwindowPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindowplacement.moc"
