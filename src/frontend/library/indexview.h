#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class AppLocalView;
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
// bar's search field on every sidebar click.
class IndexView : public QWidget
{
    Q_OBJECT

public:
    enum Group { MyGroup = 0, CommunityGroup = 1, AllAppsGroup = 2 };
    enum PageIndex { MyAppsPage = 0, DeliveryPage = 1, WishWallPage = 2, CataloguePage = 3 };
    static constexpr int CategoryIdRole = Qt::UserRole + 1;

    IndexView(SearchWidget *search, QWidget *parent = nullptr);

    // Builds the pages and the sidebar items (once, shortly after the window first shows).
    void initPages();
    void onItemClicked(const QModelIndex &index);
    // The catalogue's categories replace the "All Apps" placeholder; the first is shown.
    void onCategoriesFetched(const QList<CatalogueCategory> &categories);
    void showMyApps();

    bool pagesBuilt() const { return m_appLocalView != nullptr; }
    int currentPage() const;
    AppLocalView *appLocalView() const { return m_appLocalView; }
    AppStoreView *storeView() const { return m_storeView; }
    SidebarView *sidebar() const { return m_sidebar; }
    QStandardItemModel *sidebarModel() const { return m_model; }

private:
    QStackedWidget *m_stack;
    SearchWidget *m_search;
    SidebarView *m_sidebar;
    QStandardItemModel *m_model;
    AppStoreView *m_storeView = nullptr;
    AppLocalView *m_appLocalView = nullptr;
};
