#include "tilegrid.h"

#include "appitemwidget.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// New tiles made per pass of the event loop for the rows beside the view: a tile with its
// widgets takes about a millisecond, and a key or a scroll waits behind each pass.
constexpr int tilesPerBatch = 4;

} // namespace

TileGrid::TileGrid(QScrollArea *area, QWidget *holder, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_area(area)
    , m_holder(holder)
    , m_hooks(std::move(hooks))
{
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &TileGrid::update);
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &TileGrid::update);
    area->viewport()->installEventFilter(this);
    holder->installEventFilter(this);
}

TileGrid::~TileGrid() = default;

bool TileGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area->viewport() && event->type() == QEvent::Resize)
        update();
    // A tile asks for a new layout (its fonts changed, say): the rows are measured and
    // placed again.
    if (watched == m_holder && event->type() == QEvent::LayoutRequest) {
        m_rowHeight = 0;
        update();
    }
    return QObject::eventFilter(watched, event);
}

void TileGrid::setItems(const QVector<const void *> &items, bool fromTop)
{
    m_items = items;
    m_positionOf.clear();
    m_positionOf.reserve(items.size());
    for (int i = 0; i < items.size(); ++i)
        m_positionOf.insert(items.at(i), i);
    // The tiles of items that are gone show nothing any more.
    const QList<AppItemWidget *> bound = m_itemOf.keys();
    for (AppItemWidget *tile : bound) {
        if (!m_positionOf.contains(m_itemOf.value(tile)))
            release(tile);
    }
    if (fromTop) {
        // Nothing is bound for the old position on the way to the top.
        const bool updating = std::exchange(m_updating, true);
        m_area->verticalScrollBar()->setValue(0);
        m_updating = updating;
    }
    update();
}

void TileGrid::rebind(const void *item)
{
    AppItemWidget *tile = m_tileOf.value(item);
    if (tile)
        m_hooks.bind(tile, item, m_positionOf.value(item));
}

QList<AppItemWidget *> TileGrid::boundTiles() const
{
    QList<QPair<int, AppItemWidget *>> order;
    for (auto it = m_itemOf.cbegin(); it != m_itemOf.cend(); ++it)
        order.append({m_positionOf.value(it.value()), it.key()});
    std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<AppItemWidget *> tiles;
    for (const auto &entry : qAsConst(order))
        tiles << entry.second;
    return tiles;
}

int TileGrid::rowPitch() const
{
    return m_rowHeight + spacing;
}

void TileGrid::measureRows()
{
    if (m_rowHeight > 0)
        return;
    // Every row has the height of a tile with its widgets (it follows their fonts).
    AppItemWidget *sample = nullptr;
    for (AppItemWidget *tile : qAsConst(m_tiles)) {
        if (tile->hasUi() && m_itemOf.contains(tile)) {
            sample = tile;
            break;
        }
    }
    if (!sample && !m_tiles.isEmpty())
        sample = m_tiles.first();
    if (!sample) {
        sample = m_hooks.make(m_holder);
        sample->hide();
        m_tiles << sample;
        m_free << sample;
    }
    m_rowHeight = qMax(1, sample->sizeHint().height());
}

void TileGrid::place(AppItemWidget *tile, int position)
{
    const QRect cell((position % 2) * (tile->width() + spacing), (position / 2) * rowPitch(), tile->width(),
                     m_rowHeight);
    if (tile->geometry() != cell)
        tile->setGeometry(cell);
}

bool TileGrid::holdsFocus(const AppItemWidget *tile) const
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == tile || tile->isAncestorOf(focus));
}

void TileGrid::release(AppItemWidget *tile)
{
    const void *item = m_itemOf.take(tile);
    m_tileOf.remove(item);
    m_chained.removeOne(tile);
    m_hooks.release(tile, m_positionOf.contains(item) ? item : nullptr);
    // A dialog or menu is open: one of the tile's own actions may be running in it, on the
    // program it showed. The tile keeps that program and goes once control is back in the
    // event loop.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        m_tiles.removeOne(tile);
        tile->hide();
        tile->deleteLater();
        return;
    }
    // Hidden at the end of the pass unless it is bound again in it.
    m_free << tile;
}

AppItemWidget *TileGrid::takeFree()
{
    return m_free.isEmpty() ? nullptr : m_free.takeLast();
}

void TileGrid::scheduleBatch()
{
    if (m_batchScheduled)
        return;
    m_batchScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_batchScheduled = false;
        if (!m_pending)
            return;
        for (int i = 0; i < tilesPerBatch; ++i) {
            AppItemWidget *tile = m_hooks.make(m_holder);
            tile->hide();
            tile->ui();
            m_tiles << tile;
            m_free << tile;
        }
        update();
    });
}

void TileGrid::settle()
{
    while (m_pending) {
        for (int i = 0; i < tilesPerBatch; ++i) {
            AppItemWidget *tile = m_hooks.make(m_holder);
            tile->hide();
            tile->ui();
            m_tiles << tile;
            m_free << tile;
        }
        update();
    }
}

void TileGrid::update()
{
    // Hiding a tile with the focus moves the focus, which may scroll the view and call
    // here again: that position is handled by the next pass.
    if (m_updating) {
        m_again = true;
        return;
    }
    m_updating = true;
    do {
        m_again = false;
        updatePass();
    } while (m_again);
    m_updating = false;
}

void TileGrid::updatePass()
{
    const int count = m_items.size();
    if (count == 0) {
        const QList<AppItemWidget *> bound = m_itemOf.keys();
        for (AppItemWidget *tile : bound)
            release(tile);
        for (AppItemWidget *tile : qAsConst(m_free)) {
            if (!tile->isHidden())
                tile->hide();
        }
        m_holder->setMinimumSize(0, 0);
        m_pending = false;
        return;
    }
    measureRows();
    // The holder has the height of all rows, so the scroll bar covers the whole list.
    const int rows = (count + 1) / 2;
    const int columns = qMin(2, count);
    const int tileWidth = m_tiles.first()->width();
    const QSize wanted(columns * tileWidth + (columns - 1) * spacing, rows * rowPitch() - spacing);
    if (m_holder->minimumSize() != wanted)
        m_holder->setMinimumSize(wanted);

    // The rows in view, and a screenful above and below them.
    const int pitch = rowPitch();
    const int top = m_area->verticalScrollBar()->value();
    const int height = qMax(m_area->viewport()->height(), 1);
    const int firstRow = qMax(0, (top - height) / pitch);
    const int lastRow = (top + 2 * height) / pitch + 1;
    const int firstShown = top / pitch;
    const int lastShown = (top + height) / pitch;
    const int begin = firstRow * 2;
    const int end = qMin(count, (lastRow + 1) * 2);

    // Tiles whose rows left the range go back to the pool; the one with the focus stays
    // with its item.
    const QList<AppItemWidget *> bound = m_itemOf.keys();
    for (AppItemWidget *tile : bound) {
        const int position = m_positionOf.value(m_itemOf.value(tile), -1);
        if (position >= begin && position < end)
            continue;
        if (position >= 0 && holdsFocus(tile)) {
            place(tile, position);
            continue;
        }
        release(tile);
    }

    bool pending = false;
    for (int position = begin; position < end; ++position) {
        const void *item = m_items.at(position);
        AppItemWidget *tile = m_tileOf.value(item);
        if (!tile) {
            tile = takeFree();
            if (!tile) {
                // Beside the view a tile is made later, from the event loop.
                const int row = position / 2;
                if (row < firstShown || row > lastShown) {
                    pending = true;
                    continue;
                }
                tile = m_hooks.make(m_holder);
                m_tiles << tile;
            }
            m_tileOf.insert(item, tile);
            m_itemOf.insert(tile, item);
            m_hooks.bind(tile, item, position);
        }
        place(tile, position);
        if (tile->isHidden())
            tile->show();
    }
    for (AppItemWidget *tile : qAsConst(m_free)) {
        if (!tile->isHidden())
            tile->hide();
    }
    m_pending = pending;
    if (pending)
        scheduleBatch();
    orderFocusChain(boundTiles());
}

void TileGrid::orderFocusChain(const QList<AppItemWidget *> &ordered)
{
    // Tab goes from tile to tile in grid order, as the tiles' widgets were made in it.
    if (ordered == m_chained)
        return;
    m_chained = ordered;
    QWidget *previous = nullptr;
    for (AppItemWidget *tile : ordered) {
        if (!tile->hasUi())
            continue;
        const QList<QWidget *> parts = tile->findChildren<QWidget *>();
        for (QWidget *part : parts) {
            if (!(part->focusPolicy() & Qt::TabFocus))
                continue;
            if (previous)
                QWidget::setTabOrder(previous, part);
            previous = part;
        }
    }
}
