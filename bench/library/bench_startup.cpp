// Start-up to the first painted main window, against a bare Qt program that shows an empty
// 950x700 window, measured in the same run: each is started as a fresh process (this
// program in a child mode) several times, alternately, and the median wall time from
// starting the process to its window's first paint is compared. Goal: ratio <= 1.25.
//   bench_library_startup [rounds]
#include "indexview.h"
#include "mainwindow.h"
#include <app/kavlinwinebuilderapplication.h>
#include <widgets/searchwidgets.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Ends the process at the first paint of the watched widget, printing "painted".
class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            // Let the paint finish, then report.
            QTimer::singleShot(0, [] {
                std::printf("painted\n");
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
            watched->removeEventFilter(this);
        }
        return false;
    }
};

int child(int argc, char **argv, bool bare)
{
    // The program's own start sets its application attributes first; a bare Qt program
    // sets none.
    if (!bare)
        KavlinWineBuilderApplication::setStartAttributes();
    QApplication app(argc, argv);
    FirstPaint first;
    QWidget *window = nullptr;
    QElapsedTimer build;
    build.start();
    if (bare) {
        window = new QWidget;
        window->setFixedSize(950, 700);
    } else {
        window = new Mainwindow;
    }
    if (qEnvironmentVariableIsSet("KWB_BENCH_PARTS")) {
        QElapsedTimer t;
        t.start();
        auto *mw = new Lyr::Widget::DMainWindow;
        const double a = t.nsecsElapsed() / 1e6;
        auto *search = new SearchWidget(mw);
        const double b = t.nsecsElapsed() / 1e6;
        new IndexView(search, mw);
        const double c = t.nsecsElapsed() / 1e6;
        std::fprintf(stderr, "parts (after the window): DMainWindow %.1f, SearchWidget %.1f, IndexView %.1f ms\n", a, b - a, c - b);
    }
    if (qEnvironmentVariableIsSet("KWB_BENCH_VERBOSE"))
        std::fprintf(stderr, "%s built in %.1f ms\n", bare ? "bare" : "main", build.nsecsElapsed() / 1e6);
    window->installEventFilter(&first);
    window->show();
    const int code = app.exec();
    // The process ends here: what follows the first paint is not measured.
    std::_Exit(code);
}

double runOnce(const QString &self, const QString &mode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(self, {mode});
    if (!process.waitForStarted(10000))
        return -1;
    QByteArray out;
    while (!out.contains("painted") && process.waitForReadyRead(30000))
        out += process.readAllStandardOutput();
    const double ms = timer.nsecsElapsed() / 1e6;
    process.waitForFinished(10000);
    return out.contains("painted") ? ms : -1;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && (qstrcmp(argv[1], "--bare") == 0 || qstrcmp(argv[1], "--main") == 0))
        return child(argc, argv, qstrcmp(argv[1], "--bare") == 0);

    QCoreApplication app(argc, argv);
    const int rounds = app.arguments().value(1, QStringLiteral("7")).toInt();
    const QString self = QCoreApplication::applicationFilePath();
    // One unmeasured start of each, so both find the libraries and fonts in the cache.
    runOnce(self, QStringLiteral("--bare"));
    runOnce(self, QStringLiteral("--main"));
    QVector<double> bare, main;
    for (int i = 0; i < rounds; ++i) {
        bare << runOnce(self, QStringLiteral("--bare"));
        main << runOnce(self, QStringLiteral("--main"));
    }
    const double b = median(bare), m = median(main);
    std::printf("start-up to first paint, median of %d: bare 950x700 window %.1f ms, main window %.1f ms\n",
                rounds, b, m);
    std::printf("ratio main/bare: %.2f (goal <= 1.25)\n", b > 0 ? m / b : -1.0);
    return 0;
}
