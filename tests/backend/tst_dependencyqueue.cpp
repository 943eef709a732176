// The dependency install queue on scripted backend signal sequences, and the percentage
// animation of one component's set-up.
#include "bottlesconfig.h"
#include "dependencyinstallqueue.h"

#include "fakebackend.h"

#include <QSignalSpy>
#include <QDBusConnectionInterface>
#include <QtTest>

namespace {
// The texts of a queue, in order, each with its kind and level: "msg:2:Downloading a: 50%".
class TextLog : public QObject
{
public:
    // Puts both text signals and done into one list, so a single comparison also checks the order
    // between different signals. The log is the context object of its connections, so they end
    // with it. The tests declare it after the queue, so it is destroyed first.
    explicit TextLog(DependencyInstallQueue *queue)
    {
        // The number is filled in before the text. In the other order a "%1" inside a text could
        // be taken for a place marker.
        connect(queue, &DependencyInstallQueue::emitMsg, this, [this](const QString &text, MsgType type) {
            lines << QStringLiteral("msg:%1:%2").arg(int(type)).arg(text);
        });
        connect(queue, &DependencyInstallQueue::emitStep, this, [this](const QString &text, MsgType type) {
            // The animated percentage is left out: it depends on timing.
            if (type == MsgType::Progress && !text.endsWith(" ... 0%"))
                return;
            // Of the progress steps only the start value gets here: "Fixing ... 0%" passes, while
            // "Fixing ... 10%" does not, because the 0 must follow the space directly. Steps of
            // other kinds are kept whatever their text.
            lines << QStringLiteral("step:%1:%2").arg(int(type)).arg(text);
        });
        // Logged as a line of its own, so a comparison also shows that nothing comes after it and
        // that it comes once.
        connect(queue, &DependencyInstallQueue::done, this, [this] { lines << QStringLiteral("done"); });
    }
    QStringList lines;
};

// The lines one component adds when the queue takes it up. Only the first carries the component's
// name; the two steps read the same for each component.
QStringList startTexts(const QString &component)
{
    return {"msg:2:Fix: install components " + component, "step:1:Fixing", "step:2:Fixing ... 0%"};
}
} // namespace

// The tests share one fake backend and one BottlesConfig but make a queue of their own. The usual
// course is to start the queue, wait until its install call has reached the fake, send that
// component's signals, then compare the log. Sending before the call has arrived could hit the
// queue while it is still at an earlier component.
class TestDependencyQueue : public QObject
{
    Q_OBJECT

private:
    FakeBackend m_fake;
    // Both are filled in initTestCase and live as long as the test object. Nothing reads them
    // after that; being connected is their whole use.
    QScopedPointer<QSignalSpy> m_keepProgress;
    QScopedPointer<QSignalSpy> m_keepSteps;

    // The result is JSON text sent as a plain string. It is a broadcast signal, so the bottle and
    // component names are what tie it to a queue.
    void finish(const QString &bottle, const QString &component, const QString &result)
    {
        m_fake.emitSignal("Bottles", "dependencySetupDone", {bottle, component, result});
    }

    // The counts stay uint inside the variants. QtDBus gives uint and int different wire types, so
    // plain int literals would make a signal with another signature.
    void progress(const QString &bottle, const QString &component, uint received, uint total)
    {
        m_fake.emitSignal("Bottles", "dependencyDownloadProgress",
                          {bottle, component, QVariant::fromValue(received),
                           QVariant::fromValue(total), QString("running")});
    }

private Q_SLOTS:
    void initTestCase()
    {
        // This bus never starts the real daemon: the fake is the only backend.
        QVERIFY(!QDBusConnection::sessionBus().interface()->activatableServiceNames().value().contains(
            "com.kavlin.KavlinWineLauncher"));
        QVERIFY(m_fake.start());
        // Keep the bus subscriptions of the progress signals for the whole test (they go
        // when the last receiver leaves), and wait until they are in place: a signal sent
        // before that would be lost.
        BottlesConfig *bottles = BottlesConfig::instance();
        m_keepProgress.reset(new QSignalSpy(bottles, &BottlesConfig::dependencyDownloadProgress));
        m_keepSteps.reset(new QSignalSpy(bottles, &BottlesConfig::dependencySetupStepNotify));
        QSignalSpy installed(bottles, &BottlesConfig::dependecyInstalled);
        // Each turn sends all three signals again and gives them 200 ms, since those sent too
        // early are gone for good. No test uses the name "probe", so one that arrives late counts
        // as foreign to the queues.
        QVERIFY(QTest::qWaitFor([&] {
            progress("probe", "probe", 0, 0);
            m_fake.emitSignal("Bottles", "dependencySetupStepNotify", {"probe", "probe", 0, 0});
            finish("probe", "probe", "{}");
            return QTest::qWaitFor([&] {
                return !m_keepProgress->isEmpty() && !m_keepSteps->isEmpty() && !installed.isEmpty();
            }, 200);
        }));
    }

    // Qt Test runs this before each test function and each data row. Clearing the calls lets a
    // test count from zero, as in at(0) for its own first install.
    void init()
    {
        m_fake.clearCalls();
        // The install call is answered with no values. How the installation went comes separately,
        // through the signal that finish() sends.
        m_fake.setReply("Bottles", "installDependency", {});
    }

    void emptyListIsDoneAtOnce()
    {
        DependencyInstallQueue queue(nullptr);
        TextLog log(&queue);
        queue.start("b", {});
        // No event loop runs between start() and this check, so done must be emitted from within
        // start() itself.
        QCOMPARE(log.lines, QStringList{"done"});
        QVERIFY(m_fake.calls().isEmpty());
    }

    void twoComponentsInOrder()
    {
        DependencyInstallQueue queue(nullptr);
        TextLog log(&queue);
        QSignalSpy done(&queue, &DependencyInstallQueue::done);
        queue.start("b", {"vcrun", "d3dx9"});
        QVERIFY(m_fake.waitForCalls("Bottles", "installDependency"));
        QCOMPARE(m_fake.calls("Bottles", "installDependency").at(0).args, QVariantList({"b", "vcrun"}));

        // 50 of 200 gives 50 * 100 / 200 = 25%. The next report, 200 of 200, gives 100% and also
        // brings the "please waiting" text.
        progress("b", "vcrun", 50, 200);
        progress("b", "vcrun", 200, 200);
        finish("b", "vcrun", "{\"ok\":true}");
        // The second install call may come only after the first component's result.
        QVERIFY(m_fake.waitForCalls("Bottles", "installDependency", 2));
        QCOMPARE(m_fake.calls("Bottles", "installDependency").at(1).args, QVariantList({"b", "d3dx9"}));
        finish("b", "d3dx9", "{\"ok\":true}");
        // QSignalSpy::wait() counts only emissions made after it begins. This works because the
        // result is handled when the event loop runs, inside the wait.
        QVERIFY(done.wait());

        QStringList expected = startTexts("vcrun");
        expected << "msg:2:Downloading vcrun: 25%"
                 << "msg:2:Downloading vcrun: 100%"
                 << "msg:2:Setup vcrun, please waiting..."
                 << "msg:2:Setup Success";
        // No progress was sent for d3dx9, so its start texts are followed directly by the result.
        expected << startTexts("d3dx9") << "msg:2:Setup Success" << "done";
        QCOMPARE(log.lines, expected);
        QCOMPARE(m_fake.calls("Bottles", "installDependency").size(), 2);
    }

    // A failed component (or a result without "ok") is reported and the queue goes on.
    void failureInTheMiddle()
    {
        DependencyInstallQueue queue(nullptr);
        TextLog log(&queue);
        QSignalSpy done(&queue, &DependencyInstallQueue::done);
        queue.start("b", {"a", "x", "c"});
        QVERIFY(m_fake.waitForCalls("Bottles", "installDependency"));
        finish("b", "a", "{\"ok\":true}");
        QVERIFY(m_fake.waitForCalls("Bottles", "installDependency", 2));
        finish("b", "x", "{\"ok\":false}");
        QVERIFY(m_fake.waitForCalls("Bottles", "installDependency", 3));
        // An empty string holds no JSON object and so no "ok", which counts as a failure.
        finish("b", "c", "");
        QVERIFY(done.wait());
        // The filter is a substring match. It would also pick "Setup a, please waiting...", but
        // this test sends no download progress, so only the results remain.
        QCOMPARE(log.lines.filter("Setup "), QStringList({"msg:2:Setup Success", "msg:2:Setup Failed",
                                                           "msg:2:Setup Failed"}));
        QCOMPARE(m_fake.calls("Bottles", "installDependency").size(), 3);
    }

    // A download of unknown size shows 0, never a division by zero.
    void totalOfZero()
    {
        DependencyInstallQueue queue(nullptr);
        TextLog log(&queue);
        queue.start("b", {"a"});
        QVERIFY(m_fake.waitForCalls("Bottles", "installDependency"));
        progress("b", "a", 12345, 0);
        // Here received equals total, yet it must not be taken for a finished download; the last
        // check of this test covers that.
        progress("b", "a", 0, 0);
        QTRY_COMPARE(log.lines.filter("Downloading").size(), 2);
        QCOMPARE(log.lines.filter("Downloading"),
                 QStringList({"msg:2:Downloading a: 0%", "msg:2:Downloading a: 0%"}));
        QVERIFY(log.lines.filter("please waiting").isEmpty());
    }

    // Signals for another bottle or another component neither report nor advance.
    void foreignSignalsAreIgnored()
    {
        DependencyInstallQueue queue(nullptr);
        TextLog log(&queue);
        QSignalSpy done(&queue, &DependencyInstallQueue::done);
        queue.start("b", {"a", "a"});
        QVERIFY(m_fake.waitForCalls("Bottles", "installDependency"));
        // Signals of one sender arrive in the order they were sent. Once the queue has acted on
        // its own result further down, these four have been through it too, so finding no trace of
        // them means they were ignored.
        progress("other", "a", 1, 2);
        finish("other", "a", "{\"ok\":true}");
        finish("b", "zzz", "{\"ok\":true}");
        progress("b", "zzz", 1, 2);
        // A name twice is installed twice; its results are told apart by order.
        finish("b", "a", "{\"ok\":true}");
        QVERIFY(m_fake.waitForCalls("Bottles", "installDependency", 2));
        finish("b", "a", "{\"ok\":false}");
        QVERIFY(done.wait());
        QCOMPARE(log.lines.filter("Downloading").size(), 0);
        QCOMPARE(log.lines.filter("Setup "), QStringList({"msg:2:Setup Success", "msg:2:Setup Failed"}));
    }

    // A new start drops the earlier list.
    void restartDropsTheEarlierList()
    {
        DependencyInstallQueue queue(nullptr);
        QSignalSpy done(&queue, &DependencyInstallQueue::done);
        queue.start("b", {"a", "b"});
        QVERIFY(m_fake.waitForCalls("Bottles", "installDependency"));
        // The first run is still waiting for the result of "a" when this replaces it.
        queue.start("c", {"z"});
        QVERIFY(m_fake.waitForCalls("Bottles", "installDependency", 2));
        // A late result of the dropped run. If it still counted, the queue would go on to "b" and
        // make a third call.
        finish("b", "a", "{\"ok\":true}");
        finish("c", "z", "{\"ok\":true}");
        QVERIFY(done.wait());
        const auto calls = m_fake.calls("Bottles", "installDependency");
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(1).args, QVariantList({"c", "z"}));
    }

    // A receiver may start the queue again from done(): the new run keeps working.
    void restartFromDone()
    {
        DependencyInstallQueue queue(nullptr);
        QSignalSpy done(&queue, &DependencyInstallQueue::done);
        bool restarted = false;
        // Sender and receiver share a thread, so start() runs inside the emission of done. The
        // flag is needed because the second run emits done as well and would otherwise restart
        // without end.
        connect(&queue, &DependencyInstallQueue::done, &queue, [&] {
            if (!restarted) {
                restarted = true;
                queue.start("b", {"second"});
            }
        });
        queue.start("b", {"first"});
        QVERIFY(m_fake.waitForCalls("Bottles", "installDependency"));
        finish("b", "first", "{\"ok\":true}");
        QVERIFY(m_fake.waitForCalls("Bottles", "installDependency", 2));
        finish("b", "second", "{\"ok\":true}");
        QTRY_COMPARE(done.size(), 2);
    }

    // The target is the share already done and the limit is the share after the next step. 2 of 4
    // gives 2 * 100 / 4 = 50 and 3 * 100 / 4 = 75; 0 of 3 gives 0 and 100 / 3, cut to 33.
    void stepShares_data()
    {
        QTest::addColumn<int>("cur");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("moving");
        QTest::newRow("2 of 4") << 2 << 4 << 50 << 75 << true;
        QTest::newRow("0 of 3") << 0 << 3 << 0 << 33 << true;
        // With no steps there is nothing to divide by: both values go straight to 100 and nothing
        // moves.
        QTest::newRow("0 of 0") << 0 << 0 << 100 << 100 << false;
        // The last step (cur + 1 equals total) counts as complete, so the target is 100 and not
        // 75.
        QTest::newRow("3 of 4") << 3 << 4 << 100 << 100 << false;
    }

    void stepShares()
    {
        QFETCH(int, cur);
        QFETCH(int, total);
        QFETCH(int, target);
        QFETCH(int, limit);
        QFETCH(bool, moving);
        DependencySetupProgressEmitter emitter;
        emitter.onStepNotify(cur, total);
        QCOMPARE(emitter.targetPercent, target);
        QCOMPARE(emitter.limitPercent, limit);
        // No event loop has run since the report, so this is the state onStepNotify() itself left.
        // The timer and the animation run or rest together, even for 0 of 3, whose target is 0.
        QCOMPARE(emitter.stallTimer.isActive(), moving);
        QCOMPARE(emitter.animation.state() == QAbstractAnimation::Running, moving);
    }

    // Stall ticks raise the percentage one point each, up to the next share, then stop.
    void stallTicksStopAtTheLimit()
    {
        DependencySetupProgressEmitter emitter;
        emitter.onStepNotify(2, 4);
        // The timer's handler is called directly, so the test need not wait for real ticks. From
        // 50 it takes 25 calls to reach 75; the other 5 must change nothing.
        for (int i = 0; i < 30; ++i)
            emitter.onStallTimeout();
        QCOMPARE(emitter.targetPercent, 75);
        QVERIFY(!emitter.stallTimer.isActive());
        // The animation's end has to follow the target as the ticks raise it.
        QCOMPARE(emitter.animation.endValue().toInt(), 75);
        // The next report, the last share, stops where it stands.
        emitter.onStepNotify(3, 4);
        QVERIFY(emitter.animation.state() != QAbstractAnimation::Running);
    }
};

QTEST_GUILESS_MAIN(TestDependencyQueue)
#include "tst_dependencyqueue.moc"
