#include "applocalview.h"

#include "addappswidget.h"
#include "appitemwidget.h"
#include "defaultappswidget.h"
#include "localappitemwidget.h"

#include <backend/bottlesconfig.h>
#include <core/kavlinwinebuilderapplication.h>
#include <widgets/builtinicons.h>
#include <widgets/loadinglist.h>
#include <widgets/searchwidgets.h>
#include <widgets/tipswidgets.h>

#include <widget/dlabel.h>

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDateTime>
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

namespace {

// Result tiles made at once on a keystroke (the first rows of the page); the others
// follow in batches from the event loop, so typing stays responsive in a large library.
constexpr int firstResults = 8;
constexpr int resultBatch = 24;

// Whether the failed first load was tried again (once per process).
bool retriedFirstLoad = false;

const char createdTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

QGridLayout *makeGrid(QWidget *holder, const QString &name)
{
    holder->setAccessibleName(name);
    auto *grid = new QGridLayout(holder);
    grid->setAlignment(Qt::AlignTop);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    return grid;
}

QScrollArea *makeScrollArea(QWidget *content, const QString &name, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setAccessibleName(name);
    area->setBackgroundRole(QPalette::Base);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    return area;
}

// The rows of a two-column tile grid to show: those in the scroll area's view, with a
// screenful of margin on each side. All tiles have one height.
QPair<int, int> rowsNearView(QScrollArea *area, const QGridLayout *grid, const AppItemWidget *anyTile)
{
    const int rowHeight = qMax(anyTile->sizeHint().height() + grid->spacing(), 1);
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
    auto *gridHolder = new QWidget;
    m_grid = makeGrid(gridHolder, QStringLiteral("applistview_grid"));
    auto *listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(10, 10, 10, 10);
    listLayout->setSpacing(0);
    listLayout->addWidget(m_header);
    listLayout->addSpacing(20);
    m_listArea = makeScrollArea(gridHolder, QStringLiteral("applistview_bottomwidget"), listPage);
    listLayout->addWidget(m_listArea);
    connect(m_listArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &AppLocalView::updateVisibleTiles);
    connect(m_listArea->verticalScrollBar(), &QScrollBar::rangeChanged, this, &AppLocalView::updateVisibleTiles);
    m_listArea->viewport()->installEventFilter(this);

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
    resultsLayout->setContentsMargins(10, 10, 10, 10);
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

AppLocalView::~AppLocalView() = default;

int AppLocalView::currentPage() const
{
    return m_stack->currentIndex();
}

QString AppLocalView::appCountText() const
{
    return m_header->subTitleLabel->text();
}

QList<AppItemWidget *> AppLocalView::gridTiles() const
{
    QList<AppItemWidget *> result;
    for (int i = 0; i < m_grid->count(); ++i) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        m_grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        Q_UNUSED(rowSpan)
        Q_UNUSED(columnSpan)
        if (auto *tile = qobject_cast<AppItemWidget *>(m_grid->itemAt(i)->widget())) {
            const int position = row * 2 + column;
            while (result.size() <= position)
                result << nullptr;
            result[position] = tile;
        }
    }
    result.removeAll(nullptr);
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
        QTimer::singleShot(10, this, &AppLocalView::loadApps);
    }
}

bool AppLocalView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_listArea->viewport() && event->type() == QEvent::Resize)
        updateVisibleTiles();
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
        for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it)
            pinyinOfName(it.key());
    });
}

bool AppLocalView::fetchPrograms()
{
    QDBusPendingCall call = BottlesConfig::instance()->asyncCall(QStringLiteral("listAllPrograms"));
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
    // What the process-listing script would report for all bottles, from the list in hand
    // and the processes' environments, without starting Python and asking the daemon for
    // the same list again.
    const QSet<QString> runningUuids = runningProgramUuids();
    const RunningPrograms running = runningUuids.isEmpty() ? RunningPrograms() : runningProgramsOf(entries, runningUuids);
    for (const ProgramListEntry &entry : qAsConst(entries)) {
        // A program announced by the backend while the list was on its way has its tile
        // already: it is listed once.
        if (!entry.uuid.isEmpty() && findTile(entry.uuid)
            && findTile(entry.uuid)->bottleName() == entry.bottle_name)
            continue;
        markRunning(addTile(entry), entry, running);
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
    tile->setIconToolTip(QStringLiteral("<b>") + entry.name + QStringLiteral("</b><br/>") + fileNameOfPath(entry.path));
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

AppItemWidget *AppLocalView::addTile(const ProgramListEntry &entry)
{
    AppItemWidget *tile = createTile(this, entry, m_filedCount++);
    keepCellWhenHidden(tile);
    tile->hide();
    m_tiles.insert(entry.name, tile);
    return tile;
}

void AppLocalView::layoutTiles()
{
    // Newest first; a time that does not parse counts as the oldest. Each time is parsed
    // once per layout, not once per comparison.
    QList<QPair<QDateTime, AppItemWidget *>> order;
    order.reserve(m_tiles.size());
    for (AppItemWidget *tile : m_tiles)
        order.append({QDateTime::fromString(tile->createdTime(), QLatin1String(createdTimeFormat)), tile});
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
        if (a.first.isValid() != b.first.isValid())
            return a.first.isValid();
        return b.first < a.first;
    });
    m_gridOrder.clear();
    for (int i = 0; i < order.size(); ++i) {
        m_grid->addWidget(order.at(i).second, i / 2, i % 2);
        m_gridOrder.append(order.at(i).second);
    }
    updateVisibleTiles();
}

void AppLocalView::updateVisibleTiles()
{
    if (m_gridOrder.isEmpty())
        return;
    // Rows far from the view keep their place in the grid but are not shown (nor made).
    const QPair<int, int> rows = rowsNearView(m_listArea, m_grid, m_gridOrder.first());
    for (int i = 0; i < m_gridOrder.size(); ++i) {
        const int row = i / 2;
        AppItemWidget *tile = m_gridOrder.at(i);
        const bool wanted = row >= rows.first && row <= rows.second;
        if (tile->isHidden() == wanted)
            tile->setVisible(wanted);
    }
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
    const QPair<int, int> rows = rowsNearView(m_resultsArea, m_resultsGrid, any);
    for (int i = 0; i < m_resultTiles.size(); ++i) {
        AppItemWidget *tile = m_resultTiles.at(i);
        const bool wanted = i / 2 >= rows.first && i / 2 <= rows.second;
        if (tile && tile->isHidden() == wanted)
            tile->setVisible(wanted);
    }
}

void AppLocalView::updateAppCount()
{
    m_header->subTitleLabel->setText(tr("Installed apps %1,including unsuccessful apps").arg(m_tiles.size()));
}

void AppLocalView::showDefaultOrList()
{
    m_stack->setCurrentIndex(m_tiles.isEmpty() ? EmptyPage : ListPage);
}

void AppLocalView::onShowAppsClicked()
{
    qInfo() << "onShowAppsClicked: " << m_searchText;
    if (m_search)
        m_search->setSearchEnabled(true);
    updateAppCount();
    if (m_searchText.isEmpty()) {
        if (!m_tiles.isEmpty()) {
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

AppItemWidget *AppLocalView::findTile(const QString &uuid) const
{
    for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it) {
        if (it.value()->programUuid() == uuid)
            return it.value();
    }
    return nullptr;
}

void AppLocalView::rerunSearch()
{
    showSearchResults(searchApps(m_searchText));
}

void AppLocalView::slotAppAdded(QString bottle_name, QString uuid, QString program_obj)
{
    const ProgramListEntry entry = ProgramListEntry::fromJsonText(program_obj);
    AppItemWidget *tile = addTile(entry);
    markRunning(tile, entry, queryRunningPrograms(bottle_name));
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
    if (AppItemWidget *tile = findTile(uuid)) {
        qInfo() << "widget " << tile << " updated";
        tile->setPath(entry.path);
        tile->setIconToolTip(QStringLiteral("<b>") + entry.name + QStringLiteral("</b> ") + fileNameOfPath(entry.path));
        const QString oldName = tile->name();
        tile->setName(entry.name);
        tile->setIcon(entry.icon);
        tile->setSize(entry.size);
        tile->setCreatedTime(entry.created_time);
        tile->setStars(entry.stars);
        tile->setBottleName(entry.bottle_name);
        // The uuid is unchanged; setting it again would register the tile a second time.
        if (tile->programUuid() != entry.uuid)
            tile->setProgramUuid(entry.uuid);
        m_tiles.remove(oldName, tile);
        m_tiles.insert(entry.name, tile);
        tile->update();
    }
    const int page = m_stack->currentIndex();
    if (page == NothingFoundPage || page == ResultsPage)
        rerunSearch();
}

void AppLocalView::slotAppRemoved(QString bottleName, QString programId)
{
    Q_UNUSED(bottleName)
    qInfo() << "slotRemoveApp: " << programId;
    if (AppItemWidget *tile = findTile(programId)) {
        m_tiles.remove(tile->name(), tile);
        m_gridOrder.removeAll(tile);
        m_grid->removeWidget(tile);
        tile->hide();
        tile->deleteLater();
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
    // The tile index in its order: names ascending, the tile filed last first.
    for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it) {
        if (it.key() == appName) {
            it.value()->setStars(score);
            return;
        }
    }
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
        if (!m_tiles.isEmpty()) {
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
    for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it) {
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

void AppLocalView::addSearchResultTile(AppItemWidget *tile)
{
    ProgramListEntry entry;
    entry.name = tile->name();
    entry.icon = tile->icon();
    entry.size = tile->size();
    entry.created_time = tile->createdTime();
    entry.stars = tile->stars();
    entry.bottle_name = tile->bottleName();
    entry.uuid = tile->programUuid();
    entry.path = tile->path();

    const int n = m_resultTiles.size();
    AppItemWidget *copy = createTile(this, entry, n);
    // The copy shows the state the library tile has now; from here on the registry keeps
    // them in step.
    copy->updateRunningState(tile->isRunning());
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
        if (AppItemWidget *tile = m_pendingResults.takeFirst())
            addSearchResultTile(tile);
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
        const QList<AppItemWidget *> tiles = m_tiles.values(name);
        for (AppItemWidget *tile : tiles)
            m_pendingResults.append(tile);
    }
    while (!m_pendingResults.isEmpty() && m_resultTiles.size() < firstResults) {
        if (AppItemWidget *tile = m_pendingResults.takeFirst())
            addSearchResultTile(tile);
    }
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
    if (auto *app = KavlinWineBuilderApplication::instance())
        app->runExeFile(path, false);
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
