#pragma once

#include "checklistparts.h"

#include <widgets/backgroundtreeview.h>

#include <QHeaderView>

class OfflineComponentsModel;
class QLabel;

// Paints a component row: a check box (half transparent while the row is locked), the
// name, and the status text at the right in the highlight colour. A left press on the
// check box checks or unchecks the component with its dependencies. Row height 36.
class OfflineComponentsItemDelegate : public CheckListItemDelegate
{
    Q_OBJECT

public:
    explicit OfflineComponentsItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void toggleCheck(QAbstractItemModel *model, const QModelIndex &index, bool checked) override;
};

// The header of the component list: section 0 holds a tri-state check box for all rows
// (checked, partly checked, unchecked), the other sections their titles.
class OfflineComponentsHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    explicit OfflineComponentsHeaderView(Qt::Orientation orientation, QWidget *parent = nullptr);

    Qt::CheckState checkState() const { return m_checkState; }
    // Shows a state (repaints when it changed); emits nothing.
    void setCheckState(Qt::CheckState state);
    // The check box of section 0, in the header's coordinates.
    QRect checkBoxRect() const;

Q_SIGNALS:
    // The user clicked the check box; the state it shows now.
    void headerCheckBoxClicked(Qt::CheckState state);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    Qt::CheckState m_checkState = Qt::Unchecked;
};

// The header follows the rows: unchecked when none (or no row) is checked, checked when
// all are, partly checked otherwise.
void syncHeaderCheckState(QAbstractItemModel *model, OfflineComponentsHeaderView *header);

// The list of components of the offline dialogs, with a label in place of the rows while
// the list is empty.
class OfflineComponentsListView : public CheckListView
{
    Q_OBJECT

public:
    explicit OfflineComponentsListView(QWidget *parent = nullptr);

    OfflineComponentsHeaderView *checkHeader() const { return m_header; }
    void setEmptyText(const QString &text);
    QString emptyText() const;
    // Shows the label instead of the rows and the header, or the reverse.
    void setEmptyVisible(bool visible);
    bool isEmptyVisible() const;
    // The frame and the empty label cover the whole view.
    void updateOverlayGeometry() override;

    // Sets the model and ties the header's check box and the empty label to it.
    void attachModel(OfflineComponentsModel *model);

private:
    OfflineComponentsHeaderView *m_header;
    QLabel *m_emptyLabel;
};
