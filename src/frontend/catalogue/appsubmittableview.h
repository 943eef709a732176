#pragma once

#include <widgets/loadinglist.h>

class AppSubmitListDelegate;
class LoadingWidget;
class QStandardItemModel;
class TableHeaderView;

// The table of a community list: a flat tree view of rows without branches, with a
// sortable header, the community cell painter and a loading footer shown under the last
// row while the next page loads.
class AppSubmitTableView : public LoadingTreeView
{
    Q_OBJECT

public:
    explicit AppSubmitTableView(QWidget *parent = nullptr);

    void setLoading(bool on);

    TableHeaderView *tableHeader() const { return m_header; }
    QStandardItemModel *itemModel() const { return m_model; }
    AppSubmitListDelegate *listDelegate() const { return m_delegate; }
    LoadingWidget *footer() const { return m_footer; }

private:
    AppSubmitListDelegate *m_delegate;
    TableHeaderView *m_header;
    LoadingWidget *m_footer;
    QStandardItemModel *m_model;
};
