#pragma once

#include <toluclientdefaultapi.h>
#include <widgets/tipswidgets.h>

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QStackedWidget>
#include <QStandardItem>

class AppSubmitTableView;
class LoadingWidget;
class PageHeaderWidget;
class QLabel;
class QPushButton;
namespace Lyr {
namespace Widget {
class DSpinner;
}
} // namespace Lyr

// The empty page of a community list: the tips with a call-to-action button under them.
class EmptyTipsPage : public AppListEmptyTipsWidget
{
    Q_OBJECT

public:
    explicit EmptyTipsPage(QWidget *parent = nullptr);

    QPushButton *button;
};

// The paging state of one community list: what the next request asks for.
struct PageRequest {
    PageRequest();

    OpenAPI::ToluClientPagination pagination; // page size 20, from page 1
    OpenAPI::ToluClientFieldSort sort;        // unset until the first sort
    bool morePages = true;                    // false after an empty page
    OpenAPI::ToluClientDefaultApi *client = nullptr;
    QString keyword;                          // search lists only
};

// The frame of the four community lists (deliveries and wishes, each full and searched):
// a page header over a table, with a loading overlay and an empty page laid over the
// whole frame. It also holds the paged loading that all four share: 20 records a page,
// the next page when the table is scrolled to its bottom, server-side sorting from the
// header, and the empty and failure handling. Only the newest request of a list is
// answered: every fetch first drops the client's pending requests.
class AppSubmitListViewContainer : public QStackedWidget
{
    Q_OBJECT

public:
    enum State { TableState = 0, LoadingState = 1, EmptyState = 2 };
    // A full list reports its count by fetchedApps, a search by searchedApps and in the
    // header's sub-text.
    enum ListKind { FullList, SearchList };
    static constexpr int FitTitle = -1;

    explicit AppSubmitListViewContainer(QWidget *parent = nullptr, ListKind kind = FullList);

    void setState(int state);
    int state() const { return m_state; }
    void setEmptyTips(const QString &text, const QString &lightPicture, const QString &darkPicture);
    void showFloatingMessage(const QString &text);
    void setHeaderSubText(const QString &text);

    PageHeaderWidget *header() const { return m_header; }
    QLabel *headerTitleLabel() const;
    QPushButton *headerButton() const;
    EmptyTipsPage *emptyPage() const { return m_emptyPage; }
    QPushButton *emptyButton() const;
    AppSubmitTableView *table() const { return m_table; }
    LoadingWidget *loadingOverlay() const { return m_loading; }
    Lyr::Widget::DSpinner *centerSpinner() const { return m_centerSpinner; }
    const PageRequest &pageRequest() const { return m_request; }

    // The table's columns: their titles and widths (FitTitle: fitted to the title, as the
    // table is still empty; 0: the header's default), and only the sortable ones
    // clickable, with the sort arrow shown.
    void setupColumns(const QStringList &titles, const QList<int> &widths, const QList<int> &sortable);

Q_SIGNALS:
    // The number of records the server holds for the list, from each reply (0 on failure).
    void fetchedApps(qulonglong apps);
    void searchedApps(qulonglong apps);

protected:
    void resizeEvent(QResizeEvent *event) override;

    // Sends the list's request for the current page (the widget's own operation).
    virtual void requestPage() {}
    // The sort field of a clicked header column; empty for a column the list does not sort by.
    virtual QString sortField(int column) const
    {
        Q_UNUSED(column)
        return QString();
    }

    // Answers the client's reply and failure signals of the list's operation: the rows of
    // a reply built by buildRow, or the failure.
    template <typename Reply, typename BuildRow>
    void answerRepliesOf(void (OpenAPI::ToluClientDefaultApi::*replied)(Reply),
                         void (OpenAPI::ToluClientDefaultApi::*failed)(Reply, QNetworkReply::NetworkError,
                                                                       const QString &),
                         BuildRow buildRow)
    {
        connect(m_request.client, replied, this, [this, buildRow](const Reply &reply) { applyReply(reply, buildRow); });
        connect(m_request.client, failed, this,
                [this](const Reply &, QNetworkReply::NetworkError error, const QString &errorText) {
                    applyFailure(error, errorText);
                });
    }

    // Drops pending requests of the client, then requests the current page.
    void fetch();
    // Requests the next page unless the last one was empty; true when it did.
    bool nextPage();
    // The table reached its bottom: the footer spins while the next page loads.
    void onReachedBottom();
    // Stores the sort and fetches its first page.
    void sortBy(const QString &field, const QString &order);
    // A sort chosen in the header: header frozen and the rows cleared under a centred
    // spinner until the first page of the new order is in.
    void sortClicked(const QString &field, Qt::SortOrder order);
    void setCenterSpinner(bool on);
    // The count signal's effect: the header's button only when there is something listed;
    // search lists also tell the count in the sub-text.
    void showCount(qulonglong count, bool searchList);
    // Sets the sort arrow without reporting a click.
    void setSortIndicatorSilently(int column, Qt::SortOrder order);
    void clearRows();

    // A reply of the list operation: its rows appended in the server's order.
    template <typename Reply, typename BuildRow>
    void applyReply(const Reply &reply, BuildRow buildRow)
    {
        endLoading();
        if (reply.getCode() != 200) {
            qWarning().noquote() << "failed to fetch deliverApp app: "
                    + QString::fromUtf8(QJsonDocument(reply.asJsonObject()).toJson(QJsonDocument::Compact));
            setState(EmptyState);
            emitCount(0);
            return;
        }
        const auto data = reply.getData();
        const auto list = data.getList();
        const qint64 total = data.getPagination().getTotal();
        emitCount(total > 0 ? qulonglong(total) : 0);
        m_request.morePages = !list.isEmpty();
        for (const auto &record : list)
            appendRow(buildRow(record));
        showPageResult(list.isEmpty());
    }
    // A failed request of the list operation.
    void applyFailure(QNetworkReply::NetworkError error, const QString &errorText);


    // Cells shared by both kinds of rows: a plain text; a description shown on one
    // line with the whole text, wrapped, as its tooltip; a review state, in red with the
    // server's reason behind an information icon when refused.
    static QStandardItem *textItem(const QString &text);
    static QStandardItem *descriptionItem(const QString &text);
    static QStandardItem *reviewItem(const QString &text, bool refused, const QString &reason);

    PageRequest m_request;

private:
    void emitCount(qulonglong count);
    void onSortIndicatorChanged(int column, Qt::SortOrder order);
    void endLoading();
    void appendRow(const QList<QStandardItem *> &row);
    void showPageResult(bool emptyPage);

    ListKind m_kind;
    int m_state = EmptyState;
    LoadingWidget *m_loading;
    AppSubmitTableView *m_table;
    // The columns fitted to their titles, widened for their cells as rows come.
    QList<int> m_fitColumns;
    PageHeaderWidget *m_header;
    QWidget *m_content;
    EmptyTipsPage *m_emptyPage;
    Lyr::Widget::DSpinner *m_centerSpinner;
};
