/*
 * Appends lines to a log view and reads back the state of each text block, the colour of its
 * characters, the line that is waiting and the width of the icon column. Colours are read from the
 * document's character formats and compared with the theme's warning colour, so no fixed colour is
 * assumed. Each test builds its own view, but the font size manager is shared by the process, so
 * the test that enlarges the font also sets it back.
 */
#include <logswidget.h>

#include <widget/dfontsizemanager.h>
#include <widget/dpalettehelper.h>

#include <QTextBlock>
#include <QtTest>

using Lyr::Gui::DPalette;

// The log view records a state per text block and colours failed lines.
class TestLogsWidget : public QObject
{
    Q_OBJECT

    static QColor warningColor(LogsWidget &view)
    {
        const DPalette pal = Lyr::Widget::DPaletteHelper::instance()->palette(&view);
        return pal.color(pal.currentColorGroup(), DPalette::TextWarning);
    }
    static QColor lineColor(LogsWidget &view, int block, int position = 0)
    {
        QTextCursor cursor(view.document()->findBlockByNumber(block));
        // charFormat() describes the character before the cursor, hence the + 1: for a block
        // starting at 7 and position 0, the cursor goes to 8 and reads character 7. The block
        // needs more than position characters.
        cursor.setPosition(cursor.block().position() + position + 1);
        return cursor.charFormat().foreground().color();
    }

private Q_SLOTS:
    void statesPerLine_data()
    {
        QTest::addColumn<QList<int>>("states");   // appended in order, one line each
        QTest::addColumn<QList<int>>("expected"); // recorded state per block
        const int ok = int(LogLineState::Ok), failed = int(LogLineState::Failed),
                  waiting = int(LogLineState::Waiting), none = int(LogLineState::None);
        QTest::newRow("first line failed") << QList<int>{failed} << QList<int>{failed};
        QTest::newRow("none between stated") << QList<int>{ok, none, waiting}
                                             << QList<int>{ok, none, waiting};
        QTest::newRow("all none") << QList<int>{none, none} << QList<int>{none, none};
        // A line without a state still takes up block 0, so the failure has to be recorded for
        // block 1.
        QTest::newRow("none first") << QList<int>{none, failed} << QList<int>{none, failed};
    }
    void statesPerLine()
    {
        QFETCH(QList<int>, states);
        QFETCH(QList<int>, expected);
        LogsWidget view;
        for (int i = 0; i < states.size(); ++i)
            view.appendLog(QStringLiteral("line %1").arg(i), LogLineState(states.at(i)));
        // An empty document already has one block, so the first line has to fill it instead of
        // adding another.
        QCOMPARE(view.document()->blockCount(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(int(view.lineState(i)), expected.at(i));
            const bool red = lineColor(view, i) == warningColor(view);
            // Checked in both directions: failed lines have the warning colour and lines in other
            // states don't.
            QCOMPARE(red, expected.at(i) == int(LogLineState::Failed));
        }
    }

    void multiLineTextCountsEveryBlock()
    {
        LogsWidget view;
        // One call makes blocks 0 to 2, so "fourth" lands in block 3. Counting calls instead of
        // blocks would put its state on block 1. The state and the colour belong to the first
        // block only.
        view.appendLog(QStringLiteral("first\nsecond\nthird"), LogLineState::Failed);
        view.appendLog(QStringLiteral("fourth"), LogLineState::Ok);
        QCOMPARE(view.lineState(0), LogLineState::Failed);
        QCOMPARE(view.lineState(1), LogLineState::None);
        QCOMPARE(view.lineState(3), LogLineState::Ok);
        QCOMPARE(lineColor(view, 0), warningColor(view));
        QVERIFY(lineColor(view, 1) != warningColor(view));
    }

    void waitingLineGetsItsFinalState()
    {
        LogsWidget view;
        view.setWaitingLineState(LogLineState::Ok); // nothing waits yet
        QCOMPARE(view.lineState(0), LogLineState::None);

        view.appendLog(QStringLiteral("step one"), LogLineState::Ok);
        view.appendLog(QStringLiteral("step two"), LogLineState::Waiting);
        view.appendLog(QStringLiteral("detail"), LogLineState::None);
        // Lines appended afterwards don't move the mark: "detail" is block 2, yet block 1 is still
        // the one waiting.
        QCOMPARE(view.waitingLineNumber(), 1);
        view.setWaitingLineState(LogLineState::Failed);
        QCOMPARE(view.lineState(1), LogLineState::Failed);
        QCOMPARE(lineColor(view, 1), warningColor(view));
        // The line is remembered after it got a final state, so a second result replaces the first
        // and leaves the neighbours alone.
        view.setWaitingLineState(LogLineState::Ok); // the same line again
        QCOMPARE(view.lineState(1), LogLineState::Ok);
        QCOMPARE(view.lineState(0), LogLineState::Ok);
        QCOMPARE(view.lineState(2), LogLineState::None);
    }

    void invalidLineIsOnlyLogged()
    {
        LogsWidget view;
        // An empty view has only block 0, so 5 is out of range. The expected warning has to be
        // announced before the call.
        QTest::ignoreMessage(QtWarningMsg, "line number is invalid");
        view.markLineFailed(5);
    }

    void marginFollowsTheFont()
    {
        LogsWidget view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *fonts = Lyr::Widget::DFontSizeManager::instance();
        const int before = view.iconAreaWidth();
        // The column is one text line plus 3 pixels wide: a line spacing of 20 gives 23.
        QCOMPARE(before, view.fontMetrics().lineSpacing() + 3);
        QCOMPARE(view.viewport()->geometry().left(), before);
        fonts->setFontGenericPixelSize(fonts->fontGenericPixelSize() + 10);
        QVERIFY(view.iconAreaWidth() > before);
        // No events are processed in between, so the viewport and the icon column have to be moved
        // before the font setter returns.
        QCOMPARE(view.viewport()->geometry().left(), view.iconAreaWidth());
        QCOMPARE(view.iconAreaWidget()->width(), view.iconAreaWidth());
        fonts->setFontGenericPixelSize(fonts->fontGenericPixelSize() - 10);
    }
};

QTEST_MAIN(TestLogsWidget)
#include "tst_logswidget.moc"
