// The catalogue with 5,000 applications from the loopback catalogue server, which runs on a
// thread of this benchmark, so that its work never counts as the program's. The
// applications' icons are real-size pictures with contents of their own: 120 distinct
// 256x256 PNGs (any 120 rows in a row show different pictures), each application's at an
// address of its own. Each round (the first is not counted):
//  - the first page as the user waits for it: the built program (kavlin-wine-builder, no
//    arguments) started as a process in a fresh home on a fresh private bus, timed from its
//    start until the X server shows its main window's picture settled (no repaint for half
//    a second, as the DAMAGE extension reports them): the catalogue's first category's page
//    with the icons of its tiles in view. It is started twice in that home, as a returning
//    user starts it: the first start (cold) gets the catalogue's answers and leaves the
//    home as the program leaves it; the second (warm), which counts, is the start of every
//    later day. The warm start's settled picture must be the cold start's. Before each
//    start the pointer is put where it rests when a user starts a program from the
//    desktop's menu or dock (the screen's bottom left corner), off the window. Against it,
//    a bare client of the same catalogue
//    started as a process of its own: the same page's request and the parse of its JSON,
//    then the requests of the icons the program asked for, all at once, each decoded to the
//    tiles' size on the thread pool as it arrives, timed from its start to the last icon
//    decoded. Aim: <= 1.5x that bare client + 16 ms (one frame). Each round prints the
//    program's time line as the catalogue server saw it (when the categories, the pages and
//    the first and last icon were asked for);
//  - the catalogue page alone in a process of its own (AppStoreView made in a window
//    already shown, as the main window makes it), scrolled to the end (paging on scroll
//    until all 5,000 are in the grid, their icons asked for as they come into view): the
//    longest the GUI thread stayed away from its event loop, seen by a 1 ms ticker (aim:
//    every frame <= 16 ms), the most processor time the GUI thread spent in one such stay,
//    and how much of its longest stay the thread ran and how much it waited for a
//    processor (on a loaded machine the longest stay is often such a wait rather than work
//    of its own); and resident memory after scrolling through all of them against after
//    its first page, less the server's icons, which the page never holds (aim: <= 2x).
// Needs an X display with a window manager (scripts/test-env.sh).
//   bench_catalogue [application count]
// KWB_BENCH_FIRST_PAGE_ONLY=1 measures the first page only; KWB_BENCH_PROGRAM names the
// program to start in place of the build's.
#include "../benchcatalogue.h"
#include "../benchsession.h"

#include <apiclient/toluclientdefaultapi.h>
#include <appitemwidgetui.h>
#include <catalogue/appstoreitemmodel.h>
#include <catalogue/appstoreview.h>
#include <core/appsettings.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureSynchronizer>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>

#include <sys/resource.h>

// Last: Xlib's macros would clash with Qt's names.
#include "../benchxinput.h"
#include "../benchxwindow.h"

namespace {

constexpr int DistinctIcons = 120;

// The clock of the page being measured, and when the server received what on it (ns on
// that clock; 0: not asked).
QElapsedTimer pageClock;
std::atomic<qint64> pageAskedAt{0};
std::atomic<qint64> categoriesAskedAt{0};
std::atomic<qint64> firstIconAskedAt{0};
std::atomic<qint64> lastIconAskedAt{0};

const QString appsPath = QStringLiteral("/tolu/client/apps");

void noteRequest(const QString &path)
{
    if (!pageClock.isValid())
        return;
    const qint64 now = pageClock.nsecsElapsed();
    qint64 none = 0;
    if (path == appsPath) {
        pageAskedAt.compare_exchange_strong(none, now);
    } else if (path == QLatin1String("/tolu/client/categories")) {
        categoriesAskedAt.compare_exchange_strong(none, now);
    } else if (path.startsWith(QLatin1String("/icon/"))) {
        firstIconAskedAt.compare_exchange_strong(none, now);
        lastIconAskedAt = now;
    }
}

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

// Whether every row the grid has in view shows its icon (and there is such a row).
bool visibleIconsIn(const AppStoreItemListView *list)
{
    const QList<QModelIndex> rows = list->visibleIndexes();
    return !rows.isEmpty() && std::none_of(rows.begin(), rows.end(), [](const QModelIndex &row) {
        return row.data(Qt::DecorationRole).value<QIcon>().isNull();
    });
}

// Notes when the grid's viewport gets its first paint event with rows, and its first with
// the icons of every row in view, and (through BenchApplication) when the window's repaint
// in which it was painted was over.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(const AppStoreItemListView *list)
        : m_list(list)
    {
        list->viewport()->installEventFilter(this);
        current = this;
    }
    ~PaintWatch() override { current = nullptr; }
    qint64 tilesPaintedAt = 0; // the first paint with rows
    bool painted = false;      // the first paint with the icons in view
    qint64 iconsPaintStartedAt = 0;
    qint64 paintEndedAt = 0;
    static PaintWatch *current;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || painted || m_list->model()->rowCount() == 0)
            return false;
        if (!tilesPaintedAt)
            tilesPaintedAt = pageClock.nsecsElapsed();
        if (visibleIconsIn(m_list)) {
            painted = true;
            iconsPaintStartedAt = pageClock.nsecsElapsed();
        }
        return false;
    }

private:
    const AppStoreItemListView *m_list;
};

PaintWatch *PaintWatch::current = nullptr;

// A window repaints its widgets and hands the frame on in one update request: the frame
// with the icons is out when the request in which the grid was painted with them has been
// handled. Events the same pass of the event loop handles after it are not the page's.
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

// The bare client: the page's request and the parse of its JSON; then, when `icons` is
// more than 0, the requests of the first `icons` applications' icons, all at once, each
// decoded to the tiles' size on the thread pool as it arrives. ms to the page parsed and
// to the last icon decoded.
struct BareTimes
{
    double page = -1;
    double icons = -1;
    int rows = 0;
};

BareTimes bareClient(QNetworkAccessManager &network, const QUrl &url, int icons)
{
    BareTimes times;
    QElapsedTimer timer;
    timer.start();
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonArray list = QJsonDocument::fromJson(reply->readAll())
                                .object()
                                .value(QStringLiteral("data"))
                                .toObject()
                                .value(QStringLiteral("list"))
                                .toArray();
    reply->deleteLater();
    times.rows = list.size();
    times.page = timer.nsecsElapsed() / 1e6;
    if (icons <= 0)
        return times;
    QFutureSynchronizer<QImage> decodes;
    int pending = 0;
    for (int i = 0; i < qMin(icons, list.size()); ++i) {
        QNetworkReply *icon = network.get(
            QNetworkRequest(QUrl(list.at(i).toObject().value(QStringLiteral("iconSaveKey")).toString())));
        ++pending;
        QObject::connect(icon, &QNetworkReply::finished, &loop, [&, icon] {
            const QByteArray bytes = icon->readAll();
            icon->deleteLater();
            decodes.addFuture(QtConcurrent::run([bytes] {
                QBuffer buffer;
                buffer.setData(bytes);
                QImageReader reader(&buffer);
                reader.setScaledSize(QSize(AppItemWidgetUI::iconSide, AppItemWidgetUI::iconSide));
                return reader.read();
            }));
            if (--pending == 0)
                loop.quit();
        });
    }
    if (pending > 0)
        loop.exec();
    decodes.waitForFinished();
    times.icons = timer.nsecsElapsed() / 1e6;
    return times;
}

// The first page of the process: from making the catalogue page in the shown window, as
// the main window makes it, to the end of the repaint that shows the icons of the tiles in
// view, in ms. *view gets the page.
double coldFirstPage(QWidget &window, std::unique_ptr<AppStoreView> &view, int *icons)
{
    const long faultsBefore = pageFaults();
    pageClock.start();
    view.reset(new AppStoreView(nullptr, &window));
    window.layout()->addWidget(view.get());
    view->show();
    const qint64 made = pageClock.nsecsElapsed();
    const long faultsMade = pageFaults();
    AppStoreItemListView *list = view->catelogWidget()->grid()->listView();
    PaintWatch watch(list);
    qint64 rowsIn = 0, iconsIn = 0;
    long faultsRowsIn = 0;
    const QMetaObject::Connection rowsWatch = QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, [&] {
        if (!rowsIn) {
            rowsIn = pageClock.nsecsElapsed();
            faultsRowsIn = pageFaults();
        }
    });
    const QMetaObject::Connection iconsWatch = QObject::connect(list->model(), &QAbstractItemModel::dataChanged, [&] {
        if (!iconsIn && visibleIconsIn(list))
            iconsIn = pageClock.nsecsElapsed();
    });
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 end = watch.paintEndedAt ? watch.paintEndedAt : pageClock.nsecsElapsed();
    const long faultsEnd = pageFaults();
    QObject::disconnect(rowsWatch);
    QObject::disconnect(iconsWatch);
    *icons = list->visibleIndexes().size();
    std::printf("@ steps page made %.1f (%ld faults), page asked at the server %.1f, categories %.1f, rows in %.1f "
                "(%ld faults), tiles painted %.1f, icons asked %.1f to %.1f, icons in %.1f, painted with them %.1f "
                "(%ld faults)\n",
                made / 1e6, faultsMade - faultsBefore, pageAskedAt / 1e6, categoriesAskedAt / 1e6, rowsIn / 1e6,
                faultsRowsIn - faultsMade, watch.tilesPaintedAt / 1e6, firstIconAskedAt / 1e6, lastIconAskedAt / 1e6,
                iconsIn / 1e6, end / 1e6, faultsEnd - faultsRowsIn);
    return end / 1e6;
}

int inner(int argc, char **argv, int count)
{
    BenchApplication app(argc, argv);
    const QList<QByteArray> icons = readBenchIcons(qEnvironmentVariable("KWB_BENCH_ICONS"));
    qint64 iconBytes = 0;
    for (const QByteArray &icon : icons)
        iconBytes += icon.size();
    BenchCatalogueServer server;
    if (icons.isEmpty() || !server.start(count, icons, noteRequest)) {
        std::printf("the catalogue server did not start\n");
        return 1;
    }
    appSettings()->setOption("client.base_url.", server.baseUrl());
    AppStoreViewUtils::existingBottles(); // the daemon is up, as it is on a user's desktop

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
    std::unique_ptr<AppStoreView> view;
    int shownIcons = 0;
    const double firstMs = coldFirstPage(window, view, &shownIcons);
    AppStoreItemListView *list = view->catelogWidget()->grid()->listView();
    benchReport("page", firstMs);
    benchReport("page-rows", list->model()->rowCount());
    benchReport("page-icons", shownIcons);
    std::printf("@ query %s\n", server.firstQuery(appsPath).toUtf8().constData());
    std::fflush(stdout);
    if (qEnvironmentVariableIsSet("KWB_BENCH_FIRST_PAGE_ONLY"))
        return 0;

    settle(1000);
    const double memoryFirst = residentMiB() - iconBytes / 1048576.0;
    double worstFrame = 0, worstFrameCpu = 0;
    // The longest frame's time on the processor and waiting for one.
    double worstFrameOwnCpu = 0, worstFrameRunWait = 0;
    int longFrames = 0, frames = 0;
    bool reachedEnd = false;
    QScrollBar *bar = list->verticalScrollBar();
    const int step = qMax(1, list->viewport()->height() / 3);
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
        else if (list->model()->rowCount() >= count)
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
                limit.elapsed() / 1000.0, list->model()->rowCount(), count, longFrames, frames);
    settle(1000);
    const double memoryAll = residentMiB() - iconBytes / 1048576.0;
    benchReport("worst-frame", reachedEnd ? worstFrame : -1);
    benchReport("worst-frame-cpu", reachedEnd ? worstFrameCpu : -1);
    std::printf("@ worst-frame-parts %.2f ms on the processor, %.2f ms waiting for one\n", worstFrameOwnCpu,
                worstFrameRunWait);
    benchReport("memory-first", memoryFirst);
    benchReport("memory-all", memoryAll);
    return reachedEnd ? 0 : 1;
}

// When the catalogue server of the outer run was asked what in the current start of the
// program, in ns on the steady clock (0: not asked).
std::atomic<qint64> programPageAt{0};
std::atomic<qint64> programPagesAsked{0};
std::atomic<qint64> programCategoriesAt{0};
std::atomic<qint64> programFirstIconAt{0};
std::atomic<qint64> programLastIconAt{0};
std::atomic<int> programIconsAsked{0};

void noteProgramRequest(const QString &path)
{
    const qint64 now = benchSteadyNs();
    qint64 none = 0;
    if (path == appsPath) {
        programPageAt = now;
        ++programPagesAsked;
    } else if (path == QLatin1String("/tolu/client/categories")) {
        programCategoriesAt.compare_exchange_strong(none, now);
    } else if (path.startsWith(QLatin1String("/icon/"))) {
        programFirstIconAt.compare_exchange_strong(none, now);
        programLastIconAt = now;
        ++programIconsAsked;
    }
}

struct ProgramTimes {
    double settled = -1; // start to the last repaint before the picture settled
    uint picture = 0;    // a hash of the settled picture
    double categories = -1, lastPage = -1, firstIcon = -1, lastIcon = -1;
    int pages = 0, icons = 0;
};

// The program started with the catalogue in the session's home, measured until its
// picture settled.
ProgramTimes programFirstPage(BenchSession &session, BenchMapWatch &watch, BenchXInput &input)
{
    ProgramTimes times;
    watch.restPointerAtLauncher();
    QProcess process;
    process.setProcessEnvironment(session.environment());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    watch.reset();
    for (std::atomic<qint64> *at : {&programPageAt, &programPagesAsked, &programCategoriesAt, &programFirstIconAt,
                                    &programLastIconAt})
        *at = 0;
    programIconsAsked = 0;
    QElapsedTimer clock;
    const qint64 startedAt = benchSteadyNs();
    clock.start();
    // KWB_BENCH_PROGRAM, when set, is the program started in place of the build's (an A/B
    // of another build of it in the same run).
    process.start(qEnvironmentVariableIsSet("KWB_BENCH_PROGRAM") ? qEnvironmentVariable("KWB_BENCH_PROGRAM")
                                                                 : QStringLiteral(KWB_BENCH_PROGRAM),
                  QStringList());
    if (process.waitForStarted(10000) && watch.waitForMap(clock, 300, 200, nullptr, 60000) >= 0) {
        input.watch(input.clientOf(watch.lastMapped()));
        times.settled = input.settled(clock, 500, 60000);
        if (!watch.pictureHash(&times.picture))
            times.picture = 0;
    }
    const auto since = [startedAt](const std::atomic<qint64> &at) { return at ? (at - startedAt) / 1e6 : -1.0; };
    times.categories = since(programCategoriesAt);
    times.lastPage = since(programPageAt);
    times.firstIcon = since(programFirstIconAt);
    times.lastIcon = since(programLastIconAt);
    times.pages = int(programPagesAsked);
    times.icons = programIconsAsked;
    benchEndProcess(process);
    return times;
}

// The program's cold start in a fresh home, then its warm start in that home.
void programFirstPages(BenchMapWatch &watch, BenchXInput &input, BenchCatalogueServer &server, const QString &catalogue,
                       ProgramTimes *cold, ProgramTimes *warm)
{
    BenchSession session;
    if (!session.start(catalogue))
        return;
    server.clearRequests();
    *cold = programFirstPage(session, watch, input);
    server.clearRequests();
    *warm = programFirstPage(session, watch, input);
    session.end();
}

// The bare client started as a process: from its start to its last icon decoded, in ms.
double bareStart(const QString &catalogue, int count, const QString &query, int icons, QByteArray *output)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KWB_BENCH_INNER"), QStringLiteral("1"));
    env.insert(QStringLiteral("KWB_BENCH_CATALOGUE_URL"), catalogue);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    const qint64 startedAt = benchSteadyNs();
    process.start(QCoreApplication::applicationFilePath(),
                  {QString::number(count), QStringLiteral("barestart"), query, QString::number(icons)});
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    *output = process.readAll();
    const double doneAt = benchValue(*output, "done-at");
    return doneAt > 0 && process.exitCode() == 0 ? (doneAt - startedAt) / 1e6 : -1;
}

// The bare client's process: no window, no server of its own.
int bareStartInner(int argc, char **argv, const QString &query, int icons)
{
    QCoreApplication app(argc, argv);
    QNetworkAccessManager network;
    const BareTimes times = bareClient(
        network, QUrl(qEnvironmentVariable("KWB_BENCH_CATALOGUE_URL") + appsPath + QLatin1Char('?') + query), icons);
    std::printf("@ done-at %lld\n", static_cast<long long>(benchSteadyNs()));
    std::printf("@ steps bare request %.1f, with %d icons %.1f (from the client's own start)\n", times.page, icons,
                times.icons);
    std::fflush(stdout);
    return times.rows > 0 && times.icons > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 5000;
    if (qEnvironmentVariableIsSet("KWB_BENCH_INNER") && argc > 2 && QByteArray(argv[2]) == "barestart")
        return bareStartInner(argc, argv, QString::fromLocal8Bit(argc > 3 ? argv[3] : ""),
                              argc > 4 ? QByteArray(argv[4]).toInt() : 0);
    if (isInnerBenchRun())
        return inner(argc, argv, count);
    QCoreApplication app(argc, argv);
    BenchMapWatch watch;
    BenchXInput input;
    if (!watch.open() || !input.open()) {
        std::printf("no X display with the DAMAGE extension: run under scripts/test-env.sh\n");
        return 1;
    }
    const int rounds = benchRounds();
    // The icons, made once: the rounds' servers read them.
    QTemporaryDir iconDir;
    if (!iconDir.isValid() || !writeBenchIcons(iconDir.path(), DistinctIcons, 256)) {
        std::printf("the icons could not be written\n");
        return 1;
    }
    qputenv("KWB_BENCH_ICONS", QFile::encodeName(iconDir.path()));
    // The catalogue the program and the bare client ask.
    BenchCatalogueServer server;
    if (!server.start(count, readBenchIcons(iconDir.path()), noteProgramRequest)) {
        std::printf("the catalogue server did not start\n");
        return 1;
    }
    const bool firstPageOnly = qEnvironmentVariableIsSet("KWB_BENCH_FIRST_PAGE_ONLY");
    BenchFigure bare, program, coldProgram, worstFrame, worstFrameCpu, memoryRatio;
    QString query;
    int shownIcons = 0;
    int status = 0;
    for (int round = 0; round <= rounds; ++round) {
        ProgramTimes p, c;
        double b = -1;
        QByteArray bareOutput;
        const auto runProgram = [&] {
            programFirstPages(watch, input, server, server.baseUrl(), &c, &p);
            // The first cold start that asks for icons tells the query of the page the
            // program shows and how many icons it asks for, which the bare client asks for.
            if (shownIcons == 0 && c.icons > 0) {
                query = server.lastQuery(appsPath);
                shownIcons = c.icons;
            }
        };
        const auto runBare = [&] { b = bareStart(server.baseUrl(), count, query, shownIcons, &bareOutput); };
        if (round % 2 == 0) {
            runProgram();
            runBare();
        } else {
            runBare();
            runProgram();
        }
        // The cold start's picture counts once the icons of the page it shows were asked
        // for; the warm start's when it is the cold start's picture and its page was asked.
        const bool coldValid = c.icons > 0 && c.settled > c.lastIcon;
        const bool valid = c.picture != 0 && p.picture == c.picture && p.pages > 0;
        std::printf("round %d%s: program warm start to its settled first page %.1f ms%s, cold %.1f ms%s; bare client "
                    "%.1f ms\n",
                    round, round == 0 ? " (not counted)" : "", p.settled,
                    valid ? "" : " (not the cold start's picture)", c.settled,
                    coldValid ? "" : " (settled before its icons were asked)", b);
        std::printf("  the program's time lines (ms from its start): cold: categories asked %.1f, %d page request(s), "
                    "the last at %.1f, icons asked %.1f to %.1f (%d), picture settled %.1f; warm: categories asked "
                    "%.1f, %d page request(s), the last at %.1f, %d icons asked, picture settled %.1f; bare: %s\n",
                    c.categories, c.pages, c.lastPage, c.firstIcon, c.lastIcon, c.icons, c.settled, p.categories,
                    p.pages, p.lastPage, p.icons, p.settled, benchText(bareOutput, "steps").constData());
        QByteArray page;
        if (!firstPageOnly) {
            page = benchRound({QString::number(count), QStringLiteral("page")}, &status);
            const double m1 = benchValue(page, "memory-first"), m2 = benchValue(page, "memory-all");
            std::printf("  the page alone: worst scrolling frame %.2f ms (most processor time in one %.2f ms; %s); "
                        "memory %.1f -> %.1f MiB\n",
                        benchValue(page, "worst-frame"), benchValue(page, "worst-frame-cpu"),
                        benchText(page, "worst-frame-parts").constData(), m1, m2);
            if (round > 0) {
                worstFrame.add(benchValue(page, "worst-frame"));
                worstFrameCpu.add(benchValue(page, "worst-frame-cpu"));
                memoryRatio.add(m1 > 0 ? m2 / m1 : -1);
            }
        }
        std::fflush(stdout);
        if (round == 0)
            continue;
        bare.add(b);
        program.add(valid ? p.settled : -1);
        coldProgram.add(coldValid ? c.settled : -1);
    }
    std::printf("%d applications in the catalogue, %d distinct 256x256 icons; the page shown: %s\n", count,
                DistinctIcons, qPrintable(query));
    if (!worstFrame.values.isEmpty()) {
        memoryRatio.print("memory after scrolling through all / after the first page (aim <= 2)", "x", 2);
        worstFrame.print("worst frame while scrolling to the end", "ms", 2);
        worstFrameCpu.print("most processor time of the GUI thread in one frame while scrolling", "ms", 2);
        std::printf("worst scrolling frame: %.2f ms against the aim of 16 ms: ratio %.2f\n", worstFrame.median(),
                    worstFrame.median() / 16.0);
    }
    bare.print("bare client's start to the page and its icons decoded", "ms", 2);
    program.print("program's warm start to its settled first page with its icons", "ms", 2);
    coldProgram.print("program's cold start to its settled first page with its icons", "ms", 2);
    if (bare.complete() && coldProgram.complete())
        std::printf("first page, cold start: %.2f ms against the aim of %.2f ms: ratio %.2f\n", coldProgram.median(),
                    1.5 * bare.median() + 16.0, coldProgram.median() / (1.5 * bare.median() + 16.0));
    if (!bare.complete() || !program.complete() || (!worstFrame.values.isEmpty() && !worstFrame.complete())) {
        std::printf("ratio: n/a (a start did not settle after its icons, or the bare client failed)\n");
        return 1;
    }
    const double aim = 1.5 * bare.median() + 16.0;
    std::printf("first page, warm start: %.2f ms against the aim of 1.5 x %.2f + 16 = %.2f ms (the bare client with its %d "
                "icons): ratio %.2f\n",
                program.median(), bare.median(), aim, shownIcons, program.median() / aim);
    return status;
}
