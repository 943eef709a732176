// The catalogue page with 5,000 applications from the loopback catalogue server, which
// runs on a thread of its own so that its work never counts as the page's:
//  - first page of tiles: from asking for the catalogue to the end of the window's first
//    repaint with the grid's tiles, against one bare HTTP request and JSON parse of the
//    same page (goal: <= 1.5x; medians, the two measured in turns);
//  - scrolling to the end (paging on scroll until all 5,000 are in the grid): the longest
//    the GUI thread stayed away from its event loop, seen by a 1 ms ticker (goal: every
//    frame <= 16 ms);
//  - resident memory after scrolling through all of them against after the first page
//    (goal: <= 2x).
//   bench_catalogue [application count]
// KWB_BENCH_FIRST_PAGE_ONLY=1 measures the first page only; KWB_BENCH_ROUNDS=n sets how
// many first pages are measured (15).
// The program starts itself again on a private session bus with a temporary home, where
// the build tree's daemon answers the installed-program lookups.
#include "../benchsession.h"
#include "catalogueserver.h"

#include <apiclient/toluclientdefaultapi.h>
#include <catalogue/appstoreitemmodel.h>
#include <catalogue/appstoreview.h>
#include <core/appsettings.h>

#include <QApplication>
#include <QElapsedTimer>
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
#include <cstdio>
#include <vector>

namespace {

// The clock of the page being measured, and when the server last received a request on it.
QElapsedTimer pageClock;
std::atomic<qint64> requestReceivedAt{0};

const QString appsPath = QStringLiteral("/tolu/client/apps");

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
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

struct Page
{
    QWidget window;
    AppStoreCatelogWidget *catalogue;
    Page()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        catalogue = new AppStoreCatelogWidget(&window);
        layout->addWidget(catalogue);
        // The catalogue page's share of a 950x700 main window.
        window.resize(780, 650);
        window.show();
        settle(50);
    }
    QListView *list() const { return catalogue->grid()->listView(); }
    QAbstractItemModel *model() const { return list()->model(); }
};

// When the steps of one first page ended, in ms from asking: the request handed to the
// network, the request at the server, the reply turned into rows, the paint begun and the
// paint over (the figure that counts).
struct FirstPage
{
    double sent = 0, atServer = 0, rowsIn = 0, paintBegun = 0, painted = 0;
};

// From asking for the catalogue (or a category) to the first paint of the grid with its
// tiles.
FirstPage firstPage(Page &page, int categoryId = -1)
{
    PaintWatch watch(page.list()->viewport(), page.model());
    qint64 rowsIn = 0;
    const auto connection = QObject::connect(page.catalogue->client(), &OpenAPI::ToluClientDefaultApi::listAppsSignal,
                                             [&rowsIn] { rowsIn = pageClock.nsecsElapsed(); });
    pageClock.start();
    if (categoryId < 0)
        page.catalogue->refresh();
    else
        page.catalogue->queryCategory(categoryId);
    const qint64 sent = pageClock.nsecsElapsed();
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    FirstPage result;
    result.painted = (watch.paintEndedAt ? watch.paintEndedAt : pageClock.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    result.sent = sent / 1e6;
    result.atServer = requestReceivedAt / 1e6;
    result.rowsIn = rowsIn / 1e6;
    result.paintBegun = watch.paintStartedAt / 1e6;
    return result;
}

int inner(int argc, char **argv, int count)
{
    BenchApplication app(argc, argv);
    ServerThread server;
    if (!server.start(count)) {
        std::printf("the catalogue server did not start\n");
        return 1;
    }
    appSettings()->setOption("client.base_url.", server.baseUrl());
    AppStoreViewUtils::existingBottles(); // the daemon is up, as it is on a user's desktop

    // Memory and scrolling first, in a process that has shown nothing before.
    double firstMs = 0;
    double memoryFirst = 0, memoryAll = 0;
    double worstFrame = 0;
    int longFrames = 0, frames = 0;
    bool reachedEnd = false;
    const bool scroll = !qEnvironmentVariableIsSet("KWB_BENCH_FIRST_PAGE_ONLY");
    if (!scroll) {
        reachedEnd = true;
    } else {
        Page page;
        firstMs = firstPage(page).painted;
        settle(1000); // the visible icons arrive
        memoryFirst = residentMiB();

        QScrollBar *bar = page.list()->verticalScrollBar();
        const int step = qMax(1, page.list()->viewport()->height() / 3);
        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = clock.nsecsElapsed();
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const double gap = (now - lastTick) / 1e6;
            lastTick = now;
            worstFrame = qMax(worstFrame, gap);
            longFrames += gap > 16.0;
            ++frames;
        });
        QTimer scroller;
        scroller.setInterval(16);
        QObject::connect(&scroller, &QTimer::timeout, [&] {
            if (bar->value() < bar->maximum())
                bar->setValue(qMin(bar->maximum(), bar->value() + step));
            else if (page.model()->rowCount() >= count)
                reachedEnd = true;
        });
        lastTick = clock.nsecsElapsed();
        ticker.start();
        scroller.start();
        QElapsedTimer limit;
        limit.start();
        while (!reachedEnd && limit.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ticker.stop();
        scroller.stop();
        std::printf("scrolled to the end in %.1f s: %d of %d applications in the grid\n", limit.elapsed() / 1000.0,
                    page.model()->rowCount(), count);
        settle(1000);
        memoryAll = residentMiB();
    }

    // The first page of a category the user picks on the shown catalogue page, against the
    // bare request of the same page, in turns.
    const QUrl pageUrl(server.baseUrl() + appsPath + QLatin1Char('?') + server.firstQuery(appsPath));
    QNetworkAccessManager network;
    std::vector<double> bare, pages, sent, atServer, rowsIn, paintBegun;
    int rows = 0;
    Page page;
    firstPage(page);
    // The categories are asked for with the first page and may come after it.
    QElapsedTimer waited;
    waited.start();
    while (page.catalogue->categoryNames().isEmpty() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const QList<int> categories = page.catalogue->categoryNames().keys();
    if (categories.isEmpty()) {
        std::printf("the catalogue has no categories\n");
        return 1;
    }
    settle(500);
    const int rounds = qEnvironmentVariableIsSet("KWB_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("KWB_BENCH_ROUNDS") : 15;
    for (int round = 0; round < rounds; ++round) {
        bare.push_back(bareRequest(network, pageUrl, &rows));
        const FirstPage steps = firstPage(page, categories.at(round % categories.size()));
        pages.push_back(steps.painted);
        sent.push_back(steps.sent);
        atServer.push_back(steps.atServer);
        rowsIn.push_back(steps.rowsIn);
        paintBegun.push_back(steps.paintBegun);
        settle(100);
    }
    const double bareMs = median(bare), pageMs = median(pages);
    std::printf("bare request and parse of the first page (%d applications): %.2f ms (median of %d)\n", rows, bareMs,
                int(bare.size()));
    std::printf("first page of a category painted with its tiles: %.2f ms (median of %d; the catalogue's first page "
                "in a fresh process: %.2f ms)\n", pageMs,
                int(pages.size()), firstMs);
    std::printf("  its steps (medians, ms from asking): request sent %.2f, at the server %.2f, rows in the grid %.2f, "
                "paint begun %.2f, painted %.2f\n",
                median(sent), median(atServer), median(rowsIn), median(paintBegun), pageMs);
    std::printf("first page ratio: %.2f (goal <= 1.5)\n", pageMs / bareMs);
    if (!scroll)
        return 0;
    std::printf("worst frame while scrolling: %.2f ms (%d of %d ticks longer than 16 ms; goal <= 16 ms)%s\n",
                worstFrame, longFrames, frames, reachedEnd ? "" : " - the end was not reached");
    std::printf("memory: %.1f MiB after the first page, %.1f MiB after scrolling through all; ratio %.2f (goal <= 2)\n",
                memoryFirst, memoryAll, memoryAll / memoryFirst);
    std::fflush(stdout);
    return reachedEnd ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 5000;
    if (isInnerBenchRun())
        return inner(argc, argv, count);
    QCoreApplication app(argc, argv);
    return runBenchOnPrivateBus({QString::number(count)});
}
