#pragma once

#include "appsubmitlistviewcontainer.h"
#include "wishsubmissionresult.h"

// The wish wall's lists: the wishes that users posted for Windows applications to be
// adapted, with their support count and review progress. A click on a wish's thumb
// supports it (or withdraws the support), and "Make a Wish" opens the wish form.
class WishListViewContainer : public AppSubmitListViewContainer
{
    Q_OBJECT

public:
    enum Column { NameColumn, VersionColumn, DescriptionColumn, SupportColumn, DateColumn, ProgressColumn,
                  ColumnCount };
    static constexpr int WishLikedRole = Qt::UserRole + 22;
    static constexpr int WishIdRole = Qt::UserRole + 23;

    explicit WishListViewContainer(QWidget *parent = nullptr, ListKind kind = FullList);

    // A wish that the user has just created.
    virtual void addWishItem(const OpenAPI::ToluClientAppWishInfo &info) = 0;
    // Opens a wish form (modeless; each call one more).
    void showAddWishDialog();

    // The six cells of one wish (owned by the model once appended).
    static QList<QStandardItem *> buildWishRow(const OpenAPI::ToluClientAppWishInfo &record);
    // The thumb of a "Support" cell for liked (filled) or not (outline).
    static void setSupportLook(QStandardItem *item, bool liked);
    // The sort field of a header column ("hot", "wish_time"), empty for the others.
    static QString sortFieldOf(int column);

protected:
    QString sortField(int column) const override { return sortFieldOf(column); }

private Q_SLOTS:
    void onToggleAppHotClicked(const QModelIndex &index);
    void onAppHotChanged(const QString &appWishId, int increment, bool highlight);
    void onSubmitSuccessed(const WishSubmissionResult &result);
};

// Every wish, newest first by default, also sortable by support. Reloaded each time its
// page is shown.
class WishListInfoWidget : public WishListViewContainer
{
    Q_OBJECT

public:
    explicit WishListInfoWidget(QWidget *parent = nullptr);

    virtual void reload();
    void addWishItem(const OpenAPI::ToluClientAppWishInfo &info) override;

protected:
    void requestPage() override;
};

// The wishes whose name matches the text of the title-bar search field.
class WishListInfoSearchWidget : public WishListViewContainer
{
    Q_OBJECT

public:
    explicit WishListInfoSearchWidget(QWidget *parent = nullptr);

    virtual void search(const QString &keyword);
    void addWishItem(const OpenAPI::ToluClientAppWishInfo &info) override;

protected:
    void requestPage() override;
    QString sortField(int column) const override;
};
