#include "indexview.h"

#include "applocalview.h"

#include <catalogue/appstoreitemmodel.h>
#include <catalogue/appstoreview.h>
#include <catalogue/cataloguefirstload.h>
#include <catalogue/cataloguepicture.h>
#include <catalogue/communitypages.h>
#include <catalogue/storeappgrid.h>

#include <widgets/builtinicons.h>
#include <widgets/searchwidgets.h>
#include <widgets/sidebarview.h>

#include <widget/dfirstpaint.h>
#include <widget/dframe.h>

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The longest the picture of the pages stands for them: past it the pages show as they are.
constexpr int pagePictureMaxMs = 1500;
// The picture for the next start is taken this long after the page is drawn complete, once
// what follows it (the window's paint, the tiles' animations) is over; while the pages show
// something else, it is tried again each second, so many times at most.
constexpr int keepPictureDelayMs = 200;
constexpr int keepPictureRetryMs = 1000;
constexpr int keepPictureTries = 60;

// A page's row; its icon painted, where our drawing answers, from the picture shipped at
// the sidebar's icon size.
QStandardItem *pageItem(const QString &text, const QString &icon)
{
    auto *item = new QStandardItem(BuiltinIcons::themeIconShippedAt(icon, SideBarItemDelegate::IconPixels), text);
    item->setEditable(false);
    return item;
}

QStandardItem *groupItem(const QString &text)
{
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    return item;
}

} // namespace

IndexView::IndexView(SearchWidget *search, QWidget *parent)
    : QWidget(parent)
    , m_stack(new QStackedWidget(this))
    , m_search(search)
    , m_sidebar(new SidebarView(this))
    , m_model(new QStandardItemModel(this))
{
    auto *left = new Lyr::Widget::DFrame(this);
    left->setAccessibleName(QStringLiteral("mainwindow_leftWidget"));
    left->setFixedWidth(170);
    left->setLineWidth(0);
    left->setFrameRounded(false);
    left->setContentsMargins(0, 0, 0, 0);
    left->setAutoFillBackground(true);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 10);
    leftLayout->addWidget(m_sidebar);
    m_sidebar->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto *right = new Lyr::Widget::DFrame(this);
    right->setAccessibleName(QStringLiteral("mainwindow_rightWidget"));
    right->setContentsMargins(10, 10, 10, 10);
    right->setLineWidth(0);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_stack);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(left);
    layout->addWidget(right);

    connect(m_sidebar, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) { onItemClicked(index); });

    for (int page = MyAppsPage; page <= CataloguePage; ++page) {
        auto *placeholder = new QWidget(m_stack);
        m_placeholders.append(placeholder);
        m_stack->addWidget(placeholder);
    }
}

bool IndexView::pageBuilt(int page) const
{
    QWidget *widget = m_stack->widget(page);
    return widget && !m_placeholders.contains(widget);
}

QWidget *IndexView::makePage(int page)
{
    switch (page) {
    case MyAppsPage:
        m_appLocalView = new AppLocalView(m_search, this);
        return m_appLocalView;
    case DeliveryPage:
        return new AppSubmitView(m_search, this);
    case WishWallPage:
        return new AppWishListView(m_search, this);
    case CataloguePage: {
        auto *storeView = new AppStoreView(m_search, this);
        connect(storeView->catelogWidget(), &AppStoreCatelogWidget::categoriesFetched, this,
                [this](const QList<OpenAPI::ToluClientCategoryInfo> &categories) {
                    QList<CatalogueCategory> entries;
                    for (const OpenAPI::ToluClientCategoryInfo &category : categories)
                        entries.append({category.getId(), category.getName()});
                    onCategoriesFetched(entries);
                });
        connect(storeView->catelogWidget(), &AppStoreCatelogWidget::firstPageAnswered, this,
                &IndexView::catalogueAnswered);
        connect(storeView->catelogWidget(), &AppStoreCatelogWidget::categoriesReset, this,
                &IndexView::resetCategories);
        // What the page draws comes in these steps: each may complete its first page.
        AppStoreItemListView *grid = storeView->catelogWidget()->grid()->listView();
        const auto check = [this] {
            if (m_pagePicture || m_pictureWanted)
                QMetaObject::invokeMethod(this, &IndexView::checkPagePicture, Qt::QueuedConnection);
        };
        connect(storeView->catelogWidget(), &AppStoreCatelogWidget::firstPageAnswered, this, check);
        connect(grid->storeModel(), &AppStoreItemModel::installStateReady, this, check);
        connect(grid->storeModel(), &QAbstractItemModel::dataChanged, this, check);
        m_storeView = storeView;
        return storeView;
    }
    default:
        return nullptr;
    }
}

void IndexView::showPage(int page)
{
    if (page < 0 || page >= m_stack->count())
        return;
    ensurePage(page);
    m_stack->setCurrentIndex(page);
}

void IndexView::ensurePage(int page)
{
    QWidget *placeholder = m_stack->widget(page);
    if (!m_placeholders.removeOne(placeholder))
        return;
    // The page takes the place-holder's place; the page shown stays the one shown.
    const int current = m_stack->currentIndex();
    QWidget *made = makePage(page);
    m_stack->insertWidget(page, made);
    m_stack->removeWidget(placeholder);
    delete placeholder;
    m_stack->setCurrentIndex(current);
}

void IndexView::makeCatalogue()
{
    if (pagesBuilt())
        return;
    ensurePage(CataloguePage);
    // The categories and the first page that have come by now go in at once, so that the
    // page's first frame shows them.
    m_storeView->catelogWidget()->takeArrivedAnswers();
    // The rows ask for their icons on the next turn of the event loop (answered from
    // memory when the cache brought them): the page may be complete right behind it.
    if (m_pagePicture)
        QMetaObject::invokeMethod(this, &IndexView::checkPagePicture, Qt::QueuedConnection);
}

void IndexView::checkPagePicture()
{
    const bool complete = m_storeView && m_storeView->catelogWidget()->firstPageComplete();
    if (m_pagePicture && complete && m_pagePicture->decided())
        dropPagePicture();
    if (m_pictureWanted && complete && !m_pictureDue) {
        m_pictureDue = true;
        QTimer::singleShot(keepPictureDelayMs, this, &IndexView::keepPagePicture);
    }
}

void IndexView::dropPagePicture()
{
    if (!m_pagePicture)
        return;
    qApp->removeEventFilter(this);
    if (m_firstLoad) {
        if (m_pagePicture->showsPicture())
            m_shownPictureOf = m_firstLoad->cachedPicture().pageSavedAt;
        m_firstLoad->releasePicture();
    }
    // The pages beneath are painted in its place.
    m_pagePicture->hide();
    m_pagePicture->deleteLater();
    m_pagePicture = nullptr;
}

bool IndexView::eventFilter(QObject *watched, QEvent *event)
{
    // What the user does while the picture stands goes to the pages beneath: they show.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::KeyPress:
        if (m_pagePicture && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == window())
            dropPagePicture();
        break;
    default:
        break;
    }
    return false;
}

bool IndexView::showsStartPicture() const
{
    const QWidget *top = window();
    if (!m_storeView || !isVisible() || !top->isActiveWindow() || top->isMinimized() || QApplication::activePopupWidget()
        || QApplication::activeModalWidget() || m_stack->currentIndex() != CataloguePage
        || (m_search && !m_search->text().isEmpty()) || !m_storeView->catelogWidget()->showsFirstPageAtTop())
        return false;
    // The sidebar shows the first category chosen.
    const QModelIndexList selected = m_sidebar->selectionModel()->selectedIndexes();
    const QModelIndex first = m_model->index(0, 0, m_model->index(AllAppsGroup, 0));
    if (!selected.contains(first) || !first.data(CategoryIdRole).isValid())
        return false;
    // A row or an entry under the pointer is drawn apart.
    return !rect().contains(mapFromGlobal(QCursor::pos()));
}

void IndexView::keepPagePicture()
{
    if (!m_firstLoad || !m_pictureWanted)
        return;
    if (!showsStartPicture()) {
        if (m_pictureTries-- > 0)
            QTimer::singleShot(keepPictureRetryMs, this, &IndexView::keepPagePicture);
        else
            m_pictureWanted = false;
        return;
    }
    m_pictureWanted = false;
    // The picture that stood for the pages at the start is of this page and these pages
    // (their look and size then) already.
    if (m_shownPictureOf.isValid() && m_shownPictureOf == m_firstLoad->keptAt())
        return;
    const QString look = CataloguePagePicture::lookOf(this);
    const QSize pixels = size() * devicePixelRatioF();
    // Taken as the window draws these pages, with the window's background beneath them.
    QWidget *top = window();
    const QPixmap shot = top->grab(QRect(mapTo(top, QPoint(0, 0)), size()));
    CatalogueCache::PagePicture picture;
    picture.pageSavedAt = m_firstLoad->keptAt();
    picture.look = look;
    picture.image = shot.toImage();
    if (picture.image.size() != pixels)
        return;
    m_firstLoad->keepPicture(picture);
}

int IndexView::currentPage() const
{
    return m_stack->currentIndex();
}

void IndexView::initPages()
{
    if (m_pagesInited)
        return;
    m_pagesInited = true;
    m_sidebar->setModel(m_model);

    QStandardItem *allApps = groupItem(tr("All Apps"));
    allApps->appendRow(pageItem(tr("All Apps"), QStringLiteral("zel_add_app")));
    QStandardItem *community = groupItem(tr("Community"));
    community->appendRow(pageItem(tr("App Delivery"), QStringLiteral("zel_deliver_app")));
    community->appendRow(pageItem(tr("Wish Wall"), QStringLiteral("zel_app_wish")));
    QStandardItem *my = groupItem(tr("My"));
    my->appendRow(pageItem(tr("My Apps"), QStringLiteral("zel_my_apps")));
    m_model->appendRow(my);
    m_model->appendRow(community);
    m_model->appendRow(allApps);
    m_sidebar->expandAll();

    const QModelIndex placeholder = m_model->index(0, 0, m_model->index(AllAppsGroup, 0));
    m_sidebar->selectionModel()->select(placeholder, QItemSelectionModel::Select);
    if (m_search)
        m_search->clear();
    // The window opens on the catalogue, whose page is made once the window's first frame
    // is painted: made before it, its widgets and tile pieces held the frame back (the
    // window manager's work to show the window came later too), while its requests were on
    // their way anyway. Until then the place-holder shows the page's empty room, as the
    // page shows it while its first answers are on their way. A page clicked before is
    // made at once.
    m_stack->setCurrentIndex(CataloguePage);
    // The picture of these pages as they last settled on the catalogue's first page stands
    // for them from the first frame until that page is drawn complete.
    m_firstLoad = CatalogueFirstLoad::waiting();
    if (m_firstLoad) {
        m_pagePicture = new CataloguePagePicture(m_firstLoad, this);
        m_pagePicture->show();
        connect(m_pagePicture, &CataloguePagePicture::unused, this, &IndexView::dropPagePicture);
        qApp->installEventFilter(this);
        QTimer::singleShot(pagePictureMaxMs, this, &IndexView::dropPagePicture);
        const auto wantPicture = [this] {
            m_pictureWanted = true;
            m_pictureDue = false;
            m_pictureTries = keepPictureTries;
            checkPagePicture();
        };
        connect(m_firstLoad, &CatalogueFirstLoad::pageKept, this, wantPicture);
        // A window shown later (after the first start's agreement) finds the page kept.
        if (m_firstLoad->keptAt().isValid())
            wantPicture();
    }
    Lyr::Widget::callAfterFirstPaint(window(), this, [this] {
        // While the picture stands for the pages, the rest of the work the first frame
        // started (the window's icon for the window manager) goes first: the page is made
        // a turn later, which the user does not see.
        if (m_pagePicture && m_pagePicture->showsPicture())
            QMetaObject::invokeMethod(this, &IndexView::makeCatalogue, Qt::QueuedConnection);
        else
            makeCatalogue();
    });
    // A window painted already paints once more for it.
    window()->update();
}

void IndexView::resetCategories()
{
    QStandardItem *group = m_model->item(AllAppsGroup);
    if (!group)
        return;
    const bool selectedHere = m_sidebar->selectionModel()->selectedIndexes().value(0).parent() == group->index();
    group->removeRows(0, group->rowCount());
    group->appendRow(pageItem(tr("All Apps"), QStringLiteral("zel_add_app")));
    if (selectedHere)
        m_sidebar->selectionModel()->select(m_model->index(0, 0, group->index()), QItemSelectionModel::Select);
}

void IndexView::onItemClicked(const QModelIndex &index)
{
    if (m_search)
        m_search->clear();
    if (index.model() && index.parent().isValid()) {
        switch (index.parent().row()) {
        case AllAppsGroup: {
            showPage(CataloguePage);
            // The "All Apps" placeholder has no id: it stands until the categories come.
            const QVariant category = index.data(CategoryIdRole);
            if (category.isValid() && m_storeView)
                m_storeView->catelogWidget()->queryCategory(category.toInt());
            break;
        }
        case MyGroup:
            showPage(MyAppsPage);
            break;
        case CommunityGroup:
            if (index.row() == 0)
                showPage(DeliveryPage);
            else if (index.row() == 1)
                showPage(WishWallPage);
            break;
        default:
            break;
        }
        return;
    }
    if (index.isValid())
        m_sidebar->setExpanded(index, !m_sidebar->isExpanded(index));
}

void IndexView::onCategoriesFetched(const QList<CatalogueCategory> &categories)
{
    if (categories.isEmpty() || !pagesBuilt())
        return;
    QStandardItem *group = m_model->item(AllAppsGroup);
    group->removeRow(0);
    for (const CatalogueCategory &category : categories) {
        QStandardItem *item = pageItem(category.name, QStringLiteral("zel_category_") + QString::number(category.id));
        item->setData(category.id, CategoryIdRole);
        group->appendRow(item);
    }
    const QModelIndex first = m_model->index(0, 0, group->index());
    m_sidebar->selectionModel()->select(first, QItemSelectionModel::Select);
    onItemClicked(first);
}

void IndexView::showMyApps()
{
    initPages();
    const QModelIndex myApps = m_model->index(0, 0, m_model->index(MyGroup, 0));
    m_sidebar->selectionModel()->clearSelection();
    m_sidebar->selectionModel()->select(myApps, QItemSelectionModel::Select);
    onItemClicked(myApps);
}
