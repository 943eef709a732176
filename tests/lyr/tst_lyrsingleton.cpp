#include <core/dsingleton.h>

#include <QSignalSpy>
#include <QtConcurrent>
#include <QtTest>

namespace {

class Relay : public QObject, public Lyr::Core::DSingleton<Relay>
{
    Q_OBJECT
    friend class Lyr::Core::DSingleton<Relay>;

public:
    void ping() { emit pinged(); }

Q_SIGNALS:
    void pinged();

private:
    Relay() = default;
};

} // namespace

// A process-wide object first asked for by a thread-pool task still lives on the main
// thread, where the signals queued to it are delivered.
class TestLyrSingleton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstUseOnPoolThreadLivesOnMainThread()
    {
        Relay *fromPool = QtConcurrent::run([] { return Relay::instance(); }).result();
        QCOMPARE(fromPool, Relay::instance());
        QCOMPARE(fromPool->thread(), QCoreApplication::instance()->thread());

        // A queued call into the object runs on the main thread's event loop.
        QSignalSpy spy(fromPool, &Relay::pinged);
        QMetaObject::invokeMethod(fromPool, [fromPool] { fromPool->ping(); }, Qt::QueuedConnection);
        QVERIFY(spy.wait(5000));
    }
};

QTEST_GUILESS_MAIN(TestLyrSingleton)
#include "tst_lyrsingleton.moc"
