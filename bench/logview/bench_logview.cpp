// Paints the state margin of a log view that holds a long log (every line with a state),
// scrolled to its middle, against the same view holding a short log. The margin only
// visits the visible blocks, so the ratio should stay close to 1 whatever the length.
//   bench_logview [long line count] [paints per round]
// Rounds of paints of each view, alternating; the first round is not counted.
#include "../benchfigure.h"
#include <logswidget.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScrollBar>

#include <cstdio>

namespace {

LogsWidget *makeView(int lines)
{
    auto *view = new LogsWidget;
    view->resize(600, 400);
    for (int i = 0; i < lines; ++i)
        view->appendLog(QStringLiteral("wine: line %1 of the run log").arg(i),
                        LogLineState(i % 3));
    view->show();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
    return view;
}

double paintMs(LogsWidget *view, int rounds)
{
    QWidget *margin = view->iconAreaWidget();
    QPixmap target(margin->size());
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        margin->render(&target);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int longLines = args.value(1, QStringLiteral("100000")).toInt();
    const int rounds = args.value(2, QStringLiteral("500")).toInt();

    LogsWidget *shortView = makeView(200);
    LogsWidget *longView = makeView(longLines);
    BenchFigure baseline, measured;
    for (int round = 0; round <= benchRounds(); ++round) {
        const double a = paintMs(shortView, rounds);
        const double b = paintMs(longView, rounds);
        if (round == 0)
            continue;
        baseline.add(a);
        measured.add(b);
    }
    std::printf("margin paint, %d paints a round:\n", rounds);
    baseline.print("  200 lines", "ms", 2);
    measured.print(QByteArray("  " + QByteArray::number(longLines) + " lines").constData(), "ms", 2);
    std::printf("ratio long/short: %.2f\n", baseline.median() > 0 ? measured.median() / baseline.median() : 0.0);
    delete shortView;
    delete longView;
    return 0;
}
