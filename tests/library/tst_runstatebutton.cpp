// The run-state button's four states, its red Quit background and its dimming while the
// window is inactive.
#include "runstatebutton.h"

#include <QtTest>

// Each slot builds its own button, so no state passes from one test to the next. The table in
// states_data() fixes what a state looks like once it is set; the other two slots cover what a
// table cannot, the way back from Quit and the reaction to window events. No button is ever shown.
class TestRunStateButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void states_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("accent");
        QTest::addColumn<bool>("hasIcon");
        QTest::addColumn<bool>("red");
        QTest::newRow("run") << int(RunState::Run) << "Run" << true << true << true << false;
        // The text is compared exactly, so the leading space belongs to the expected value.
        QTest::newRow("quit") << int(RunState::Quit) << " Quit" << true << true << true << true;
        QTest::newRow("install") << int(RunState::Install) << "Install" << true << false << true << false;
        QTest::newRow("installing") << int(RunState::Installing) << "Installing" << false << false << false << false;
    }

    void states()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(bool, accent);
        QFETCH(bool, hasIcon);
        QFETCH(bool, red);
        RunStateButton button;
        button.setState(RunState::Installing); // every state is reached from the disabled one
        button.setState(RunState(state));
        QCOMPARE(int(button.state()), state);
        QCOMPARE(button.text(), text);
        QCOMPARE(button.isEnabled(), enabled);
        QCOMPARE(button.accentStyle(), accent);
        QCOMPARE(!button.icon().isNull(), hasIcon);
        QCOMPARE(button.hasOverrideColor(), red);
        // rgb() leaves the alpha out, so the check holds whether or not the button is dimmed at
        // that moment.
        if (red)
            QCOMPARE(button.backgroundColor().rgb(), QColor("#F55058").rgb());
    }

    void quitThenRunReturnsToTheHighlight()
    {
        RunStateButton button;
        QCOMPARE(button.size(), QSize(78, 36));
        QCOMPARE(button.svgPath(), QString(":/images/play.svg"));
        button.setState(RunState::Quit);
        QCOMPARE(button.svgPath(), QString(":/images/stop.svg"));
        button.setState(RunState::Run);
        QVERIFY(!button.hasOverrideColor());
        // Clearing the override is not enough: the background has to come from the palette again
        // and not keep the red.
        QCOMPARE(button.backgroundColor().rgb(), button.palette().color(QPalette::Highlight).rgb());
    }

    void inactiveWindowDims()
    {
        RunStateButton button;
        button.setState(RunState::Quit);
        // The alpha is read from the palette and not assumed. The red of Quit has to carry the
        // highlight's alpha too, since both checks below measure against it.
        const int alpha = button.palette().color(QPalette::Highlight).alpha();
        QEvent deactivate(QEvent::WindowDeactivate);
        // sendEvent() delivers before it returns, so the result can be checked at once and no real
        // window has to lose its focus.
        QCoreApplication::sendEvent(&button, &deactivate);
        QVERIFY(!button.isWindowActive());
        // Integer division: an opaque highlight of 255 gives 85.
        QCOMPARE(button.backgroundColor().alpha(), alpha / 3);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&button, &activate);
        QCOMPARE(button.backgroundColor().alpha(), alpha);
    }
};

QTEST_MAIN(TestRunStateButton)
#include "tst_runstatebutton.moc"
