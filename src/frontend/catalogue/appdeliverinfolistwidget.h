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

    // The sort field of a header column ("create_time"), empty for the others.
    static QString sortFieldOf(int column);

protected:
    void requestPage() override;
    QString sortField(int column) const override { return sortFieldOf(column); }
};

// The deliveries that match the text of the title-bar search field.
class AppDeliverInfoSearchWidget : public AppSubmitListViewContainer
{
    Q_OBJECT

public:
    explicit AppDeliverInfoSearchWidget(QWidget *parent = nullptr);

    virtual void search(const QString &keyword);

protected:
    void requestPage() override;
    // The search has no order of its own: a click only starts the search again.
    QString sortField(int column) const override { return AppDeliverInfoListWidget::sortFieldOf(column); }
};
