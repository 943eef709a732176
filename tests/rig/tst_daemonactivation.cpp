#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QtTest>

#include "kwbtest.h"

// The private bus of a test starts the build tree's daemon on demand, and starts it
// again after it has quit.
class TestDaemonActivation : public QObject
{
    Q_OBJECT

    static QString version()
    {
        QDBusInterface manager(QStringLiteral("com.kavlin.KavlinWineLauncher"),
                               QStringLiteral("/com/kavlin/Manager"), QStringLiteral("com.kavlin.Manager"));
        QDBusReply<QString> reply = manager.call(QStringLiteral("GetVersion"));
        return reply.isValid() ? reply.value() : reply.error().message();
    }

private Q_SLOTS:
    void activatedAndBackAfterQuit()
    {
        QCOMPARE(version(), QStringLiteral("3.5.0.4"));
        QDBusInterface manager(QStringLiteral("com.kavlin.KavlinWineLauncher"),
                               QStringLiteral("/com/kavlin/Manager"), QStringLiteral("com.kavlin.Manager"));
        QVERIFY(manager.call(QStringLiteral("Quit")).type() != QDBusMessage::ErrorMessage);
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        QTRY_VERIFY_WITH_TIMEOUT(!bus->isServiceRegistered(QStringLiteral("com.kavlin.KavlinWineLauncher")), 5000);
        QCOMPARE(version(), QStringLiteral("3.5.0.4"));
    }

    // A wait on the daemon's work ends as soon as the daemon has left the bus, with that
    // reason, instead of at its time-out.
    void waitEndsWhenTheDaemonLeaves()
    {
        QCOMPARE(version(), QStringLiteral("3.5.0.4"));
        const KwbTest::DaemonWatch daemon;
        QCOMPARE(daemon.left(), QString());
        QDBusInterface manager(QStringLiteral("com.kavlin.KavlinWineLauncher"),
                               QStringLiteral("/com/kavlin/Manager"), QStringLiteral("com.kavlin.Manager"));
        QVERIFY(manager.call(QStringLiteral("Quit")).type() != QDBusMessage::ErrorMessage);
        QCOMPARE(KwbTest::waitUnlessFailed([] { return false; }, [&daemon] { return daemon.left(); }, 300000),
                 QStringLiteral("failed before it held: the daemon left the bus"));
    }
};

QTEST_GUILESS_MAIN(TestDaemonActivation)
#include "tst_daemonactivation.moc"
