// Calls posted at low priority: after what is already waiting, among it a widget's paint,
// and never for a context that is gone.

#include <core/dlowpriority.h>

#include <QCoreApplication>
#include <QTimer>
#include <QtTest>

using Lyr::Core::postLowPriority;

namespace {

// Records the events Qt posts for a paint (an update request, at low priority).
class Recorder : public QObject
{
public:
    QStringList *order = nullptr;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest) {
            *order << QStringLiteral("paint");
            return true;
        }
        return QObject::event(event);
    }
};

} // namespace

class TestLyrLowPriority : public QObject
{
    Q_OBJECT
private slots:
    void runsAfterWaitingPaint();
    void droppedWithContext();
};

void TestLyrLowPriority::runsAfterWaitingPaint()
{
    QStringList order;
    Recorder recorder;
    recorder.order = &order;
    // A paint already asked for, the way a widget's update() asks for it.
    QCoreApplication::postEvent(&recorder, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    postLowPriority(&recorder, [&order] { order << QStringLiteral("low"); });
    // A zero-time timer, the way batches were posted before, runs first of all.
    QTimer::singleShot(0, &recorder, [&order] { order << QStringLiteral("timer"); });
    QTRY_COMPARE(order.size(), 3);
    QCOMPARE(order, (QStringList{QStringLiteral("timer"), QStringLiteral("paint"), QStringLiteral("low")}));
}

void TestLyrLowPriority::droppedWithContext()
{
    bool ran = false;
    auto *context = new QObject;
    postLowPriority(context, [&ran] { ran = true; });
    delete context;
    bool later = false;
    QObject witness;
    postLowPriority(&witness, [&later] { later = true; });
    QTRY_VERIFY(later);
    QVERIFY(!ran);
}

QTEST_MAIN(TestLyrLowPriority)
#include "tst_lyrlowpriority.moc"
