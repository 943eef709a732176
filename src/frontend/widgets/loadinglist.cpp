/*
 * Adds page-by-page loading to list and tree views. A view reports reachedBottom() when scrolling
 * ends at the maximum; the owner then calls setLoading(true), which makes room for a footer below
 * the rows, and setLoading(false) once the page is in. Both views route scrollContentsBy() and
 * updateGeometries() through the shared LoadingList, after the base class has done its part.
 * LoadingWidget is a spinner with a text that can serve as such a footer.
 */
#include "loadinglist.h"

#include <widget/dlabel.h>
#include <widget/dspinner.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMetaObject>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

// Calls into the view at once, so a class that inherits both must list the view as its first base.
LoadingList::LoadingList(QAbstractItemView *view)
    : footer(nullptr)
    , loading(false)
    , view(view)
{
    // layoutFooter() adds a height in pixels to the scroll range, which only fits if the bar
    // counts pixels and not items.
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void LoadingList::setLoading(bool on)
{
    if (on == loading)
        return;
    loading = on;
    // Switching off shrinks the range and can push the bar onto its new maximum: from 540 to 500
    // with a 40 pixel footer. That scroll would emit reachedBottom() and ask for another page, so
    // the view's signals are held back meanwhile.
    const bool blocked = view->blockSignals(true);
    // Invoked by name because the slot is protected. In the view's own thread it runs immediately,
    // and layoutFooter() then reads the flag set above.
    QMetaObject::invokeMethod(view, "updateGeometries", Qt::AutoConnection);
    view->blockSignals(blocked);
    if (footer)
        footer->setVisible(loading);
}

bool LoadingList::isLoading() const
{
    return loading;
}

// Install the footer before setLoading(true), since a change of state is what shows it. Null
// removes the current one.
void LoadingList::setFooterWidget(QWidget *widget)
{
    if (footer)
        footer->deleteLater();
    footer = widget;
    if (footer) {
        footer->setParent(view->viewport());
        footer->hide();
    }
}

QWidget *LoadingList::footerWidget() const
{
    return footer;
}

// Also true when the rows fit without scrolling, as value and maximum are then both 0. While
// loading it is false, so one page is not requested twice.
bool LoadingList::checkReachedBottom() const
{
    const QScrollBar *bar = view->verticalScrollBar();
    return bar->value() == bar->maximum() && !loading;
}

void LoadingList::layoutFooter()
{
    if (!loading || !footer)
        return;
    const int h = footer->height();
    QScrollBar *bar = view->verticalScrollBar();
    // Adds to the current maximum, so it relies on the base class having just recomputed it;
    // otherwise each call would add another footer height.
    bar->setRange(0, bar->maximum() + h);

    // Directly under the final row (the top of the viewport when there is none). The
    // visual rectangle is already in viewport coordinates, below a tree view's header, so
    // the header's height is not taken off again (that would cover the final row).
    int y = 0;
    if (QAbstractItemModel *model = view->model()) {
        // A last row at 80 with height 20 puts the footer at 100. Without rows the index is
        // invalid and its rectangle empty, which gives 0.
        const QModelIndex last = model->index(model->rowCount() - 1, 0);
        const QRect r = view->visualRect(last);
        y = r.top() + r.height();
    }
    footer->setGeometry(0, y, view->viewport()->width(), h);
}

LoadingListView::LoadingListView(QWidget *parent)
    : DListView(parent)
    , LoadingList(this)
{
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void LoadingListView::scrollContentsBy(int dx, int dy)
{
    DListView::scrollContentsBy(dx, dy);
    if (checkReachedBottom())
        emit reachedBottom();
}

// The base class must go first: it resets the scroll range that layoutFooter() extends.
void LoadingListView::updateGeometries()
{
    DListView::updateGeometries();
    layoutFooter();
}

LoadingTreeView::LoadingTreeView(QWidget *parent)
    : BackgroundTreeView(parent)
    , LoadingList(this)
{
}

void LoadingTreeView::scrollContentsBy(int dx, int dy)
{
    BackgroundTreeView::scrollContentsBy(dx, dy);
    if (checkReachedBottom())
        emit reachedBottom();
}

void LoadingTreeView::updateGeometries()
{
    BackgroundTreeView::updateGeometries();
    layoutFooter();
}

LoadingWidget::LoadingWidget(QWidget *parent)
    : QWidget(parent)
    , spinner(new Lyr::Widget::DSpinner)
    , label(new Lyr::Widget::DLabel(tr("Loading...")))
{
    setAccessibleName(QStringLiteral("LoadingWidget"));
    spinner->setFixedSize(20, 20);

    auto *holder = new QWidget(this);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(spinner, 0, Qt::AlignCenter);
    row->addWidget(label, 0, Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(holder, 0, Qt::AlignCenter);
}

// A hidden label takes no room in the row, so the spinner alone is then centred.
void LoadingWidget::setTextVisible(bool visible)
{
    label->setVisible(visible);
}

void LoadingWidget::start()
{
    spinner->start();
}

void LoadingWidget::stop()
{
    spinner->stop();
}

bool LoadingWidget::isSpinning() const
{
    return spinner->isPlaying();
}
