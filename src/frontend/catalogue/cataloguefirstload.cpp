#include "cataloguefirstload.h"

#include "appstoreitemmodel.h"
#include "cataloguecache.h"
#include "storeappgrid.h"

#include <toluclientdefaultapi.h>
#include <toluhttpclient.h>
#include <widgets/networkimage.h>

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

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

// A cached page that was written less than this long ago and that the fresh answer
// confirms is not written again.
constexpr qint64 confirmedKeptMs = 24 * 3600 * 1000;

// The requests, on the load's own thread: its client lives there, and their answers are
// read there; what they bring is handed to the load on the GUI thread. The cache of the
// last first page is read there first, before the requests go out, and written there once
// the fresh page and its icons are in and differ from it.
class Fetcher : public QObject
{
public:
    using CachedIn = std::function<void(const CatalogueCache::FirstPage &)>;
    using CategoriesIn = std::function<void(const ToluClientCategoriesResponse &, QNetworkReply::NetworkError,
                                            const QString &, int, bool)>;
    using PageIn = std::function<void(const ToluClientAppInfoResponse &, QNetworkReply::NetworkError, const QString &,
                                      bool)>;
    using IconIn = std::function<void(const QUrl &, const QImage &, bool, bool)>;
    using PictureIn = std::function<void(const CatalogueCache::PagePicture &)>;
    using KeptIn = std::function<void(const QDateTime &)>;

    Fetcher(const QString &baseUrl, const QSize &iconSize, const QString &cacheFolder, const QString &language,
            CachedIn cachedIn, CategoriesIn categoriesIn, PageIn pageIn, IconIn iconIn, PictureIn pictureIn,
            KeptIn keptIn)
        : m_baseUrl(baseUrl)
        , m_iconSize(iconSize)
        , m_cacheFolder(cacheFolder)
        , m_language(language)
        , m_cachedIn(std::move(cachedIn))
        , m_categoriesIn(std::move(categoriesIn))
        , m_pageIn(std::move(pageIn))
        , m_iconIn(std::move(iconIn))
        , m_pictureIn(std::move(pictureIn))
        , m_keptIn(std::move(keptIn))
    {
    }

    // On the load's thread.
    void run()
    {
        readCache();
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
        // The picture of the cached page is decoded while the request is on its way.
        readPicture();
    }

    // On the load's thread: nothing more is asked for or handed over.
    void stop()
    {
        if (m_client)
            m_client->abortRequests();
        delete m_icons; // its downloads end with it
        m_icons = nullptr;
        m_cachedIn = {};
        m_categoriesIn = {};
        m_pageIn = {};
        m_iconIn = {};
        m_pictureIn = {};
        m_keptIn = {};
    }

private:
    void readCache()
    {
        if (m_cacheFolder.isEmpty())
            return;
        QString why;
        if (!CatalogueCache::read(m_cacheFolder, m_baseUrl, m_language, m_iconSize, firstPageSize, &m_cached, &why)) {
            if (!why.isEmpty())
                qInfo() << "the catalogue's cached first page is not used:" << why;
            return;
        }
        m_hasCache = true;
        m_cachedCategories.fromJsonObject(m_cached.categories);
        m_cachedPage.fromJsonObject(m_cached.page);
        for (const auto &icon : qAsConst(m_cached.icons))
            m_cachedIcons.insert(icon.first, icon.second);
        if (m_cachedIn)
            m_cachedIn(m_cached);
    }

    void readPicture()
    {
        if (!m_hasCache)
            return;
        CatalogueCache::PagePicture picture;
        QString why;
        if (!CatalogueCache::readPicture(m_cacheFolder, m_cached, &picture, &why)) {
            if (!why.isEmpty())
                qInfo() << "the picture of the catalogue's cached first page is not used:" << why;
            return;
        }
        if (m_pictureIn)
            m_pictureIn(picture);
    }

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
        m_category = category;
        m_freshCategories = summary;
        m_categoriesSame = m_hasCache && category >= 0 && category == m_cached.category
            && summary.asJsonObject() == m_cachedCategories.asJsonObject();
        if (m_categoriesIn)
            m_categoriesIn(summary, error, text, category, m_categoriesSame);
    }

    void onPage(const ToluClientAppInfoResponse &summary, QNetworkReply::NetworkError error, const QString &text)
    {
        const bool usable = pageUsable(summary, error);
        m_pageSame = usable && m_categoriesSame && summary.asJsonObject() == m_cachedPage.asJsonObject();
        if (m_pageIn)
            m_pageIn(summary, error, text, m_pageSame);
        // The first view's icons right behind the page (which is handed over first, so that
        // they are expected when they come), each decoded here as it arrives: the decode
        // workers run at idle priority, and while the program starts they would wait.
        const QList<QUrl> icons = m_pageIn && usable ? firstViewIcons(summary) : QList<QUrl>();
        m_freshPage = summary;
        m_pageUsable = usable;
        m_iconsLeft = icons.size();
        if (!m_iconsLeft) {
            pageDone();
            return;
        }
        m_icons = new QNetworkAccessManager(this);
        for (const QUrl &url : icons) {
            NetworkImageLoader::fetchAndDecode(m_icons, url, m_iconSize, [this, url](const QImage &image, bool downloaded) {
                // With the page the cache showed, an icon equal to the one shown is not
                // handed over again: nothing is painted anew for it.
                const auto cached = m_cachedIcons.constFind(url);
                const bool same = m_pageSame && cached != m_cachedIcons.constEnd() && !image.isNull()
                    && sameImage(*cached, image);
                m_iconsSame = m_iconsSame && same;
                if (!image.isNull())
                    m_freshIcons.append({url, image});
                if (m_iconIn)
                    m_iconIn(url, image, downloaded, same);
                if (--m_iconsLeft == 0)
                    pageDone();
            });
        }
    }

    static bool sameImage(const QImage &one, const QImage &other)
    {
        return one.convertToFormat(QImage::Format_ARGB32_Premultiplied)
            == other.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

    // The fresh page and its icons are in: the cache is written when they differ from it (or
    // it was written long enough ago), then the thread ends.
    void pageDone()
    {
        const bool same = m_pageSame && m_iconsSame && m_freshIcons.size() == m_cachedIcons.size();
        const bool fresh = same && m_cached.savedAt.msecsTo(QDateTime::currentDateTimeUtc()) < confirmedKeptMs;
        // The saved time of the cache file that holds the page now shown (none: no file does).
        QDateTime kept = fresh ? m_cached.savedAt : QDateTime();
        if (m_pageIn && m_pageUsable && !m_cacheFolder.isEmpty() && !fresh) {
            CatalogueCache::FirstPage page;
            page.baseUrl = m_baseUrl;
            page.language = m_language;
            page.iconSize = m_iconSize;
            page.savedAt = QDateTime::currentDateTimeUtc();
            page.categories = m_freshCategories.asJsonObject();
            page.page = m_freshPage.asJsonObject();
            page.category = m_category;
            page.icons = m_freshIcons;
            QString why;
            if (CatalogueCache::write(m_cacheFolder, page, &why))
                kept = page.savedAt;
            else
                qWarning() << "the catalogue's first page is not kept in the cache:" << why;
        }
        if (m_keptIn && m_pageUsable && kept.isValid())
            m_keptIn(kept);
        thread()->quit();
    }

    const QString m_baseUrl;
    const QSize m_iconSize;
    const QString m_cacheFolder;
    const QString m_language;
    CachedIn m_cachedIn;
    CategoriesIn m_categoriesIn;
    PageIn m_pageIn;
    IconIn m_iconIn;
    PictureIn m_pictureIn;
    KeptIn m_keptIn;
    ToluClientDefaultApi *m_client = nullptr;
    QNetworkAccessManager *m_icons = nullptr;
    int m_iconsLeft = 0;
    // The cached page, and how the fresh answers compare with it.
    CatalogueCache::FirstPage m_cached;
    bool m_hasCache = false;
    ToluClientCategoriesResponse m_cachedCategories;
    ToluClientAppInfoResponse m_cachedPage;
    QHash<QUrl, QImage> m_cachedIcons;
    bool m_categoriesSame = false;
    bool m_pageSame = false;
    bool m_iconsSame = true;
    // The fresh answers, kept for the cache.
    int m_category = -1;
    ToluClientCategoriesResponse m_freshCategories;
    ToluClientAppInfoResponse m_freshPage;
    bool m_pageUsable = false;
    QList<QPair<QUrl, QImage>> m_freshIcons;
};

} // namespace

void CatalogueFirstLoad::start(const QString &baseUrl, const QString &cacheFolder)
{
    // One load at a time: a load that waits to be taken stands.
    if (started() || !QCoreApplication::instance())
        return;
    // The client on the load's thread is given its server: it must not read the settings
    // there.
    started() = new CatalogueFirstLoad(baseUrl.isEmpty() ? ToluHttpClient::builtinServer : baseUrl,
                                       cacheFolder.isNull() ? CatalogueCache::folder() : cacheFolder);
}

CatalogueFirstLoad *CatalogueFirstLoad::waiting()
{
    return started();
}

CatalogueFirstLoad *CatalogueFirstLoad::take()
{
    CatalogueFirstLoad *load = started();
    started().clear();
    return load;
}

CatalogueFirstLoad::CatalogueFirstLoad(const QString &baseUrl, const QString &cacheFolder)
    : QObject(QCoreApplication::instance())
    , m_thread(new QThread(this))
    , m_iconSize(AppStoreItemModel::iconAskSize())
    , m_baseUrl(baseUrl)
    , m_cacheFolder(cacheFolder)
    , m_language(QLocale().name())
{
    // The machine headers of the requests are worked out on the pool meanwhile.
    ToluHttpClient::prepareDefaultHeaders();
    // The cached page, the categories and the page are handed over at high priority, ahead
    // of the window's own queued work (the icons, each taking a while to go into the memory
    // cache, queue behind it); whatever has come is taken at once when the page asks
    // (takeArrived). The thread ends before this object does, so nothing is posted to it
    // after it is gone.
    CatalogueFirstLoad *load = this;
    auto *fetcher = new Fetcher(
        baseUrl, m_iconSize, cacheFolder, m_language,
        [load](const CatalogueCache::FirstPage &page) { load->post([load, page] { load->cachedIn(page); }); },
        [load](const ToluClientCategoriesResponse &summary, QNetworkReply::NetworkError error, const QString &text,
               int category, bool same) {
            load->post([load, summary, error, text, category, same] {
                load->categoriesIn(summary, error, text, category, same);
            });
        },
        [load](const ToluClientAppInfoResponse &summary, QNetworkReply::NetworkError error, const QString &text,
               bool same) { load->post([load, summary, error, text, same] { load->pageIn(summary, error, text, same); }); },
        [load](const QUrl &url, const QImage &image, bool downloaded, bool same) {
            load->post([load, url, image, downloaded, same] { load->iconIn(url, image, downloaded, same); },
                       Qt::NormalEventPriority);
        },
        [load](const CatalogueCache::PagePicture &picture) {
            load->post([load, picture] { load->m_picture = picture; });
        },
        [load](const QDateTime &savedAt) {
            load->post([load, savedAt] {
                load->m_keptAt = savedAt;
                emit load->pageKept();
            });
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

void CatalogueFirstLoad::cachedIn(const CatalogueCache::FirstPage &page)
{
    // Read before the requests went out, so nothing fresh is in yet.
    if (m_categories.in)
        return;
    m_categories.in = true;
    m_categories.fromCache = true;
    m_categories.summary.fromJsonObject(page.categories);
    m_page.in = true;
    m_page.fromCache = true;
    m_page.summary.fromJsonObject(page.page);
    m_pageCategory = page.category;
    m_cachedCategory = page.category;
    // The tiles' icons are in the loader's memory before the rows ask for them.
    if (!m_icons && !m_iconsTaken)
        m_icons = new NetworkImageLoader(this);
    if (m_icons) {
        for (const auto &icon : page.icons)
            m_icons->deliver(icon.first, m_iconSize, icon.second, false);
    }
}

void CatalogueFirstLoad::categoriesIn(const ToluClientCategoriesResponse &summary, QNetworkReply::NetworkError error,
                                      const QString &errorText, int pageCategory, bool sameAsCached)
{
    const bool cacheShown = m_categories.fromCache && m_categories.emitted;
    m_categories.fromCache = false;
    m_categories.summary = summary;
    m_categories.error = error;
    m_categories.errorText = errorText;
    m_categories.in = true;
    m_pageCategory = pageCategory;
    if (pageCategory < 0)
        m_thread->quit();
    if (sameAsCached) {
        // The categories shown are the fresh ones: nothing is handed over again.
        if (!cacheShown)
            emitDue();
        return;
    }
    // The cached page is not the page of these categories: it is no longer handed over.
    if (m_page.fromCache) {
        m_page.in = false;
        m_page.fromCache = false;
        m_page.summary = ToluClientAppInfoResponse();
    }
    if (cacheShown) {
        // What was shown from the cache is taken back: the catalogue page starts its first
        // load again from these answers (AppStoreCatelogWidget::restartFirstLoad).
        m_categories.emitted = false;
        m_categories.wanted = false;
        m_page.emitted = false;
        m_page.wanted = false;
        emit cachedPageDropped();
        return;
    }
    emitDue();
}

void CatalogueFirstLoad::pageIn(const ToluClientAppInfoResponse &summary, QNetworkReply::NetworkError error,
                                const QString &errorText, bool sameAsCached)
{
    const bool cacheShown = m_page.fromCache && m_page.emitted;
    m_page.fromCache = false;
    m_page.in = true;
    m_page.summary = summary;
    m_page.error = error;
    m_page.errorText = errorText;
    if (sameAsCached) {
        // Shown already (with its icons), or handed over as it is when asked for.
        if (!cacheShown)
            emitDue();
        return;
    }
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
    if (cacheShown) {
        // The rows shown from the cache are replaced in place by these.
        emit pageRenewed(m_pageCategory, summary, error, errorText);
        return;
    }
    emitDue();
}

void CatalogueFirstLoad::iconIn(const QUrl &url, const QImage &image, bool downloaded, bool sameAsCached)
{
    if (sameAsCached)
        return;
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

void CatalogueFirstLoad::keepPicture(const CatalogueCache::PagePicture &picture)
{
    if (m_cacheFolder.isEmpty() || picture.pageSavedAt != m_keptAt || picture.image.isNull())
        return;
    // Encoded and written on the pool: the page is shown and in use meanwhile.
    const QString folder = m_cacheFolder;
    const QString baseUrl = m_baseUrl;
    const QString language = m_language;
    QThreadPool::globalInstance()->start([folder, baseUrl, language, picture] {
        QString why;
        if (!CatalogueCache::writePicture(folder, baseUrl, language, picture, &why))
            qWarning() << "the picture of the catalogue's first page is not kept in the cache:" << why;
    });
}
