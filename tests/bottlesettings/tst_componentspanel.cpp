#include "fakebackend.h"

#include <backend/bottlesconfig.h>
#include <componentslistview.h>
#include <componentsmodel.h>

#include <QtTest>

// The components panel against a scripted backend: a failed installation whose reason is
// the backend's missing component repository takes the install buttons away; any other
// failure leaves the row to be tried again.
class TestComponentsPanel : public QObject
{
    Q_OBJECT

    FakeBackend m_fake;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fake.start());
        m_fake.setReply("Bottles", "installDependency", {});
        m_fake.setReply("Bottles", "reinstallDependency", {});
    }

    void failedInstall_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("canInstall");
        QTest::newRow("no repository") << "no component repository is configured" << false;
        QTest::newRow("not in the repository") << "\"vcredist2019\" is not in the component repository" << true;
        QTest::newRow("download failed") << "download of vcredist2019 failed: timed out" << true;
    }
    void failedInstall()
    {
        QFETCH(QString, error);
        QFETCH(bool, canInstall);
        m_fake.clearCalls();
        ComponentsListView list;
        ComponentsModel *model = list.components();
        QVERIFY(model->rowOf("vcredist2019") >= 0 && model->rowOf("vbrun6") >= 0);
        model->bottleName = "b1";
        model->resetStates();
        model->setComponentInstalled("vbrun6");
        QSignalSpy missing(model, &ComponentsModel::repositoryMissing);
        QSignalSpy started(model, &ComponentsModel::startSetup);

        model->activate("vcredist2019");
        QVERIFY(m_fake.waitForCalls("Bottles", "installDependency"));
        m_fake.emitSignal("Bottles", "dependencySetupDone",
                          {QString("b1"), QString("vcredist2019"),
                           QString("{\"ok\":false,\"data\":\"[]\",\"error\":\"%1\"}").arg(QString(error).replace("\"", "\\\""))});
        QTRY_COMPARE(model->state("vcredist2019"), ComponentsModel::Failed);
        QCOMPARE(model->stateText("vcredist2019"), QStringLiteral("Installation Failed"));
        QCOMPARE(model->canInstall(), canInstall);
        QCOMPARE(missing.size(), canInstall ? 0 : 1);

        // Trying again, the failed row and an installed one: only with a repository does
        // anything reach the backend.
        model->activate("vcredist2019");
        model->activate("vbrun6");
        QCOMPARE(started.size(), canInstall ? 3 : 1);
        if (canInstall) {
            QVERIFY(m_fake.waitForCalls("Bottles", "installDependency", 2));
            QVERIFY(m_fake.waitForCalls("Bottles", "reinstallDependency", 1));
        } else {
            // A call of our own after them: calls on one connection arrive in order, so
            // once it is there, any call of the two clicks would be too.
            BottlesConfig::instance()->installDependency("b2", "marker");
            QVERIFY(m_fake.waitForCalls("Bottles", "installDependency", 2));
            QCOMPARE(m_fake.calls("Bottles", "installDependency").last().args.value(0).toString(), QStringLiteral("b2"));
            QCOMPARE(m_fake.calls("Bottles", "reinstallDependency").size(), 0);
        }
    }
};

QTEST_MAIN(TestComponentsPanel)
#include "tst_componentspanel.moc"
