// The catalogue page with 5,000 applications from the loopback catalogue server, which
// runs on a thread of its own so that its work never counts as the page's. Each round is
// two fresh processes on a fresh private bus and home (which goes first alternates; the
// first round is not counted):
//  - the page's first open in its process (cold): from making the page in a shown and
//    painted window, as the program makes its pages after the main window's first frame,
//    and asking for the catalogue to the end of the window's first repaint with the grid's
//    tiles, against a bare HTTP request and JSON parse of the same page in a process of
//    its own, equally cold (aim: <= 1.5x the bare request + 16 ms, one frame);
//  - then, in the page's process, scrolling to the end (paging on scroll until all 5,000
//    are in the grid): the longest the GUI thread stayed away from its event loop, seen
//    by a 1 ms ticker (aim: every frame <= 16 ms), and the most processor time the GUI
//    thread spent in one such stay, and each round prints how much of its longest stay
//    the thread ran and how much it waited for a processor (on a loaded machine the
//    longest stay is often such a wait rather than work of its own);
//    Each round also prints the steps of that first page (ms from its start) and the
//    page faults of the process in them: on some virtual machines a fault of a page
//    touched for the first time costs tens of microseconds, and a cold first page touches
//    many more pages than the bare request;
//  - resident memory after scrolling through all of them against after the first page
//    (aim: <= 2x).
//   bench_catalogue [application count]
// KWB_BENCH_FIRST_PAGE_ONLY=1 measures the first page only.
#include "../benchicon.h"
#include "../benchsession.h"
#include "catalogueserver.h"

#include <apiclient/toluclientdefaultapi.h>
#include <catalogue/appstoreitemmodel.h>
#include <catalogue/appstoreview.h>
#include <core/appsettings.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QElapsedTimer>
#include <QLabel>
#include <QWindow>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdio>

#include <ctime>

#include <sys/resource.h>

namespace {

// The clock of the page being measured, and when the server last received a request on it.
QElapsedTimer pageClock;
std::atomic<qint64> requestReceivedAt{0};

const QString appsPath = QStringLiteral("/tolu/client/apps");

// Page faults of this process so far.
long pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Processor time of the calling thread, in ns.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// How long the calling thread has waited, ready to run, for a processor, in ns (the
// scheduler's statistics; 0 where the kernel keeps none).
qint64 threadRunWaitNs()
{
    static thread_local QFile stats(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stats.isOpen() && !stats.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 0;
    stats.seek(0);
    return stats.readAll().split(' ').value(1).toLongLong();
}

// Resident set size of this process in MiB.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Notes when the watched widget gets a paint event while the model has rows, and (through
// BenchApplication) when the window's repaint that painted it was over.
class PaintWatch : public QObject
{
public:
    PaintWatch(QWidget *widget, const QAbstractItemModel *model)
        : m_model(model)
    {
        widget->installEventFilter(this);
        current = this;
    }
    ~PaintWatch() override { current = nullptr; }
    bool painted = false;
    qint64 paintStartedAt = 0;
    qint64 paintEndedAt = 0;
    static PaintWatch *current;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_model->rowCount() > 0 && !painted) {
            painted = true;
            paintStartedAt = pageClock.nsecsElapsed();
        }
        return false;
    }

private:
    const QAbstractItemModel *m_model;
};

PaintWatch *PaintWatch::current = nullptr;

// A window repaints its widgets and hands the frame on in one update request: the frame
// with the tiles is out when the request in which the grid was painted has been handled.
// Events the same pass of the event loop handles after it are not the page's.
class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        PaintWatch *watch = PaintWatch::current;
        if (event->type() != QEvent::UpdateRequest || !watch || watch->painted)
            return QApplication::notify(receiver, event);
        const bool handled = QApplication::notify(receiver, event);
        if (watch->painted && !watch->paintEndedAt)
            watch->paintEndedAt = pageClock.nsecsElapsed();
        return handled;
    }
};

// The catalogue server on its own thread.
class ServerThread
{
public:
    bool start(int count)
    {
        m_server = new CatalogueServer;
        m_server->moveToThread(&m_thread);
        m_thread.start();
        bool ok = false;
        QMetaObject::invokeMethod(
            m_server,
            [this, count, &ok] {
                ok = m_server->start();
                m_server->serveGeneratedCatalogue(count);
                // Icons as the catalogue has them: PNGs of 64 to 256 pixels in place of the
                // fixture's tiny ones.
                const QList<QByteArray> icons{iconPng(64, 1), iconPng(128, 2), iconPng(256, 3), iconPng(256, 4)};
                for (int n = 1; n <= count; ++n)
                    m_server->serve(QStringLiteral("/icon/%1.png").arg(n), icons.at(n % icons.size()), "image/png");
                m_base = m_server->baseUrl();
                QObject::connect(
                    m_server, &HttpFixture::requestReceived, m_server,
                    [](const QString &) { requestReceivedAt = pageClock.nsecsElapsed(); }, Qt::DirectConnection);
            },
            Qt::BlockingQueuedConnection);
        return ok;
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QString baseUrl() const { return m_base; }
    // The query of the first request to a path.
    QString firstQuery(const QString &path)
    {
        QString query;
        QMetaObject::invokeMethod(
            m_server, [&] { query = m_server->requestsTo(path).value(0).query; }, Qt::BlockingQueuedConnection);
        return query;
    }

private:
    QThread m_thread;
    CatalogueServer *m_server = nullptr;
    QString m_base;
};

// One bare request of the page and the parse of its JSON, in ms.
double bareRequest(QNetworkAccessManager &network, const QUrl &url, int *rows)
{
    QElapsedTimer timer;
    timer.start();
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    *rows = document.object().value(QStringLiteral("data")).toObject().value(QStringLiteral("list")).toArray().size();
    const double ms = timer.nsecsElapsed() / 1e6;
    reply->deleteLater();
    return ms;
}

// The program makes its pages once the main window's first frame is on screen: the page
// goes into a window that is already shown and painted (that first frame is the start-up
// benchmark's), here the catalogue page's share of the 950x700 main window.
struct Page
{
    QWidget &window;
    AppStoreCatelogWidget *catalogue;
    explicit Page(QWidget &shownWindow)
        : window(shownWindow)
    {
        catalogue = new AppStoreCatelogWidget(&window);
        window.layout()->addWidget(catalogue);
    }
    ~Page() { delete catalogue; }
    QListView *list() const { return catalogue->grid()->listView(); }
    QAbstractItemModel *model() const { return list()->model(); }
};

// The first page of the process: from making the page, showing it and asking for the
// catalogue to the end of the first repaint of the grid with its tiles, in ms.
double coldFirstPage(QWidget &window, std::unique_ptr<Page> &page)
{
    const long faultsBefore = pageFaults();
    pageClock.start();
    page.reset(new Page(window));
    const qint64 made = pageClock.nsecsElapsed();
    const long faultsMade = pageFaults();
    PaintWatch watch(page->list()->viewport(), page->model());
    qint64 rowsIn = 0;
    long faultsRowsIn = 0;
    const QMetaObject::Connection rowsWatch = QObject::connect(page->model(), &QAbstractItemModel::rowsInserted, [&] {
        if (!rowsIn) {
            rowsIn = pageClock.nsecsElapsed();
            faultsRowsIn = pageFaults();
        }
    });
    page->catalogue->show();
    page->catalogue->refresh();
    const qint64 asked = pageClock.nsecsElapsed();
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 end = watch.paintEndedAt ? watch.paintEndedAt : pageClock.nsecsElapsed();
    const long faultsEnd = pageFaults();
    QObject::disconnect(rowsWatch);
    std::printf("@ steps page made %.1f (%ld faults), shown and asked %.1f, request at the server %.1f, rows in %.1f "
                "(%ld faults), painted %.1f (%ld faults)\n",
                made / 1e6, faultsMade - faultsBefore, asked / 1e6, requestReceivedAt / 1e6, rowsIn / 1e6,
                faultsRowsIn - faultsMade, end / 1e6, faultsEnd - faultsRowsIn);
    return end / 1e6;
}

int inner(int argc, char **argv, int count, const QString &mode, const QString &query)
{
    BenchApplication app(argc, argv);
    ServerThread server;
    if (!server.start(count)) {
        std::printf("the catalogue server did not start\n");
        return 1;
    }
    appSettings()->setOption("client.base_url.", server.baseUrl());
    AppStoreViewUtils::existingBottles(); // the daemon is up, as it is on a user's desktop

    if (mode == QLatin1String("bare")) {
        // The same page, asked for and parsed bare, cold in its process too.
        QNetworkAccessManager network;
        int rows = 0;
        const long faultsBefore = pageFaults();
        const double ms = bareRequest(network, QUrl(server.baseUrl() + appsPath + QLatin1Char('?') + query), &rows);
        std::printf("@ steps bare request %.1f (%ld faults)\n", ms, pageFaults() - faultsBefore);
        benchReport("bare", ms);
        benchReport("bare-rows", rows);
        return 0;
    }

    // Its first frame shows the title bar's text, as the main window's does.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("PELM Vexaria")));
    window.resize(780, 690);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    window.repaint();
    QCoreApplication::processEvents();
    std::unique_ptr<Page> page;
    const double firstMs = coldFirstPage(window, page);
    benchReport("page", firstMs);
    benchReport("page-rows", page->model()->rowCount());
    std::printf("@ query %s\n", server.firstQuery(appsPath).toUtf8().constData());
    std::fflush(stdout);
    if (qEnvironmentVariableIsSet("KWB_BENCH_FIRST_PAGE_ONLY"))
        return 0;

    settle(1000); // the visible icons arrive
    const double memoryFirst = residentMiB();
    double worstFrame = 0, worstFrameCpu = 0;
    // The longest frame's time on the processor and waiting for one.
    double worstFrameOwnCpu = 0, worstFrameRunWait = 0;
    int longFrames = 0, frames = 0;
    bool reachedEnd = false;
    QScrollBar *bar = page->list()->verticalScrollBar();
    const int step = qMax(1, page->list()->viewport()->height() / 3);
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = clock.nsecsElapsed();
    qint64 lastTickCpu = threadCpuNs();
    qint64 lastTickWait = threadRunWaitNs();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double gap = (now - lastTick) / 1e6;
        lastTick = now;
        const qint64 cpu = threadCpuNs();
        const qint64 wait = threadRunWaitNs();
        if (gap > worstFrame) {
            worstFrameOwnCpu = (cpu - lastTickCpu) / 1e6;
            worstFrameRunWait = (wait - lastTickWait) / 1e6;
        }
        lastTickWait = wait;
        worstFrame = qMax(worstFrame, gap);
        worstFrameCpu = qMax(worstFrameCpu, (cpu - lastTickCpu) / 1e6);
        lastTickCpu = cpu;
        longFrames += gap > 16.0;
        ++frames;
    });
    QTimer scroller;
    scroller.setInterval(16);
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        if (bar->value() < bar->maximum())
            bar->setValue(qMin(bar->maximum(), bar->value() + step));
        else if (page->model()->rowCount() >= count)
            reachedEnd = true;
    });
    lastTick = clock.nsecsElapsed();
    lastTickCpu = threadCpuNs();
    lastTickWait = threadRunWaitNs();
    ticker.start();
    scroller.start();
    QElapsedTimer limit;
    limit.start();
    while (!reachedEnd && limit.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ticker.stop();
    scroller.stop();
    std::printf("scrolled to the end in %.1f s: %d of %d applications in the grid; %d of %d ticks longer than 16 ms\n",
                limit.elapsed() / 1000.0, page->model()->rowCount(), count, longFrames, frames);
    settle(1000);
    const double memoryAll = residentMiB();
    benchReport("worst-frame", reachedEnd ? worstFrame : -1);
    benchReport("worst-frame-cpu", reachedEnd ? worstFrameCpu : -1);
    std::printf("@ worst-frame-parts %.2f ms on the processor, %.2f ms waiting for one\n", worstFrameOwnCpu,
                worstFrameRunWait);
    benchReport("memory-first", memoryFirst);
    benchReport("memory-all", memoryAll);
    return reachedEnd ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 5000;
    if (isInnerBenchRun())
        return inner(argc, argv, count, QString::fromLocal8Bit(argc > 2 ? argv[2] : "page"),
                     QString::fromLocal8Bit(argc > 3 ? argv[3] : ""));
    QCoreApplication app(argc, argv);
    const int rounds = benchRounds();
    BenchFigure bare, page, worstFrame, worstFrameCpu, memoryRatio;
    QString query;
    int status = 0;
    auto run = [&](const QStringList &arguments) {
        return benchRound(QStringList{QString::number(count)} + arguments, &status);
    };
    for (int round = 0; round <= rounds; ++round) {
        QByteArray a, b;
        // The first round finds the query of the first page, which the bare request asks.
        if (round % 2 == 0) {
            b = run({QStringLiteral("page")});
            if (query.isEmpty())
                query = QString::fromUtf8(benchText(b, "query"));
            a = run({QStringLiteral("bare"), query});
        } else {
            a = run({QStringLiteral("bare"), query});
            b = run({QStringLiteral("page")});
        }
        const double m1 = benchValue(b, "memory-first"), m2 = benchValue(b, "memory-all");
        std::printf("round %d%s: bare request %.2f ms (%.0f rows), first page %.2f ms (%.0f rows); worst scrolling frame "
                    "%.2f ms (most processor time in one %.2f ms); memory %.1f -> %.1f MiB\n",
                    round, round == 0 ? " (not counted)" : "", benchValue(a, "bare"), benchValue(a, "bare-rows"),
                    benchValue(b, "page"), benchValue(b, "page-rows"), benchValue(b, "worst-frame"),
                    benchValue(b, "worst-frame-cpu"), m1, m2);
        std::printf("  steps: %s; %s\n", benchText(b, "steps").constData(), benchText(a, "steps").constData());
        if (!qEnvironmentVariableIsSet("KWB_BENCH_FIRST_PAGE_ONLY"))
            std::printf("  the longest frame: %s\n", benchText(b, "worst-frame-parts").constData());
        std::fflush(stdout);
        if (round == 0)
            continue;
        bare.add(benchValue(a, "bare"));
        page.add(benchValue(b, "page"));
        if (!qEnvironmentVariableIsSet("KWB_BENCH_FIRST_PAGE_ONLY")) {
            worstFrame.add(benchValue(b, "worst-frame"));
            worstFrameCpu.add(benchValue(b, "worst-frame-cpu"));
            memoryRatio.add(m1 > 0 ? m2 / m1 : -1);
        }
    }
    std::printf("%d applications in the catalogue\n", count);
    if (!worstFrame.values.isEmpty()) {
        memoryRatio.print("memory after scrolling through all / after the first page (aim <= 2)", "x", 2);
        worstFrame.print("worst frame while scrolling to the end", "ms", 2);
        worstFrameCpu.print("most processor time of the GUI thread in one frame while scrolling", "ms", 2);
        std::printf("worst scrolling frame: %.2f ms against the aim of 16 ms: ratio %.2f\n", worstFrame.median(),
                    worstFrame.median() / 16.0);
    }
    bare.print("bare request and parse of the first page, cold", "ms", 2);
    page.print("first open of the catalogue page to its painted tiles, cold", "ms", 2);
    if (!bare.complete() || !page.complete() || (!worstFrame.values.isEmpty() && !worstFrame.complete()))
        status = 1;
    const double aim = 1.5 * bare.median() + 16.0;
    std::printf("first page: %.2f ms against the aim of 1.5 x %.2f + 16 = %.2f ms: ratio %.2f\n", page.median(),
                bare.median(), aim, page.median() / aim);
    return status;
}
