// The real program started for one file, as a user starts it from a shell, under X with
// a window manager: a start it refuses tells why in a window, makes nothing, and when the
// user closes that window the process ends with exit code 1.
#include <core/appsettings.h>

#include <kwbtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

int ignoreXErrors(Display *, XErrorEvent *)
{
    return 0;
}

// The windows the window manager lists for a process (by their _NET_WM_PID).
QList<Window> windowsOf(Display *dpy, qint64 pid)
{
    QList<Window> found;
    const Atom clientList = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
    const Atom wmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count;
    unsigned long rest;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), clientList, 0, 4096, False, XA_WINDOW, &type, &format,
                           &count, &rest, &data)
            != Success
        || !data)
        return found;
    const auto *windows = reinterpret_cast<const Window *>(data);
    for (unsigned long i = 0; i < count; ++i) {
        unsigned char *pidData = nullptr;
        unsigned long pidCount = 0;
        if (XGetWindowProperty(dpy, windows[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &pidCount, &rest,
                               &pidData)
                == Success
            && pidData) {
            if (pidCount == 1 && qint64(*reinterpret_cast<const unsigned long *>(pidData)) == pid)
                found << windows[i];
            XFree(pidData);
        }
    }
    XFree(data);
    return found;
}

// Asks the window manager to close a window, as its title bar's close button does.
void closeWindow(Display *dpy, Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(dpy);
}

} // namespace

class TstRefusedStart : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    static QString program() { return qEnvironmentVariable("KWB_PROGRAM"); }
    static QString bottlesDir() { return QDir::homePath() + QStringLiteral("/.local/share/kavlin-wine-bottles"); }

private Q_SLOTS:
    void initTestCase()
    {
        KWB_REQUIRE_X11();
        QVERIFY(QFile::exists(program()));
        QVERIFY(m_dir.isValid());
        // The user agreed to the service agreement at an earlier start, and the folders of
        // runners and bottles are set up: a start goes straight to its file.
        appSettings()->setOption("basic.update_log.version", QStringLiteral("3.5.0.4"));
        appSettings()->sync();
        const KwbTest::RunResult init = KwbTest::run(
            KwbTest::shareDir() + QStringLiteral("/package-scripts/init-bottle-in-client.sh"), {QStringLiteral("-r")});
        QVERIFY2(init.exitCode == 0, init.err.constData());
        QVERIFY(QFile(m_dir.filePath(QStringLiteral("empty.exe"))).open(QIODevice::WriteOnly));
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder.exe")));
        QVERIFY(QFile::copy(KwbTest::winprog32(QStringLiteral("window.exe")), m_dir.filePath(QStringLiteral("kwbold32.exe"))));
        QFile text(m_dir.filePath(QStringLiteral("file.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        QVERIFY(text.write("Shopping list: bread, milk\n") > 0);
    }

    // What is refused, how the program says so (a line of its log, the same text as its
    // window), and that the process ends with 1 once the user has closed the window. A
    // refused file leaves no bottle behind and is not added to one.
    void refusedStartEndsWithOne_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("forceNo32Bit");
        QTest::addColumn<QString>("said");
        const QString missing = m_dir.filePath(QStringLiteral("no/such.exe"));
        QTest::newRow("missing file") << QStringList{missing} << false
                                      << missing + QStringLiteral(" cannot be run: the file does not exist.");
        QTest::newRow("empty file") << QStringList{m_dir.filePath(QStringLiteral("empty.exe"))} << false
                                    << QStringLiteral("cannot be run: the file is empty.");
        QTest::newRow("folder") << QStringList{m_dir.filePath(QStringLiteral("folder.exe"))} << false
                                << QStringLiteral("cannot be run: it is a folder, not a Windows program.");
        const QString text = m_dir.filePath(QStringLiteral("file.txt"));
        QTest::newRow("text file") << QStringList{text} << false
                                   << text + QStringLiteral(" cannot be run: only Windows programs (.exe), batch files "
                                                            "(.bat), installer packages (.msi) and shortcuts to them "
                                                            "(.lnk) can.");
        QTest::newRow("text file, --debug")
            << QStringList{QStringLiteral("--debug"), text} << false
            << text + QStringLiteral(" cannot be debugged: only Windows programs (.exe, .bat) and installer packages "
                                     "(.msi, .msp) can.");
        const QString old = m_dir.filePath(QStringLiteral("kwbold32.exe"));
        QTest::newRow("32-bit program, no 32-bit code") << QStringList{old} << true << QStringLiteral("show failed");
        QTest::newRow("32-bit program, no 32-bit code, --debug")
            << QStringList{QStringLiteral("--debug"), old} << true << QStringLiteral("show failed");
    }

    void refusedStartEndsWithOne()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, forceNo32Bit);
        QFETCH(QString, said);
        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY(dpy);
        XSetErrorHandler(ignoreXErrors);
        const auto closeDisplay = qScopeGuard([dpy] { XCloseDisplay(dpy); });

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (forceNo32Bit)
            env.insert(QStringLiteral("KAVLIN_WINE_NO_32BIT"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.start(program(), arguments);
        QVERIFY(process.waitForStarted());
        const auto stop = qScopeGuard([&process] {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(10000);
            }
        });

        QByteArray log;
        QTRY_VERIFY2_WITH_TIMEOUT((log += process.readAllStandardError()).contains(said.toUtf8())
                                      && !windowsOf(dpy, process.processId()).isEmpty(),
                                  log.constData(), 120000);
        if (forceNo32Bit)
            QVERIFY2(log.contains("This is a 32-bit Windows program"), log.constData());
        // The user closes what the program shows.
        for (Window window : windowsOf(dpy, process.processId()))
            closeWindow(dpy, window);
        QVERIFY2(process.waitForFinished(60000), log.constData());
        log += process.readAllStandardError();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 1, log.constData());
        QVERIFY2(!log.contains("Add exe self"), log.constData());
        const QStringList bottles = QDir(bottlesDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY2(bottles.filter(QStringLiteral("kwbold32")).isEmpty(), qPrintable(bottles.join(QLatin1Char(' '))));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    app.setOrganizationName("kavlin");
    app.setApplicationName("kavlin-wine-builder");
    TstRefusedStart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_refusedstart.moc"
