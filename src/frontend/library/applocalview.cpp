#include "applocalview.h"

#include "addappswidget.h"
#include "appitemwidget.h"
#include "appitemwidgetstatemanager.h"
#include "defaultappswidget.h"
#include "localappitemwidget.h"
#include "tilegrid.h"

#include <backend/bottlesconfig.h>
#include <core/dlowpriority.h>
#include <core/exefilechecker.h>
#include <core/programshell.h>
#include <programappfixer.h>
#include <runexeevent.h>
#include <widgets/builtinicons.h>
#include <widgets/networkimage.h>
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

// Whether the failed first load was tried again (once per process).
bool retriedFirstLoad = false;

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

// The icon's rich tool tip: the program's name in bold, then its file's name. Both come
// from the bottle and are escaped, so they show as written and load nothing.
QString iconToolTip(const ProgramListEntry &entry, const QString &separator = QStringLiteral("<br/>"))
{
    return QStringLiteral("<b>") + entry.name.toHtmlEscaped() + QStringLiteral("</b>") + separator
        + fileNameOfPath(entry.path).toHtmlEscaped();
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
    // The tiles are placed by the page's tile grid, two to a row, and only near the view.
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
    m_listGrid = new TileGrid(m_listArea, m_gridHolder, this, this);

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
    resultsHolder->setAccessibleName(QStringLiteral("appsearchview_grid"));
    auto *resultsLayout = new QVBoxLayout(resultsPage);
    resultsLayout->setContentsMargins(pageMargin, pageMargin, 0, pageMargin);
    m_resultsArea = makeScrollArea(resultsHolder, QStringLiteral("appsearchview_scrollarea"), resultsPage);
    resultsLayout->addWidget(m_resultsArea);
    m_resultsGrid = new TileGrid(m_resultsArea, resultsHolder, this, this);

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
    // A program seen running when the list was read: its end is told by the backend.
    connect(BottlesConfig::instance(), &BottlesConfig::program_exited, this, &AppLocalView::onProgramExited);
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
    m_listGrid->settle();
    return m_listGrid->boundTiles();
}

QList<AppItemWidget *> AppLocalView::madeTiles() const
{
    return m_listGrid->allTiles();
}

QList<AppItemWidget *> AppLocalView::resultTiles()
{
    m_resultsGrid->settle();
    return m_resultsGrid->boundTiles();
}

QStringList AppLocalView::resultUuids() const
{
    QStringList uuids;
    for (const void *item : m_resultsGrid->items())
        uuids << entryOf(static_cast<const Program *>(item)).uuid;
    return uuids;
}

QStringList AppLocalView::gridUuids() const
{
    QStringList uuids;
    for (const Program *program : qAsConst(m_gridOrder))
        uuids << entryOf(program).uuid;
    return uuids;
}

bool AppLocalView::hasPendingResults() const
{
    return m_resultsGrid->hasPending();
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
    // The tiles of a first page of search results are made while the user looks at the
    // list, a few at a time, so the first keystroke only binds them: those of the rows in
    // view and of the screenful below, which the grid binds right after the keystroke's
    // frame.
    if (!m_gridOrder.isEmpty())
        m_resultsGrid->prepare((2 * m_stack->height() / m_listGrid->rowPitch() + 2) * 2);
    emit appsLoaded();
    // Every program's icon at the tiles' size (decoded at idle, a few at a time), the
    // search's list of names with their pinyin forms, and the last runs of every bottle's
    // programs (which a tile's info text follows; read on a worker the first time a tile of
    // the bottle is bound), once the page is shown, so that the first keystroke waits for
    // none of them: its results come in no particular order, so any program's tile may be
    // among those it shows first.
    QTimer::singleShot(50, this, [this] {
        searchIndex();
        prepareIcons();
        QSet<QString> bottles;
        for (const Program *program : qAsConst(m_programs))
            bottles.insert(program->entry.bottle_name);
        for (const QString &bottle : qAsConst(bottles))
            RunExeEvents::instance()->lastRunWentWell(bottle, QString());
    });
}

void AppLocalView::prepareIcons()
{
    // The size the tiles decode their icons at: that of a tile's icon.
    const NetworkImageLabel *label = nullptr;
    for (AppItemWidget *tile : m_listGrid->allTiles()) {
        if (tile->hasUi()) {
            label = tile->ui()->icon;
            break;
        }
    }
    if (!label)
        return;
    // Every program's icon file, in the order of the list (the rows nearest the top first);
    // those of the tiles already shown are on their way or in memory and are passed over.
    QStringList paths;
    paths.reserve(m_gridOrder.size());
    for (const Program *program : qAsConst(m_gridOrder)) {
        const QString icon = entryOf(program).icon;
        if (icon.startsWith(QLatin1Char('/')))
            paths << icon;
    }
    NetworkImageLoader *loader = NetworkImageLabel::sharedLoader();
    loader->prepareFiles(paths, label->decodeSize());
    // A first key's results come in no particular order, so any program may be among those
    // it shows: the icons of the rows in view for every search of one letter or digit go
    // first, one search per turn of the event loop.
    QSet<QChar> keys;
    for (const SearchName &name : searchIndex()) {
        for (const QChar c : name.pinyin.toLower()) {
            if (c.unicode() < 0x80 && c.isLetterOrNumber())
                keys.insert(c);
        }
    }
    QString firstKeys;
    for (const QChar c : qAsConst(keys))
        firstKeys += c;
    prepareFirstKeyIcons(firstKeys);
}

void AppLocalView::prepareFirstKeyIcons(const QString &keys)
{
    NetworkImageLoader *loader = NetworkImageLabel::sharedLoader();
    if (keys.isEmpty() || !loader->isPreparing())
        return;
    Lyr::Core::postLowPriority(this, [this, loader, keys] {
        // The tiles of the rows in view, as showSearchResults orders them.
        const int shown = (m_stack->height() / qMax(1, m_listGrid->rowPitch()) + 1) * 2;
        QStringList paths;
        for (const QString &name : matchingNames(LibrarySearch(keys.left(1)))) {
            const QList<Program *> programs = m_byName.values(name);
            for (const Program *program : programs) {
                const QString icon = entryOf(program).icon;
                if (icon.startsWith(QLatin1Char('/')))
                    paths << icon;
            }
            if (paths.size() >= shown)
                break;
        }
        loader->preferFiles(paths.mid(0, shown));
        prepareFirstKeyIcons(keys.mid(1));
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
        addProgram(entry);
        // A running program is followed to its end.
        markRunning(entry, running);
    }
    return true;
}

void AppLocalView::markRunning(const ProgramListEntry &entry, const RunningPrograms &running)
{
    if (entry.uuid.isEmpty() || !running.contains(entry.bottle_name)
        || !running.value(entry.bottle_name).contains(entry.path))
        return;
    // Every view of the program shows it running, and the backend's news of its end is
    // followed once.
    AppItemWidgetStateManager::instance()->setProgramRunning(entry.uuid, true);
    m_followedRuns.insert(entry.uuid, entry.bottle_name);
}

void AppLocalView::onProgramExited(const QString &uuid)
{
    const auto found = m_followedRuns.find(uuid);
    if (found == m_followedRuns.end())
        return;
    const QString bottle = found.value();
    m_followedRuns.erase(found);
    qInfo() << "program exited: " << uuid;
    // The run ended by itself (a Quit has set the program to Run already): its log is
    // looked at once.
    AppItemWidgetStateManager *registry = AppItemWidgetStateManager::instance();
    const bool endedByItself = registry->isProgramRunning(uuid);
    registry->setProgramRunning(uuid, false);
    if (endedByItself) {
        ProgramAppFixer fixer(bottle, uuid, true);
        fixer.fetchMissingComponents();
    }
}

AppItemWidget *AppLocalView::makeGridTile(TileGrid *grid, QWidget *holder)
{
    AppItemWidget *tile = makeTile(holder);
    if (grid == m_resultsGrid)
        connect(tile, &AppItemWidget::appStarsUpdate, this, &AppLocalView::slotAppStarsUpdate);
    return tile;
}

void AppLocalView::bindGridTile(TileGrid *grid, AppItemWidget *tile, const void *item, int position)
{
    if (grid == m_resultsGrid)
        bindResultTile(tile, static_cast<const Program *>(item), position);
    else
        bindLibraryTile(tile, static_cast<const Program *>(item));
}

void AppLocalView::releaseGridTile(TileGrid *grid, AppItemWidget *tile, const void *item)
{
    // A library tile held the program's data while it showed it (a rating given on it).
    if (grid == m_listGrid && item)
        const_cast<Program *>(static_cast<const Program *>(item))->entry = entryOfTile(tile);
    tile->setProgramUuid(QString());
}

AppItemWidget *AppLocalView::makeTile(QWidget *holder)
{
    return new LocalAppItemWidget(holder);
}

void AppLocalView::bindTile(AppItemWidget *tile, const ProgramListEntry &entry, const QString &toolTip, int index)
{
    tile->setPath(entry.path);
    tile->setIconToolTip(toolTip);
    tile->setName(entry.name);
    tile->setIcon(entry.icon);
    tile->setSize(entry.size);
    tile->setCreatedTime(entry.created_time);
    tile->setStars(entry.stars);
    tile->index = index;
    tile->setBottleName(entry.bottle_name);
    tile->setProgramUuid(entry.uuid);
}

void AppLocalView::bindLibraryTile(AppItemWidget *tile, const Program *program)
{
    bindTile(tile, program->entry, program->toolTip.isEmpty() ? iconToolTip(program->entry) : program->toolTip,
             program->index);
    // The run state the registry keeps for the program, and whether a start of it is
    // under way.
    const QString &uuid = program->entry.uuid;
    AppItemWidgetStateManager *registry = AppItemWidgetStateManager::instance();
    tile->updateRunningState(!uuid.isEmpty() && registry->isProgramRunning(uuid));
    tile->updateStartingState(!uuid.isEmpty() && registry->isProgramStarting(uuid));
}

void AppLocalView::bindResultTile(AppItemWidget *tile, const Program *program, int position)
{
    const ProgramListEntry entry = entryOf(program);
    bindTile(tile, entry, iconToolTip(entry), position);
    // The state the program's library tile shows (the registry's, when it has none).
    const AppItemWidget *libraryTile = m_listGrid->tileOf(program);
    AppItemWidgetStateManager *registry = AppItemWidgetStateManager::instance();
    tile->updateRunningState(libraryTile ? libraryTile->isRunning()
                                         : !entry.uuid.isEmpty() && registry->isProgramRunning(entry.uuid));
    tile->updateStartingState(!entry.uuid.isEmpty() && registry->isProgramStarting(entry.uuid));
}

ProgramListEntry AppLocalView::entryOfTile(const AppItemWidget *tile)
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
    return entry;
}

AppLocalView::Program *AppLocalView::addProgram(const ProgramListEntry &entry)
{
    auto *program = new Program{entry, m_filedCount++, QString()};
    m_programs.append(program);
    m_byName.insert(entry.name, program);
    m_byUuid[entry.uuid].append(program);
    m_searchIndexValid = false;
    return program;
}

ProgramListEntry AppLocalView::entryOf(const Program *program) const
{
    // A bound library tile holds the program's data (a rating given on it).
    const AppItemWidget *tile = m_listGrid->tileOf(program);
    return tile ? entryOfTile(tile) : program->entry;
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
    QVector<const void *> items;
    items.reserve(order.size());
    for (const auto &item : qAsConst(order)) {
        m_gridOrder.append(item.second);
        items.append(item.second);
    }
    m_listGrid->setItems(items);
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
    addProgram(entry);
    markRunning(entry, queryRunningPrograms(bottle_name));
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
        m_searchIndexValid = false;
        m_byUuid[entry.uuid].append(program);
        // The tile shows the new data, with the tool tip of an update.
        program->toolTip = iconToolTip(entry, QStringLiteral(" "));
        if (AppItemWidget *tile = m_listGrid->tileOf(program)) {
            m_listGrid->rebind(program);
            tile->update();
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
        m_searchIndexValid = false;
        m_programs.removeOne(program);
        m_gridOrder.removeOne(program);
        // The tiles that showed it are given back before it goes.
        QVector<const void *> results = m_resultsGrid->items();
        if (results.removeAll(program) > 0)
            m_resultsGrid->setItems(results);
        layoutTiles();
        delete program;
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
    if (AppItemWidget *tile = m_listGrid->tileOf(found.value()))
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

const QVector<AppLocalView::SearchName> &AppLocalView::searchIndex()
{
    if (m_searchIndexValid)
        return m_searchIndex;
    m_searchIndex.clear();
    m_searchIndex.reserve(m_byName.size());
    for (auto it = m_byName.cbegin(); it != m_byName.cend(); ++it) {
        // A name several programs bear is listed once, in the order of the names.
        if (!m_searchIndex.isEmpty() && m_searchIndex.constLast().name == it.key())
            continue;
        m_searchIndex.append({it.key(), pinyinOfName(it.key())});
    }
    m_searchIndexValid = true;
    return m_searchIndex;
}

QStringList AppLocalView::searchApps(const QString &keyword)
{
    const LibrarySearch search(keyword);
    qInfo() << "org keyword " << keyword << " pinyin keyword " << search.pinyinKeyword();
    return matchingNames(search);
}

QStringList AppLocalView::matchingNames(const LibrarySearch &search)
{
    QSet<QString> found;
    for (const SearchName &name : searchIndex()) {
        if (search.matches(name.name, name.pinyin))
            found.insert(name.name);
    }
    return found.values();
}

void AppLocalView::showSearchResults(const QStringList &names)
{
    if (names.isEmpty()) {
        qInfo() << "search APP name list is empty";
        m_stack->setCurrentIndex(NothingFoundPage);
        m_lastSearchPage = NothingFoundPage;
        return;
    }
    QVector<const void *> results;
    for (const QString &name : names) {
        const QList<Program *> programs = m_byName.values(name);
        for (const Program *program : programs)
            results.append(program);
    }
    // The tiles of the first rows are bound now; the list of results starts at its top.
    m_resultsGrid->setItems(results, true);
    m_stack->setCurrentIndex(ResultsPage);
    m_stack->update();
    m_lastSearchPage = ResultsPage;
    // While the icons are still being prepared, those of these results go first, once the
    // key's frame is drawn: a longer search text shows some of them.
    Lyr::Core::postLowPriority(this, [this] {
        NetworkImageLoader *loader = NetworkImageLabel::sharedLoader();
        if (!loader->isPreparing())
            return;
        QStringList paths;
        for (const void *item : m_resultsGrid->items()) {
            const QString icon = entryOf(static_cast<const Program *>(item)).icon;
            if (icon.startsWith(QLatin1Char('/')))
                paths << icon;
        }
        loader->preferFiles(paths);
    });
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
    return ExeFileChecker::isRunnableName(info.fileName());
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
