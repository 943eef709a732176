#pragma once

#include <appitemwidgetui.h>
#include <widgets/templatewidgetdelegate.h>

#include <QLabel>

#include <memory>

namespace Lyr {
namespace Widget {
class DLabel;
}
} // namespace Lyr

// The "hot" badge behind a recommended application's name.
class HotLabel : public QLabel
{
    Q_OBJECT

public:
    explicit HotLabel(QWidget *parent = nullptr);

    // Loads the badge picture of the current theme.
    void loadThemePicture();
};

// One catalogue tile: the library tile's layout with a version line, a one-line
// description and the hot badge; the info text stays hidden.
class StoreAppItemUI : public AppItemWidgetUI
{
    Q_OBJECT

public:
    explicit StoreAppItemUI(QWidget *parent = nullptr);

    Lyr::Widget::DLabel *versionLabel;
    Lyr::Widget::DLabel *briefLabel;
    HotLabel *hotLabel;
};

// The tooltip of a catalogue score: how well the application works.
QString compatibilityText(int score);

// Draws catalogue rows as 364 x 96 tiles and lays one live tile over the row under the
// mouse, whose button starts, quits or installs the row's application through the list
// view. Rows are painted from pieces of one hidden template tile: what many rows share
// (background, stars of each score, the button in each state, the badge) is rendered
// once, names and texts are drawn as the tile's labels draw them. A row the pieces cannot
// show as the template would (rich text, right-to-left) is rendered from the template.
class AppStoreItemDelegate : public TemplateWidgetDelegate
{
    Q_OBJECT

public:
    explicit AppStoreItemDelegate(QObject *parent = nullptr);
    ~AppStoreItemDelegate() override;

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Public for tests: a row rendered from the filled template, as rows without pieces are.
    void paintFromTemplate(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Public for tests: fills a template from a row.
    void updateTemplateWidget(QWidget *widget, const QModelIndex &index) const override;
    QWidget *createTemplateWidget() const override;

    // While the view paints its rows on a plain colour (valid): every row's rectangle is
    // painted whole, tiles already laid on that colour, and the rectangles so painted are
    // noted. The view, whose viewport is opaque, fills the rest. An invalid colour ends it
    // and paints as before: tiles over whatever lies beneath.
    void setPaintedOn(const QColor &colour);
    // The rectangles painted whole since the colour was set; forgets them.
    QRegion takePaintedRows();

    // Makes the pieces for tiles of that size and pixel ratio now, ahead of the rows that
    // will be painted with them (a no-op when they are made already).
    void prepareTiles(const QSize &size, qreal ratio) const;
    // Public for tests: how many times the pieces were made.
    int tilePiecesMade() const { return m_piecesMade; }

private:
    struct TilePieces;

    void onRunButtonClicked(StoreAppItemUI *tile);
    bool paintPieces(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The pieces for tiles of that size and pixel ratio, made again when the template's
    // look changed; null when there is no template.
    TilePieces *tilePieces(const QSize &size, qreal ratio) const;

    mutable std::unique_ptr<TilePieces> m_pieces;
    mutable int m_piecesMade = 0;
    QColor m_paintedOn;
    mutable QRegion m_paintedRows;
};
