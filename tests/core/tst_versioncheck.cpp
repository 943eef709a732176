// The backend version check against a manager object of the test's own, which owns the
// daemon's bus name (so the real daemon is not activated).
#include <app/kavlinwinebuilderapplication.h>
#include <app/kavlinwinebuilderservice.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtConcurrent>
#include <QtTest>

namespace {

class FakeManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.kavlin.Manager")
public:
    QString version;
    int quitCalls = 0;

public Q_SLOTS:
    QString GetVersion() const { return version; }
    void Quit() { ++quitCalls; }
};

// Collects warnings from every thread.
QStringList warnings;
QMutex warningsLock;

void collect(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg) {
        QMutexLocker locker(&warningsLock);
        warnings << text;
    }
}

} // namespace

class TstVersionCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void versions_data();
    void versions();
    void absentBackendOnlyLogs();
    void checkRunsOnceTheDaemonIsThere_data();
    void checkRunsOnceTheDaemonIsThere();
    void ownServiceNameTaken();

private:
    FakeManager m_manager;
};

void TstVersionCheck::initTestCase()
{
    // A connection of its own, so the calls really travel through the bus.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-manager");
    QVERIFY(bus.isConnected());
    QVERIFY(bus.registerObject("/com/kavlin/Manager", &m_manager, QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService("com.kavlin.KavlinWineLauncher"));
    qInstallMessageHandler(collect);
}

void TstVersionCheck::versions_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("quitCalls");
    QTest::addColumn<QString>("warning");
    QTest::newRow("same version") << "3.5.0.4" << 0 << "";
    QTest::newRow("older daemon") << "3.5.0.3" << 1
                                  << "D-Bus version mismatch. Expected: \"3.5.0.4\" Actual: \"3.5.0.3\"";
    QTest::newRow("newer daemon") << "3.6" << 1
                                  << "D-Bus version mismatch. Expected: \"3.5.0.4\" Actual: \"3.6\"";
}

void TstVersionCheck::versions()
{
    QFETCH(QString, version);
    QFETCH(int, quitCalls);
    QFETCH(QString, warning);
    m_manager.version = version;
    m_manager.quitCalls = 0;
    warnings.clear();
    // As at start-up: a task on the global pool, while this thread serves the bus.
    QFuture<void> check = QtConcurrent::run(&KavlinWineBuilderApplication::checkBackendVersion);
    QTRY_VERIFY_WITH_TIMEOUT(check.isFinished(), 60000);
    QCOMPARE(m_manager.quitCalls, quitCalls);
    QMutexLocker locker(&warningsLock);
    QCOMPARE(warnings, warning.isEmpty() ? QStringList() : QStringList({ warning }));
}

void TstVersionCheck::absentBackendOnlyLogs()
{
    warnings.clear();
    KavlinWineBuilderApplication::checkBackendVersionOf("com.kavlin.NoSuchLauncher");
    QMutexLocker locker(&warningsLock);
    QCOMPARE(warnings, QStringList({ "Could not connect to the D-Bus service." }));
}

void TstVersionCheck::checkRunsOnceTheDaemonIsThere_data()
{
    QTest::addColumn<bool>("upBefore");
    QTest::newRow("daemon already up") << true;
    QTest::newRow("daemon starts later") << false;
}

void TstVersionCheck::checkRunsOnceTheDaemonIsThere()
{
    QFETCH(bool, upBefore);
    const QString name = QStringLiteral("com.kavlin.LateLauncher") + (upBefore ? "Up" : "Down");
    FakeManager late;
    late.version = "3.0";
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    QVERIFY(bus.registerObject("/com/kavlin/Manager", &late, QDBusConnection::ExportAllSlots));
    if (upBefore)
        QVERIFY(bus.registerService(name));
    warnings.clear();
    QObject context;
    KavlinWineBuilderApplication::checkBackendVersionOnceRunning(name, &context);
    if (!upBefore) {
        // No daemon yet: nothing is asked and nothing is reported as a failure.
        QTest::qWait(300);
        QCOMPARE(late.quitCalls, 0);
        {
            QMutexLocker locker(&warningsLock);
            QCOMPARE(warnings, QStringList());
        }
        QVERIFY(bus.registerService(name));
    }
    QTRY_COMPARE_WITH_TIMEOUT(late.quitCalls, 1, 20000);
    // The daemon quits on the mismatch and comes back: the check does not run again.
    QVERIFY(bus.unregisterService(name));
    QVERIFY(bus.registerService(name));
    QTest::qWait(300);
    QCOMPARE(late.quitCalls, 1);
    QDBusConnection::disconnectFromBus(name);
}

void TstVersionCheck::ownServiceNameTaken()
{
    // Another process (here: another connection) owns the program's service name.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "other-owner");
    QVERIFY(other.registerService("com.kavlin.KavlinWineBuilder"));
    warnings.clear();
    QObject parent;
    auto *service = new KavlinWineBuilderService(&parent);
    // The name is asked for without waiting: the refusal is told when the bus answers.
    const auto warned = [] {
        QMutexLocker locker(&warningsLock);
        return warnings;
    };
    QTRY_COMPARE_WITH_TIMEOUT(warned(), QStringList({ "Failed to register DBus service" }), 30000);
    // The object is still served on our own connection.
    QVERIFY(QDBusConnection::sessionBus().objectRegisteredAt("/com/kavlin/KavlinWineBuilder"));
    delete service;
    QVERIFY(!QDBusConnection::sessionBus().objectRegisteredAt("/com/kavlin/KavlinWineBuilder"));
}

QTEST_GUILESS_MAIN(TstVersionCheck)
#include "tst_versioncheck.moc"
