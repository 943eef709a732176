// Single instance across real processes: this test program starts itself again as the
// later process ("child <key> <arguments>...").
#include <core/dsingleinstance.h>

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

using Lyr::Core::DSingleInstance;

class TstLyrSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serviceName_data();
    void serviceName();
    void laterProcessHandsOver();
    void otherKeyIsItsOwnInstance();

private:
    static int runChild(const QStringList &arguments)
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), QStringList { "child" } + arguments);
        // The child blocks on its call to us: keep serving the bus meanwhile.
        if (!child.waitForStarted())
            return -1;
        QElapsedTimer waited;
        waited.start();
        while (child.state() != QProcess::NotRunning && waited.elapsed() < 60000)
            QTest::qWait(20);
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }

    DSingleInstance m_instance;
};

void TstLyrSingleInstance::serviceName_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("dashes") << "kavlin-wine-buillder"
                            << "org.lyr.SingleInstance.kavlin_wine_buillder";
    QTest::newRow("leading digit") << "9lives"
                                   << "org.lyr.SingleInstance._9lives";
    QTest::newRow("dots and non-ASCII") << "a.b\u00e9"
                                        << "org.lyr.SingleInstance.a_b_";
}

void TstLyrSingleInstance::serviceName()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(DSingleInstance::serviceName(key), expected);
}

void TstLyrSingleInstance::laterProcessHandsOver()
{
    QVERIFY(m_instance.claim("tst-lyr-single", QCoreApplication::arguments()));
    QSignalSpy handedOver(&m_instance, &DSingleInstance::newProcessInstance);
    QCOMPARE(runChild({ "tst-lyr-single", "one", "two words" }), 1);
    QTRY_COMPARE(handedOver.count(), 1);
    const QStringList arguments = handedOver.first().at(1).toStringList();
    QCOMPARE(arguments.mid(1), QStringList({ "child", "tst-lyr-single", "one", "two words" }));
    QVERIFY(handedOver.first().at(0).toLongLong() > 0);
}

void TstLyrSingleInstance::otherKeyIsItsOwnInstance()
{
    QCOMPARE(runChild({ "tst-lyr-other" }), 0);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc >= 3 && QByteArray(argv[1]) == "child") {
        DSingleInstance instance;
        return instance.claim(QString::fromLocal8Bit(argv[2]), app.arguments()) ? 0 : 1;
    }
    TstLyrSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lyrsingleinstance.moc"
