#pragma once

#include <QWidget>

class AppDeliverInfoListWidget;
class AppDeliverInfoSearchWidget;
class QStackedWidget;
class QTimer;
class WishListInfoSearchWidget;
class WishListInfoWidget;
namespace Lyr {
namespace Widget {
class DSearchEdit;
}
} // namespace Lyr

// A community page of the main window: its full list, or its search results while the
// title-bar search field holds text (the search runs 600 ms after the last change; an
// empty field brings the list back at once). Each time the page is shown it starts again
// from its full list, freshly loaded.
class CommunityPage : public QWidget
{
    Q_OBJECT

public:
    QStackedWidget *stack() const { return m_stack; }
    QTimer *searchTimer() const { return m_timer; }

protected:
    CommunityPage(Lyr::Widget::DSearchEdit *searchEdit, QWidget *parent);
    // Puts the two widgets into the stack, list first, and follows the search field.
    void setWidgets(QWidget *list, QWidget *search);
    virtual void reloadList() = 0;
    virtual void runSearch(const QString &keyword) = 0;

    void showEvent(QShowEvent *event) override;

private Q_SLOTS:
    void onSearchTextChanged(const QString &searchText);
    void onSearchLimitTimeout();

private:
    void showPage(QWidget *widget);

    Lyr::Widget::DSearchEdit *m_searchEdit;
    QTimer *m_timer;
    QStackedWidget *m_stack;
    QWidget *m_list = nullptr;
    QWidget *m_search = nullptr;
};

// "App Delivery": the deliveries of the catalogue.
class AppSubmitView : public CommunityPage
{
    Q_OBJECT

public:
    AppSubmitView(Lyr::Widget::DSearchEdit *searchEdit, QWidget *parent = nullptr);

    AppDeliverInfoListWidget *listWidget() const { return m_listWidget; }
    AppDeliverInfoSearchWidget *searchWidget() const { return m_searchWidget; }

protected:
    void reloadList() override;
    void runSearch(const QString &keyword) override;

private:
    AppDeliverInfoListWidget *m_listWidget;
    AppDeliverInfoSearchWidget *m_searchWidget;
};

// "Wish Wall": the wishes for applications to be adapted.
class AppWishListView : public CommunityPage
{
    Q_OBJECT

public:
    AppWishListView(Lyr::Widget::DSearchEdit *searchEdit, QWidget *parent = nullptr);

    WishListInfoWidget *listWidget() const { return m_listWidget; }
    WishListInfoSearchWidget *searchWidget() const { return m_searchWidget; }

protected:
    void reloadList() override;
    void runSearch(const QString &keyword) override;

private:
    WishListInfoWidget *m_listWidget;
    WishListInfoSearchWidget *m_searchWidget;
};
