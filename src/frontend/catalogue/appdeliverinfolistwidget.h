#pragma once

#include "appsubmitlistviewcontainer.h"

// The deliveries that the catalogue server holds, newest first by default; the user can
// reverse the order by "Posting Date". Reloaded each time its page is shown.
class AppDeliverInfoListWidget : public AppSubmitListViewContainer
{
    Q_OBJECT

public:
    enum Column { NameColumn, VersionColumn, DescriptionColumn, ContributorColumn, TypeColumn, DateColumn,
                  ReviewColumn, ColumnCount };

    explicit AppDeliverInfoListWidget(QWidget *parent = nullptr);

    virtual void reload();

    // The seven cells of one delivery (owned by the model once appended).
    static QList<QStandardItem *> buildDeliveryRow(const OpenAPI::ToluClientAppDeliverInfo &record);
    // Builds the columns and connections that the full list and the search share.
    static void setupDeliveryTable(AppSubmitListViewContainer *list);

Q_SIGNALS:
    void fetchedApps(qulonglong apps);

protected:
    void requestPage() override;
    void emitCount(qulonglong count) override { emit fetchedApps(count); }

private Q_SLOTS:
    void onListFetched(OpenAPI::ToluClientAppDeliverInfosResonse response);
    void onFetchError(OpenAPI::ToluClientAppDeliverInfosResonse response, QNetworkReply::NetworkError error,
                      QString errorText);
    void onSortIndicatorChanged(int column, Qt::SortOrder order);
};

// The deliveries that match the text of the title-bar search field.
class AppDeliverInfoSearchWidget : public AppSubmitListViewContainer
{
    Q_OBJECT

public:
    explicit AppDeliverInfoSearchWidget(QWidget *parent = nullptr);

    virtual void search(const QString &keyword);

Q_SIGNALS:
    void searchedApps(qulonglong apps);

protected:
    void requestPage() override;
    void emitCount(qulonglong count) override { emit searchedApps(count); }

private Q_SLOTS:
    void onSearchResult(OpenAPI::ToluClientAppDeliverInfosResonse response);
    void onSearchError(OpenAPI::ToluClientAppDeliverInfosResonse response, QNetworkReply::NetworkError error,
                       QString errorText);
    void onSortIndicatorChanged(int column, Qt::SortOrder order);
};
