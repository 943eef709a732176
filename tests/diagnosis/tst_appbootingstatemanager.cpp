// The launch tracer: outcomes by window report and by its 20-second timer, cancelling,
// which successes lead to a delivery invitation, and the window-watch thread running
// exactly while traces exist.
#include "appbootingstatemanager.h"

#include "bottleevents.h"
#include "fakebackend.h"
#include "kwbtest.h"
#include "runexeevent.h"
#include "x11waitwineprogramthread.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

class TestAppBootingStateManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void windowReportIsSuccess();
    void onlyOrdinaryRunsInviteDelivery_data();
    void onlyOrdinaryRunsInviteDelivery();
    void timeoutIsFailureAndCancelledTraceStaysSilent();
    void secondStartKeepsFirstTimer();
    void cancelBottleTraces();
    void waitThreadRunsWhileTracing();

private:
    AppBootingStateManager *manager() const { return AppBootingStateManager::instance(); }
    X11WaitWineProgramThread *waitThread() const
    {
        return manager()->findChild<X11WaitWineProgramThread *>();
    }

    FakeBackend m_backend;
    QList<QJsonObject> m_events;
};

void TestAppBootingStateManager::initTestCase()
{
    QVERIFY(m_backend.start());
    m_backend.setReply("Bottles", "get", {QString("{}")});
    m_backend.setReply("Components", "getRunnerVersion", {QString("1")});
    manager()->setEventSink([this](const QJsonObject &event) { m_events.append(event); });
    QVERIFY(waitThread());
}

void TestAppBootingStateManager::init()
{
    m_events.clear();
}

void TestAppBootingStateManager::cleanup()
{
    for (const char *bottle : {"B", "A", "AB", "a"})
        manager()->cancelBottleTraces(bottle);
}

void TestAppBootingStateManager::windowReportIsSuccess()
{
    QSignalSpy results(manager(), &AppBootingStateManager::launchResult);
    manager()->startTrace("B", "U1");
    QTest::qWait(200);
    // The watch thread's report, as it would arrive from the thread.
    Q_EMIT waitThread()->winpopuped("U1");
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(results.first().at(0).toString(), QString("U1"));
    QCOMPARE(results.first().at(1).toBool(), true);
    const float waited = results.first().at(2).toFloat();
    QVERIFY(waited >= 0.2f && waited < 20.0f);
    QCOMPARE(m_events.size(), 1);
    QCOMPARE(m_events.first().value("action").toString(), QString("run_exe"));
    QCOMPARE(m_events.first().value("successed").toBool(), true);
    QCOMPARE(float(m_events.first().value("boottime").toDouble()), waited);

    // A second report for the ended trace and a report for an untraced program change nothing.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("program .*U1.* not in recording list"));
    Q_EMIT waitThread()->winpopuped("U1");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("program .*other.* not in recording list"));
    Q_EMIT waitThread()->winpopuped("other");
    QTest::qWait(100);
    QCOMPARE(results.size(), 1);
    QCOMPARE(m_events.size(), 1);
}

// A debugging run's window counts as a start like any other (its result and its usage
// event), but only an ordinary run's start is told for the delivery invitation.
void TestAppBootingStateManager::onlyOrdinaryRunsInviteDelivery_data()
{
    QTest::addColumn<bool>("debuggingRun");
    QTest::addColumn<int>("invitations");
    QTest::newRow("ordinary run") << false << 1;
    QTest::newRow("debugging run") << true << 0;
}

void TestAppBootingStateManager::onlyOrdinaryRunsInviteDelivery()
{
    QFETCH(bool, debuggingRun);
    QFETCH(int, invitations);
    QSignalSpy results(manager(), &AppBootingStateManager::launchResult);
    QSignalSpy startedWell(RunExeEvents::instance(), &RunExeEvents::startedWell);
    manager()->startTrace("B", "U2", debuggingRun);
    Q_EMIT waitThread()->winpopuped("U2");
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(results.first().at(1).toBool(), true);
    QCOMPARE(m_events.size(), 1);
    QCOMPARE(m_events.first().value("successed").toBool(), true);
    QCOMPARE(startedWell.size(), invitations);
    if (invitations)
        QCOMPARE(startedWell.first(), (QList<QVariant>{"U2", "B"}));
}

void TestAppBootingStateManager::timeoutIsFailureAndCancelledTraceStaysSilent()
{
    QSignalSpy results(manager(), &AppBootingStateManager::launchResult);
    manager()->startTrace("B", "slow");
    manager()->startTrace("B", "cancelled");
    const float waited = manager()->cancelTrace("cancelled");
    QVERIFY(waited >= 0.0f && waited < 20.0f);
    QCOMPARE(manager()->cancelTrace("cancelled"), -1.0f);

    QVERIFY(results.wait(AppBootingStateManager::kTraceTimeoutMs + 10000));
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first().at(0).toString(), QString("slow"));
    QCOMPARE(results.first().at(1).toBool(), false);
    QCOMPARE(results.first().at(2).toFloat(), 20.0f);
    QCOMPARE(m_events.size(), 1);
    QCOMPARE(m_events.first().value("successed").toBool(), false);
    QCOMPARE(m_events.first().value("boottime").toDouble(), 20.0);
    QTest::qWait(200);
    QCOMPARE(results.size(), 1);
}

void TestAppBootingStateManager::secondStartKeepsFirstTimer()
{
    manager()->startTrace("B", "twice");
    QTest::qWait(1100);
    manager()->startTrace("B", "twice");
    // The waiting time still counts from the first start.
    QVERIFY(manager()->cancelTrace("twice") >= 1.0f);
}

void TestAppBootingStateManager::cancelBottleTraces()
{
    QSignalSpy results(manager(), &AppBootingStateManager::launchResult);
    manager()->startTrace("A", "in-A");
    manager()->startTrace("AB", "in-AB");
    manager()->startTrace("a", "in-a");
    // The backend client tells that it is about to stop a Wine server.
    emit BottleEvents::instance()->wineServerStopping("A");
    QCOMPARE(manager()->cancelTrace("in-A"), -1.0f);
    QVERIFY(manager()->cancelTrace("in-AB") >= 0.0f);
    QVERIFY(manager()->cancelTrace("in-a") >= 0.0f);
    QCOMPARE(results.size(), 0);
    QCOMPARE(m_events.size(), 0);
}

void TestAppBootingStateManager::waitThreadRunsWhileTracing()
{
    KWB_REQUIRE_X11();
    X11WaitWineProgramThread *thread = waitThread();
    QTRY_VERIFY(!thread->isRunning());
    manager()->startTrace("B", "one");
    QVERIFY(thread->isRunning());
    manager()->startTrace("B", "two");
    manager()->cancelTrace("one");
    QTest::qWait(300);
    QVERIFY(thread->isRunning());
    manager()->cancelTrace("two");
    QTRY_VERIFY(!thread->isRunning());

    // A trace that starts while the thread is still ending after the last stop is watched.
    manager()->startTrace("B", "three");
    manager()->cancelTrace("three");
    manager()->startTrace("B", "four");
    QTest::qWait(300);
    QVERIFY(thread->isRunning());
    manager()->cancelTrace("four");
    QTRY_VERIFY(!thread->isRunning());
}

QTEST_GUILESS_MAIN(TestAppBootingStateManager)
#include "tst_appbootingstatemanager.moc"
