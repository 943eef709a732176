#pragma once

#include <widget/dframe.h>

#include <QIcon>
#include <QPointer>

class QAbstractItemModel;
class QAbstractItemView;
class TableHeaderView;
namespace Lyr {
namespace Widget {
class DLabel;
}
} // namespace Lyr

// An icon and a dimmed text shown over a table while its model has no rows.
class FrameTableViewEmptyPlaceholder : public QWidget
{
public:
    FrameTableViewEmptyPlaceholder(const QString &text, const QIcon &icon, QWidget *parent = nullptr);

    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon icon;
    Lyr::Widget::DLabel *iconLabel;
    Lyr::Widget::DLabel *textLabel;
};

// One item view with the shared header inside a rounded background frame, with a
// placeholder while the model is empty.
class FrameTableView : public Lyr::Widget::DFrame
{
    Q_OBJECT

public:
    explicit FrameTableView(QWidget *parent = nullptr);

    // Replaces the view and the model; the old ones are deleted later. The model must not
    // be the current one.
    void setView(QAbstractItemView *view, QAbstractItemModel *model);
    void setEmptyPlaceholder(const QString &text, const QIcon &icon);

    TableHeaderView *headerView() const { return header; }
    QAbstractItemView *itemView() const { return view; }
    QAbstractItemModel *itemModel() const { return model; }
    QWidget *emptyPlaceholder() const { return placeholder; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    TableHeaderView *header;
    Lyr::Widget::DFrame *bgWidget;
    QAbstractItemModel *model;
    QAbstractItemView *view;
    QPointer<FrameTableViewEmptyPlaceholder> placeholder;
};
