#include "kwbtest.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Windows of other clients can vanish between listing and querying them; Xlib's
// default handler would end the test on that BadWindow, so errors are ignored here
// and the search simply goes on.
int ignoreXErrors(Display *, XErrorEvent *)
{
    return 0;
}

// Looks for a mapped window with this title anywhere below the root.
bool findTitled(Display *dpy, Window w, const char *title, int depth = 0)
{
    char *name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
        const bool match = qstrcmp(name, title) == 0;
        XFree(name);
        if (match)
            return true;
    }
    if (depth > 4)
        return false;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = findTitled(dpy, children[i], title, depth + 1);
    if (children)
        XFree(children);
    return found;
}

} // namespace

// A Wine window of the test program appears on the test display.
class TestX11Rig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wineWindowAppears()
    {
        KWB_REQUIRE_X11();
        KWB_REQUIRE_WINE();
        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY(dpy);
        XSetErrorHandler(ignoreXErrors);
        QProcess wine;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &e : KwbTest::wineEnv(QStringLiteral("err+all,fixme-all")))
            env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
        wine.setProcessEnvironment(env);
        wine.start(KwbTest::wine(), {KwbTest::winprog(QStringLiteral("window.exe")), QStringLiteral("5"),
                                            QStringLiteral("400"), QStringLiteral("300"),
                                            QStringLiteral("KWB Rig Window")});
        wine.setProcessChannelMode(QProcess::MergedChannels);
        QVERIFY(wine.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        bool found = false;
        while (!found && clock.elapsed() < 60000 && wine.state() == QProcess::Running) {
            found = findTitled(dpy, DefaultRootWindow(dpy), "KWB Rig Window");
            if (!found)
                wine.waitForReadyRead(200);
        }
        // Wine's own error lines tell why a window did not come.
        if (!found) {
            QProcess ps;
            ps.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral(
                "ps -eo pid,ppid,stat,etimes,wchan:24,args | grep -i -e wine -e '\\.exe' | grep -v grep; "
                "for p in $(pgrep -f -i 'wine|\\.exe'); do echo \"$p $(tr '\\0' '\\n' < /proc/$p/environ 2>/dev/null | grep -E '^(HOME|WINEPREFIX|WINESERVER|DISPLAY)=' | tr '\\n' ' ')\"; done; ls -la $KWB_TEST_WINEPREFIX")});
            ps.waitForFinished(10000);
            qWarning().noquote() << ps.readAll();
            wine.kill();
        }
        const bool finished = wine.waitForFinished(60000);
        QVERIFY2(found && finished, wine.readAll().constData());
        XCloseDisplay(dpy);
    }
};

QTEST_GUILESS_MAIN(TestX11Rig)
#include "tst_x11rig.moc"
