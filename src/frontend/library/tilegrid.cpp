#include "tilegrid.h"

#include "appitemwidget.h"

#include <widgets/scorecontainer.h>

#include <core/dlowpriority.h>

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// The work for the rows beside the view done per pass of the event loop: showing a pooled
// tile bound to another program costs a few tenths of a millisecond, a new tile with its
// widgets about a millisecond. A key or a scroll waits behind each pass.
constexpr int batchBudget = 16;
constexpr int bindCost = 4;
constexpr int makeCost = 8;

} // namespace

TileGrid::TileGrid(QScrollArea *area, QWidget *holder, TileBinder *binder, QObject *parent)
    : QObject(parent)
    , m_area(area)
    , m_viewport(area->viewport())
    , m_holder(holder)
    , m_binder(binder)
{
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &TileGrid::update);
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &TileGrid::update);
    area->viewport()->installEventFilter(this);
    holder->installEventFilter(this);
}

TileGrid::~TileGrid() = default;

void TileGrid::placeScrollBar()
{
    // The scroll area takes the holder's new height a turn of the event loop later, and
    // shows or hides its scroll bar for the new range a turn after that: the rows would be
    // painted first without the bar and again with it. Both are done now, while the area is
    // shown (a hidden one is laid out as it is shown).
    if (!m_area->isVisible())
        return;
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_area, &request);
    const QScrollBar *bar = m_area->verticalScrollBar();
    const bool needed = m_area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn
        || (m_area->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && bar->maximum() > bar->minimum());
    // Setting the policy again lays the area's bars and viewport out at once.
    if (needed != bar->isVisible())
        m_area->setVerticalScrollBarPolicy(m_area->verticalScrollBarPolicy());
}

bool TileGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_viewport && event->type() == QEvent::Resize)
        update();
    // The area is shown (its range was just set for its size): its bar goes with the rows.
    if (watched == m_viewport && event->type() == QEvent::Show)
        placeScrollBar();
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
        m_binder->bindGridTile(this, tile, item, m_positionOf.value(item));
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
        sample = m_binder->makeGridTile(this, m_holder);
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
    m_binder->releaseGridTile(this, tile, m_positionOf.contains(item) ? item : nullptr);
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
    // At low priority, behind a paint that is already waiting: a typed key's frame is
    // drawn before the tiles of later rows are bound or made.
    Lyr::Core::postLowPriority(this, [this] {
        m_batchScheduled = false;
        if (m_pending) {
            m_budget = batchBudget;
            update();
            m_budget = 0;
        } else if (m_tiles.size() < m_prepared) {
            // Tiles made ahead, while nothing else happens.
            makeFree(qMin(batchBudget / makeCost, m_prepared - int(m_tiles.size())));
        }
        if (!m_pending && m_tiles.size() < m_prepared)
            scheduleBatch();
    });
}

void TileGrid::makeFree(int count)
{
    for (int i = 0; i < count; ++i) {
        AppItemWidget *tile = m_binder->makeGridTile(this, m_holder);
        tile->hide();
        // The widgets, their style and their layout at the size of a cell: what its first
        // showing would otherwise do; and the rating stars, which a tile shows once it is
        // bound to a rated program.
        tile->ui()->stars->starWidgets();
        tile->ensurePolished();
        if (m_rowHeight > 0)
            tile->resize(tile->width(), m_rowHeight);
        if (QLayout *layout = tile->layout())
            layout->activate();
        m_tiles << tile;
        m_free << tile;
    }
}

void TileGrid::prepare(int count)
{
    m_prepared = qMax(m_prepared, count);
    if (m_tiles.size() < m_prepared)
        scheduleBatch();
}

void TileGrid::settle()
{
    m_budget = std::numeric_limits<int>::max() / 2;
    update();
    m_budget = 0;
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
    if (m_holder->minimumSize() != wanted) {
        m_holder->setMinimumSize(wanted);
        placeScrollBar();
    }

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

    // The rows in view first, then those beside it, nearest first.
    QVector<int> positions;
    positions.reserve(end - begin);
    for (int row = firstShown; row <= lastShown; ++row) {
        for (int position = row * 2; position < row * 2 + 2; ++position)
            if (position >= begin && position < end)
                positions << position;
    }
    for (int distance = 1; firstShown - distance >= firstRow || lastShown + distance <= lastRow; ++distance) {
        for (int row : {lastShown + distance, firstShown - distance}) {
            if (row < firstRow || row > lastRow)
                continue;
            for (int position = row * 2; position < row * 2 + 2; ++position)
                if (position >= begin && position < end)
                    positions << position;
        }
    }

    bool pending = false;
    for (const int position : qAsConst(positions)) {
        const void *item = m_items.at(position);
        AppItemWidget *tile = m_tileOf.value(item);
        if (!tile) {
            // Beside the view a tile is bound, or made, later: from the event loop, a batch
            // at a time.
            const int row = position / 2;
            const bool inView = row >= firstShown && row <= lastShown;
            const int cost = m_free.isEmpty() ? makeCost : bindCost;
            if (!inView && m_budget < cost) {
                pending = true;
                continue;
            }
            if (!inView)
                m_budget -= cost;
            tile = takeFree();
            if (!tile) {
                tile = m_binder->makeGridTile(this, m_holder);
                m_tiles << tile;
            }
            m_tileOf.insert(item, tile);
            m_itemOf.insert(tile, item);
            m_binder->bindGridTile(this, tile, item, position);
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
