// Paints the state margin of a log view that holds a long log (every line with a state),
// scrolled to its middle, against the same view holding a short log. The margin only
// visits the visible blocks, so the ratio should stay close to 1 whatever the length.
//   bench_logview [long line count] [rounds]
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
    paintMs(shortView, 20); // warm-up
    paintMs(longView, 20);
    const double baseline = paintMs(shortView, rounds);
    const double measured = paintMs(longView, rounds);
    std::printf("margin paint, %d rounds: 200 lines %.2f ms, %d lines %.2f ms\n", rounds, baseline,
                longLines, measured);
    std::printf("ratio long/short: %.2f\n", baseline > 0 ? measured / baseline : 0.0);
    delete shortView;
    delete longView;
    return 0;
}
