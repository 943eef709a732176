// The settings window of a bottle: the window itself, its tabs, opening and loading.
#include "bottlesconfigview.h"
#include <widgets/builtinicons.h>

#include "appentrybutton.h"
#include "bottlechangesender.h"
#include "bottlesconfigviewhelpers.h"
#include "bottlesettingsrules.h"
#include "bottlessetupview.h"
#include "componentslistview.h"
#include "componentsmodel.h"
#include "componentsswitcherwidget.h"
#include "debugginglogsview.h"
#include "overridelistviews.h"
#include "overridemodels.h"
#include "wineparamscfgwidget.h"

#include <backend/bottlesconfig.h>
#include <core/appsettings.h>
#include <launch/winelauncher.h>
#include <chooseexecutabledialog.h>
#include <widgets/custombuttons.h>
#include <widget/dbuttonbox.h>
#include <widget/dfirstpaint.h>
#include <widget/ddialog.h>
#include <widget/dframe.h>
#include <widget/dlabel.h>
#include <widget/dmessagemanager.h>
#include <widget/dsuggestbutton.h>
#include <widget/dtitlebar.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtConcurrent>

using namespace Lyr::Widget;
using namespace BottleSettingsRules;
using namespace BottlesConfigViewHelpers;

namespace {

// Width of the window without its log panel, shared by the windows of this process. -1 means not
// measured yet; slotstoggleLogsView measures it once.
int baseWidth = -1;

} // namespace

// Builds the whole window before any bottle data is asked for; loadBottle does that separately.
// The contents come before the connections, because those use the tab box and the table views that
// buildContents creates. The window starts on its loading page, so an initial program can be set
// before the load.
BottlesConfigView::BottlesConfigView(const QString &bottleName, QWidget *parent)
    : DAbstractDialog(parent)
    , m_bottleName(bottleName)
    , m_sender(new BottleChangeSender(this))
{
    setAccessibleName(QStringLiteral("bottles_config_view"));
    setAcceptDrops(true);
    // Started once the window is on screen (while the daemon's answers are awaited), so
    // that the probe's loading of the Vulkan drivers does not hold back the first paint.
    callAfterFirstPaint(this, this, [] { ComponentsSwitcherWidget::probeGraphicsSupport(); });

    auto *titlebar = new DTitlebar(this);
    titlebar->setIcon(BuiltinIcons::themeIcon(QStringLiteral("kavlin-wine-builder")));
    titlebar->setMenuVisible(false);
    titlebar->setAccessibleName(QStringLiteral("bottles_config_view_titlebar"));
    auto *rightWidgets = new QWidget(titlebar);
    rightWidgets->setAccessibleName(QStringLiteral("titlebar_right_widgets"));
    auto *rightLayout = new QHBoxLayout(rightWidgets);
    rightLayout->setContentsMargins(0, 0, 10, 0);
    m_toggleLogs = new CustomIconButton(rightWidgets);
    m_toggleLogs->setIcon(BuiltinIcons::themeIcon(QStringLiteral("zel_toggle_logs")));
    m_toggleLogs->setToolTip(tr("Toggle logs"));
    m_toggleLogs->setIconSize(QSize(20, 14));
    m_toggleLogs->setAccessibleName(QStringLiteral("zel_toggle_logs_btn"));
    // The button looks flat while the log panel is hidden and raised while it is shown, hence the
    // negation.
    m_toggleLogs->setFlat(!isConfigToolbarExpanded());
    rightLayout->addWidget(m_toggleLogs);
    titlebar->addWidget(rightWidgets, Qt::AlignRight);

    // The order of the two pages matters: setLoading and isLoading take index 0 as the loading
    // page and index 1 as the contents.
    m_outerStack = new QStackedWidget(this);
    m_outerStack->setAccessibleName(QStringLiteral("bottles_config_view_contents"));
    m_loadingView = new BottlesSetupView(m_outerStack);
    m_loadingView->setAccessibleName(QStringLiteral("bottles_loading_view"));
    m_outerStack->addWidget(m_loadingView);
    m_contents = buildContents();
    m_outerStack->addWidget(m_contents);
    m_outerStack->setCurrentIndex(0);

    connect(m_tabBox, &DButtonBox::buttonClicked, this, &BottlesConfigView::onConfigurePageToggled);
    // The stored setting is switched first, because the other two steps read it back. If the panel
    // was shown, the setting becomes false, the button turns flat and slotstoggleLogsView hides
    // the panel and narrows the window.
    connect(m_toggleLogs, &QAbstractButton::clicked, this, [this] {
        setConfigToolbarExpanded(!isConfigToolbarExpanded());
        m_toggleLogs->setFlat(!isConfigToolbarExpanded());
        slotstoggleLogsView();
    });
    connect(BottlesConfig::instance(), &BottlesConfig::program_added, this, &BottlesConfigView::onProgramAdded);
    connect(m_sender, &BottleChangeSender::failed, this, &BottlesConfigView::onChangeFailed);
    // The DLL override and font tables put back their rows when a change is refused (a
    // full disk among the reasons); the window says why, over the page the user is on.
    connect(m_dllOverrides->overrides()->sender(), &BottleChangeSender::failed, this, &BottlesConfigView::showChangeFailed);
    connect(m_fontReplacements->replacements()->sender(), &BottleChangeSender::failed, this,
            &BottlesConfigView::showChangeFailed);
    connectBasicControls();
    // A click, rather than just checking the button, also goes through onConfigurePageToggled. It
    // therefore has to come after the connection to the tab box.
    if (QAbstractButton *first = m_tabBox->button(0))
        first->click();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titlebar, 0, Qt::AlignTop);
    layout->addWidget(m_outerStack, 1);
    slotstoggleLogsView();
}

// Only direct children are searched, because the launchers and terminals are parented to the
// window itself. A debugging launcher that closeEvent has handed off no longer has this parent and
// is not found here.
BottlesConfigView::~BottlesConfigView()
{
    qInfo() << "---------- del";
    // The processes of the window (a debugging run's launcher, a terminal) are its
    // children and go after its widgets: a process still running is killed then and
    // reports its output and its end from inside that deletion. Those reports must not
    // reach the handlers of this window any more.
    for (QProcess *process : findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly))
        disconnect(process, nullptr, this, nullptr);
    m_debugLauncher = nullptr;
}

// Creates most of the widgets kept as members: the left column with the program list, tabs and
// debug buttons, and the right panel with tools and logs. The other methods use these without
// checking for null, so this runs once, early in the constructor.
QWidget *BottlesConfigView::buildContents()
{
    auto *contents = new QWidget(this);
    DFontSizeManager::instance()->bind(contents, DFontSizeManager::T7);

    m_leftColumn = new QWidget(contents);
    m_leftColumn->setObjectName(QStringLiteral("BottlesConfigureView__contents"));
    m_leftColumn->setAccessibleName(QStringLiteral("contents_widget"));
    m_leftColumn->setBackgroundRole(QPalette::Base);
    auto *left = new QVBoxLayout(m_leftColumn);
    left->setAlignment(Qt::AlignTop);
    left->setSpacing(8);
    left->addWidget(sectionTitle(tr("Application list"), m_leftColumn));
    left->addLayout(descriptionRow(
        tr("Apps shown in launcher (click the \"+\" buttons to add apps and shortcuts)"), m_leftColumn));
    left->addWidget(buildAppList());
    left->addWidget(sectionTitle(tr("Advanced Debugging Tools"), m_leftColumn));
    left->addLayout(descriptionRow(tr("Setting container to improve the success rate of the application, you can "
                                      "debug and preview multiple times."),
                                   m_leftColumn));

    m_tabBox = new DButtonBox(m_leftColumn);
    m_tabBox->setAccessibleName(QStringLiteral("content_toolbuttonbox"));
    // The order of these labels must match the order in which the pages are added below, since a
    // tab's position is used as the page index. Wine Parameter must also stay second:
    // showWineParameterTab and onConfigurePageToggled refer to it as 1.
    const QStringList tabs{tr("Basic Configuration"), tr("Wine Parameter"), tr("DLL Override"),
                           tr("Font Replacement"), tr("Component Installation"), tr("Debugging Tools")};
    QList<DButtonBoxButton *> buttons;
    for (const QString &tab : tabs)
        buttons << new DButtonBoxButton(tab, m_tabBox);
    m_tabBox->setButtonList(buttons, true);
    // Gives each button its position as id, so that checkedId can be used directly as a page
    // index. DLL Override, for example, gets 2 and shows the third page.
    for (int i = 0; i < buttons.size(); ++i)
        m_tabBox->setId(buttons.at(i), i);
    left->addWidget(m_tabBox);

    // The page builders use m_pages as the parent of their pages, so it must be created before the
    // first of them is called.
    m_pages = new QStackedWidget(m_leftColumn);
    m_pages->setAccessibleName(QStringLiteral("contents_config_stackedwidget"));
    m_pages->addWidget(buildBasicPage());
    m_pages->addWidget(buildWineParamsPage());
    m_pages->addWidget(buildDllOverridePage());
    m_pages->addWidget(buildFontReplacementPage());
    m_pages->addWidget(buildComponentsPage());
    m_pages->addWidget(buildDebuggingToolsPage());
    left->addWidget(m_pages, 1);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setAlignment(Qt::AlignCenter);
    buttonRow->setSpacing(10);
    auto *stop = new CancelButton(m_leftColumn);
    stop->setText(tr("Stop Debugging"));
    stop->setAccessibleName(QStringLiteral("stop_debugging_btn"));
    stop->setFixedWidth(184);
    // The stop button starts hidden beside a visible run button, as no debugging run exists yet.
    stop->hide();
    auto *run = new DSuggestButton(tr("Debugging Runs"), m_leftColumn);
    run->setAccessibleName(QStringLiteral("run_debugging_btn"));
    run->setFixedWidth(184);
    // Stays disabled until loadConfig has found a program that can be selected; before that there
    // is nothing to run.
    run->setEnabled(false);
    connect(run, &QAbstractButton::clicked, this, [this] { startDebugRun(false); });
    connect(stop, &QAbstractButton::clicked, this, &BottlesConfigView::stopDebugging);
    m_stopDebugButton = stop;
    m_runDebugButton = run;
    buttonRow->addWidget(stop);
    buttonRow->addWidget(run);
    left->addLayout(buttonRow);

    m_rightPanel = new QWidget(contents);
    m_rightPanel->setObjectName(QStringLiteral("BottlesConfigureView_right_contents_view"));
    m_rightPanel->setAccessibleName(QStringLiteral("BottlesConfigureView_right_contents_view"));
    m_rightPanel->setFixedWidth(385);
    // The panel must exist by now, because buildRightPanel lays out m_rightPanel instead of
    // creating it. The returned pointer is the same widget and is not needed.
    buildRightPanel();

    auto *group = new DFrame(contents);
    group->setObjectName(QStringLiteral("BottlesConfigureView_groupbg_widget"));
    group->setAccessibleName(QStringLiteral("BottlesConfigureView_groupbg_widget"));
    auto *groupLayout = new QHBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(3);
    groupLayout->addWidget(m_leftColumn, 1);
    groupLayout->addWidget(m_rightPanel);
    auto *contentsLayout = new QVBoxLayout(contents);
    contentsLayout->setContentsMargins(10, 10, 10, 10);
    contentsLayout->addWidget(group);
    return contents;
}

// The stretch below the widget takes the spare height, which keeps the parameters at the top of
// the tab.
QWidget *BottlesConfigView::buildWineParamsPage()
{
    auto *page = new QWidget(m_pages);
    page->setAccessibleName(QStringLiteral("wine_params_area"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    m_wineParams = new WineParamsCfgWidget(page);
    layout->addWidget(m_wineParams);
    layout->addStretch(1);
    return page;
}

// Searches the application's own list of top-level windows, so no separate register of open
// settings windows has to be maintained. The match is on the current m_bottleName, which
// loadBottle may change. Returns null if no window has that name.
BottlesConfigView *BottlesConfigView::findOpened(const QString &bottleName)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *view = qobject_cast<BottlesConfigView *>(widget);
        if (view && view->m_bottleName == bottleName)
            return view;
    }
    return nullptr;
}

// Keeps to one window per bottle: an existing one is brought to the front and not loaded again,
// and the load argument then has no effect. With load set to false, the caller can set things up
// before calling loadBottle. A new window is returned without being shown.
BottlesConfigView *BottlesConfigView::openForBottle(const QString &bottleName, QWidget *parent, bool load)
{
    BottlesConfigView *view = findOpened(bottleName);
    if (view) {
        view->raise();
        view->activateWindow();
    } else {
        view = new BottlesConfigView(bottleName, parent);
        if (load)
            view->loadBottle(bottleName);
        view->setModal(true);
    }
    view->setWindowFlag(Qt::Dialog);
    // Qt applies a change of modality only when a window is next shown, so for a new window this
    // must come before the caller's show.
    view->setWindowModality(Qt::ApplicationModal);
    return view;
}

// Does nothing if the bottle has no open window. Otherwise the normal close path runs, so a
// debugging run is still stopped, only without the question.
void BottlesConfigView::closeForBottle(const QString &bottleName)
{
    if (BottlesConfigView *view = findOpened(bottleName)) {
        // The bottle is gone: there is nothing left to ask about.
        view->m_closeWithoutAsking = true;
        view->close();
    }
}

// The program is set before the load starts, because loadConfig uses it when it orders the
// programs. That is why openForBottle is told not to load by itself.
void BottlesConfigView::openForProgram(const QString &bottleName, const QString &programUuid, QWidget *parent)
{
    BottlesConfigView *view = openForBottle(bottleName, parent, false);
    view->setInitialProgram(programUuid);
    view->loadBottle(bottleName);
    view->show();
}

void BottlesConfigView::showLoadingView()
{
    setLoading(true);
    m_loadingView->titleLabel->setText(tr("Initializing the wine Container, please wait…"));
    m_loadingView->detailLabel->setText(tr("Loading Bottles"));
}

// The animation runs only while its page is in front, so it costs nothing once the contents are
// shown.
void BottlesConfigView::setLoading(bool loading)
{
    if (loading) {
        m_outerStack->setCurrentIndex(0);
        m_loadingView->icon->start();
    } else {
        m_outerStack->setCurrentIndex(1);
        m_loadingView->icon->stop();
    }
}

// Read from the visible page instead of a flag of its own, so the two cannot disagree.
bool BottlesConfigView::isLoading() const
{
    return m_outerStack->currentIndex() == 0;
}

// The program matters only while loadConfig has yet to order the entries, so once the contents are
// shown the call is ignored.
void BottlesConfigView::setInitialProgram(const QString &programId)
{
    if (isLoading())
        m_initialProgram = programId;
}

// Clicking the tab, rather than switching the page, keeps the checked tab right and lets
// onConfigurePageToggled refresh the emulators.
void BottlesConfigView::showWineParameterTab()
{
    if (QAbstractButton *tab = m_tabBox->button(1))
        tab->click();
}

// Resets the tables and asks the daemon for fonts and DLL overrides at the same time, without
// blocking the window. The answers may come in either order. The DLL answer switches to the
// contents and starts loadConfig, so the font rows can still arrive after that.
void BottlesConfigView::loadBottle(const QString &bottleName)
{
    m_bottleName = bottleName;
    DllOverrideModel *overrides = m_dllOverrides->overrides();
    FontReplacementModel *fonts = m_fontReplacements->replacements();
    // The models get the new bottle's name before any row is touched, so that they do not still
    // carry the previous one when rows are added.
    overrides->bottleName = bottleName;
    fonts->bottleName = bottleName;
    qInfo() << "Loading " << bottleName;
    showLoadingView();
    // The font answer only adds rows, so the old ones must go first or two bottles' replacements
    // would be mixed.
    overrides->clearOverrides();
    fonts->clearReplacements();
    m_components->components()->bottleName = bottleName;
    m_components->components()->resetStates();
    auto *fontWatcher = new QDBusPendingCallWatcher(
        BottlesConfig::instance()->asyncCall(QStringLiteral("listFontReplacements"), bottleName), this);
    // The window is the context of the connection, so an answer that comes after the window is
    // gone is not handled, and the fonts pointer is not used then.
    connect(fontWatcher, &QDBusPendingCallWatcher::finished, this, [fonts, fontWatcher] {
        fontWatcher->deleteLater();
        const QDBusPendingReply<QString> reply = *fontWatcher;
        if (reply.isError())
            qWarning() << "listFontReplacements error: " << reply.error().message();
        // After an error the reply's value is an empty string, which parses to an empty object:
        // the loop does not run and the table stays empty.
        const QJsonObject map = QJsonDocument::fromJson(reply.value().toUtf8()).object();
        for (auto it = map.begin(); it != map.end(); ++it) {
            qInfo() << "load font replacement: " << it.key() << "->" << it.value().toString();
            fonts->addNewReplacements(it.key(), it.value().toString(), false);
        }
    });
    // The DLL overrides' reply ends the load.
    auto *watcher = new QDBusPendingCallWatcher(
        BottlesConfig::instance()->asyncCall(QStringLiteral("listDllOverrides"), bottleName), this);
    // An error is logged but does not stop the sequence. The overrides are then set from an empty
    // object, the loading page is left and the configuration is read, so the window cannot hang on
    // its loading page because of a failed answer.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QString> reply = *watcher;
        if (reply.isError())
            qWarning() << "listDllOverrides error: " << reply.error().message();
        m_dllOverrides->overrides()->setOverrides(QJsonDocument::fromJson(reply.value().toUtf8()).object());
        setLoading(false);
        // Listeners connected directly are called before loadConfig runs. At that moment the
        // bottle path and the program entries of this load are not yet in place.
        emit bottlesLoaded();
        loadConfig();
    });
}

// Fills the window from the bottle's configuration in one go, after loadBottle has its DLL answer.
// The path comes first, as the folder actions need it; the rows that depend on other controls are
// updated at the end, when those controls have their values.
void BottlesConfigView::loadConfig()
{
    const QJsonObject config = BottlesConfig::instance()->get(m_bottleName);
    qInfo() << "bottle config" << config;
    m_bottlePath = config.value(QStringLiteral("Path")).toString();
    m_logsView->logPath = debugLogPath();
    // The initial program takes part in the ordering, and the first entry is selected below, so
    // the order decides which program the window opens with.
    const QList<QJsonObject> programs =
        orderedPrograms(config.value(QStringLiteral("External_Programs")).toObject(), m_initialProgram);
    // Each tile's picture is decoded off the GUI thread and put on the tile when it comes: a
    // bottle may hold dozens of programs, and each icon file is the bottle's to choose.
    for (const QJsonObject &program : programs)
        addProgramEntry(program);
    changeSelectedIndex(0);
    // An index of -1 means that no program is selected, as in a bottle without programs, and
    // leaves the run button disabled.
    m_runDebugButton->setEnabled(m_selectedIndex != -1);
    fillBasicControls(config);
    const BasicConfig basic = basicConfig(config);
    m_dxvkSwitcher->setBottleName(m_bottleName);
    // An empty version means the component is not used, and is shown by the translated word
    // "Disabled". The runner below has no such substitute, so its name is passed on as it is.
    m_dxvkSwitcher->setCurrentComponent(basic.dxvk.isEmpty() ? tr("Disabled") : basic.dxvk);
    m_vkd3dSwitcher->setBottleName(m_bottleName);
    m_vkd3dSwitcher->setCurrentComponent(basic.vkd3d.isEmpty() ? tr("Disabled") : basic.vkd3d);
    m_runnerSwitcher->setBottleName(m_bottleName);
    m_runnerSwitcher->setCurrentComponent(basic.runner);
    showRunnerVersion(basic.runner);
    // A missing key gives an empty array, so a bottle without installed dependencies needs no
    // special case.
    for (const QJsonValue &name : config.value(QStringLiteral("Installed_Dependencies")).toArray())
        m_components->setComponentInstalled(name.toString());
    // An installation may already be under way when the window opens. Its state is then restored
    // and the list is filtered to that component, so the user sees it on the components tab.
    const QString installing = BottlesConfig::instance()->getInstallingDependency(m_bottleName);
    if (!installing.isEmpty()) {
        setComponentsInstalling(installing, false);
        m_components->filter(installing);
    }
    updateRendererRows(m_rendererCombo->currentText());
    slotsUpdateMemOptimizedSwitchButtonStates();
    updateNTSyncRow();
}

// The id equals the page index. The range check covers the case of no checked button, where the id
// is -1. The emulators are refreshed each time the Wine Parameter tab is chosen, not only at the
// first visit.
void BottlesConfigView::onConfigurePageToggled()
{
    const int id = m_tabBox->checkedId();
    if (id >= 0 && id < m_pages->count())
        m_pages->setCurrentIndex(id);
    if (id == 1)
        m_wineParams->refreshEmulators();
}

// Fits the window to the stored setting without changing that setting, so it can be called at any
// time; the constructor, the toggle button and showEvent all do.
void BottlesConfigView::slotstoggleLogsView()
{
    const bool expanded = isConfigToolbarExpanded();
    m_rightPanel->setVisible(expanded);
    // Measured once, so that the left column does not shift by changing hints when the panel is
    // toggled. A size hint of 900 gives a base width of 980; with a right panel hint of 385 the
    // expanded window is 980 + 385 + 35 = 1400 wide.
    if (baseWidth < 0)
        baseWidth = m_leftColumn->sizeHint().width() + 80;
    setFixedWidth(expanded ? baseWidth + m_rightPanel->sizeHint().width() + 35 : baseWidth);
    setFixedHeight(700);
    // The column is the context of the timer, so the delayed repaint is dropped if the column is
    // deleted within the 200 milliseconds.
    QTimer::singleShot(200, m_leftColumn, [column = m_leftColumn] { column->update(); });
}

// Serves two widgets: it keeps the three component switchers as large as the Windows version
// combo, and it lets a vertical wheel scroll the horizontal program list. The event is passed on
// to the base class in either case.
bool BottlesConfigView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_windowsCombo && event->type() == QEvent::Resize) {
        for (ComponentsSwitcherWidget *s : {m_runnerSwitcher, m_dxvkSwitcher, m_vkd3dSwitcher}) {
            s->setFixedHeight(m_windowsCombo->sizeHint().height());
            s->setFixedWidth(m_windowsCombo->width());
        }
    } else if (watched == m_appScroll && event->type() == QEvent::Wheel) {
        const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
        // A usual wheel step is 120, so the bar moves by 120 / 8 = 15, to the left when the wheel
        // is turned up. A purely horizontal movement has a vertical delta of 0 and is left alone.
        if (delta != 0) {
            QScrollBar *bar = m_appScroll->horizontalScrollBar();
            bar->setValue(bar->value() - delta / 8);
        }
    }
    return DAbstractDialog::eventFilter(watched, event);
}

// The way out for each kind of closing. With a debugging run it first refuses and asks; the second
// close, with m_closeWithoutAsking set, gets through. Then the run is stopped, pending changes are
// sent, closed is emitted and the window is deleted.
void BottlesConfigView::closeEvent(QCloseEvent *event)
{
    // A debugging run belongs to this window: its output, its hints and its Stop button
    // are here. Closing asks first and then ends the run, so no program is left running
    // that nothing follows any more.
    if (m_debugLauncher && !m_closeWithoutAsking) {
        event->ignore();
        askStopDebugRunAndClose();
        return;
    }
    if (m_debugLauncher) {
        stopDebugging();
        // Its launcher ends by itself once the program has gone; it outlives the window
        // for that short while rather than being killed with it.
        WineLauncher *launcher = m_debugLauncher;
        // The launcher is cut off from the window in both directions: no signal reaches the
        // window's handlers any more, and without a parent it is not destroyed with the window.
        // From here on it has to delete itself.
        m_debugLauncher = nullptr;
        disconnect(launcher, nullptr, this, nullptr);
        launcher->setParent(nullptr);
        // A launcher that has already ended will not emit finished again, so waiting for that
        // signal would leave it undeleted.
        if (launcher->state() == QProcess::NotRunning)
            launcher->deleteLater();
        else
            connect(launcher, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), launcher,
                    &QObject::deleteLater);
    }
    // A DPI still waiting for its timer is sent now rather than lost.
    if (m_dpiTimer->isActive())
        sendDpi();
    // Only what the user changed is written back.
    if (m_wineParams->isModified())
        m_wineParams->save();
    // Emitted while the window is still whole: deleteLater only takes effect back in the event
    // loop, so listeners may still use the window.
    emit closed();
    event->accept();
    deleteLater();
}

// Does not block: open returns at once and the answer arrives through buttonClicked. If the
// question is already on screen, a further attempt to close only brings it forward, so questions
// do not pile up.
void BottlesConfigView::askStopDebugRunAndClose()
{
    if (m_stopRunQuestion && m_stopRunQuestion->isVisible()) {
        m_stopRunQuestion->raise();
        m_stopRunQuestion->activateWindow();
        return;
    }
    auto *question = new DDialog(tr("Stop debugging?"),
                                 tr("The program being debugged is still running. Closing this window stops it."), this);
    question->setAccessibleName(QStringLiteral("stop_debugging_question"));
    question->setIcon(BuiltinIcons::themeIcon(QStringLiteral("kavlin-wine-builder")));
    question->setWordWrapMessage(true);
    question->addButton(tr("Cancel"));
    question->addButton(tr("Stop and Close"), false, DDialog::ButtonWarning);
    connect(question, &QDialog::finished, question, &QObject::deleteLater);
    // The index follows the order in which the buttons were added: 0 is Cancel and 1 is Stop and
    // Close. Cancel leaves the window and the run as they were.
    connect(question, &DDialog::buttonClicked, this, [this](int index) {
        if (index != 1)
            return;
        m_closeWithoutAsking = true;
        // After the question has gone: this window is deleted once it closes.
        QTimer::singleShot(0, this, [this] { close(); });
    });
    m_stopRunQuestion = question;
    question->open();
}

// Escape in a dialog leads here, and the usual reject would just hide the window. Going through
// close makes sure closeEvent runs, with its question, its saving and its deletion.
void BottlesConfigView::reject()
{
    close();
}

void BottlesConfigView::keyPressEvent(QKeyEvent *event)
{
    // Enter that a field leaves over only confirms that field: no button of the window is
    // its default action (a focused button still takes its own Enter).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepted, so that the key does not travel on to a parent widget either.
        event->accept();
        return;
    }
    DAbstractDialog::keyPressEvent(event);
}

// Accepts a drag with any addresses at all; which of the files are usable is decided only at the
// drop.
void BottlesConfigView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void BottlesConfigView::dropEvent(QDropEvent *event)
{
    // Each executable is added in a call of its own, so several dropped files become separate
    // programs. Files that droppedExecutables leaves out are passed over without a message.
    for (const QString &file : droppedExecutables(event->mimeData()->urls()))
        ChooseExecutableDialog::addExternalProgram(m_bottleName, {file});
    event->accept();
}

void BottlesConfigView::showEvent(QShowEvent *event)
{
    DAbstractDialog::showEvent(event);
    // A spontaneous event comes from the window system, for instance when the window is restored
    // after being minimized. The size and the place chosen by the user are then left alone.
    if (event->spontaneous())
        return;
    // Must come before the placing below, which centres the window by its current size.
    slotstoggleLogsView();
    // The dialog was placed over its parent window for the size it had before the line
    // above: placed again for its own size, a window as high as the main window covers it
    // instead of leaving a strip of it showing below.
    QWidget *over = parentWidget() ? parentWidget()->window() : nullptr;
    if (over && over->isVisible()) {
        // For a size of 1400 by 700 and a parent centred at 960, 540, the rectangle moves from 0,
        // 0 to 261, 191. Without a visible parent, the placement made by the dialog stays.
        QRect placed(QPoint(0, 0), size());
        placed.moveCenter(over->geometry().center());
        setGeometry(placed);
    }
}

void BottlesConfigView::showChangeFailed(const QString &method, const QString &message)
{
    // Both values are filled in by a single arg call, so a "%1" that happens to be part of the
    // method or message text is shown as it is and not replaced in turn.
    Lyr::Widget::DMessageManager::instance()->sendMessage(this, QIcon(QStringLiteral(":/images/warning.svg")),
                                                          tr("Changing the setting failed (%1): %2").arg(method, message));
}
