#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>

// Paints the cells of the community lists: the text in at most two lines (line breaks
// shown as spaces), or, for a cell with an icon (a note under WhatsThisRole or a QIcon
// under DecorationRole), one elided line followed by a 16 px icon. Hovering the icon of a
// cell with a note shows the note; a press on an icon is reported by decoratedClicked.
class AppSubmitListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int HorizontalMargin = 10;
    static constexpr int VerticalMargin = 8;
    static constexpr int IconSize = 16;
    static constexpr int Spacing = 8;

    explicit AppSubmitListDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Whether the cell draws an icon after its text.
    static bool hasIcon(const QModelIndex &index);
    // The text rectangle of a cell in the option rectangle, and its icon square (null when
    // the cell has none), measured with the font.
    static QRect textRect(const QRect &cell, const QModelIndex &index, const QFont &font, QRect *iconRect);

Q_SIGNALS:
    void decoratedClicked(const QModelIndex &index);

private:
    QPixmap iconPixmap(const QModelIndex &index) const;

    QPixmap m_infoPixmap;
};
