#pragma once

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
class CatalogueFirstLoad : public QObject
{
    Q_OBJECT

public:
    // Starts the load for the catalogue at baseUrl (empty: the configured or built-in
    // server), once per process; on the GUI thread, with the application object made.
    static void start(const QString &baseUrl);
    // The load started at the program's start, to the first caller (null for any other,
    // and when none was started). It stays owned by the application object.
    static CatalogueFirstLoad *take();

    ~CatalogueFirstLoad() override;

    // The category whose page was asked for: -1 while the categories are on their way, and
    // when they brought none (no page is asked for then).
    int pageCategory() const { return m_pageCategory; }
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

Q_SIGNALS:
    void categoriesAnswered(const OpenAPI::ToluClientCategoriesResponse &summary, QNetworkReply::NetworkError error,
                            const QString &errorText);
    void pageAnswered(int category, const OpenAPI::ToluClientAppInfoResponse &summary,
                      QNetworkReply::NetworkError error, const QString &errorText);

protected:
    bool event(QEvent *event) override;

private:
    explicit CatalogueFirstLoad(const QString &baseUrl);
    // Hands an answer of the load's thread to the GUI thread.
    void post(std::function<void()> answer, Qt::EventPriority priority = Qt::HighEventPriority);
    void categoriesIn(const OpenAPI::ToluClientCategoriesResponse &summary, QNetworkReply::NetworkError error,
                      const QString &errorText, int pageCategory);
    void pageIn(const OpenAPI::ToluClientAppInfoResponse &summary, QNetworkReply::NetworkError error,
                const QString &errorText);
    void iconIn(const QUrl &url, const QImage &image, bool downloaded);
    void emitDue();

    QThread *m_thread;
    QObject *m_fetcher = nullptr;
    AppStoreViewUtils::BottleListPrefetch m_bottles;
    QPointer<NetworkImageLoader> m_icons;
    bool m_iconsTaken = false;
    // The size the tiles ask their icons at, and the icons on their way from the load's thread.
    const QSize m_iconSize;
    QSet<QUrl> m_iconsAhead;
    int m_pageCategory = -1;
    struct {
        bool wanted = false;
        bool in = false;
        bool emitted = false;
        OpenAPI::ToluClientCategoriesResponse summary;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorText;
    } m_categories;
    struct {
        bool wanted = false;
        bool in = false;
        bool emitted = false;
        OpenAPI::ToluClientAppInfoResponse summary;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorText;
    } m_page;
};
