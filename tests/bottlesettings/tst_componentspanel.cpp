/*
 * Drives the component list from both ends: clicks and activate() go in at the view and its model,
 * the calls they cause are read from FakeBackend, and signals sent by the fake come back to change
 * a row's state. The fake is a field and lives for the whole run, so its replies last from one
 * test to the next, and the tests clear its recorded calls before they count. The repository state
 * is set before a view is built, and a test that changes it sets it back.
 */
#include "fakebackend.h"

#include <backend/bottlesconfig.h>
#include <backend/componentmanager.h>
#include <bottlesconfigview.h>
#include <componentslistview.h>
#include <componentsmodel.h>

#include <QtTest>

// The components panel against a scripted backend: a failed installation marks its row
// failed and leaves it, and every other row, to be tried again; a missing component
// repository is told apart so that the window can say why.
class TestComponentsPanel : public QObject
{
    Q_OBJECT

    FakeBackend m_fake;

    // What the backend's component list says of its repository.
    void setRepository(bool setUp)
    {
        m_fake.setReply("Components", "list", {QStringLiteral("{\"repository\":%1}").arg(setUp ? "true" : "false")});
        // The returned list is not used: the call makes the shared manager take in the reply that
        // was just set.
        ComponentManager::instance()->list();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fake.start());
        // Both calls are answered with nothing. The result of an installation comes later, as the
        // signal dependencySetupDone.
        m_fake.setReply("Bottles", "installDependency", {});
        m_fake.setReply("Bottles", "reinstallDependency", {});
        setRepository(true);
    }

    // Without a component repository no row offers to install, pressing where its button
    // would be sends nothing, and the reason stands above the list.
    void noRepository()
    {
        setRepository(false);
        m_fake.clearCalls();
        BottlesConfigView view("nothing-to-load");
        ComponentsListView *list = view.findChild<ComponentsListView *>();
        QVERIFY(list);
        ComponentsModel *model = list->components();
        QVERIFY(!model->canInstall());
        // A bottle is named so that the missing repository is what keeps the call from being sent,
        // not the lack of a bottle.
        model->bottleName = "b1";
        QWidget *reason = nullptr;
        for (QWidget *w : view.findChildren<QWidget *>())
            if (w->accessibleName() == QLatin1String("components_no_repository_tips"))
                reason = w;
        QVERIFY(reason);
        // isHidden() is asked because the window itself is not shown, and isVisible() would be
        // false for that reason alone.
        QVERIFY(!reason->isHidden());
        list->resize(600, 400);
        list->show();
        const QModelIndex first = list->model()->index(0, 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          ComponentsItemDelegate::buttonRect(list->visualRect(first)).center());
        model->activate("vcredist2019");
        QCOMPARE(model->state("vcredist2019"), ComponentsModel::NotInstalled);
        // Calls from one sender arrive in order. Once this one has been answered, an install call
        // sent before it would have been recorded, so the empty list below is not just a matter of
        // timing.
        BottlesConfig::instance()->get("sync");
        QVERIFY(m_fake.calls("Bottles", "installDependency").isEmpty());
        setRepository(true);
        ComponentsListView offering;
        QVERIFY(offering.components()->canInstall());
    }

    void failedInstall_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("noRepository");
        // Only this text means that no repository is set up. The next one also speaks of the
        // component repository, so a search for those words would be too wide.
        QTest::newRow("no repository") << "no component repository is configured" << true;
        QTest::newRow("not in the repository") << "\"vcredist2019\" is not in the component repository" << false;
        QTest::newRow("download failed") << "download of vcredist2019 failed: timed out" << false;
    }
    void failedInstall()
    {
        QFETCH(QString, error);
        QFETCH(bool, noRepository);
        m_fake.clearCalls();
        ComponentsListView list;
        ComponentsModel *model = list.components();
        QVERIFY(model->rowOf("vcredist2019") >= 0 && model->rowOf("vbrun6") >= 0);
        model->bottleName = "b1";
        model->resetStates();
        // Gives the test an installed row, whose activation at the end must ask for a
        // reinstallation.
        model->setComponentInstalled("vbrun6");
        QSignalSpy missing(model, &ComponentsModel::repositoryMissing);
        QSignalSpy started(model, &ComponentsModel::startSetup);

        model->activate("vcredist2019");
        QVERIFY(m_fake.waitForCalls("Bottles", "installDependency"));
        m_fake.emitSignal("Bottles", "dependencySetupDone",
                          {QString("b1"), QString("vcredist2019"),
                           QString("{\"ok\":false,\"data\":\"[]\",\"error\":\"%1\"}").arg(QString(error).replace("\"", "\\\""))});
        // The signal travels over the bus, so the state changes later and has to be waited for.
        QTRY_COMPARE(model->state("vcredist2019"), ComponentsModel::Failed);
        QCOMPARE(model->stateText("vcredist2019"), QStringLiteral("Installation Failed"));
        QCOMPARE(missing.size(), noRepository ? 1 : 0);
        for (int row = 0; row < model->rowCount(); ++row)
            QVERIFY(model->item(row)->isEnabled());

        // Trying again, the failed row and an installed one: both reach the backend.
        model->activate("vcredist2019");
        QCOMPARE(model->state("vcredist2019"), ComponentsModel::Installing);
        // The 2 counts both attempts, since the calls were not cleared in between.
        QVERIFY(m_fake.waitForCalls("Bottles", "installDependency", 2));
        m_fake.emitSignal("Bottles", "dependencySetupDone",
                          {QString("b1"), QString("vcredist2019"), QString("{\"ok\":true,\"data\":\"[\\\"vcredist2019\\\"]\"}")});
        QTRY_COMPARE(model->state("vcredist2019"), ComponentsModel::Installed);
        model->activate("vbrun6");
        QVERIFY(m_fake.waitForCalls("Bottles", "reinstallDependency", 1));
        // Two attempts at vcredist2019 and one reinstallation of vbrun6 each announced their
        // start.
        QCOMPARE(started.size(), 3);
    }
};

QTEST_MAIN(TestComponentsPanel)
#include "tst_componentspanel.moc"
