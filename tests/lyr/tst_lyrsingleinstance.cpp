// Single instance across real processes: this test program starts itself again as the
// later process ("child <key> <arguments>...").
#include <core/dsingleinstance.h>
#include <gui/dguiapplicationhelper.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <memory>

using Lyr::Core::DSingleInstance;
using Lyr::Gui::DGuiApplicationHelper;

class TstLyrSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serviceName_data();
    void serviceName();
    void laterProcessHandsOver();
    void otherKeyIsItsOwnInstance();
    void earlyClaim_data();
    void earlyClaim();

private:
    static int runChild(const QStringList &arguments, const QString &mode = QStringLiteral("child"))
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), QStringList { mode } + arguments);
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

// A claim made before the application object, or on a thread of its own while the
// application object is made: one that finds the name taken hands its arguments over (it
// ends with 1 then, and makes no application object); one that gets the name keeps it once
// the application object exists, and what a later process hands over reaches the helper's
// signal on the main thread (it ends with 0 then, 3 when nothing came).
void TstLyrSingleInstance::earlyClaim_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("key");
    QTest::newRow("before the application object") << "early-child" << "tst-lyr-early";
    QTest::newRow("beside the application object") << "beside-child" << "tst-lyr-beside";
}

void TstLyrSingleInstance::earlyClaim()
{
    QFETCH(QString, mode);
    QFETCH(QString, key);
    const QString held = key + QStringLiteral("-held");
    QVERIFY(m_instance.claim(key, QCoreApplication::arguments()));
    QSignalSpy handedOver(&m_instance, &DSingleInstance::newProcessInstance);
    QCOMPARE(runChild({ key, "lost" }, mode), 1);
    QTRY_COMPARE(handedOver.count(), 1);
    QCOMPARE(handedOver.first().at(1).toStringList().mid(1), QStringList({ mode, key, "lost" }));

    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), { mode, held });
    QVERIFY(holder.waitForStarted());
    const QString name = DSingleInstance::serviceName(held);
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    QTRY_VERIFY_WITH_TIMEOUT(bus->isServiceRegistered(name).value() || holder.state() == QProcess::NotRunning, 60000);
    QCOMPARE(runChild({ held, "later" }), 1);
    // It may have ended while the later process was waited for.
    QTRY_VERIFY_WITH_TIMEOUT(holder.state() == QProcess::NotRunning, 60000);
    QCOMPARE(holder.exitCode(), 0);
}

int main(int argc, char *argv[])
{
    const bool beside = argc >= 3 && QByteArray(argv[1]) == "beside-child";
    if (argc >= 3 && (QByteArray(argv[1]) == "early-child" || beside)) {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        bool handedOver = false;
        std::unique_ptr<QCoreApplication> made;
        if (beside) {
            // The claim runs while the application object is made, and is decided after.
            DGuiApplicationHelper::startSingleInstanceClaim(arguments.at(2));
            made = std::make_unique<QCoreApplication>(argc, argv);
            if (!DGuiApplicationHelper::finishSingleInstanceClaim(&handedOver))
                return handedOver ? 1 : 2;
        } else {
            if (!DGuiApplicationHelper::claimSingleInstanceEarly(arguments.at(2), arguments, &handedOver))
                return handedOver ? 1 : 2;
            made = std::make_unique<QCoreApplication>(argc, argv);
        }
        QCoreApplication &app = *made;
        if (!DGuiApplicationHelper::setSingleInstance(arguments.at(2)))
            return 4;
        QObject::connect(DGuiApplicationHelper::instance(), &DGuiApplicationHelper::newProcessInstance, &app,
                         [&app, &arguments](qint64, const QStringList &handed) {
                             app.exit(handed.mid(1) == QStringList({ "child", arguments.at(2), "later" }) ? 0 : 5);
                         });
        QTimer::singleShot(60000, &app, [&app] { app.exit(3); });
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    if (argc >= 3 && QByteArray(argv[1]) == "child") {
        DSingleInstance instance;
        return instance.claim(QString::fromLocal8Bit(argv[2]), app.arguments()) ? 0 : 1;
    }
    TstLyrSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lyrsingleinstance.moc"
