#pragma once

#include "backgroundtreeview.h"

#include <widget/dlistview.h>

#include <QWidget>

class QAbstractItemView;
class QLabel;
namespace Lyr {
namespace Widget {
class DSpinner;
}
} // namespace Lyr

// Paging support embedded in an item view: a loading footer under the last row while the
// next page is fetched, and the test for "scrolled to the end" that the views turn into
// reachedBottom() while no page is being fetched.
class LoadingList
{
public:
    explicit LoadingList(QAbstractItemView *view);

    void setLoading(bool loading);
    bool isLoading() const;
    // Installs the indicator; the previous one is deleted later. The new one becomes a
    // hidden child of the view's viewport.
    void setFooterWidget(QWidget *footer);
    QWidget *footerWidget() const;
    bool checkReachedBottom() const;
    // Places the footer under the last row and extends the scroll range by its height.
    void layoutFooter();

private:
    QWidget *footer;
    bool loading;
    QAbstractItemView *view;
};

class LoadingListView : public Lyr::Widget::DListView, public LoadingList
{
    Q_OBJECT

public:
    explicit LoadingListView(QWidget *parent = nullptr);

Q_SIGNALS:
    void reachedBottom();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
};

class LoadingTreeView : public BackgroundTreeView, public LoadingList
{
    Q_OBJECT

public:
    explicit LoadingTreeView(QWidget *parent = nullptr);

Q_SIGNALS:
    void reachedBottom();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
};

// A spinner beside the text "Loading...", kept in the middle of its space.
class LoadingWidget : public QWidget
{
    Q_OBJECT

public:
    explicit LoadingWidget(QWidget *parent = nullptr);

    void setTextVisible(bool visible);
    void start();
    void stop();
    bool isSpinning() const;

private:
    Lyr::Widget::DSpinner *spinner;
    QLabel *label;
};
