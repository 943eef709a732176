#pragma once

#include <widget/dlistview.h>

#include <QJsonObject>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class ComponentsModel;
class QSortFilterProxyModel;

// A component row: its name, the description below it and the install button at the
// right edge; 56 pixels high.
class ComponentsItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QRect buttonRect(const QRect &row);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The "Component Installation" list: installed components first, searchable by name,
// description and DLL name; the button of a row installs or reinstalls it.
class ComponentsListView : public Lyr::Widget::DListView
{
    Q_OBJECT

public:
    explicit ComponentsListView(QWidget *parent = nullptr, bool fitHeight = false);

    ComponentsModel *components() const { return m_model; }
    QSortFilterProxyModel *proxy() const { return m_proxy; }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

public Q_SLOTS:
    void filter(const QString &str);
    void setComponentInstalled(const QString &name);
    // A status report of the named component: one that is not "failed" and carries a
    // "description" turns its row to installing. The row is repainted in any case.
    void updateComponentState(QString name, QJsonObject statusObject);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void clearHover();

    ComponentsModel *m_model;
    QSortFilterProxyModel *m_proxy;
    QPersistentModelIndex m_hovered;
};
