#pragma once

#include "cataloguecache.h"

#include <installer/appstoreviewutils.h>
#include <toluclientrecords.h>

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>

class NetworkImageLoader;
class QThread;

// The catalogue's first load, asked for at the very start of a program start that shows
// the main window, off the GUI thread: the categories and, as soon as they are in, the
// first page of the first category in the default order, which is what the main window's
// catalogue shows first. The requests, and the reading of their JSON, run on a thread of
// their own while the window is made; the main window's catalogue page takes the answers
// over (AppStoreCatelogWidget) instead of asking for them, so nothing is asked twice.
// The icons of the first view's tiles are fetched on that thread right behind the page and
// decoded there as each arrives, at the thread's normal priority, at the size the tiles ask
// for: the loader the page takes over answers the tiles from its memory, without another
// download or decode.
// Before its requests go out, the load reads the catalogue's last first page from the cache
// (CatalogueCache) on its thread: when there is one, it is handed over as the answers (with
// its icons in the loader), so that the catalogue page shows it as it is made, right after
// the window's first frame, however long the network takes. The fresh answers
// then confirm it (nothing more is handed over) or take its place: fresh categories that
// differ or failed take back all that was shown (cachedPageDropped), a first page that
// differs or failed replaces the rows shown (pageRenewed). The cache is written on the
// load's thread once a fresh page and its icons are in and differ from it.
class CatalogueFirstLoad : public QObject
{
    Q_OBJECT

public:
    // Starts the load for the catalogue at baseUrl (empty: the configured or built-in
    // server), unless a load waits to be taken; on the GUI thread, with the application
    // object made. The cache of the first page is in cacheFolder (a null text: the
    // program's, CatalogueCache::folder(); empty: none).
    static void start(const QString &baseUrl, const QString &cacheFolder = QString());
    // The load started at the program's start, to the first caller (null for any other,
    // and when none was started). It stays owned by the application object.
    static CatalogueFirstLoad *take();
    // That load while it waits to be taken, left to be taken (null when none waits).
    static CatalogueFirstLoad *waiting();

    ~CatalogueFirstLoad() override;

    // The category whose page was asked for: -1 while the categories are on their way, and
    // when they brought none (no page is asked for then).
    int pageCategory() const { return m_pageCategory; }
    // The category of the page shown from the cache (-1: none was).
    int cachedCategory() const { return m_cachedCategory; }
    // The backend's bottle list, asked for with the categories (a first start activates
    // the daemon for it): the first page's rows go in with it. Once; empty afterwards.
    AppStoreViewUtils::BottleListPrefetch takeBottleList() { return std::move(m_bottles); }
    // The loader the page's first icons are handed to as they are decoded, to the first
    // caller (the catalogue page's rows ask it for them in turn, and it answers them from
    // its memory or once they are in); null afterwards. The caller owns it.
    NetworkImageLoader *takeImageLoader();
    // Emits the categories (categoriesAnswered) now when they are in, otherwise as they
    // come; once.
    void deliverCategories();
    // Emits the page (pageAnswered) now when it is in, otherwise as it comes; once, and
    // never before the categories.
    void deliverPage();
    // Takes in the answers that have come from the load's thread and wait in the event
    // queue (categories, page, icons), in the order they came.
    void takeArrived();

    // The picture kept with the cached page (a null image: none came), as far as it has
    // come (takeArrived), until releasePicture.
    const CatalogueCache::PagePicture &cachedPicture() const { return m_picture; }
    // Lets the picture's pixels go once it has stood for the pages (or not).
    void releasePicture() { m_picture.image = QImage(); }
    // The saved time of the cache file that holds the first page as the fresh answers
    // brought it (pageKept), invalid until then and when no file holds it.
    QDateTime keptAt() const { return m_keptAt; }
    // Keeps the picture of the pages showing the page kept at keptAt() (taken at
    // picture.pageSavedAt) for the next start, written on the thread pool.
    void keepPicture(const CatalogueCache::PagePicture &picture);

Q_SIGNALS:
    void categoriesAnswered(const OpenAPI::ToluClientCategoriesResponse &summary, QNetworkReply::NetworkError error,
                            const QString &errorText);
    void pageAnswered(int category, const OpenAPI::ToluClientAppInfoResponse &summary,
                      QNetworkReply::NetworkError error, const QString &errorText);
    // The categories and page handed over from the cache are not the fresh ones (the fresh
    // categories differ or failed): deliverCategories and deliverPage hand over the fresh
    // answers, as at first.
    void cachedPageDropped();
    // The first page handed over from the cache differs from the fresh one (or its request
    // failed), whose categories are the ones shown: the rows are replaced by these.
    void pageRenewed(int category, const OpenAPI::ToluClientAppInfoResponse &summary,
                     QNetworkReply::NetworkError error, const QString &errorText);
    // The first page from the fresh answers and its icons are in and held by the cache file
    // saved at keptAt().
    void pageKept();

protected:
    bool event(QEvent *event) override;

private:
    CatalogueFirstLoad(const QString &baseUrl, const QString &cacheFolder);
    // Hands an answer of the load's thread to the GUI thread.
    void post(std::function<void()> answer, Qt::EventPriority priority = Qt::HighEventPriority);
    void cachedIn(const CatalogueCache::FirstPage &page);
    void categoriesIn(const OpenAPI::ToluClientCategoriesResponse &summary, QNetworkReply::NetworkError error,
                      const QString &errorText, int pageCategory, bool sameAsCached);
    void pageIn(const OpenAPI::ToluClientAppInfoResponse &summary, QNetworkReply::NetworkError error,
                const QString &errorText, bool sameAsCached);
    void iconIn(const QUrl &url, const QImage &image, bool downloaded, bool sameAsCached);
    void emitDue();

    QThread *m_thread;
    QObject *m_fetcher = nullptr;
    AppStoreViewUtils::BottleListPrefetch m_bottles;
    QPointer<NetworkImageLoader> m_icons;
    bool m_iconsTaken = false;
    // The size the tiles ask their icons at, and the icons on their way from the load's thread.
    const QSize m_iconSize;
    const QString m_baseUrl;
    const QString m_cacheFolder;
    const QString m_language;
    CatalogueCache::PagePicture m_picture;
    QDateTime m_keptAt;
    QSet<QUrl> m_iconsAhead;
    int m_pageCategory = -1;
    int m_cachedCategory = -1;
    // Each answer: asked for, in (fromCache: the cached one, until the fresh one is in),
    // handed over.
    struct {
        bool wanted = false;
        bool in = false;
        bool fromCache = false;
        bool emitted = false;
        OpenAPI::ToluClientCategoriesResponse summary;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorText;
    } m_categories;
    struct {
        bool wanted = false;
        bool in = false;
        bool fromCache = false;
        bool emitted = false;
        OpenAPI::ToluClientAppInfoResponse summary;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorText;
    } m_page;
};
