#pragma once

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class AppLocalView;
class CatalogueFirstLoad;
class CataloguePagePicture;
class AppStoreView;
class QModelIndex;
class QStackedWidget;
class QStandardItemModel;
class SearchWidget;
class SidebarView;

// One category of the online catalogue, as the sidebar lists it.
struct CatalogueCategory {
    int id = 0;
    QString name;
};

// The main window's central widget: the sidebar of grouped navigation items on the left
// and the stack of the four pages on the right ("My Apps", the user's deliveries, the
// wish wall and the online catalogue). It opens on the catalogue and clears the title
// bar's search field on every sidebar click. Only the catalogue is made with the sidebar;
// each other page is made when it is first shown, so the start does not wait for pages
// the user has not asked for.
class IndexView : public QWidget
{
    Q_OBJECT

public:
    enum Group { MyGroup = 0, CommunityGroup = 1, AllAppsGroup = 2 };
    enum PageIndex { MyAppsPage = 0, DeliveryPage = 1, WishWallPage = 2, CataloguePage = 3 };
    static constexpr int CategoryIdRole = Qt::UserRole + 1;

    IndexView(SearchWidget *search, QWidget *parent = nullptr);

    // Builds the sidebar items and shows the catalogue, whose page is made right after the
    // window's next paint (once, shortly after the window first shows).
    void initPages();
    void onItemClicked(const QModelIndex &index);
    // The catalogue's categories replace the "All Apps" placeholder; the first is shown.
    void onCategoriesFetched(const QList<CatalogueCategory> &categories);
    // The "All Apps" placeholder takes the categories' place again (the catalogue took back
    // the cached ones); onCategoriesFetched replaces it once the fresh ones are in.
    void resetCategories();
    void showMyApps();

    // Whether the catalogue page has been made.
    bool pagesBuilt() const { return m_storeView != nullptr; }
    // Whether the page at this index has been made (a page not yet shown holds its place
    // with an empty widget).
    bool pageBuilt(int page) const;
    int currentPage() const;
    // The My Apps page; nullptr until it is first shown. A page made later asks the backend
    // for the program list, so program changes before then are not lost.
    AppLocalView *appLocalView() const { return m_appLocalView; }
    AppStoreView *storeView() const { return m_storeView; }
    SidebarView *sidebar() const { return m_sidebar; }
    QStandardItemModel *sidebarModel() const { return m_model; }
    // The picture of the pages shown over them from the window's first frame until the
    // catalogue's first page is drawn complete (null when there is none, or no more).
    CataloguePagePicture *pagePicture() const { return m_pagePicture; }

Q_SIGNALS:
    // The catalogue page's first page of applications has come or its request has failed
    // (once).
    void catalogueAnswered();

private:
    // Shows the page at this index, making it first when it is still a place-holder.
    void showPage(int page);
    // Makes the page at this index when it is still a place-holder, without showing it.
    void ensurePage(int page);
    QWidget *makePage(int page);
    // Makes the catalogue page (once) and hands it what its requests have brought so far.
    void makeCatalogue();
    // The picture of the pages goes once the catalogue's first page is drawn complete; a
    // picture for the next start is taken once the first page the fresh answers brought is
    // kept in the cache and drawn complete.
    void checkPagePicture();
    void dropPagePicture();
    // Whether the pages show what a start shows first (the first category's first page at
    // its top), with nothing under the pointer, in the active window.
    bool showsStartPicture() const;
    void keepPagePicture();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QStackedWidget *m_stack;
    SearchWidget *m_search;
    SidebarView *m_sidebar;
    QStandardItemModel *m_model;
    AppStoreView *m_storeView = nullptr;
    AppLocalView *m_appLocalView = nullptr;
    bool m_pagesInited = false;
    // The place-holders of the pages not made yet.
    QList<QWidget *> m_placeholders;
    QPointer<CatalogueFirstLoad> m_firstLoad;
    CataloguePagePicture *m_pagePicture = nullptr;
    // A picture for the next start is wanted; the tries left to take it.
    // The saved time of the cached page whose picture stood for the pages at the start.
    QDateTime m_shownPictureOf;
    bool m_pictureWanted = false;
    bool m_pictureDue = false;
    int m_pictureTries = 0;
};
