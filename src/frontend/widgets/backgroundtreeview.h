#pragma once

#include <QTreeView>

// A frameless tree view whose viewport fills no background of its own; it paints the row
// backgrounds itself (rounded, alternating, selected and hovered) so lists sit on
// whatever lies behind them.
class BackgroundTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit BackgroundTreeView(QWidget *parent = nullptr);

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override;
};
