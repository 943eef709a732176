#include "storeappgrid.h"

#include "appstoreitemdelegate.h"
#include "appstoreitemmodel.h"
#include "storeprogramrun.h"

#include <appbootingstatemanager.h>
#include <appitemwidgetstatemanager.h>
#include <backend/bottleactions.h>
#include <installer/yamlprograminstallersession.h>
#include <widgets/cachedscrollbar.h>
#include <widgets/tipswidgets.h>

#include <widget/dmessagemanager.h>

#include <QCoreApplication>
#include <QDebug>
#include <QIcon>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

namespace {

constexpr int visibilityDelayMs = 100;
constexpr int messageDurationMs = 1500;

void sendWarning(QWidget *parent, const QString &text)
{
    Lyr::Widget::DMessageManager::instance()->sendMessage(parent, QIcon(QStringLiteral(":/images/warning.svg")), text,
                                                          messageDurationMs);
}

// What the window shows through a widget that paints nothing itself: the background of
// the nearest ancestor that fills its own (the window at the latest, as the window fills
// itself), and that ancestor's origin in the widget's coordinates. Transparent when the
// window fills nothing.
QBrush backgroundBeneath(const QWidget *widget, QPoint *origin)
{
    for (const QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (!w->isWindow() && !w->autoFillBackground())
            continue;
        *origin = widget->mapFrom(w, QPoint(0, 0));
        if (w->autoFillBackground())
            return w->palette().brush(w->backgroundRole());
        if (w->testAttribute(Qt::WA_NoSystemBackground))
            return QBrush(Qt::transparent);
        return w->palette().brush(QPalette::Window);
    }
    *origin = QPoint();
    return QBrush(Qt::transparent);
}

// Half a tile in each direction (20 for narrow rows, 50 when the row has no size).
int probeStep(int length)
{
    if (length >= 40)
        return length / 2;
    if (length >= 1)
        return 20;
    return 50;
}

} // namespace

// ---- StoreGridMetrics

namespace StoreGridMetrics {

// A row holds n tiles of width w when spacing + n * (w + spacing) stays inside it (the
// list wraps before a tile that would reach its last pixel column).
int columnCount(int layoutWidth)
{
    const int room = layoutWidth - 1 - spacing;
    return qMax(1, room / (minimumTileWidth + spacing));
}

int tileWidth(int layoutWidth)
{
    const int room = layoutWidth - 1 - spacing;
    return qBound(minimumTileWidth, room / columnCount(layoutWidth) - spacing, fullTileWidth);
}

} // namespace StoreGridMetrics

// ---- AppStoreItemListView

AppStoreItemListView::AppStoreItemListView(QWidget *parent)
    : LoadingListView(parent)
    , m_model(new AppStoreItemModel(this))
    , m_delegate(nullptr)
    , m_visibilityTimer(new QTimer(this))
{
    // Every first page of a category shows the same scroll bar: it is not drawn again.
    setVerticalScrollBar(new CachedScrollBar(Qt::Vertical, this));
    setModel(m_model);
    m_delegate = new AppStoreItemDelegate(this);
    setItemDelegate(m_delegate);
    setSpacing(StoreGridMetrics::spacing);
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setResizeMode(QListView::Adjust);
    // The viewport paints all of itself, the background its window would show through it
    // included (see paintEvent): the window is no longer filled under every tile first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

    m_visibilityTimer->setSingleShot(true);
    m_visibilityTimer->setInterval(visibilityDelayMs);
    connect(m_visibilityTimer, &QTimer::timeout, this, &AppStoreItemListView::onVisibilityCheckTimer);

    connect(this, &AppStoreItemListView::appStarted, this, &AppStoreItemListView::onAppStarted);
    connect(this, &AppStoreItemListView::appStoped, this, &AppStoreItemListView::onAppStoped);
    connect(this, &AppStoreItemListView::appSetup, this, &AppStoreItemListView::onAppSetup);
    connect(AppItemWidgetStateManager::instance(), &AppItemWidgetStateManager::signalAppSetuping, this,
            &AppStoreItemListView::markSetupingApp);
}

int AppStoreItemListView::layoutWidth() const
{
    // As the list view lays out a wrapping row: the room of a vertical scroll bar shown as
    // needed is kept free whether it shows or not, so that rows do not change with it.
    int width = maximumViewportSize().width();
    if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded
        && !style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, nullptr, verticalScrollBar()))
        width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    return width;
}

int AppStoreItemListView::tileWidth() const
{
    return StoreGridMetrics::tileWidth(layoutWidth());
}

void AppStoreItemListView::prepareTiles()
{
    m_delegate->prepareTiles(QSize(tileWidth(), StoreGridMetrics::tileHeight), devicePixelRatioF());
}

void AppStoreItemListView::clearItems()
{
    unloadInvisibleIcons();
    m_model->clearItems();
    m_iconRequested.clear();
}

void AppStoreItemListView::setRunningState(const QModelIndex &index, bool running)
{
    m_model->setRunning(index, running);
    const QString uuid = m_model->appData(index).programUuid;
    if (!uuid.isEmpty())
        AppItemWidgetStateManager::instance()->setProgramRunning(uuid, running);
}

void AppStoreItemListView::onAppStarted(QModelIndex index)
{
    const AppStoreViewUtils::StoreAppModelData data = m_model->appData(index);
    if (data.programUuid.isEmpty())
        return;
    setRunningState(index, true);
    StoreProgramRun::start(data.bottleName, data.programUuid);
}

void AppStoreItemListView::onAppStoped(QModelIndex index)
{
    qInfo() << "stoped " << index;
    const AppStoreViewUtils::StoreAppModelData data = m_model->appData(index);
    setRunningState(index, false);
    killProgram(data.bottleName, data.programUuid);
    AppBootingStateManager::instance()->cancelTrace(data.programUuid);
}

void AppStoreItemListView::onAppSetup(QModelIndex index)
{
    const QPersistentModelIndex row(index);
    const AppStoreViewUtils::StoreAppModelData data = m_model->appData(index);
    auto *session = new YamlProgramInstallerSession(QString::number(data.getAppId()), data.getAppInfoId());
    m_model->setInstalled(index, false);
    m_model->setSetuping(index, true);
    connect(session, &YamlProgramInstallerSession::signalError, this, &AppStoreItemListView::showErrorMessage);
    connect(session, &YamlProgramInstallerSession::signalDone, session, &QObject::deleteLater);
    connect(session, &QObject::destroyed, this, [this, row] {
        if (!row.isValid())
            return;
        m_model->setSetuping(row, false);
        // A session that ended before its set-up began (already installed, no
        // manifest) gets no end-of-setup from the registry: look the row up here.
        m_model->refreshInstallState(QModelIndex(row));
        update(row);
    });
    session->start();
}

void AppStoreItemListView::markSetupingApp(const QString &appIdText)
{
    bool ok = false;
    const quint64 appId = appIdText.toULongLong(&ok);
    if (!ok)
        return;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row, 0);
        const AppStoreViewUtils::StoreAppModelData data = m_model->appData(index);
        if (data.isAppIdValid() && quint64(data.getAppId()) == appId) {
            m_model->setSetuping(index, true);
            AppItemWidgetStateManager::instance()->watchSetupingStoreApp(appIdText, index);
            return;
        }
    }
}

void AppStoreItemListView::showErrorMessage(const QString &message)
{
    sendWarning(window(), message);
}

void AppStoreItemListView::showEvent(QShowEvent *event)
{
    LoadingListView::showEvent(event);
    // A page of rows that comes in is shown with it: its icons are asked for as its first
    // paint begins (the rows are laid out in the size they are shown at by then), or on
    // the next turn of the event loop if that comes first, rather than after the pause
    // that gathers the checks of a run of resizes or scrolls. The first paint of the tiles
    // is slow enough that asking after it would keep the icons waiting.
    if (m_showCheckDue)
        return;
    m_showCheckDue = true;
    QMetaObject::invokeMethod(this, &AppStoreItemListView::checkAfterShow, Qt::QueuedConnection);
}

void AppStoreItemListView::checkAfterShow()
{
    if (!m_showCheckDue)
        return;
    m_showCheckDue = false;
    if (isVisible())
        onVisibilityCheckTimer();
}

void AppStoreItemListView::resizeEvent(QResizeEvent *event)
{
    LoadingListView::resizeEvent(event);
    m_visibilityTimer->start();
    // Rows laid out at a new width are painted next: their pieces are made here, in the
    // layout pass, which comes before the window's first frame is asked for.
    if (isVisible() && m_model->rowCount() > 0)
        prepareTiles();
}

void AppStoreItemListView::paintEvent(QPaintEvent *event)
{
    checkAfterShow();
    QPoint origin;
    const QBrush beneath = backgroundBeneath(viewport(), &origin);
    const bool plain = beneath.style() == Qt::SolidPattern && beneath.color().alpha() == 255;
    if (!plain) {
        // Filled as the window fills it, and the rows drawn over it as they always were.
        QPainter painter(viewport());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setBrushOrigin(origin);
        for (const QRect &rect : event->region())
            painter.fillRect(rect, beneath);
        painter.end();
        LoadingListView::paintEvent(event);
        return;
    }
    // On a plain colour each row paints its whole rectangle, its tile already laid on the
    // colour; only the room between and around the rows is filled here.
    m_delegate->setPaintedOn(beneath.color());
    LoadingListView::paintEvent(event);
    const QRegion rest = event->region().subtracted(m_delegate->takePaintedRows());
    m_delegate->setPaintedOn(QColor());
    if (rest.isEmpty())
        return;
    QPainter painter(viewport());
    for (const QRect &rect : rest)
        painter.fillRect(rect, beneath.color());
}

void AppStoreItemListView::updateGeometries()
{
    LoadingListView::updateGeometries();
    // The scroll area shows or hides its scroll bar for a new range only a turn of the event
    // loop later: a page of rows would be painted without it first, and again with it. It
    // is shown or hidden now. The narrower or wider viewport keeps the rows where they are
    // (layoutWidth keeps the scroll bar's room free either way), so the list view's
    // relayout for a new width is not asked for.
    if (!isVisible() || m_placingScrollBar)
        return;
    m_placingScrollBar = true;
    const State before = state();
    setState(ExpandingState);
    setVerticalScrollBarPolicy(verticalScrollBarPolicy());
    setState(before);
    m_placingScrollBar = false;
}

void AppStoreItemListView::scrollContentsBy(int dx, int dy)
{
    LoadingListView::scrollContentsBy(dx, dy);
    if (dy != 0)
        m_visibilityTimer->start();
}

void AppStoreItemListView::onVisibilityCheckTimer()
{
    if (!model())
        return;
    unloadInvisibleIcons();
    loadVisibleIcons();
}

bool AppStoreItemListView::isRowVisible(const QModelIndex &index) const
{
    const QRect area(0, 0, viewport()->width(), viewport()->height());
    return visualRect(index).intersects(area);
}

void AppStoreItemListView::unloadInvisibleIcons()
{
    for (auto it = m_iconRequested.begin(); it != m_iconRequested.end();) {
        const QPersistentModelIndex &row = *it;
        if (!row.isValid()) {
            it = m_iconRequested.erase(it);
        } else if (!isRowVisible(row)) {
            m_model->setData(row, QIcon(), Qt::DecorationRole);
            it = m_iconRequested.erase(it);
        } else {
            ++it;
        }
    }
}

bool AppStoreItemListView::viewComplete() const
{
    if (m_model->rowCount() == 0)
        return true;
    return !m_showCheckDue && !m_iconRequested.isEmpty() && !m_model->waitsForInstallState()
        && m_model->pendingIconCount() == 0;
}

void AppStoreItemListView::loadVisibleIcons()
{
    const QList<QModelIndex> rows = visibleIndexes();
    for (const QModelIndex &index : rows) {
        if (!m_iconRequested.contains(QPersistentModelIndex(index)))
            loadIconFor(index);
    }
}

void AppStoreItemListView::loadIconFor(const QModelIndex &index)
{
    const QString key = m_model->appData(index).getIconSaveKey();
    if (key.isEmpty())
        return;
    m_model->loadIcon(index, key);
    m_iconRequested.insert(QPersistentModelIndex(index));
}

QList<QModelIndex> AppStoreItemListView::visibleIndexes() const
{
    QList<QModelIndex> result;
    const QWidget *port = viewport();
    if (!port)
        return result;
    const int width = port->width();
    const int height = port->height();
    QModelIndex first;
    for (const QPoint &probe : {QPoint(0, 0), QPoint(width / 4, height / 4), QPoint(width / 2, height / 2), QPoint(10, 10)}) {
        first = indexAt(probe);
        if (first.isValid())
            break;
    }
    if (!first.isValid())
        return result;
    const QRect tile = visualRect(first);
    const int stepX = probeStep(tile.width());
    const int stepY = probeStep(tile.height());
    const QRect area(0, 0, width, height);
    QSet<QModelIndex> seen;
    for (int y = 0; y < height; y += stepY) {
        for (int x = 0; x < width; x += stepX) {
            const QModelIndex index = indexAt(QPoint(x, y));
            if (!index.isValid() || seen.contains(index))
                continue;
            seen.insert(index);
            if (visualRect(index).intersects(area))
                result.append(index);
        }
    }
    return result;
}

// ---- StoreAppGridScrollView

StoreAppGridScrollView::StoreAppGridScrollView(QWidget *parent)
    : QStackedWidget(parent)
    , m_list(new AppStoreItemListView(this))
    , m_footerLoading(new LoadingWidget(nullptr))
    , m_centerLoading(new LoadingWidget(this))
    , m_networkError(new NetworkErrorTipsWidget(this))
    , m_empty(new AppListEmptyTipsWidget(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_list->setAccessibleName(QStringLiteral("appgrid_widget"));
    m_list->setContentsMargins(0, 0, 0, 0);
    m_footerLoading->setFixedHeight(64);
    m_footerLoading->setTextVisible(false);
    m_footerLoading->setAccessibleName(QStringLiteral("scrollarea_loadingwidget"));
    m_list->setFooterWidget(m_footerLoading);

    addWidget(m_list);
    addWidget(m_centerLoading);
    addWidget(m_networkError);
    addWidget(m_empty);

    connect(m_list, &AppStoreItemListView::reachedBottom, this, &StoreAppGridScrollView::reachedBottom);
    connect(m_networkError, &NetworkErrorTipsWidget::retryClicked, this, &StoreAppGridScrollView::retry);
}

void StoreAppGridScrollView::setCurrentPage(int page)
{
    setCurrentIndex(page);
    // Qt posts the repaint of each widget it shows; taken now, it joins the frame already
    // due (a new title, say) instead of painting the page a second time right after it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    if (page == LoadingPage)
        m_centerLoading->start();
    else
        m_centerLoading->stop();
}

void StoreAppGridScrollView::setLoading(bool loading)
{
    m_list->setLoading(loading);
    if (loading)
        m_footerLoading->start();
    else
        m_footerLoading->stop();
}

void StoreAppGridScrollView::clearItems()
{
    m_list->scrollToTop();
    m_list->clearItems();
}

void StoreAppGridScrollView::appendItems(const QList<QStandardItem *> &items)
{
    m_list->storeModel()->appendStoreItems(items);
}

void StoreAppGridScrollView::showFloatingMessage(const QString &text)
{
    sendWarning(this, text);
}
