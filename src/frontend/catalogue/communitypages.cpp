/*
 * Switches a page between two stacked widgets, driven by the search field and by the page being
 * shown. The base class holds the timer and the stack, while the derived classes supply the
 * widgets and pass reloadList() and runSearch() on to them. Their constructors must call
 * setWidgets(), since the widgets don't exist yet while the base is being constructed.
 */
#include "communitypages.h"

#include "appdeliverinfolistwidget.h"
#include "wishlistviewcontainer.h"

#include <widget/dsearchedit.h>

#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

CommunityPage::CommunityPage(Lyr::Widget::DSearchEdit *searchEdit, QWidget *parent)
    : QWidget(parent)
    , m_searchEdit(searchEdit)
    , m_timer(new QTimer(this))
    , m_stack(new QStackedWidget(this))
{
    m_timer->setInterval(600);
    m_timer->setSingleShot(true);
}

void CommunityPage::setWidgets(QWidget *list, QWidget *search)
{
    m_list = list;
    m_search = search;
    m_stack->addWidget(list);
    m_stack->addWidget(search);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_stack, 1);
    if (m_searchEdit)
        connect(m_searchEdit, &Lyr::Widget::DSearchEdit::textChanged, this, &CommunityPage::onSearchTextChanged);
    connect(m_timer, &QTimer::timeout, this, &CommunityPage::onSearchLimitTimeout);
}

void CommunityPage::onSearchTextChanged(const QString &searchText)
{
    if (!isVisible())
        return;
    // Each change restarts the wait: changes at 0 and 400 ms lead to one search, at 1000 ms.
    // Clearing the field also drops a search still pending.
    m_timer->stop();
    if (searchText.isEmpty())
        onSearchLimitTimeout();
    else
        m_timer->start();
}

void CommunityPage::onSearchLimitTimeout()
{
    // The text is read when the search is due, so it is the latest; a missing field counts as
    // empty.
    const QString text = m_searchEdit ? m_searchEdit->text() : QString();
    if (text.isEmpty()) {
        showPage(m_list);
        return;
    }
    showPage(m_search);
    runSearch(text);
}

void CommunityPage::showPage(QWidget *widget)
{
    // Before setWidgets() both members are null, so the null test keeps a null widget from
    // matching them.
    if (widget && (widget == m_list || widget == m_search))
        m_stack->setCurrentWidget(widget);
}

void CommunityPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored;
    // the current view is then kept.
    if (event->spontaneous())
        return;
    showPage(m_list);
    // The reload runs from the event loop after the list is in front, and is cancelled if the page
    // is destroyed first.
    QTimer::singleShot(10, this, [this] { reloadList(); });
}

AppSubmitView::AppSubmitView(Lyr::Widget::DSearchEdit *searchEdit, QWidget *parent)
    : CommunityPage(searchEdit, parent)
    , m_listWidget(new AppDeliverInfoListWidget(this))
    , m_searchWidget(new AppDeliverInfoSearchWidget(this))
{
    setAccessibleName(QStringLiteral("appdeliverinfo_page"));
    setWidgets(m_listWidget, m_searchWidget);
}

void AppSubmitView::reloadList()
{
    m_listWidget->reload();
}

void AppSubmitView::runSearch(const QString &keyword)
{
    m_searchWidget->search(keyword);
}

AppWishListView::AppWishListView(Lyr::Widget::DSearchEdit *searchEdit, QWidget *parent)
    : CommunityPage(searchEdit, parent)
    , m_listWidget(new WishListInfoWidget(this))
    , m_searchWidget(new WishListInfoSearchWidget(this))
{
    setAccessibleName(QStringLiteral("applistview_page_info"));
    setWidgets(m_listWidget, m_searchWidget);
}

void AppWishListView::reloadList()
{
    m_listWidget->reload();
}

void AppWishListView::runSearch(const QString &keyword)
{
    m_searchWidget->search(keyword);
}
