/*
 * Builds a flat, read-only table: the constructor puts the delegate, header, footer and an empty
 * item model in place, and callers then fill the model through itemModel(). Editing and dragging
 * are switched off, so rows change only through code. setLoading() passes the loading state to the
 * base list and to the footer.
 */
#include "appsubmittableview.h"

#include "appsubmitlistdelegate.h"

#include <widgets/tableheaderview.h>

#include <widget/dfontsizemanager.h>

#include <QStandardItemModel>

using Lyr::Widget::DFontSizeManager;

AppSubmitTableView::AppSubmitTableView(QWidget *parent)
    : LoadingTreeView(parent)
    , m_delegate(new AppSubmitListDelegate(this))
    , m_header(nullptr)
    , m_footer(nullptr)
    , m_model(nullptr)
{
    setItemDelegate(m_delegate);
    setFrameStyle(QFrame::NoFrame);
    setAutoFillBackground(true);
    viewport()->setAutoFillBackground(true);
    setContentsMargins(0, 0, 0, 0);
    setRootIsDecorated(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setAcceptDrops(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);

    m_header = new TableHeaderView(Qt::Horizontal, this);
    m_header->endInset = 10;
    m_header->setMinimumSectionSize(80);
    setHeader(m_header);
    DFontSizeManager::instance()->bind(m_header, DFontSizeManager::T7, QFont::Medium);
    DFontSizeManager::instance()->bind(this, DFontSizeManager::T7);

    m_footer = new LoadingWidget(this);
    m_footer->setTextVisible(false);
    m_footer->setFixedHeight(50);
    setFooterWidget(m_footer);

    // A view does not take ownership of the model it is given; having the table as its parent is
    // what deletes it.
    m_model = new QStandardItemModel(this);
    setModel(m_model);
}

void AppSubmitTableView::setLoading(bool on)
{
    LoadingList::setLoading(on);
    if (on)
        m_footer->start();
    else
        m_footer->stop();
}
