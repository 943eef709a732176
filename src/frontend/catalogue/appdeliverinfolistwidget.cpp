/*
 * Shows application deliveries in two tables, one listing them by date and one holding the matches
 * of a keyword. Both use setupDeliveryTable and buildDeliveryRow, so their columns stay alike.
 * Each constructor registers the client signals that answer its requests; reload and search then
 * prepare the state, and requestPage sends what m_request holds at that moment.
 */
#include "appdeliverinfolistwidget.h"

#include "appsubmittableview.h"
#include "communityrows.h"

#include <widgets/tableheaderview.h>

using OpenAPI::ToluClientAppDeliverInfo;
using OpenAPI::ToluClientAppDeliverInfosResonse;
using OpenAPI::ToluClientDefaultApi;

namespace {
// Shared by reload and sortFieldOf, so the first load and a sort by the date column ask for the
// same field.
const QString createTime = QStringLiteral("create_time");
}

void AppDeliverInfoListWidget::setupDeliveryTable(AppSubmitListViewContainer *list)
{
    // Titles, widths and the cells from buildDeliveryRow belong together by position, seven of
    // each. A new column needs an entry in all three at the same place.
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
    // These signals must belong to the client call made in requestPage; with another pair the
    // replies would not reach this table.
    answerRepliesOf(&ToluClientDefaultApi::listAppDeliverInfosSignal,
                    &ToluClientDefaultApi::listAppDeliverInfosSignalError, &buildDeliveryRow);
}

void AppDeliverInfoListWidget::reload()
{
    setState(LoadingState);
    clearRows();
    // Puts the header's arrow on the order that the next line requests: by date, newest first.
    setSortIndicatorSilently(DateColumn, Qt::DescendingOrder);
    sortBy(createTime, QStringLiteral("desc"));
}

void AppDeliverInfoListWidget::requestPage()
{
    m_request.client->listAppDeliverInfos(m_request.pagination, m_request.sort);
}

QString AppDeliverInfoListWidget::sortFieldOf(int column)
{
    return column == DateColumn ? createTime : QString();
}

QList<QStandardItem *> AppDeliverInfoListWidget::buildDeliveryRow(const ToluClientAppDeliverInfo &record)
{
    // Read once, so that the review text and the refused flag rest on the same status.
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
    : AppSubmitListViewContainer(parent, SearchList)
{
    setAccessibleName(QStringLiteral("AppDeliverInfoSearchWidget"));
    setEmptyTips(tr("No one has submitted the App you're searching for yet. Come submit your app and help build "
                    "the Wine community!"),
                 QString(), QString());
    AppDeliverInfoListWidget::setupDeliveryTable(this);
    answerRepliesOf(&ToluClientDefaultApi::appDeliverSearchSignal, &ToluClientDefaultApi::appDeliverSearchSignalError,
                    &AppDeliverInfoListWidget::buildDeliveryRow);
}

void AppDeliverInfoSearchWidget::search(const QString &keyword)
{
    setState(LoadingState);
    clearRows();
    setHeaderSubText(QString());
    // Kept in m_request because requestPage reads the keyword from there. The page goes back to 1,
    // as an earlier search may have left a later one; both must be set before fetch().
    m_request.keyword = keyword;
    m_request.pagination.setPageIndex(1);
    fetch();
}

void AppDeliverInfoSearchWidget::requestPage()
{
    m_request.client->appDeliverSearch(m_request.keyword, m_request.pagination);
}
