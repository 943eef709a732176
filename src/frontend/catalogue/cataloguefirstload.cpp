#include "cataloguefirstload.h"

#include "appstoreitemmodel.h"
#include "storeappgrid.h"

#include <toluclientdefaultapi.h>
#include <toluhttpclient.h>
#include <widgets/networkimage.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThread>

#include <functional>

using namespace OpenAPI;

namespace {

constexpr int firstPageSize = 20;

// The load started at the program's start, until it is taken.
QPointer<CatalogueFirstLoad> &started()
{
    static QPointer<CatalogueFirstLoad> load;
    return load;
}

bool startedOnce = false;

// An answer of the load's thread, run on the GUI thread.
class AnswerEvent : public QEvent
{
public:
    explicit AnswerEvent(std::function<void()> run)
        : QEvent(type())
        , m_run(std::move(run))
    {
    }
    static QEvent::Type type()
    {
        static const auto kind = QEvent::Type(QEvent::registerEventType());
        return kind;
    }
    void run() const { m_run(); }

private:
    std::function<void()> m_run;
};

// The icons of the page's first view, each address once.
QList<QUrl> firstViewIcons(const ToluClientAppInfoResponse &summary)
{
    QList<QUrl> icons;
    const QList<ToluClientAppInfo> apps = summary.getData().getList();
    for (int row = 0; row < apps.size() && row < AppStoreItemListView::firstViewTiles; ++row) {
        const QString key = apps.at(row).getIconSaveKey();
        const QUrl url(key, QUrl::TolerantMode);
        if (!key.isEmpty() && !icons.contains(url))
            icons.append(url);
    }
    return icons;
}

bool pageUsable(const ToluClientAppInfoResponse &summary, QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::NoError && summary.getCode() == 200;
}

// The requests, on the load's own thread: its client lives there, and their answers are
// read there; what they bring is handed to the load on the GUI thread.
class Fetcher : public QObject
{
public:
    using CategoriesIn = std::function<void(const ToluClientCategoriesResponse &, QNetworkReply::NetworkError,
                                            const QString &, int)>;
    using PageIn = std::function<void(const ToluClientAppInfoResponse &, QNetworkReply::NetworkError, const QString &)>;
    using IconIn = std::function<void(const QUrl &, const QImage &, bool)>;

    Fetcher(const QString &baseUrl, const QSize &iconSize, CategoriesIn categoriesIn, PageIn pageIn, IconIn iconIn)
        : m_baseUrl(baseUrl)
        , m_iconSize(iconSize)
        , m_categoriesIn(std::move(categoriesIn))
        , m_pageIn(std::move(pageIn))
        , m_iconIn(std::move(iconIn))
    {
    }

    // On the load's thread.
    void run()
    {
        m_client = ToluHttpClient::createApi(m_baseUrl, this);
        connect(m_client, &ToluClientDefaultApi::getCategoriesSignal, this,
                [this](const ToluClientCategoriesResponse &summary) { onCategories(summary, QNetworkReply::NoError, {}); });
        connect(m_client, &ToluClientDefaultApi::getCategoriesSignalError, this,
                [this](const ToluClientCategoriesResponse &summary, QNetworkReply::NetworkError error,
                       const QString &text) { onCategories(summary, error, text); });
        connect(m_client, &ToluClientDefaultApi::listAppsSignal, this,
                [this](const ToluClientAppInfoResponse &summary) { onPage(summary, QNetworkReply::NoError, {}); });
        connect(m_client, &ToluClientDefaultApi::listAppsSignalError, this,
                [this](const ToluClientAppInfoResponse &summary, QNetworkReply::NetworkError error,
                       const QString &text) { onPage(summary, error, text); });
        m_client->getCategories();
    }

    // On the load's thread: nothing more is asked for or handed over.
    void stop()
    {
        if (m_client)
            m_client->abortRequests();
        delete m_icons; // its downloads end with it
        m_icons = nullptr;
        m_categoriesIn = {};
        m_pageIn = {};
        m_iconIn = {};
    }

private:
    void onCategories(const ToluClientCategoriesResponse &summary, QNetworkReply::NetworkError error,
                      const QString &text)
    {
        // The page the catalogue shows first: the first category's first page, in the
        // order the catalogue page asks for it (no sort field, descending).
        int category = -1;
        const QList<ToluClientCategoryInfo> categories = summary.getData().getList();
        if (error == QNetworkReply::NoError && summary.getCode() == 200 && !categories.isEmpty()) {
            category = categories.first().getId();
            ToluClientPagination pagination;
            pagination.setPageIndex(1);
            pagination.setPageSize(firstPageSize);
            ToluClientFieldSort sort;
            sort.setSort(QStringLiteral("desc"));
            m_client->listApps(pagination, sort, category);
        }
        if (m_categoriesIn)
            m_categoriesIn(summary, error, text, category);
    }

    void onPage(const ToluClientAppInfoResponse &summary, QNetworkReply::NetworkError error, const QString &text)
    {
        if (m_pageIn)
            m_pageIn(summary, error, text);
        // The first view's icons right behind the page (which is handed over first, so that
        // they are expected when they come), each decoded here as it arrives: the decode
        // workers run at idle priority, and while the program starts they would wait.
        const QList<QUrl> icons = m_pageIn && pageUsable(summary, error) ? firstViewIcons(summary) : QList<QUrl>();
        m_iconsLeft = icons.size();
        if (!m_iconsLeft) {
            thread()->quit();
            return;
        }
        m_icons = new QNetworkAccessManager(this);
        for (const QUrl &url : icons) {
            NetworkImageLoader::fetchAndDecode(m_icons, url, m_iconSize, [this, url](const QImage &image, bool downloaded) {
                if (m_iconIn)
                    m_iconIn(url, image, downloaded);
                if (--m_iconsLeft == 0)
                    thread()->quit();
            });
        }
    }

    const QString m_baseUrl;
    const QSize m_iconSize;
    CategoriesIn m_categoriesIn;
    PageIn m_pageIn;
    IconIn m_iconIn;
    ToluClientDefaultApi *m_client = nullptr;
    QNetworkAccessManager *m_icons = nullptr;
    int m_iconsLeft = 0;
};

} // namespace

void CatalogueFirstLoad::start(const QString &baseUrl)
{
    if (startedOnce || !QCoreApplication::instance())
        return;
    startedOnce = true;
    // The client on the load's thread is given its server: it must not read the settings
    // there.
    started() = new CatalogueFirstLoad(baseUrl.isEmpty() ? ToluHttpClient::builtinServer : baseUrl);
}

CatalogueFirstLoad *CatalogueFirstLoad::take()
{
    CatalogueFirstLoad *load = started();
    started().clear();
    return load;
}

CatalogueFirstLoad::CatalogueFirstLoad(const QString &baseUrl)
    : QObject(QCoreApplication::instance())
    , m_thread(new QThread(this))
    , m_iconSize(AppStoreItemModel::iconAskSize())
{
    // The machine headers of the requests are worked out on the pool meanwhile.
    ToluHttpClient::prepareDefaultHeaders();
    // The categories and the page are handed over at high priority, ahead of the window's
    // own queued work (the icons, each taking a while to go into the memory cache, queue
    // behind it); whatever has come is taken at once when the page asks (takeArrived). The
    // thread ends before this object does, so nothing is posted to it after it is gone.
    CatalogueFirstLoad *load = this;
    auto *fetcher = new Fetcher(
        baseUrl, m_iconSize,
        [load](const ToluClientCategoriesResponse &summary, QNetworkReply::NetworkError error, const QString &text,
               int category) {
            load->post([load, summary, error, text, category] { load->categoriesIn(summary, error, text, category); });
        },
        [load](const ToluClientAppInfoResponse &summary, QNetworkReply::NetworkError error, const QString &text) {
            load->post([load, summary, error, text] { load->pageIn(summary, error, text); });
        },
        [load](const QUrl &url, const QImage &image, bool downloaded) {
            load->post([load, url, image, downloaded] { load->iconIn(url, image, downloaded); },
                       Qt::NormalEventPriority);
        });
    m_fetcher = fetcher;
    fetcher->moveToThread(m_thread);
    m_thread->setObjectName(QStringLiteral("catalogue first load"));
    m_thread->start();
    QMetaObject::invokeMethod(fetcher, [fetcher] { fetcher->run(); }, Qt::QueuedConnection);
    m_bottles.start();
}

CatalogueFirstLoad::~CatalogueFirstLoad()
{
    // Requests still on their way are dropped, and the thread ends; its client goes with
    // the fetcher once the thread has ended.
    QThread *thread = m_thread;
    auto *fetcher = static_cast<Fetcher *>(m_fetcher);
    QMetaObject::invokeMethod(
        fetcher,
        [fetcher, thread] {
            fetcher->stop();
            thread->quit();
        },
        Qt::QueuedConnection);
    // When the application object's destructor deletes this load (a start ended by a
    // signal before the window took it), no thread's events are delivered any more: the
    // call above never runs, and the thread is ended from here. The fetcher is stopped
    // once its thread has ended, whichever way it ended.
    if (!QCoreApplication::instance())
        m_thread->quit();
    m_thread->wait();
    fetcher->stop();
    delete fetcher;
    // Icons that were still on their way are not coming: the tiles waiting for them show
    // the default picture.
    for (const QUrl &url : qAsConst(m_iconsAhead)) {
        if (m_icons)
            m_icons->deliver(url, m_iconSize, QImage(), false);
    }
}

void CatalogueFirstLoad::post(std::function<void()> answer, Qt::EventPriority priority)
{
    QCoreApplication::postEvent(this, new AnswerEvent(std::move(answer)), priority);
}

bool CatalogueFirstLoad::event(QEvent *event)
{
    if (event->type() != AnswerEvent::type())
        return QObject::event(event);
    static_cast<AnswerEvent *>(event)->run();
    return true;
}

void CatalogueFirstLoad::takeArrived()
{
    QCoreApplication::sendPostedEvents(this, AnswerEvent::type());
}

void CatalogueFirstLoad::categoriesIn(const ToluClientCategoriesResponse &summary, QNetworkReply::NetworkError error,
                                      const QString &errorText, int pageCategory)
{
    m_categories.in = true;
    m_categories.summary = summary;
    m_categories.error = error;
    m_categories.errorText = errorText;
    m_pageCategory = pageCategory;
    if (pageCategory < 0)
        m_thread->quit();
    emitDue();
}

void CatalogueFirstLoad::pageIn(const ToluClientAppInfoResponse &summary, QNetworkReply::NetworkError error,
                                const QString &errorText)
{
    m_page.in = true;
    m_page.summary = summary;
    m_page.error = error;
    m_page.errorText = errorText;
    // The icons of the rows in the page's first view are on their way right behind it, on
    // the load's thread (which ends once they are in): the loader the rows ask waits for
    // them instead of asking again.
    if (pageUsable(summary, error)) {
        if (!m_icons && !m_iconsTaken)
            m_icons = new NetworkImageLoader(this);
        const QList<QUrl> icons = firstViewIcons(summary);
        for (const QUrl &url : icons) {
            m_iconsAhead.insert(url);
            if (m_icons)
                m_icons->expect(url, m_iconSize);
        }
    }
    emitDue();
}

void CatalogueFirstLoad::iconIn(const QUrl &url, const QImage &image, bool downloaded)
{
    m_iconsAhead.remove(url);
    if (m_icons)
        m_icons->deliver(url, m_iconSize, image, downloaded);
}

NetworkImageLoader *CatalogueFirstLoad::takeImageLoader()
{
    if (m_iconsTaken)
        return nullptr;
    m_iconsTaken = true;
    if (!m_icons)
        m_icons = new NetworkImageLoader(this);
    return m_icons;
}

void CatalogueFirstLoad::deliverCategories()
{
    m_categories.wanted = true;
    emitDue();
}

void CatalogueFirstLoad::deliverPage()
{
    m_page.wanted = true;
    emitDue();
}

void CatalogueFirstLoad::emitDue()
{
    // Marked before each signal: a receiver may ask for the next answer from its slot.
    if (m_categories.wanted && m_categories.in && !m_categories.emitted) {
        m_categories.emitted = true;
        emit categoriesAnswered(m_categories.summary, m_categories.error, m_categories.errorText);
    }
    if (m_page.wanted && m_categories.emitted && m_page.in && !m_page.emitted) {
        m_page.emitted = true;
        emit pageAnswered(m_pageCategory, m_page.summary, m_page.error, m_page.errorText);
    }
}
