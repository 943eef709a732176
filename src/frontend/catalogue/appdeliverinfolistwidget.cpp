#include "appdeliverinfolistwidget.h"

#include "appsubmittableview.h"
#include "communityrows.h"

#include <widgets/tableheaderview.h>

using OpenAPI::ToluClientAppDeliverInfo;
using OpenAPI::ToluClientAppDeliverInfosResonse;
using OpenAPI::ToluClientDefaultApi;

namespace {
const QString createTime = QStringLiteral("create_time");
}

void AppDeliverInfoListWidget::setupDeliveryTable(AppSubmitListViewContainer *list)
{
    list->setupColumns({tr("App name"), tr("App Version"), tr("App Description"), tr("Contributor"),
                        tr("Delivery Type"), tr("Posting Date"), tr("Review Status")},
                       {130, 90, 140, 0, FitTitle, FitTitle, FitTitle}, {DateColumn});
    list->setContentsMargins(0, 0, 0, 10);
}

AppDeliverInfoListWidget::AppDeliverInfoListWidget(QWidget *parent)
    : AppSubmitListViewContainer(parent)
{
    setAccessibleName(QStringLiteral("AppDeliverInfoListWidget"));
    setHeaderSubText(tr("Welcome to submit wine applications!"));
    setupDeliveryTable(this);
    connect(table()->header(), &QHeaderView::sortIndicatorChanged, this,
            &AppDeliverInfoListWidget::onSortIndicatorChanged);
    connect(this, &AppDeliverInfoListWidget::fetchedApps, this, [this](qulonglong count) { showCount(count, false); });
    connect(m_request.client, &ToluClientDefaultApi::listAppDeliverInfosSignal, this,
            &AppDeliverInfoListWidget::onListFetched);
    connect(m_request.client, &ToluClientDefaultApi::listAppDeliverInfosSignalError, this,
            &AppDeliverInfoListWidget::onFetchError);
}

void AppDeliverInfoListWidget::reload()
{
    setState(LoadingState);
    clearRows();
    setSortIndicatorSilently(DateColumn, Qt::DescendingOrder);
    sortBy(createTime, QStringLiteral("desc"));
}

void AppDeliverInfoListWidget::requestPage()
{
    m_request.client->listAppDeliverInfos(m_request.pagination, m_request.sort);
}

void AppDeliverInfoListWidget::onListFetched(ToluClientAppDeliverInfosResonse response)
{
    applyReply(response, &AppDeliverInfoListWidget::buildDeliveryRow);
}

void AppDeliverInfoListWidget::onFetchError(ToluClientAppDeliverInfosResonse, QNetworkReply::NetworkError error,
                                            QString errorText)
{
    applyFailure(error, errorText);
}

void AppDeliverInfoListWidget::onSortIndicatorChanged(int column, Qt::SortOrder order)
{
    if (column == DateColumn)
        sortClicked(createTime, order);
}

QList<QStandardItem *> AppDeliverInfoListWidget::buildDeliveryRow(const ToluClientAppDeliverInfo &record)
{
    const int audit = record.getAuditStatus();
    return {
        textItem(record.getAppName()),
        textItem(record.getPackageVersion()),
        descriptionItem(record.getBriefInfo()),
        textItem(record.getDevName()),
        textItem(CommunityRows::deliveryTypeText(record.getDeliverType())),
        textItem(CommunityRows::dateText(record.getCreateTime())),
        reviewItem(CommunityRows::deliveryAuditText(audit), CommunityRows::isRefusedDelivery(audit),
                   record.getReason()),
    };
}

AppDeliverInfoSearchWidget::AppDeliverInfoSearchWidget(QWidget *parent)
    : AppSubmitListViewContainer(parent)
{
    setAccessibleName(QStringLiteral("AppDeliverInfoSearchWidget"));
    setEmptyTips(tr("No one has submitted the App you're searching for yet. Come submit your app and help build "
                    "the Wine community!"),
                 QString(), QString());
    AppDeliverInfoListWidget::setupDeliveryTable(this);
    connect(table()->header(), &QHeaderView::sortIndicatorChanged, this,
            &AppDeliverInfoSearchWidget::onSortIndicatorChanged);
    connect(this, &AppDeliverInfoSearchWidget::searchedApps, this, [this](qulonglong count) { showCount(count, true); });
    connect(m_request.client, &ToluClientDefaultApi::appDeliverSearchSignal, this,
            &AppDeliverInfoSearchWidget::onSearchResult);
    connect(m_request.client, &ToluClientDefaultApi::appDeliverSearchSignalError, this,
            &AppDeliverInfoSearchWidget::onSearchError);
}

void AppDeliverInfoSearchWidget::search(const QString &keyword)
{
    setState(LoadingState);
    clearRows();
    setHeaderSubText(QString());
    m_request.keyword = keyword;
    m_request.pagination.setPageIndex(1);
    fetch();
}

void AppDeliverInfoSearchWidget::requestPage()
{
    m_request.client->appDeliverSearch(m_request.keyword, m_request.pagination);
}

void AppDeliverInfoSearchWidget::onSearchResult(ToluClientAppDeliverInfosResonse response)
{
    applyReply(response, &AppDeliverInfoListWidget::buildDeliveryRow);
}

void AppDeliverInfoSearchWidget::onSearchError(ToluClientAppDeliverInfosResonse, QNetworkReply::NetworkError error,
                                               QString errorText)
{
    applyFailure(error, errorText);
}

void AppDeliverInfoSearchWidget::onSortIndicatorChanged(int column, Qt::SortOrder order)
{
    // The search has no order of its own: the click only starts the search again.
    if (column == AppDeliverInfoListWidget::DateColumn)
        sortClicked(createTime, order);
}
