#include "applocalview.h"

#include "addappswidget.h"
#include "appitemwidget.h"
#include "appitemwidgetstatemanager.h"
#include "defaultappswidget.h"
#include "localappitemwidget.h"

#include <backend/bottlesconfig.h>
#include <core/programshell.h>
#include <widgets/builtinicons.h>
#include <widgets/loadinglist.h>
#include <widgets/searchwidgets.h>
#include <widgets/tipswidgets.h>

#include <widget/dlabel.h>

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The icon's rich tool tip: the program's name in bold, then its file's name. Both come
// from the bottle and are escaped, so they show as written and load nothing.
QString iconToolTip(const ProgramListEntry &entry, const QString &separator)
{
    return QStringLiteral("<b>") + entry.name.toHtmlEscaped() + QStringLiteral("</b>") + separator
        + fileNameOfPath(entry.path).toHtmlEscaped();
}

// Result tiles made at once on a keystroke (the first rows of the page); the others
// follow in batches from the event loop, so typing stays responsive in a large library.
constexpr int firstResults = 8;
constexpr int resultBatch = 24;

// The space between tiles, and the width of a tile.
constexpr int gridSpacing = 10;
constexpr int tileWidth = 365;

// Whether the failed first load was tried again (once per process).
bool retriedFirstLoad = false;

QGridLayout *makeGrid(QWidget *holder, const QString &name)
{
    holder->setAccessibleName(name);
    auto *grid = new QGridLayout(holder);
    grid->setAlignment(Qt::AlignTop);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(gridSpacing);
    return grid;
}

// The margin of the tile pages; on the right the scroll bar stands in it.
constexpr int pageMargin = 10;

// A vertical scroll bar no wider than the page's right margin: two columns of tiles of the
// fixed width fill the page's width less its margins exactly, and a bar of the style's
// width beside them would cover the right column.
class MarginScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

    QSize sizeHint() const override
    {
        QSize hint = QScrollBar::sizeHint();
        hint.setWidth(qMin(hint.width(), pageMargin));
        return hint;
    }
};

QScrollArea *makeScrollArea(QWidget *content, const QString &name, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setVerticalScrollBar(new MarginScrollBar(Qt::Vertical, area));
    area->setAccessibleName(name);
    area->setBackgroundRole(QPalette::Base);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    // No stop of its own in the Tab chain, where it would hold the focus without showing it:
    // Tab goes from the header to the tiles' buttons, and the area scrolls to the one with
    // the focus.
    area->setFocusPolicy(Qt::NoFocus);
    return area;
}

// The rows of a two-column tile grid to show: those in the scroll area's view, with a
// screenful of margin on each side. All rows have one height; rowPitch includes the
// spacing below a row.
QPair<int, int> rowsNearView(QScrollArea *area, int rowPitch)
{
    const int rowHeight = qMax(rowPitch, 1);
    const int top = area->verticalScrollBar()->value();
    const int height = qMax(area->viewport()->height(), 1);
    return {qMax(0, (top - height) / rowHeight), (top + 2 * height) / rowHeight + 1};
}

// A tile out of view keeps its cell and is shown when the area scrolls to it.
void keepCellWhenHidden(AppItemWidget *tile)
{
    QSizePolicy policy = tile->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    tile->setSizePolicy(policy);
}

} // namespace

AppLocalView::AppLocalView(SearchWidget *search, QWidget *parent)
    : QWidget(parent)
    , m_search(search)
    , m_stack(new QStackedWidget(this))
    , m_emptyView(new DefaultAppsWidget(this, nullptr))
    , m_addAppsPage(new AddAppsWidget)
    , m_header(new PageHeaderWidget)
{
    setAccessibleName(QStringLiteral("mainwindow_contents"));
    setAcceptDrops(true);

    // Page 1: header, spacing, the tiles.
    auto *listPage = new QWidget(this);
    m_listPage = listPage;
    listPage->setAccessibleName(QStringLiteral("applistview"));
    // The tiles are placed by the page itself, two to a row, and only near the view.
    m_gridHolder = new QWidget;
    m_gridHolder->setAccessibleName(QStringLiteral("applistview_grid"));
    auto *listLayout = new QVBoxLayout(listPage);
    // The tiles' scroll area reaches into the right margin for its scroll bar; the header
    // keeps the margin.
    listLayout->setContentsMargins(pageMargin, pageMargin, 0, pageMargin);
    listLayout->setSpacing(0);
    m_header->setContentsMargins(0, 0, pageMargin, 0);
    listLayout->addWidget(m_header);
    listLayout->addSpacing(20);
    m_listArea = makeScrollArea(m_gridHolder, QStringLiteral("applistview_bottomwidget"), listPage);
    listLayout->addWidget(m_listArea);
    connect(m_listArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &AppLocalView::updateVisibleTiles);
    connect(m_listArea->verticalScrollBar(), &QScrollBar::rangeChanged, this, &AppLocalView::updateVisibleTiles);
    m_listArea->viewport()->installEventFilter(this);
    m_gridHolder->installEventFilter(this);

    m_header->setAccessibleName(QStringLiteral("applistview_topwidget"));
    m_header->titleLabel->setText(tr("My Apps"));
    m_header->subTitleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_header->subTitleLabel->setAccessibleName(QStringLiteral("applistview_appcount"));
    m_header->actionButton->setIcon(BuiltinIcons::themeIcon(QStringLiteral("icon_add")));
    m_header->actionButton->setIconSize(QSize(30, 30));
    m_header->actionButton->setText(tr("Add App"));
    m_header->actionButton->setAccessibleName(QStringLiteral("applistview_addappbtn"));
    connect(m_header->actionButton, &QPushButton::clicked, this, &AppLocalView::onAddAppClicked);

    // Page 3: nothing found.
    auto *nothingFound = new AppListEmptyTipsWidget;
    nothingFound->setAccessibleName(QStringLiteral("appsearchview_emptyview"));
    nothingFound->setText(tr("Nothing was searched"));

    // Page 4: the search results.
    auto *resultsPage = new QWidget(this);
    m_resultsPage = resultsPage;
    resultsPage->setAccessibleName(QStringLiteral("appsearchview"));
    auto *resultsHolder = new QWidget;
    m_resultsGrid = makeGrid(resultsHolder, QStringLiteral("appsearchview_grid"));
    auto *resultsLayout = new QVBoxLayout(resultsPage);
    resultsLayout->setContentsMargins(pageMargin, pageMargin, 0, pageMargin);
    m_resultsArea = makeScrollArea(resultsHolder, QStringLiteral("appsearchview_scrollarea"), resultsPage);
    resultsLayout->addWidget(m_resultsArea);
    connect(m_resultsArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &AppLocalView::updateVisibleResults);
    connect(m_resultsArea->verticalScrollBar(), &QScrollBar::rangeChanged, this, &AppLocalView::updateVisibleResults);
    m_resultsArea->viewport()->installEventFilter(this);

    // Page 2 is the add-application page; nothing here switches to it.

    m_stack->setAccessibleName(QStringLiteral("rightview_contents"));
    // The two pages that hold tiles lie over the stack instead of in it, each shown while
    // its placeholder is the stack's current page: switching the stack's pages visits every
    // widget below the stack, which with thousands of tiles costs several frames.
    m_stack->addWidget(m_emptyView);
    m_stack->addWidget(new QWidget);
    m_stack->addWidget(m_addAppsPage);
    m_stack->addWidget(nothingFound);
    m_stack->addWidget(new QWidget);
    m_stack->installEventFilter(this);
    connect(m_stack, &QStackedWidget::currentChanged, this, &AppLocalView::syncTilePages);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    if (m_search)
        connect(m_search, &SearchWidget::searchTextChange, this, &AppLocalView::onSearchTextChanged);
    updateAppCount();
    syncTilePages();
}

void AppLocalView::syncTilePages()
{
    const int page = m_stack->currentIndex();
    for (QWidget *overlay : {m_listPage, m_resultsPage}) {
        const bool wanted = page == (overlay == m_listPage ? ListPage : ResultsPage);
        if (wanted) {
            overlay->setGeometry(m_stack->geometry());
            overlay->raise();
        }
        if (overlay->isHidden() == wanted)
            overlay->setVisible(wanted);
    }
}

AppLocalView::~AppLocalView()
{
    qDeleteAll(m_programs);
}

int AppLocalView::currentPage() const
{
    return m_stack->currentIndex();
}

QString AppLocalView::appCountText() const
{
    return m_header->subTitleLabel->text();
}

QList<AppItemWidget *> AppLocalView::tiles()
{
    QList<AppItemWidget *> result;
    for (Program *program : qAsConst(m_programs))
        result << tileOf(program);
    return result;
}

QList<AppItemWidget *> AppLocalView::gridTiles()
{
    QList<AppItemWidget *> result;
    for (Program *program : qAsConst(m_gridOrder))
        result << tileOf(program);
    return result;
}

QList<AppItemWidget *> AppLocalView::madeTiles() const
{
    QList<AppItemWidget *> result;
    for (const Program *program : qAsConst(m_programs)) {
        if (program->tile)
            result << program->tile;
    }
    return result;
}

QList<AppItemWidget *> AppLocalView::resultTiles() const
{
    QList<AppItemWidget *> result;
    for (const QPointer<AppItemWidget> &tile : m_resultTiles) {
        if (tile)
            result << tile;
    }
    return result;
}

void AppLocalView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_loaded && !event->spontaneous()) {
        m_loaded = true;
        // The list is asked for at once: the daemon makes it and sends it while the page
        // shows its loading state.
        requestPrograms();
        QTimer::singleShot(10, this, &AppLocalView::loadApps);
    }
}

bool AppLocalView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_listArea->viewport() && event->type() == QEvent::Resize)
        updateVisibleTiles();
    // A tile asks for a new layout (its fonts changed, say): the rows are placed again.
    if (watched == m_gridHolder && event->type() == QEvent::LayoutRequest)
        placeRows();
    if (watched == m_resultsArea->viewport() && event->type() == QEvent::Resize)
        updateVisibleResults();
    if (watched == m_stack && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        m_listPage->setGeometry(m_stack->geometry());
        m_resultsPage->setGeometry(m_stack->geometry());
    }
    return QWidget::eventFilter(watched, event);
}

void AppLocalView::loadApps()
{
    m_loading = true;
    auto *loading = new LoadingWidget(this);
    m_stack->addWidget(loading);
    m_stack->setCurrentWidget(loading);
    loading->start();

    const bool ok = fetchPrograms();
    if (!ok && !retriedFirstLoad) {
        qInfo() << "faile to fetch application list, try again later...";
        retriedFirstLoad = true;
        QTimer::singleShot(500, this, &AppLocalView::loadApps);
    }

    loading->stop();
    m_stack->removeWidget(loading);
    loading->deleteLater();
    m_loading = false;
    onShowAppsClicked();
    emit appsLoaded();
    // The pinyin forms of the names, once the page is shown, so that the first keystroke
    // does not wait for them.
    QTimer::singleShot(50, this, [this] {
        for (auto it = m_byName.cbegin(); it != m_byName.cend(); ++it)
            pinyinOfName(it.key());
    });
}

void AppLocalView::requestPrograms()
{
    m_programsCall.reset(new QDBusPendingCall(BottlesConfig::instance()->asyncCall(QStringLiteral("listAllPrograms"))));
}

bool AppLocalView::fetchPrograms()
{
    if (!m_programsCall)
        requestPrograms();
    const QDBusPendingCall call = *m_programsCall;
    m_programsCall.reset();
    // The uuids that this user's processes carry are read while the list is on its way;
    // with the list they give what the process-listing script would report for all
    // bottles, without starting Python and asking the daemon for the same list again.
    const QSet<QString> runningUuids = runningProgramUuids();
    auto *watcher = new QDBusPendingCallWatcher(call, this);
    bool failed = false;
    QString text;
    QEventLoop loop;
    connect(watcher, &QDBusPendingCallWatcher::finished, &loop, [&](QDBusPendingCallWatcher *finished) {
        QDBusPendingReply<QString> reply = *finished;
        if (reply.isError()) {
            qWarning() << "call listAllPrograms failed";
            qWarning() << "---------------------------------";
            qWarning() << reply.error().message();
            failed = true;
        } else {
            text = reply.argumentAt<0>();
        }
        finished->deleteLater();
        loop.quit();
    });
    if (!watcher->isFinished())
        loop.exec();
    else
        emit watcher->finished(watcher);

    const QSet<QString> removed = std::exchange(m_removedWhileListing, {});
    if (failed)
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isNull()) {
        qWarning() << "JSON 解析失败";
        return false;
    }

    QList<ProgramListEntry> entries;
    const QJsonArray programs = document.array();
    for (const QJsonValue &value : programs) {
        if (value.isObject())
            entries.append(ProgramListEntry::fromJson(value.toObject()));
    }
    const RunningPrograms running = runningUuids.isEmpty() ? RunningPrograms() : runningProgramsOf(entries, runningUuids);
    for (const ProgramListEntry &entry : qAsConst(entries)) {
        // A program announced by the backend while the list was on its way has its tile
        // already: it is listed once.
        if (!entry.uuid.isEmpty() && findProgram(entry.uuid)
            && entryOf(findProgram(entry.uuid)).bottle_name == entry.bottle_name)
            continue;
        // One removed since is not shown again.
        if (removed.contains(entry.uuid))
            continue;
        Program *program = addProgram(entry);
        // A running program's tile is made now: it follows the program to its end.
        if (running.value(entry.bottle_name).contains(entry.path))
            markRunning(tileOf(program), entry, running);
    }
    return true;
}

void AppLocalView::markRunning(AppItemWidget *tile, const ProgramListEntry &entry, const RunningPrograms &running)
{
    if (!running.contains(entry.bottle_name) || !running.value(entry.bottle_name).contains(entry.path))
        return;
    tile->setRunning(true);
    auto connection = std::make_shared<QMetaObject::Connection>();
    QPointer<AppItemWidget> guard(tile);
    *connection = connect(BottlesConfig::instance(), &BottlesConfig::program_exited, tile,
                          [guard, connection](const QString &uuid) {
                              if (!guard || uuid != guard->programUuid())
                                  return;
                              qInfo() << "program exited: " << uuid;
                              QObject::disconnect(*connection);
                              // The run ended by itself (a Quit has set the tile to Run
                              // already): look at its log once.
                              const bool endedByItself = guard->isRunning();
                              guard->setRunning(false);
                              if (endedByItself && guard)
                                  guard->runFixer();
                          });
}

AppItemWidget *AppLocalView::createTile(QWidget *parent, const ProgramListEntry &entry, int index)
{
    auto *tile = new LocalAppItemWidget(parent);
    tile->setPath(entry.path);
    tile->setIconToolTip(iconToolTip(entry, QStringLiteral("<br/>")));
    tile->setName(entry.name);
    tile->setIcon(entry.icon);
    tile->setSize(entry.size);
    tile->setCreatedTime(entry.created_time);
    tile->setStars(entry.stars);
    tile->index = index;
    tile->setBottleName(entry.bottle_name);
    tile->setProgramUuid(entry.uuid);
    return tile;
}

AppLocalView::Program *AppLocalView::addProgram(const ProgramListEntry &entry)
{
    auto *program = new Program{entry, m_filedCount++, nullptr};
    m_programs.append(program);
    m_byName.insert(entry.name, program);
    m_byUuid[entry.uuid].append(program);
    return program;
}

AppItemWidget *AppLocalView::tileOf(Program *program)
{
    if (program->tile)
        return program->tile;
    AppItemWidget *tile = createTile(m_gridHolder, program->entry, program->index);
    tile->hide();
    if (!program->toolTip.isEmpty())
        tile->setIconToolTip(program->toolTip);
    // The run state that the registry has kept for the program so far.
    if (!program->entry.uuid.isEmpty()
        && AppItemWidgetStateManager::instance()->isProgramRunning(program->entry.uuid))
        tile->updateRunningState(true);
    program->tile = tile;
    const int position = m_gridOrder.indexOf(program);
    if (position >= 0)
        placeTile(tile, position);
    return tile;
}

ProgramListEntry AppLocalView::entryOf(const Program *program) const
{
    const AppItemWidget *tile = program->tile;
    if (!tile)
        return program->entry;
    ProgramListEntry entry;
    entry.name = tile->name();
    entry.icon = tile->icon();
    entry.size = tile->size();
    entry.created_time = tile->createdTime();
    entry.stars = tile->stars();
    entry.bottle_name = tile->bottleName();
    entry.uuid = tile->programUuid();
    entry.path = tile->path();
    return entry;
}

void AppLocalView::placeTile(AppItemWidget *tile, int position)
{
    // Two columns of fixed-width tiles with a spacing of 10, all rows of one height.
    if (m_rowHeight <= 0)
        m_rowHeight = tile->sizeHint().height();
    tile->setGeometry((position % 2) * (tile->width() + gridSpacing), (position / 2) * (m_rowHeight + gridSpacing),
                      tile->width(), m_rowHeight);
}

void AppLocalView::layoutTiles()
{
    // Newest first; a time that does not parse counts as the oldest.
    QList<QPair<qint64, Program *>> order;
    order.reserve(m_programs.size());
    for (Program *program : qAsConst(m_programs))
        order.append({createdTimeOrder(entryOf(program).created_time), program});
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return b.first < a.first; });
    m_gridOrder.clear();
    m_gridOrder.reserve(order.size());
    for (const auto &item : qAsConst(order))
        m_gridOrder.append(item.second);
    placeRows();
}

void AppLocalView::placeRows()
{
    // Every row has the height of a tile with its widgets (it follows their fonts).
    m_rowHeight = 0;
    for (const Program *program : qAsConst(m_gridOrder)) {
        if (program->tile && program->tile->hasUi()) {
            m_rowHeight = program->tile->sizeHint().height();
            break;
        }
    }
    if (m_rowHeight <= 0 && !m_gridOrder.isEmpty())
        m_rowHeight = tileOf(m_gridOrder.first())->sizeHint().height();
    for (int i = 0; i < m_gridOrder.size(); ++i) {
        if (m_gridOrder.at(i)->tile)
            placeTile(m_gridOrder.at(i)->tile, i);
    }
    // The holder has the height of all rows, so the scroll bar covers the whole list.
    const int rows = (m_gridOrder.size() + 1) / 2;
    const int columns = qMin(2, m_gridOrder.size());
    m_gridHolder->setMinimumSize(columns * tileWidth + qMax(0, columns - 1) * gridSpacing,
                                 qMax(0, rows * (m_rowHeight + gridSpacing) - gridSpacing));
    updateVisibleTiles();
}

void AppLocalView::updateVisibleTiles()
{
    if (m_gridOrder.isEmpty() || m_rowHeight <= 0) {
        for (AppItemWidget *tile : qAsConst(m_shownTiles))
            tile->hide();
        m_shownTiles.clear();
        return;
    }
    // Only the rows near the view have tiles shown (made when first needed); the others
    // are hidden.
    const QPair<int, int> rows = rowsNearView(m_listArea, m_rowHeight + gridSpacing);
    QList<AppItemWidget *> shown;
    for (int i = rows.first * 2; i < qMin(m_gridOrder.size(), (rows.second + 1) * 2); ++i)
        shown << tileOf(m_gridOrder.at(i));
    for (AppItemWidget *tile : qAsConst(m_shownTiles)) {
        if (!shown.contains(tile))
            tile->hide();
    }
    for (AppItemWidget *tile : qAsConst(shown)) {
        if (tile->isHidden())
            tile->show();
    }
    m_shownTiles = shown;
}

void AppLocalView::updateVisibleResults()
{
    const AppItemWidget *any = nullptr;
    for (const QPointer<AppItemWidget> &tile : qAsConst(m_resultTiles)) {
        if ((any = tile))
            break;
    }
    if (!any)
        return;
    const QPair<int, int> rows
        = rowsNearView(m_resultsArea, any->sizeHint().height() + m_resultsGrid->spacing());
    for (int i = 0; i < m_resultTiles.size(); ++i) {
        AppItemWidget *tile = m_resultTiles.at(i);
        const bool wanted = i / 2 >= rows.first && i / 2 <= rows.second;
        if (tile && tile->isHidden() == wanted)
            tile->setVisible(wanted);
    }
}

void AppLocalView::updateAppCount()
{
    m_header->subTitleLabel->setText(tr("Installed apps %1,including unsuccessful apps").arg(m_programs.size()));
}

void AppLocalView::showDefaultOrList()
{
    m_stack->setCurrentIndex(m_programs.isEmpty() ? EmptyPage : ListPage);
}

void AppLocalView::onShowAppsClicked()
{
    qInfo() << "onShowAppsClicked: " << m_searchText;
    if (m_search)
        m_search->setSearchEnabled(true);
    updateAppCount();
    if (m_searchText.isEmpty()) {
        if (!m_programs.isEmpty()) {
            m_stack->setCurrentIndex(ListPage);
            layoutTiles();
        } else {
            m_stack->setCurrentIndex(EmptyPage);
        }
    } else if (m_lastSearchPage >= 0) {
        m_stack->setCurrentIndex(m_lastSearchPage);
    } else {
        showSearchResults(searchApps(m_searchText));
    }
}

AppLocalView::Program *AppLocalView::findProgram(const QString &uuid) const
{
    const auto found = m_byUuid.constFind(uuid);
    if (found == m_byUuid.constEnd() || found->isEmpty())
        return nullptr;
    if (found->size() == 1)
        return found->first();
    // The same uuid in several bottles: the first program in the order of the names.
    for (auto it = m_byName.cbegin(); it != m_byName.cend(); ++it) {
        if (found->contains(it.value()))
            return it.value();
    }
    return nullptr;
}

void AppLocalView::forgetUuidOf(Program *program)
{
    const auto found = m_byUuid.find(entryOf(program).uuid);
    if (found == m_byUuid.end())
        return;
    found->removeOne(program);
    if (found->isEmpty())
        m_byUuid.erase(found);
}

void AppLocalView::rerunSearch()
{
    showSearchResults(searchApps(m_searchText));
}

void AppLocalView::slotAppAdded(QString bottle_name, QString uuid, QString program_obj)
{
    const ProgramListEntry entry = ProgramListEntry::fromJsonText(program_obj);
    m_removedWhileListing.remove(entry.uuid);
    Program *program = addProgram(entry);
    const RunningPrograms running = queryRunningPrograms(bottle_name);
    if (running.value(entry.bottle_name).contains(entry.path))
        markRunning(tileOf(program), entry, running);
    qInfo() << "program added " << uuid;
    layoutTiles();
    const int page = m_stack->currentIndex();
    if (page == NothingFoundPage || page == ResultsPage)
        rerunSearch();
    else if (!m_loading)
        showDefaultOrList();
    updateAppCount();
}

void AppLocalView::slotAppUpdated(QString bottle_name, QString uuid, QString program_obj)
{
    Q_UNUSED(bottle_name)
    const ProgramListEntry entry = ProgramListEntry::fromJsonText(program_obj);
    qInfo() << "program updated: " << uuid;
    if (Program *program = findProgram(uuid)) {
        const ProgramListEntry old = entryOf(program);
        forgetUuidOf(program);
        m_byName.remove(old.name, program);
        program->entry = entry;
        m_byName.insert(entry.name, program);
        m_byUuid[entry.uuid].append(program);
        if (AppItemWidget *tile = program->tile) {
            qInfo() << "widget " << tile << " updated";
            tile->setPath(entry.path);
            tile->setIconToolTip(iconToolTip(entry, QStringLiteral(" ")));
            tile->setName(entry.name);
            tile->setIcon(entry.icon);
            tile->setSize(entry.size);
            tile->setCreatedTime(entry.created_time);
            tile->setStars(entry.stars);
            tile->setBottleName(entry.bottle_name);
            // The uuid is unchanged; setting it again would register the tile a second time.
            if (tile->programUuid() != entry.uuid)
                tile->setProgramUuid(entry.uuid);
            tile->update();
        } else {
            // The tile made later shows the new data, with the tool tip of an update.
            program->toolTip = iconToolTip(entry, QStringLiteral(" "));
        }
    }
    const int page = m_stack->currentIndex();
    if (page == NothingFoundPage || page == ResultsPage)
        rerunSearch();
}

void AppLocalView::slotAppRemoved(QString bottleName, QString programId)
{
    Q_UNUSED(bottleName)
    qInfo() << "slotRemoveApp: " << programId;
    if ((m_programsCall || m_loading) && !programId.isEmpty())
        m_removedWhileListing.insert(programId);
    if (Program *program = findProgram(programId)) {
        forgetUuidOf(program);
        m_byName.remove(entryOf(program).name, program);
        m_programs.removeOne(program);
        m_gridOrder.removeOne(program);
        m_pendingResults.removeAll(program);
        if (AppItemWidget *tile = program->tile) {
            m_shownTiles.removeOne(tile);
            tile->hide();
            tile->deleteLater();
        }
        delete program;
        layoutTiles();
    }
    const int page = m_stack->currentIndex();
    if (page == NothingFoundPage || page == ResultsPage)
        rerunSearch();
    else if (!m_loading)
        showDefaultOrList();
    updateAppCount();
}

void AppLocalView::slotAppStarsUpdate(QString appName, int score)
{
    // The first program of the name in its order: the one filed last.
    const auto found = m_byName.find(appName);
    if (found == m_byName.end())
        return;
    found.value()->entry.stars = score;
    if (AppItemWidget *tile = found.value()->tile)
        tile->setStars(score);
}

// ---- search

QString AppLocalView::pinyinOfName(const QString &name)
{
    auto found = m_pinyinCache.constFind(name);
    if (found != m_pinyinCache.constEnd())
        return found.value();
    const QString pinyin = LibrarySearch::toPinyin(name);
    m_pinyinCache.insert(name, pinyin);
    return pinyin;
}

void AppLocalView::onSearchTextChanged(const QString &text)
{
    if (!isVisible())
        return;
    m_searchText = text;
    qInfo() << "search for the keyword:" << text;
    if (text.isEmpty()) {
        qInfo() << "show all software";
        if (!m_programs.isEmpty()) {
            m_stack->setCurrentIndex(ListPage);
            layoutTiles();
        } else {
            m_stack->setCurrentIndex(EmptyPage);
        }
        m_stack->update();
        return;
    }
    qInfo() << "show search the app names";
    showSearchResults(searchApps(text));
}

QStringList AppLocalView::searchApps(const QString &keyword)
{
    const LibrarySearch search(keyword);
    qInfo() << "org keyword " << keyword << " pinyin keyword " << search.pinyinKeyword();
    QSet<QString> found;
    for (auto it = m_byName.cbegin(); it != m_byName.cend(); ++it) {
        const QString &name = it.key();
        if (found.contains(name))
            continue;
        if (search.matches(name, pinyinOfName(name)))
            found.insert(name);
    }
    return found.values();
}

void AppLocalView::clearSearchResults()
{
    // A result tile may be running an action of its own (a dialog of its menu): it goes
    // once control is back in the event loop.
    for (const QPointer<AppItemWidget> &tile : qAsConst(m_resultTiles)) {
        if (!tile)
            continue;
        m_resultsGrid->removeWidget(tile);
        tile->hide();
        tile->deleteLater();
    }
    m_resultTiles.clear();
    m_pendingResults.clear();
    ++m_resultGeneration;
}

void AppLocalView::addSearchResultTile(const Program *program)
{
    const ProgramListEntry entry = entryOf(program);
    const int n = m_resultTiles.size();
    AppItemWidget *copy = createTile(this, entry, n);
    // The copy shows the state the program's library tile has now (the registry's, when
    // that tile is not made yet); from here on the registry keeps them in step.
    copy->updateRunningState(program->tile ? program->tile->isRunning()
                                           : !entry.uuid.isEmpty()
                                                 && AppItemWidgetStateManager::instance()->isProgramRunning(entry.uuid));
    // The first rows are shown at once; later ones when the results scroll near them.
    keepCellWhenHidden(copy);
    if (n >= firstResults)
        copy->hide();
    m_resultsGrid->addWidget(copy, n / 2, n % 2);
    m_resultTiles.append(copy);
    connect(copy, &AppItemWidget::appStarsUpdate, this, &AppLocalView::slotAppStarsUpdate);
}

void AppLocalView::addPendingResults(int generation)
{
    // A newer search has replaced these results.
    if (generation != m_resultGeneration)
        return;
    for (int i = 0; i < resultBatch && !m_pendingResults.isEmpty(); ++i) {
        addSearchResultTile(m_pendingResults.takeFirst());
    }
    updateVisibleResults();
    if (!m_pendingResults.isEmpty())
        QTimer::singleShot(0, this, [this, generation] { addPendingResults(generation); });
}

void AppLocalView::showSearchResults(const QStringList &names)
{
    if (names.isEmpty()) {
        qInfo() << "search APP name list is empty";
        m_stack->setCurrentIndex(NothingFoundPage);
        m_lastSearchPage = NothingFoundPage;
        return;
    }
    clearSearchResults();
    for (const QString &name : names) {
        const QList<Program *> programs = m_byName.values(name);
        for (const Program *program : programs)
            m_pendingResults.append(program);
    }
    while (!m_pendingResults.isEmpty() && m_resultTiles.size() < firstResults)
        addSearchResultTile(m_pendingResults.takeFirst());
    if (!m_pendingResults.isEmpty()) {
        const int generation = m_resultGeneration;
        QTimer::singleShot(0, this, [this, generation] { addPendingResults(generation); });
    }
    m_stack->setCurrentIndex(ResultsPage);
    m_stack->update();
    m_lastSearchPage = ResultsPage;
}

// ---- adding programs by hand

void AppLocalView::slotAddApp()
{
    onAddAppClicked();
}

void AppLocalView::onAddAppClicked()
{
    QFileDialog dialog(this);
    dialog.setAccessibleName(QStringLiteral("applistview_adddialog"));
    dialog.setModal(true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(tr("Windows Application Programs (*.exe *.msi *.bat)"));
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    runFile(dialog.selectedFiles().first());
}

void AppLocalView::runFile(const QString &path)
{
    if (ProgramShell *program = ProgramShell::instance())
        program->runExeFile(path, false);
    else
        qWarning() << "no application object to run" << path;
}

bool AppLocalView::isRunnableFile(const QUrl &url)
{
    if (!url.isValid() || !url.isLocalFile())
        return false;
    const QFileInfo info(url.toLocalFile());
    if (info.isDir())
        return false;
    const QString suffix = info.suffix().toLower();
    return suffix == QLatin1String("exe") || suffix == QLatin1String("msi") || suffix == QLatin1String("bat");
}

void AppLocalView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void AppLocalView::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data || !data->hasUrls()) {
        event->ignore();
        return;
    }
    const QList<QUrl> urls = data->urls();
    for (const QUrl &url : urls) {
        if (isRunnableFile(url)) {
            event->acceptProposedAction();
            runFile(url.toLocalFile());
            return;
        }
    }
    event->ignore();
}
