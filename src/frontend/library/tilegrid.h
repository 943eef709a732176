#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QVector>

class AppItemWidget;
class QScrollArea;
class QWidget;
class TileGrid;

// What a grid asks of the page that owns it: its tiles made, bound to items and let go.
class TileBinder
{
public:
    virtual ~TileBinder() = default;
    // A new tile of the grid, child of the holder.
    virtual AppItemWidget *makeGridTile(TileGrid *grid, QWidget *holder) = 0;
    // Shows the item (its position in the grid given) in the tile.
    virtual void bindGridTile(TileGrid *grid, AppItemWidget *tile, const void *item, int position) = 0;
    // The tile stops showing the item (the item may be gone already: then it is null).
    virtual void releaseGridTile(TileGrid *grid, AppItemWidget *tile, const void *item) = 0;
};

// The tiles of a two-column grid of programs in a scroll area. A tile exists only for the
// rows near the view (the view and a screenful above and below it): a tile whose row
// leaves that range goes back to a pool and is bound to another program when a row comes
// near, so a library of thousands of programs, or a search with hundreds of results, has a
// few dozen tiles. The tiles of the rows in view are bound at once; those of the rows
// beside the view are bound (or made, when the pool has none left) in small batches from
// the event loop, so a keystroke or a scroll waits only for what it shows.
//
// Items are opaque keys (the page's programs), in grid order. A tile stays bound to its
// item while the item stays near the view, also when the items change around it. A tile
// that holds the keyboard focus stays bound to its item wherever the view goes, so the
// focus is not moved by a scroll. A tile that leaves while a dialog or menu is open (one
// of its own actions may be running) is not bound to another item: it is hidden and
// deleted once control is back in the event loop.
class TileGrid : public QObject
{
    Q_OBJECT

public:
    // The tiles lie in the holder (the scroll area's widget), packed at its left: tile,
    // spacing, tile; all rows of one height. The binder (the page) outlives the grid.
    TileGrid(QScrollArea *area, QWidget *holder, TileBinder *binder, QObject *parent = nullptr);
    ~TileGrid() override;

    // The items in grid order. Tiles of items still there stay bound to them. fromTop:
    // the view goes to the first row.
    void setItems(const QVector<const void *> &items, bool fromTop = false);
    const QVector<const void *> &items() const { return m_items; }
    // Binds the item's tile again (its data changed).
    void rebind(const void *item);
    // Places and binds the tiles for the current position of the view.
    void update();
    // Binds (and makes) the tiles still missing near the view now.
    void settle();
    // Makes tiles for the pool ahead of their use, a few per pass of the event loop, until
    // it has this many.
    void prepare(int count);

    // The item's tile, when it has one.
    AppItemWidget *tileOf(const void *item) const { return m_tileOf.value(item); }
    // The bound tiles in grid order, and every tile of the pool.
    QList<AppItemWidget *> boundTiles() const;
    QList<AppItemWidget *> allTiles() const { return m_tiles; }
    // Tiles near the view still to be made (from the event loop).
    bool hasPending() const { return m_pending; }
    // The height of a row and the space below it (only the space before the rows are
    // measured, which the first items do).
    int rowPitch() const;
    static constexpr int spacing = 10;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updatePass();
    // Shows or hides the area's scroll bar for the holder's height now.
    void placeScrollBar();
    void measureRows();
    void place(AppItemWidget *tile, int position);
    void release(AppItemWidget *tile);
    AppItemWidget *takeFree();
    void makeFree(int count);
    void scheduleBatch();
    void orderFocusChain(const QList<AppItemWidget *> &ordered);
    bool holdsFocus(const AppItemWidget *tile) const;

    QScrollArea *m_area;
    // The area's viewport as the object it filters, compared as it is: while the area is
    // destroyed, its viewport's events come here when the area is a scroll area no more.
    const QObject *m_viewport;
    QWidget *m_holder;
    TileBinder *m_binder;
    QVector<const void *> m_items;
    QHash<const void *, int> m_positionOf;
    QHash<const void *, AppItemWidget *> m_tileOf;
    QHash<AppItemWidget *, const void *> m_itemOf;
    // Every tile of the pool, bound or free (free ones are hidden).
    QList<AppItemWidget *> m_tiles;
    QList<AppItemWidget *> m_free;
    int m_rowHeight = 0;
    bool m_pending = false;
    // The work the current pass may do beside the view (see batchBudget).
    int m_budget = 0;
    int m_prepared = 0;
    bool m_batchScheduled = false;
    bool m_updating = false;
    bool m_again = false;
    // The bound tiles in the order their focus chain was last set.
    QList<AppItemWidget *> m_chained;
};
