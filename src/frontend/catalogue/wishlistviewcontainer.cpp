/*
 * Fills the wish wall's two lists, the full one and the search one, from server pages and keeps
 * their support cells current. Each record becomes one row, with the wish id and the liked flag
 * stored on its support cell. A click on that cell goes out through WishAppSupportNotify, whose
 * signal comes back to the containers, and each patches its own row by wish id. A submitted wish
 * that only raised an existing count takes the same way back. The two subclasses differ in the
 * request they send and in how a new wish enters the list.
 */
#include "wishlistviewcontainer.h"

#include "addwishdialog.h"
#include "appsubmittableview.h"
#include "appsubmitlistdelegate.h"
#include "communityrows.h"
#include "wishappsupportnotify.h"

#include <widgets/builtinicons.h>
#include <widgets/searchwidgets.h>
#include <widgets/tableheaderview.h>

#include <QPushButton>
#include <QStandardItemModel>

using OpenAPI::ToluClientAppWishInfo;
using OpenAPI::ToluClientDefaultApi;
using OpenAPI::ToluClientSearchAppWish_200_response;

namespace {
// Sent to the server as the sort field, so these are its names, not column titles.
const QString hotField = QStringLiteral("hot");
const QString wishTimeField = QStringLiteral("wish_time");
} // namespace

WishListViewContainer::WishListViewContainer(QWidget *parent, ListKind kind)
    : AppSubmitListViewContainer(parent, kind)
{
    headerTitleLabel()->setText(tr("Wish Wall"));
    setHeaderSubText(tr("We hope to adapt App through Wine!"));
    headerButton()->setText(tr("Make a Wish"));
    setEmptyTips(tr("No one has submitted an app adaptation request yet, or network issues are preventing data "
                    "retrieval!\nClick \"Make a Wish\" now to submit your app adaptation request!"),
                 QStringLiteral(":/images/wishlist_empty.svg"), QStringLiteral(":/images/wishlist_empty_dark.svg"));
    emptyButton()->setText(tr("Make a Wish"));

    // Titles and widths follow the order of the Column enum, as do the cells from buildWishRow; a
    // new column has to be added in all three places. The last list names the columns for which
    // sortFieldOf has a field.
    setupColumns({tr("App name"), tr("App Version"), tr("App Description"), tr("Support"), tr("Wish Date"),
                  tr("Review Progress")},
                 {130, 90, 240, 90, FitTitle, FitTitle}, {SupportColumn, DateColumn});

    // Here the buttons post a wish instead of leading to "My Apps".
    disconnect(headerButton(), &QPushButton::clicked, nullptr, nullptr);
    // With a null receiver and slot this cuts every connection of the signal, so it must run
    // before the connects below.
    disconnect(emptyButton(), &QPushButton::clicked, nullptr, nullptr);
    connect(headerButton(), &QPushButton::clicked, this, &WishListViewContainer::showAddWishDialog);
    connect(emptyButton(), &QPushButton::clicked, this, &WishListViewContainer::showAddWishDialog);
    connect(table()->listDelegate(), &AppSubmitListDelegate::decoratedClicked, this,
            &WishListViewContainer::onToggleAppHotClicked);
    // The notifier is shared by the whole process, so a change started in one list reaches the
    // others here. The clicked list is updated this way too, as its click handler leaves the cell
    // alone.
    connect(WishAppSupportNotify::instance(), &WishAppSupportNotify::appHotChanged, this,
            &WishListViewContainer::onAppHotChanged);
    setContentsMargins(0, 0, 0, 10);
}

QString WishListViewContainer::sortFieldOf(int column)
{
    if (column == SupportColumn)
        return hotField;
    if (column == DateColumn)
        return wishTimeField;
    return {};
}

void WishListViewContainer::setSupportLook(QStandardItem *item, bool liked)
{
    // An invalid value means that the cell has no look yet. Without that test a new cell with
    // liked false would count as up to date, since an invalid value reads as false, and it would
    // never get its outline thumb.
    const QVariant current = item->data(WishLikedRole);
    if (current.isValid() && current.toBool() == liked)
        return;
    item->setData(liked ? QIcon(QStringLiteral(":/images/thumb_filled.svg"))
                        : BuiltinIcons::themeIcon(QStringLiteral("zel_thumb")),
                  Qt::DecorationRole);
    item->setData(liked, WishLikedRole);
}

QList<QStandardItem *> WishListViewContainer::buildWishRow(const ToluClientAppWishInfo &record)
{
    QStandardItem *support = textItem(QStringLiteral("%1").arg(record.getHot()));
    setSupportLook(support, record.getIsLike() == 1);
    // The click handler and onAppHotChanged both look for the id on this cell.
    support->setData(record.getWishAppId(), WishIdRole);
    const int audit = record.getAuditStatus();
    return {
        textItem(record.getAppName()),
        textItem(record.getPackageVersion()),
        descriptionItem(record.getBriefInfo()),
        support,
        textItem(CommunityRows::dateText(record.getWishTime())),
        reviewItem(CommunityRows::wishAuditText(audit), CommunityRows::isRefusedWish(audit), record.getReason()),
    };
}

void WishListViewContainer::onToggleAppHotClicked(const QModelIndex &index)
{
    QStandardItem *item = table()->itemModel()->itemFromIndex(index);
    qWarning() << "onToggleAppHotClicked" << index << item;
    if (!item)
        return;
    const QString wishId = item->data(WishIdRole).toString();
    if (wishId.isEmpty()) {
        qWarning() << "wishId is empty";
        return;
    }
    // This is the state before the click: true asks for the support to be withdrawn, false for it
    // to be given.
    const bool liked = item->data(WishLikedRole).toBool();
    // The list is the context, so no message is shown once it is gone. The returned false is
    // ignored: a second click while the first change is still under way does nothing.
    WishAppSupportNotify::instance()->toggleSupport(wishId, liked, this, [this] {
        showFloatingMessage(tr("Your support could not be saved. Please check your network connection."));
    });
}

void WishListViewContainer::onAppHotChanged(const QString &appWishId, int increment, bool highlight)
{
    QStandardItemModel *model = table()->itemModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStandardItem *item = model->item(row, SupportColumn);
        // A list that does not hold the wish stays as it is; otherwise the first matching row is
        // changed and the search stops.
        if (!item || item->data(WishIdRole).toString() != appWishId)
            continue;
        item->setText(CommunityRows::addToSupportCount(item->text(), increment));
        setSupportLook(item, highlight);
        return;
    }
}

void WishListViewContainer::showAddWishDialog()
{
    auto *form = new AddWishDialog(window());
    form->loadContributorInfo();
    connect(form, &AddWishDialog::submitSuccess, this, &WishListViewContainer::onSubmitSuccessed);
    // show() returns at once, so nobody waits here to delete the form. deleteLater lets the other
    // slots of finished still use it.
    connect(form, &QDialog::finished, form, &QObject::deleteLater);
    form->show();
}

void WishListViewContainer::onSubmitSuccessed(const WishSubmissionResult &result)
{
    const bool toAdd = result.getNewWishAppInfo().isSet();
    qCDebug(addWishLog) << "app submited: " << result.isIsNewWishAppSet() << result.getIsNewWishApp()
                        << "to_add: " << toAdd;
    // A new wish that came with its record goes into this list. Any other answer is taken as
    // support for an existing wish: with an increment of 1 every list is told to add 1 and fill
    // the thumb, with 0 nothing is sent.
    if (result.getIsNewWishApp() && toAdd) {
        addWishItem(result.getNewWishAppInfo());
        return;
    }
    qCDebug(addWishLog) << "update wish item: " << result.getWishAppId() << "," << result.getHotIncrement();
    // Emitted directly instead of through toggleSupport, because the server has already counted
    // this support and needs no further request.
    if (result.getHotIncrement() != 0)
        emit WishAppSupportNotify::instance()->appHotChanged(result.getWishAppId(), result.getHotIncrement(), true);
}

WishListInfoWidget::WishListInfoWidget(QWidget *parent)
    : WishListViewContainer(parent)
{
    setAccessibleName(QStringLiteral("WishListInfoWidget"));
    setHeaderSubText(tr("We hope to adapt App through Wine!"));
    // These signals belong to the request that requestPage sends; the two have to be changed
    // together.
    answerRepliesOf(&ToluClientDefaultApi::listAppWishSignal, &ToluClientDefaultApi::listAppWishSignalError,
                    &buildWishRow);
}

void WishListInfoWidget::reload()
{
    setState(LoadingState);
    clearRows();
    // The arrow has to agree with the sort asked for in the next line, or the header would show an
    // order that the rows do not have.
    setSortIndicatorSilently(DateColumn, Qt::DescendingOrder);
    sortBy(wishTimeField, QStringLiteral("desc"));
}

void WishListInfoWidget::requestPage()
{
    m_request.client->listAppWish(m_request.pagination, m_request.sort);
}

void WishListInfoWidget::addWishItem(const ToluClientAppWishInfo &info)
{
    // Only the table's own signals are held back; the model still announces the row, so the view
    // draws it. The earlier state is put back rather than false, which keeps a block set by a
    // caller.
    const bool blocked = table()->blockSignals(true);
    table()->itemModel()->insertRow(0, buildWishRow(info));
    table()->blockSignals(blocked);
    // The list may have been showing its empty page until now.
    setState(TableState);
}

WishListInfoSearchWidget::WishListInfoSearchWidget(QWidget *parent)
    : WishListViewContainer(parent, SearchList)
{
    setAccessibleName(QStringLiteral("WishListInfoSearchWidget"));
    setHeaderSubText(QString());
    setEmptyTips(tr("No one has submitted an adaptation request for the currently searched app yet. Click \"Make a "
                    "Wish\" now to submit your app adaptation request!"),
                 QString(), QString());
    answerRepliesOf(&ToluClientDefaultApi::searchAppWishSignal, &ToluClientDefaultApi::searchAppWishSignalError,
                    &buildWishRow);
}

void WishListInfoSearchWidget::search(const QString &keyword)
{
    setState(LoadingState);
    clearRows();
    setHeaderSubText(QString());
    setSortIndicatorSilently(DateColumn, Qt::DescendingOrder);
    // A new search starts at page 1 with the newest first, whatever was sorted before. All of this
    // must be set before fetch(), since requestPage reads it from m_request; the stored keyword
    // also lets addWishItem repeat the search.
    m_request.sort.setField(wishTimeField);
    m_request.sort.setSort(QStringLiteral("desc"));
    m_request.keyword = keyword;
    m_request.pagination.setPageIndex(1);
    fetch();
}

void WishListInfoSearchWidget::requestPage()
{
    m_request.client->searchAppWish(qint32(m_request.pagination.getPageIndex()),
                                    qint32(m_request.pagination.getPageSize()), m_request.keyword,
                                    m_request.sort.getField(), m_request.sort.getSort());
}

void WishListInfoSearchWidget::addWishItem(const ToluClientAppWishInfo &)
{
    // The new wish shows when it matches the current search.
    search(m_request.keyword);
}

// Gives the same answer as the base class and adds a log line for columns without a sort field.
QString WishListInfoSearchWidget::sortField(int column) const
{
    const QString field = sortFieldOf(column);
    if (field.isEmpty())
        qWarning() << "Dont support sort column: " << column;
    return field;
}
