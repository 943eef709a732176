#pragma once

#include <QTreeView>

// A frameless tree view whose viewport fills no background of its own; behind every row
// it paints a rounded band (8 pixels in from both sides, corner radius 8): faint on odd
// rows, the palette's base colour on even rows, so lists sit on whatever lies behind
// them. The base view paints cells, branches and the selection on top.
class BackgroundTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit BackgroundTreeView(QWidget *parent = nullptr);

    // Whether even rows get their band (true after construction); lists that should show
    // only the odd bands set it to false.
    bool fillEvenRows = true;
    // Whether a selected row's band is the palette's highlight (false after construction),
    // for lists whose cells draw only their text, in the highlighted-text colour when
    // selected: without it that text would stand on the plain band.
    bool highlightSelectedRows = false;

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override;
};
