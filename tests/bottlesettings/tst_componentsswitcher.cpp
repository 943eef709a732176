/*
 * Takes a version switcher through a change of component and reads what it then shows: page, combo
 * text, pending name and tips. A pick stores the pending name and sends one call; the signals that
 * follow report the download, the set-up and its end, and count only if bottle, type and name fit.
 * setCurrentComponent comes before the pick, because that version returns after a failure or a
 * cancel. Most tests call the slots directly through play(), while signalsOverTheBus sends real
 * signals through the fake. The fake is shared, so a test that changes a reply sets it back.
 */
#include "fakebackend.h"

#include <backend/bottlesconfig.h>
#include <bottlechangesender.h>
#include <componentsswitcherwidget.h>

#include <QGraphicsOpacityEffect>
#include <QtTest>

// The version switchers against a scripted backend: what each sequence of backend signals
// leaves on screen, and which calls a pick and a cancel send.
class TestComponentsSwitcher : public QObject
{
    Q_OBJECT

    FakeBackend m_fake;

    // The switcher has no parent, so the caller owns it; the tests hold it in a QScopedPointer.
    // The fake's replies for lists and running installations must be set before this call.
    ComponentsSwitcherWidget *makeSwitcher(int type, const QString &bottle = QStringLiteral("b1"))
    {
        auto *switcher = new ComponentsSwitcherWidget(type);
        switcher->setBottleName(bottle);
        return switcher;
    }

    // Runs "event:arg:arg..." steps on the switcher as the backend would signal them.
    void play(ComponentsSwitcherWidget *s, const QStringList &steps)
    {
        for (const QString &step : steps) {
            // The fields are split at colons, so a name in a step must not contain one.
            // "wait:b1:dxvk:dxvk-2.3" gives bottle, type and name at 1, 2 and 3. The slots run at
            // once, without the event loop.
            const QStringList f = step.split(QLatin1Char(':'));
            const QString what = f.at(0);
            if (what == QLatin1String("pick"))
                s->selectAndActivate(f.at(1));
            else if (what == QLatin1String("wait"))
                s->slotsWaitingDownloaded(f.at(1), f.at(2), f.at(3));
            else if (what == QLatin1String("progress"))
                s->slotsSwitchComponentsProgress(f.at(1), f.at(2), f.at(3).toUInt(), f.at(4).toUInt(), "downloading");
            else if (what == QLatin1String("start"))
                s->slotStartSetup(f.at(1), f.at(2), f.at(3));
            else if (what == QLatin1String("done"))
                s->slotsSetupDone(f.at(1), f.at(2), f.at(3), f.at(4) == QLatin1String("ok") ? "{\"ok\":true}" : "{\"ok\":false}");
            else if (what == QLatin1String("close"))
                s->slotsCancelDownload();
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fake.start());
        // The lists are kept small so that the number of combo entries can be worked out by hand
        // in fill().
        m_fake.setReply("Components", "list",
                        {QString("{\"runner\":{\"installed\":[\"kavlin-wine10-stable\",\"kavlin-wine-staging\"],\"supported\":[\"ge-proton9-1\"]},"
                                 "\"dxvk\":{\"installed\":[\"dxvk-1.10.3\"],\"supported\":[\"dxvk-2.3\"]},"
                                 "\"vkd3d\":{\"installed\":[],\"supported\":[\"vkd3d-proton-2.11\"]}}")});
        // An empty object means that nothing is being installed, so new switchers start idle.
        m_fake.setReply("Bottles", "getInstallingComponents", {QString("{}")});
        for (const char *member : {"setDxvk", "setVkD3D", "setRunner", "cancelInstallingComponent"})
            m_fake.setReply("Bottles", member, {});
    }

    void fill()
    {
        QScopedPointer<ComponentsSwitcherWidget> dxvk(makeSwitcher(ComponentsSwitcherWidget::Dxvk));
        // "Disabled", one installed and one supported version make three entries, in that order.
        QCOMPARE(dxvk->comboBox()->count(), 3);
        QCOMPARE(dxvk->comboBox()->itemText(0), QStringLiteral("Disabled"));
        QCOMPARE(dxvk->comboBox()->itemText(1), QStringLiteral("dxvk-1.10.3"));
        QCOMPARE(dxvk->currentIndex(), int(ComponentsSwitcherWidget::ComboPage)); // lavapipe carries DXVK 2
        // lavapipe lacks one VKD3D extension: the VKD3D switcher says so, its items stay.
        QScopedPointer<ComponentsSwitcherWidget> vkd3d(makeSwitcher(ComponentsSwitcherWidget::Vkd3d));
        // The result depends on the Vulkan driver of the machine, so this test expects to run on
        // lavapipe.
        QCOMPARE(vkd3d->currentIndex(), int(ComponentsSwitcherWidget::TipsPage));
        QCOMPARE(vkd3d->tipsText(), QStringLiteral("Your devices not support vkd3d"));
        // "Disabled" and the one supported version; nothing is installed.
        QCOMPARE(vkd3d->comboBox()->count(), 2);
        QScopedPointer<ComponentsSwitcherWidget> runner(makeSwitcher(ComponentsSwitcherWidget::Runner));
        // Two installed runners and one supported: a bottle cannot do without a runner, so there
        // is no "Disabled" entry.
        QCOMPARE(runner->comboBox()->count(), 3);
    }

    void pickSendsOneCall_data()
    {
        QTest::addColumn<QString>("pick");
        QTest::addColumn<QString>("sent");
        QTest::newRow("version") << "dxvk-2.3" << "dxvk-2.3";
        // The entry's text is not what is sent: the backend gets "-", and the pending name holds
        // that same value.
        QTest::newRow("disabled") << "Disabled" << "-";
    }
    void pickSendsOneCall()
    {
        QFETCH(QString, pick);
        QFETCH(QString, sent);
        QScopedPointer<ComponentsSwitcherWidget> s(makeSwitcher(ComponentsSwitcherWidget::Dxvk));
        s->setCurrentComponent("dxvk-1.10.3");
        // Cleared after the set-up so that the one call counted below comes from the pick.
        m_fake.clearCalls();
        s->selectAndActivate(pick);
        QVERIFY(m_fake.waitForCalls("Bottles", "setDxvk"));
        const auto calls = m_fake.calls("Bottles", "setDxvk");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().args, (QVariantList{"b1", sent, true}));
        QCOMPARE(s->pendingName(), sent);
    }

    void sequences_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QString>("tips");
        const QString n = "dxvk-2.3";
        // The tips still show the download text at the end, because the set-up has a text of its
        // own, read with setupText().
        QTest::newRow("download, set-up, ok")
            << QStringList{"pick:" + n, "wait:b1:dxvk:" + n, "progress:dxvk:" + n + ":10:100", "start:b1:dxvk:" + n,
                           "done:b1:dxvk:" + n + ":ok"}
            << 0 << n << "" << "Downloading " + n;
        QTest::newRow("set-up fails: old version back")
            << QStringList{"pick:" + n, "start:b1:dxvk:" + n, "done:b1:dxvk:" + n + ":fail"}
            << 1 << "dxvk-1.10.3" << "" << "Setup failed: " + n;
        // Without a start signal the page does not change, but the old version still comes back
        // and the failure is noted in the tips.
        QTest::newRow("failure while idle stays idle")
            << QStringList{"pick:" + n, "done:b1:dxvk:" + n + ":fail"} << 0 << "dxvk-1.10.3" << ""
            << "Setup failed: " + n;
        // Each signal is wrong in one field: the bottle b2, the type vkd3d or the name dxvk-9. The
        // pick stays pending through all of them.
        QTest::newRow("foreign bottle, type and name ignored")
            << QStringList{"pick:" + n, "wait:b2:dxvk:" + n, "start:b1:vkd3d:" + n, "done:b1:dxvk:dxvk-9:ok",
                           "done:b2:dxvk:" + n + ":ok"}
            << 0 << n << n << "downloading...";
        // Progress counts only after a wait signal, so the tips keep the text set by the pick.
        QTest::newRow("progress ignored while not waiting")
            << QStringList{"pick:" + n, "progress:dxvk:" + n + ":10:100"} << 0 << n << n << "downloading...";
        // Closing clears the pending name, so the late success matches nothing and the old version
        // stays selected.
        QTest::newRow("cancel forgets the pending name")
            << QStringList{"pick:" + n, "wait:b1:dxvk:" + n, "close", "done:b1:dxvk:" + n + ":ok"}
            << 0 << "dxvk-1.10.3" << "" << "Waiting for download " + n;
        QTest::newRow("setting up can be left")
            << QStringList{"pick:" + n, "start:b1:dxvk:" + n, "close"} << 0 << "dxvk-1.10.3" << "" << "downloading...";
    }
    void sequences()
    {
        QFETCH(QStringList, steps);
        QScopedPointer<ComponentsSwitcherWidget> s(makeSwitcher(ComponentsSwitcherWidget::Dxvk));
        // This is the version that the failed and cancelled rows expect to see again.
        s->setCurrentComponent("dxvk-1.10.3");
        play(s.data(), steps);
        QTEST(s->currentIndex(), "page");
        QTEST(s->currentText(), "combo");
        QTEST(s->pendingName(), "pending");
        QTEST(s->tipsText(), "tips");
    }

    // A runner switch the backend answers with an error shows the failure and the old runner.
    void failedRunnerSwitch()
    {
        // The backend refuses the call itself, so no set-up signal follows and the sender's failed
        // signal has to bring the old runner back.
        m_fake.setError("Bottles", "setRunner");
        QScopedPointer<ComponentsSwitcherWidget> s(makeSwitcher(ComponentsSwitcherWidget::Runner));
        s->setCurrentComponent("kavlin-wine10-stable");
        QSignalSpy failed(s->sender(), &BottleChangeSender::failed);
        s->selectAndActivate("kavlin-wine-staging");
        QVERIFY(failed.wait());
        QCOMPARE(s->currentIndex(), int(ComponentsSwitcherWidget::TipsPage));
        QCOMPARE(s->tipsText(), QStringLiteral("Setup failed: kavlin-wine-staging"));
        QCOMPARE(s->currentText(), QStringLiteral("kavlin-wine10-stable"));
        // The next test picks a runner too and needs the call to succeed again.
        m_fake.setReply("Bottles", "setRunner", {});
    }

    // The backend's signals reach the switchers over the bus; another bottle's are ignored.
    void signalsOverTheBus()
    {
        QScopedPointer<ComponentsSwitcherWidget> s(makeSwitcher(ComponentsSwitcherWidget::Runner));
        s->setCurrentComponent("kavlin-wine10-stable");
        s->selectAndActivate("kavlin-wine-staging");
        QVERIFY(m_fake.waitForCalls("Bottles", "setRunner"));
        QSignalSpy done(BottlesConfig::instance(), &BottlesConfig::component_setup_done);
        m_fake.emitSignal("Bottles", "component_setup_start", {"other", "runner", "kavlin-wine-staging"});
        m_fake.emitSignal("Bottles", "component_setup_done", {"other", "runner", "kavlin-wine-staging", "{\"ok\":false}"});
        // Signals arrive in the order they were sent. Once the foreign bottle's done signal is
        // here its start signal has been handled as well, and the unchanged page means that both
        // were ignored.
        QVERIFY(done.wait());
        QCOMPARE(s->currentIndex(), int(ComponentsSwitcherWidget::ComboPage));
        QCOMPARE(s->pendingName(), QStringLiteral("kavlin-wine-staging"));
        m_fake.emitSignal("Bottles", "component_setup_start", {"b1", "runner", "kavlin-wine-staging"});
        QTRY_COMPARE(s->currentIndex(), int(ComponentsSwitcherWidget::SetupPage));
        m_fake.emitSignal("Bottles", "component_setup_done", {"b1", "runner", "kavlin-wine-staging", "{\"ok\":true}"});
        QTRY_COMPARE(s->currentIndex(), int(ComponentsSwitcherWidget::ComboPage));
        QCOMPARE(s->currentName(), QStringLiteral("kavlin-wine-staging"));
    }

    // A runner found busy when filled shows its state; the close button leaves it.
    void busyAtFillTime()
    {
        // The reply is in place before the switcher is made, because it asks for running
        // installations while it is being filled. It is reset right afterwards for the tests that
        // follow.
        m_fake.setReply("Bottles", "getInstallingComponents", {QString("{\"ge-proton9-1\":\"SETUPING\"}")});
        QScopedPointer<ComponentsSwitcherWidget> s(makeSwitcher(ComponentsSwitcherWidget::Runner, "busy"));
        m_fake.setReply("Bottles", "getInstallingComponents", {QString("{}")});
        QCOMPARE(s->currentIndex(), int(ComponentsSwitcherWidget::SetupPage));
        QCOMPARE(s->setupText(), QStringLiteral("Setuping ge-proton9-1"));
        s->setCurrentComponent("kavlin-wine10-stable");
        m_fake.clearCalls();
        s->slotsCancelDownload();
        // Cancelling sends a call although this switcher did not start the installation; it took
        // the name over from the backend's reply.
        QCOMPARE(m_fake.calls("Bottles", "cancelInstallingComponent").size(), 1);
        QCOMPARE(s->currentIndex(), int(ComponentsSwitcherWidget::ComboPage));
        QVERIFY(s->pendingName().isEmpty());
    }

    void cancelButtonOpacity()
    {
        CancelButton button;
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(button.graphicsEffect());
        QVERIFY(effect);
        // The effect is switched off while the button is enabled and draws it at half opacity once
        // it is disabled.
        QVERIFY(!effect->isEnabled());
        button.setEnabled(false);
        QVERIFY(effect->isEnabled());
        QCOMPARE(effect->opacity(), 0.5);
    }
};

QTEST_MAIN(TestComponentsSwitcher)
#include "tst_componentsswitcher.moc"
