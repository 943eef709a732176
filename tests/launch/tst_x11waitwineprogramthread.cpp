#include "faketraymanager.h"
#include "kwbtest.h"
#include "x11display.h"
#include "x11waitwineprogramthread.h"

#include <QApplication>
#include <QMutexLocker>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

const QString kUuidVariable = QStringLiteral("_ZEL_WINE_PROGRAM_UUID");

// The uuids this test gave its programs ("uuid-..."): the display is shared with other
// tests, whose Wine windows carry uuids of their own.
QStringList reported(const QSignalSpy &spy)
{
    QStringList uuids;
    for (const QList<QVariant> &args : spy) {
        const QString uuid = args.at(0).toString();
        if (uuid.startsWith(QLatin1String("uuid-")))
            uuids.append(uuid);
    }
    return uuids;
}

} // namespace

// The X11 window watcher under the test display (Xvfb with a window manager) with real
// Wine windows of the test program.
class TestX11WaitWineProgramThread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        for (const auto &process : processes) {
            process->kill();
            process->waitForFinished(10000);
        }
        processes.clear();
    }

    void reportsBigWineWindowsWithUuidOnly()
    {
        KWB_REQUIRE_X11();
        KWB_REQUIRE_WINE();
        X11Display probe;
        QVERIFY(probe.isOpen());
        FakeTrayManager tray;
        QVERIFY(tray.start());
        X11WaitWineProgramThread watcher;
        QSignalSpy popped(&watcher, &X11WaitWineProgramThread::winpopuped);
        watcher.start();

        // A window of the default size: its client area tells the frame Wine adds around
        // it, so the sizes asked for below give exact client sizes.
        QProcess *big = startWine({QStringLiteral("60")}, QStringLiteral("uuid-big"));
        KWB_WAIT_UNLESS_FAILED(reported(popped).contains(QStringLiteral("uuid-big")), ended(big), 60000);
        const QSize bigSize = probe.windowSize(windowOf(probe, big->processId()));
        QVERIFY(bigSize.isValid());
        const int frameW = 400 - bigSize.width();
        const int frameH = 300 - bigSize.height();

        // Not reported: a 120x200 Wine window, a Wine window without the variable and a
        // window of a process that is no Wine process but carries the variable.
        QProcess *small = startWine(sizeArgs(120 + frameW, 200 + frameH), QStringLiteral("uuid-small"));
        QProcess *anonymous = startWine({QStringLiteral("60")}, QString());
        QProcess *native = startNative(QStringLiteral("uuid-native"));
        for (QProcess *p : {small, anonymous, native})
            KWB_WAIT_UNLESS_FAILED(windowOf(probe, p->processId()) != 0, ended(p), 60000);
        QCOMPARE(probe.windowSize(windowOf(probe, small->processId())), QSize(120, 200));

        // The scan that reports the next window looks at every window above as well.
        QProcess *edge = startWine(sizeArgs(121 + frameW, 121 + frameH), QStringLiteral("uuid-edge"));
        KWB_WAIT_UNLESS_FAILED(reported(popped).contains(QStringLiteral("uuid-edge")), ended(edge), 60000);
        QCOMPARE(probe.windowSize(windowOf(probe, edge->processId())), QSize(121, 121));
        const QStringList all = reported(popped);
        QCOMPARE(QSet<QString>(all.begin(), all.end()),
                 (QSet<QString>{QStringLiteral("uuid-big"), QStringLiteral("uuid-edge")}));

        // Tray icons have no size limit: the small window, announced by the tray manager
        // as a new icon, is reported; an icon id that names no window is not, and the X
        // error it causes harms nothing later.
        QCOMPARE(tray.trayIconsReads(), 1);
        popped.clear();
        tray.add(0x1fffffe);
        tray.add(uint(windowOf(probe, small->processId())));
        QTRY_VERIFY_WITH_TIMEOUT(reported(popped).contains(QStringLiteral("uuid-small")), 10000);
        // Scans go on meanwhile and report the big windows again, never the small one.
        const QStringList afterTray = reported(popped);
        QCOMPARE(afterTray.count(QStringLiteral("uuid-small")), 1);
        QVERIFY(QSet<QString>(afterTray.begin(), afterTray.end())
                    .subtract({QStringLiteral("uuid-small"), QStringLiteral("uuid-big"), QStringLiteral("uuid-edge")})
                    .isEmpty());
        QProcess *later = startWine({QStringLiteral("60")}, QStringLiteral("uuid-later"));
        KWB_WAIT_UNLESS_FAILED(reported(popped).contains(QStringLiteral("uuid-later")), ended(later), 60000);

        watcher.stop();
        QVERIFY(watcher.wait(10000));
    }

    void restartsAfterStop()
    {
        KWB_REQUIRE_X11();
        KWB_REQUIRE_WINE();
        X11WaitWineProgramThread watcher;
        QSignalSpy popped(&watcher, &X11WaitWineProgramThread::winpopuped);
        watcher.start();
        watcher.stop();
        QVERIFY(watcher.wait(10000));
        watcher.start();
        QProcess *program = startWine({QStringLiteral("60")}, QStringLiteral("uuid-restart"));
        KWB_WAIT_UNLESS_FAILED(reported(popped).contains(QStringLiteral("uuid-restart")), ended(program), 60000);
    }

    void silentWithoutDisplay()
    {
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        X11WaitWineProgramThread watcher;
        qputenv("DISPLAY", display);
        QSignalSpy popped(&watcher, &X11WaitWineProgramThread::winpopuped);
        watcher.start();
        // Without a connection the loop does not run: the thread ends by itself.
        QVERIFY(watcher.wait(10000));
        QVERIFY(watcher.wineWindowEnv(0x1fffffe, false).isEmpty());
        QVERIFY(popped.isEmpty());
    }

private:
    // A window program that has ended, with what it said: its window will never show.
    static QString ended(QProcess *process)
    {
        if (process->state() != QProcess::NotRunning)
            return QString();
        return QStringLiteral("%1 ended (exit code %2): %3")
            .arg(process->arguments().join(QLatin1Char(' ')))
            .arg(process->exitCode())
            .arg(QString::fromLocal8Bit(process->readAllStandardError().right(2000)));
    }

    QProcess *startWine(const QStringList &args, const QString &uuid)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &e : KwbTest::wineEnv())
            env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
        env.remove(kUuidVariable);
        if (!uuid.isEmpty())
            env.insert(kUuidVariable, uuid);
        process->setProcessEnvironment(env);
        process->start(KwbTest::wine(), QStringList{KwbTest::winprog(QStringLiteral("window.exe"))} + args);
        process->waitForStarted();
        processes.push_back(std::move(process));
        return processes.back().get();
    }

    // This test program showing a plain Qt window, with the variable set.
    QProcess *startNative(const QString &uuid)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kUuidVariable, uuid);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process->setProcessEnvironment(env);
        process->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--show-window")});
        process->waitForStarted();
        processes.push_back(std::move(process));
        return processes.back().get();
    }

    static QStringList sizeArgs(int width, int height)
    {
        return {QStringLiteral("60"), QString::number(width), QString::number(height)};
    }

    static unsigned long windowOf(X11Display &display, qint64 pid)
    {
        QMutexLocker locker(&display.mutex());
        const QList<unsigned long> windows = display.clientWindows();
        for (unsigned long window : windows) {
            if (display.windowPid(window) == quint32(pid))
                return window;
        }
        return 0;
    }

    std::vector<std::unique_ptr<QProcess>> processes;
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--show-window") == 0) {
        QApplication app(argc, argv);
        QWidget window;
        window.resize(400, 300);
        window.setWindowTitle(QStringLiteral("KWB native window"));
        window.show();
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    TestX11WaitWineProgramThread test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11waitwineprogramthread.moc"
