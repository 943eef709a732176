#include "daemonclient.h"
#include "kwbtest.h"

#include <machinepaths.h>

#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace DaemonClient;

// Two logins of one user: two session buses, each with its own daemon, on one home. The
// second daemon's start leaves alone what the first one is doing (a bottle creation,
// a configuration write, a registry change) and still removes what a killed daemon left;
// changes that both make to one bottle's configuration are all kept.
class TestDaemonLogins : public QObject
{
    Q_OBJECT

    QProcess m_busB;
    QDBusConnection m_b{QStringLiteral("unconnected")};

    static QString bottlesDir() { return MachinePaths::bottlesDir(); }

    static QDBusMessage bottlesCall(const QString &member, const QVariantList &args)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/com/kavlin/Manager/Bottles"),
                                                              QStringLiteral("com.kavlin.Manager.Bottles"), member);
        message.setArguments(args);
        return message;
    }

    static uint daemonPidOn(const QDBusConnection &bus)
    {
        QDBusConnectionInterface *interface = bus.interface();
        if (!interface->isServiceRegistered(service))
            return 0;
        const QDBusReply<uint> pid = interface->servicePid(service);
        return pid.isValid() ? pid.value() : 0;
    }

    static bool waitFor(const QDBusPendingCall &call)
    {
        QDBusPendingCallWatcher watcher(call);
        if (!watcher.isFinished()) {
            QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
            if (!finished.wait(600000))
                return false;
        }
        return true;
    }

    // A file held the way a live daemon holds the file it writes or the lock of its work.
    struct HeldFile {
        int fd = -1;
        ~HeldFile()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };
    static bool hold(const QString &path, HeldFile *held)
    {
        held->fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        return held->fd >= 0 && ::flock(held->fd, LOCK_EX) == 0;
    }

    static bool makeFile(const QString &path)
    {
        QFile file(path);
        return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The second login's bus: a private session bus like the test's own, where the
        // build tree's daemon is started on demand, in the same home.
        m_busB.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + qEnvironmentVariable("KWB_DBUS_CONFIG"),
                                                     QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(m_busB.waitForStarted());
        while (!m_busB.canReadLine())
            QVERIFY(m_busB.waitForReadyRead(60000));
        const QString address = QString::fromUtf8(m_busB.readLine()).trimmed();
        m_b = QDBusConnection::connectToBus(address, QStringLiteral("second-login"));
        QVERIFY2(m_b.isConnected(), qPrintable(address));
    }

    // A creation under way on the first login's daemon survives the start of the second
    // login's daemon, which removes only leftovers that no live daemon holds.
    void creationSurvivesTheSecondDaemonsStart()
    {
        KWB_REQUIRE_WINE();
        QCOMPARE(daemonPidOn(m_b), 0u);
        QCOMPARE(bottles(QStringLiteral("list")).type(), QDBusMessage::ReplyMessage);
        const uint daemonA = daemonPid();
        QVERIFY(daemonA > 0);
        const QDBusPendingCall creation =
            QDBusConnection::sessionBus().asyncCall(bottlesCall(QStringLiteral("createBottles"), {QStringLiteral("first"), QString()}),
                                                    600000);
        // The prefix is being made (Wine is at work in it); the first daemon stops right
        // there, holding what it holds, while the second one starts.
        QString staging;
        QTRY_VERIFY_WITH_TIMEOUT(!(staging = QDir(bottlesDir()).entryList({QStringLiteral(".creating-*")}, QDir::Dirs | QDir::Hidden).value(0)).isEmpty()
                                     && QFileInfo::exists(bottlesDir() + QLatin1Char('/') + staging + QStringLiteral("/drive_c")),
                                 120000);
        QCOMPARE(::kill(pid_t(daemonA), SIGSTOP), 0);
        struct Resume {
            uint pid;
            ~Resume() { ::kill(pid_t(pid), SIGCONT); }
        } resume{daemonA};

        // What other daemons left behind, and what live ones hold (this test holds those
        // locks the way a daemon does).
        QVERIFY(KwbTest::writeBottle(QStringLiteral("kept"), {}));
        const QString kept = bottlesDir() + QStringLiteral("/kept");
        QByteArray config;
        {
            QFile file(kept + QStringLiteral("/bottle.yml"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            config = file.readAll();
        }
        struct Leftover {
            QString path;
            bool held; // by a live daemon: it stays
        };
        const QList<Leftover> leftovers{
            {bottlesDir() + QStringLiteral("/.creating-killed/drive_c/windows/x"), false},
            {bottlesDir() + QStringLiteral("/.deleting-killed/drive_c/x"), false},
            {bottlesDir() + QStringLiteral("/.creating-stale/drive_c/x"), false},
            {bottlesDir() + QStringLiteral("/.locks/creating-stale.lock"), false},
            {bottlesDir() + QStringLiteral("/.locks/config-0123456789abcdef0123456789abcdef.lock"), false},
            {kept + QStringLiteral("/bottle.yml.Killed"), false},
            {kept + QStringLiteral("/bottle.yml.Writer"), true},
            {kept + QStringLiteral("/.kwb-Killed.reg"), false},
            {kept + QStringLiteral("/.kwb-Import.reg"), true},
            {bottlesDir() + QStringLiteral("/.locks/config-fedcba9876543210fedcba9876543210.lock"), true},
        };
        std::vector<std::unique_ptr<HeldFile>> held;
        for (const Leftover &leftover : leftovers) {
            QVERIFY2(makeFile(leftover.path), qPrintable(leftover.path));
            if (leftover.held) {
                held.push_back(std::make_unique<HeldFile>());
                QVERIFY(hold(leftover.path, held.back().get()));
            }
        }

        // The second login's daemon starts (its first call is answered once its start,
        // cleaning included, is over).
        const QDBusMessage listB = callMessageOn(m_b, bottlesCall(QStringLiteral("list"), {}));
        QVERIFY2(listB.type() == QDBusMessage::ReplyMessage, qPrintable(listB.errorMessage()));
        QVERIFY(daemonPidOn(m_b) > 0);
        QVERIFY(daemonPidOn(m_b) != daemonA);
        QVERIFY(QFileInfo::exists(bottlesDir() + QLatin1Char('/') + staging + QStringLiteral("/drive_c")));
        for (const Leftover &leftover : leftovers)
            QVERIFY2(QFileInfo::exists(leftover.path) == leftover.held, qPrintable(leftover.path));
        for (const QString &folder : {QStringLiteral(".creating-killed"), QStringLiteral(".deleting-killed"), QStringLiteral(".creating-stale")})
            QVERIFY2(!QFileInfo::exists(bottlesDir() + QLatin1Char('/') + folder), qPrintable(folder));
        QFile keptConfig(kept + QStringLiteral("/bottle.yml"));
        QVERIFY(keptConfig.open(QIODevice::ReadOnly));
        QCOMPARE(keptConfig.readAll(), config);

        // The first login's creation goes on and ends with its bottle.
        ::kill(pid_t(daemonA), SIGCONT);
        QVERIFY(waitFor(creation));
        const QDBusMessage reply = creation.reply();
        QVERIFY2(object(reply).value(QStringLiteral("ok")).toBool(), qPrintable(text(reply) + reply.errorMessage()));
        QVERIFY(array(bottles(QStringLiteral("list"))).contains(QStringLiteral("first")));
        QVERIFY(array(callMessageOn(m_b, bottlesCall(QStringLiteral("list"), {}))).contains(QStringLiteral("first")));
        QVERIFY(QFileInfo::exists(bottlesDir() + QStringLiteral("/first/system.reg")));
        QVERIFY(!QFileInfo::exists(bottlesDir() + QLatin1Char('/') + staging));
    }

    // Both daemons change one bottle's configuration at the same time: every change is
    // kept, none is written over by the other daemon's older copy.
    void changesOfBothDaemonsAreAllKept()
    {
        QVERIFY(KwbTest::writeBottle(QStringLiteral("shared"), {}));
        const int perDaemon = 40;
        QList<QDBusPendingCall> calls;
        for (int i = 0; i < perDaemon; ++i) {
            for (int login = 0; login < 2; ++login) {
                const QString id = QStringLiteral("00000000-0000-4000-8000-%1%2").arg(login).arg(i, 11, 10, QLatin1Char('0'));
                const QString entry = QStringLiteral("{\"id\":\"%1\",\"name\":\"Program %2-%3\",\"path\":\"C:\\\\p.exe\"}")
                                          .arg(id)
                                          .arg(login)
                                          .arg(i);
                const QDBusMessage message = bottlesCall(QStringLiteral("updateExternalProgram"), {QStringLiteral("shared"), entry});
                calls << (login == 0 ? QDBusConnection::sessionBus() : m_b).asyncCall(message, 600000);
            }
        }
        for (const QDBusPendingCall &call : qAsConst(calls)) {
            QVERIFY(waitFor(call));
            QVERIFY2(!call.isError(), qPrintable(call.error().message()));
        }
        for (const QDBusConnection &bus : {QDBusConnection::sessionBus(), m_b}) {
            const QDBusMessage reply = callMessageOn(bus, bottlesCall(QStringLiteral("get"), {QStringLiteral("shared")}));
            QCOMPARE(object(reply).value(QStringLiteral("External_Programs")).toObject().size(), 2 * perDaemon);
        }
    }

    void cleanupTestCase()
    {
        if (m_b.isConnected()) {
            const uint pid = daemonPidOn(m_b);
            if (pid > 0)
                ::kill(pid_t(pid), SIGTERM);
            QDBusConnection::disconnectFromBus(QStringLiteral("second-login"));
        }
        m_busB.terminate();
        m_busB.waitForFinished();
        KwbTest::run(QStringLiteral("wineserver"), {QStringLiteral("-k")}, 30000,
                     {QStringLiteral("WINEPREFIX=") + bottlesDir() + QStringLiteral("/first")});
    }
};

QTEST_GUILESS_MAIN(TestDaemonLogins)
#include "tst_daemonlogins.moc"
