#include "bottlesconfigview.h"

#include "appentrybutton.h"
#include "bottlechangesender.h"
#include "bottlesettingsrules.h"
#include "bottlessetupview.h"
#include "componentslistview.h"
#include "componentsmodel.h"
#include "componentsswitcherwidget.h"
#include "debugginglogsview.h"
#include "debugrunrules.h"
#include "overridelistviews.h"
#include "overridemodels.h"
#include "wineparamscfgwidget.h"

#include <backend/bottleactions.h>
#include <backend/bottlesconfig.h>
#include <backend/pathmapping.h>
#include <core/appsettings.h>
#include <core/packagequeries.h>
#include <core/systeminfo.h>
#include <gui/dguiapplicationhelper.h>
#include <chooseexecutabledialog.h>
#include <graphicsdrivercheck.h>
#include <offlinecomponentsdialog.h>
#include <core/desktopservices.h>
#include <diagnosis/appbootingstatemanager.h>
#include <diagnosis/winelogparser.h>
#include <launch/exefilechecker.h>
#include <launch/launchpaths.h>
#include <launch/run/envinit.h>
#include <launch/winelauncher.h>
#include <widget/dflowlayout.h>
#include <widgets/custombuttons.h>
#include <widgets/detailbuttons.h>
#include <widgets/frametableview.h>
#include <widget/dbuttonbox.h>
#include <widget/dcombobox.h>
#include <widget/ddialog.h>
#include <widget/dfontsizemanager.h>
#include <widget/dframe.h>
#include <widget/diconbutton.h>
#include <widget/dlabel.h>
#include <widget/dsearchedit.h>
#include <widget/dspinner.h>
#include <widget/dspinbox.h>
#include <widget/dsuggestbutton.h>
#include <widget/dswitchbutton.h>
#include <widget/dtitlebar.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDBusPendingCallWatcher>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFormLayout>
#include <QProcess>
#include <QDebug>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtConcurrent>

using namespace Lyr::Widget;
using namespace BottleSettingsRules;

namespace {

// Shows or hides the settings row that holds the widget.
void setSettingsRowVisible(QWidget *widget, bool visible)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->accessibleName().contains(QLatin1String("basic_settings_item"))) {
            w->setVisible(visible);
            return;
        }
    }
}

QLabel *sectionTitle(const QString &text, QWidget *parent, DFontSizeManager::SizeType size = DFontSizeManager::T5)
{
    auto *label = new QLabel(text, parent);
    DFontSizeManager::instance()->bind(label, size, 63);
    applyTitleColor(label);
    QObject::connect(Lyr::Gui::DGuiApplicationHelper::instance(),
                     &Lyr::Gui::DGuiApplicationHelper::themeTypeChanged, label, [label] { applyTitleColor(label); });
    return label;
}

QHBoxLayout *descriptionRow(const QString &text, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->setAlignment(Qt::AlignLeft);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *label = new DLabel(text, parent);
    DFontSizeManager::instance()->bind(label, DFontSizeManager::T8);
    row->addWidget(label, 1);
    return row;
}

template<typename T>
void setBlocked(T *widget, const std::function<void(T *)> &set)
{
    const bool blocked = widget->blockSignals(true);
    set(widget);
    widget->blockSignals(blocked);
}

int baseWidth = -1;

QStringList comboItems(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// A tile's picture from the program's icon file, at most twice the tile's icon size (for
// high-DPI screens). Safe on any thread: the window reads the icons of a load in parallel.
QImage tileIconImage(const QString &file)
{
    if (file.isEmpty())
        return {};
    QImage image(file);
    if (image.width() > 88 || image.height() > 88)
        image = image.scaled(88, 88, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

BottlesConfigView::BottlesConfigView(const QString &bottleName, QWidget *parent)
    : DAbstractDialog(parent)
    , m_bottleName(bottleName)
    , m_sender(new BottleChangeSender(this))
{
    setAccessibleName(QStringLiteral("bottles_config_view"));
    setAcceptDrops(true);

    auto *titlebar = new DTitlebar(this);
    titlebar->setIcon(QIcon::fromTheme(QStringLiteral("kavlin-wine-builder")));
    titlebar->setMenuVisible(false);
    titlebar->setAccessibleName(QStringLiteral("bottles_config_view_titlebar"));
    auto *rightWidgets = new QWidget(titlebar);
    rightWidgets->setAccessibleName(QStringLiteral("titlebar_right_widgets"));
    auto *rightLayout = new QHBoxLayout(rightWidgets);
    rightLayout->setContentsMargins(0, 0, 10, 0);
    m_toggleLogs = new CustomIconButton(rightWidgets);
    m_toggleLogs->setIcon(QIcon::fromTheme(QStringLiteral("zel_toggle_logs")));
    m_toggleLogs->setToolTip(tr("Toggle logs"));
    m_toggleLogs->setIconSize(QSize(20, 14));
    m_toggleLogs->setAccessibleName(QStringLiteral("zel_toggle_logs_btn"));
    m_toggleLogs->setFlat(!isConfigToolbarExpanded());
    rightLayout->addWidget(m_toggleLogs);
    titlebar->addWidget(rightWidgets, Qt::AlignRight);

    m_outerStack = new QStackedWidget(this);
    m_outerStack->setAccessibleName(QStringLiteral("bottles_config_view_contents"));
    m_loadingView = new BottlesSetupView(m_outerStack);
    m_loadingView->setAccessibleName(QStringLiteral("bottles_loading_view"));
    m_outerStack->addWidget(m_loadingView);
    m_contents = buildContents();
    m_outerStack->addWidget(m_contents);
    m_outerStack->setCurrentIndex(0);

    connect(m_tabBox, &DButtonBox::buttonClicked, this, &BottlesConfigView::onConfigurePageToggled);
    connect(m_toggleLogs, &QAbstractButton::clicked, this, [this] {
        setConfigToolbarExpanded(!isConfigToolbarExpanded());
        m_toggleLogs->setFlat(!isConfigToolbarExpanded());
        slotstoggleLogsView();
    });
    connect(BottlesConfig::instance(), &BottlesConfig::program_added, this, &BottlesConfigView::onProgramAdded);
    connect(m_sender, &BottleChangeSender::failed, this, &BottlesConfigView::onChangeFailed);
    connectBasicControls();
    if (QAbstractButton *first = m_tabBox->button(0))
        first->click();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titlebar, 0, Qt::AlignTop);
    layout->addWidget(m_outerStack, 1);
    slotstoggleLogsView();
}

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
    const QStringList tabs{tr("Basic Configuration"), tr("Wine Parameter"), tr("DLL Override"),
                           tr("Font Replacement"), tr("Component Installation"), tr("Debugging Tools")};
    QList<DButtonBoxButton *> buttons;
    for (const QString &tab : tabs)
        buttons << new DButtonBoxButton(tab, m_tabBox);
    m_tabBox->setButtonList(buttons, true);
    for (int i = 0; i < buttons.size(); ++i)
        m_tabBox->setId(buttons.at(i), i);
    left->addWidget(m_tabBox);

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
    stop->hide();
    auto *run = new DSuggestButton(tr("Debugging Runs"), m_leftColumn);
    run->setAccessibleName(QStringLiteral("run_debugging_btn"));
    run->setFixedWidth(184);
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

QWidget *BottlesConfigView::buildAppList()
{
    auto *frame = new DFrame(m_leftColumn);
    frame->setFrameRounded(true);
    frame->setLineWidth(0);
    frame->setAccessibleName(QStringLiteral("content_applist_frame"));
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    m_appScroll = new QScrollArea(frame);
    m_appScroll->setAccessibleName(QStringLiteral("content_applist_scrollarea"));
    m_appScroll->setFrameShape(QFrame::NoFrame);
    m_appScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_appScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_appScroll->setWidgetResizable(true);
    m_appScroll->viewport()->setAutoFillBackground(false);
    auto *listWidget = new QWidget(m_appScroll);
    listWidget->setAccessibleName(QStringLiteral("content_applist_widget"));
    m_appLayout = new QHBoxLayout(listWidget);
    m_appLayout->setAlignment(Qt::AlignLeft);
    m_appLayout->setSpacing(20);
    auto *addTile = new AppEntryButton(listWidget);
    addTile->setAccessibleName(QStringLiteral("content_applist_addentry"));
    m_addButton = new DIconButton(DStyle::SP_IncreaseElement, addTile);
    m_addButton->setAccessibleName(QStringLiteral("content_applist_addentry_btn"));
    addTile->setIconWidget(m_addButton);
    m_appLayout->addWidget(addTile);
    m_appScroll->setWidget(listWidget);
    m_appScroll->installEventFilter(this);
    frameLayout->addWidget(m_appScroll);
    connect(m_addButton, &QAbstractButton::clicked, this, &BottlesConfigView::onAddEntryButtonClicked);

    m_entryMenu = new QMenu(this);
    QAction *terminal = m_entryMenu->addAction(tr("Run in terminal"));
    QAction *folder = m_entryMenu->addAction(tr("Open folder of app"));
    QAction *internet = m_entryMenu->addAction(tr("Internet Settings"));
    m_deleteAction = m_entryMenu->addAction(tr("Delete"));
    connect(terminal, &QAction::triggered, this, &BottlesConfigView::onOpenInTerminalActionTriggered);
    connect(internet, &QAction::triggered, this, &BottlesConfigView::onOpenInternalOptsTriggered);
    connect(folder, &QAction::triggered, this, &BottlesConfigView::onOpenFolderActionTriggered);
    connect(m_deleteAction, &QAction::triggered, this, &BottlesConfigView::onDeleteActionTriggered);
    return frame;
}

QWidget *BottlesConfigView::settingsRow(const QString &title, const QString &tip, const QList<QWidget *> &controls,
                                        QWidget *extra)
{
    auto *row = new QWidget;
    row->setAccessibleName(QStringLiteral("basic_settings_item"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *leftHalf = new QHBoxLayout;
    leftHalf->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    leftHalf->setContentsMargins(10, 14, 10, 14);
    leftHalf->setSpacing(10);
    leftHalf->addWidget(new DLabel(title, row));
    if (!tip.isEmpty())
        leftHalf->addWidget(new HelpHoverButton(tip, row));
    if (extra)
        leftHalf->addWidget(extra, 1, Qt::AlignLeft);
    auto *rightHalf = new QHBoxLayout;
    rightHalf->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rightHalf->setContentsMargins(0, 0, 10, 0);
    rightHalf->setSpacing(10);
    for (QWidget *control : controls)
        rightHalf->addWidget(control, 1);
    layout->addLayout(leftHalf, 1);
    layout->addLayout(rightHalf, 1);
    return row;
}

QWidget *BottlesConfigView::buildBasicPage()
{
    auto *scroll = new QScrollArea(m_pages);
    scroll->setAccessibleName(QStringLiteral("basic_config_scrollarea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *area = new QWidget(scroll);
    area->setAccessibleName(QStringLiteral("basic_config_area"));
    auto *areaLayout = new QVBoxLayout(area);
    areaLayout->setSpacing(4);
    areaLayout->setContentsMargins(0, 0, 0, 0);

    // A failed change is shown here until the next successful load.
    m_errorLabel = new QLabel(area);
    m_errorLabel->setAccessibleName(QStringLiteral("basic_config_error_label"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("color: #FF3932;"));
    m_errorLabel->hide();
    areaLayout->addWidget(m_errorLabel);

    m_windowsCombo = new DComboBox(area);
    m_windowsCombo->setAccessibleName(QStringLiteral("window_version_combobox"));
    m_windowsCombo->setEditable(false);
    m_windowsCombo->addItems(windowsVersionItems());
    m_windowsCombo->installEventFilter(this);
    m_runnerSwitcher = new ComponentsSwitcherWidget(ComponentsSwitcherWidget::Runner, area);
    m_runnerSwitcher->setAccessibleName(QStringLiteral("wine_version_combobox"));
    m_memOptimized = new DSwitchButton(area);
    m_memOptimized->setAccessibleName(QStringLiteral("mem_optimized_switch_btn"));
    m_ntsync = new DSwitchButton(area);
    m_ntsync->setAccessibleName(QStringLiteral("ntsync_switch_btn"));
    ProtonTips *protonTips = isAmd64() ? new ProtonTips(area) : nullptr;

    auto *versionGroup = new DFrame(area);
    versionGroup->setAccessibleName(QStringLiteral("version_config_group"));
    auto *versionLayout = new QVBoxLayout(versionGroup);
    versionLayout->setContentsMargins(0, 0, 0, 0);
    versionLayout->setSpacing(1);
    versionLayout->addWidget(settingsRow(tr("Windows version"), QString(), {m_windowsCombo}));
    auto *wineVersion = new QWidget(versionGroup);
    wineVersion->setAccessibleName(QStringLiteral("wine_version_widget"));
    auto *wineLayout = new QVBoxLayout(wineVersion);
    wineLayout->setContentsMargins(0, 0, 0, 0);
    wineLayout->setSpacing(0);
    wineLayout->addWidget(settingsRow(tr("Wine version"), QString(), {m_runnerSwitcher}, protonTips));
    wineLayout->addWidget(settingsRow(tr("Memory optimization"), QString(), {m_memOptimized}));
    wineLayout->addWidget(settingsRow(
        tr("NTSync"), tr("Optimize the operational efficiency in high-concurrency scenarios such as gaming"),
        {m_ntsync}));
    versionLayout->addWidget(wineVersion);

    m_rendererCombo = new DComboBox(area);
    m_rendererCombo->setAccessibleName(QStringLiteral("d3drenderer_combobox"));
    m_rendererCombo->addItems(rendererTable().values());
    m_discreteGpu = new DSwitchButton(area);
    m_discreteGpu->setAccessibleName(QStringLiteral("discrete_gpu_switch_btn"));
    m_cpuRendering = new DSwitchButton(area);
    m_cpuRendering->setAccessibleName(QStringLiteral("software_render_switch_btn"));
    m_dpiSpin = new DSpinBox(area);
    m_dpiSpin->setAccessibleName(QStringLiteral("dpi_spinbox"));
    m_dpiSpin->setRange(96, 480);
    m_dpiSpin->setSingleStep(30);
    m_dpiSpin->lineEdit()->setClearButtonEnabled(true);
    m_dpiTimer = new QTimer(this);
    m_dpiTimer->setInterval(600);
    m_dpiTimer->setSingleShot(true);
    m_dxvkSwitcher = new ComponentsSwitcherWidget(ComponentsSwitcherWidget::Dxvk, area);
    m_dxvkSwitcher->setAccessibleName(QStringLiteral("dxvk_versions_combobox"));
    m_vkd3dSwitcher = new ComponentsSwitcherWidget(ComponentsSwitcherWidget::Vkd3d, area);
    m_vkd3dSwitcher->setAccessibleName(QStringLiteral("vkd3d_versions_combobox"));

    auto *basicGroup = new DFrame(area);
    basicGroup->setAccessibleName(QStringLiteral("basic_config_group"));
    auto *basicLayout = new QVBoxLayout(basicGroup);
    basicLayout->setContentsMargins(0, 0, 0, 0);
    basicLayout->setSpacing(1);
    auto *render = new QWidget(basicGroup);
    render->setAccessibleName(QStringLiteral("render_method_widget"));
    auto *renderLayout = new QVBoxLayout(render);
    renderLayout->setContentsMargins(0, 0, 0, 0);
    renderLayout->setSpacing(0);
    renderLayout->addWidget(settingsRow(tr("WineD3D Rendering Method"),
                                        tr("If there is a black screen, you can set wineD3D rendering mode to gdi."),
                                        {m_rendererCombo}));
    renderLayout->addWidget(settingsRow(tr("Use discrete GPU"), QString(), {m_discreteGpu}));
    renderLayout->addWidget(settingsRow(tr("CPU rendering"), QString(), {m_cpuRendering}));
    basicLayout->addWidget(render);
    basicLayout->addWidget(settingsRow(tr("Display DPI"), tr("Range 96-480"), {m_dpiSpin}));
    const QString graphicsTip = tr("Improve the experience of games and 3D rendering applications");
    basicLayout->addWidget(settingsRow(QStringLiteral("dxvk"), graphicsTip, {m_dxvkSwitcher}));
    basicLayout->addWidget(settingsRow(QStringLiteral("vkd3d"), graphicsTip, {m_vkd3dSwitcher}));

    areaLayout->addWidget(versionGroup, 1);
    areaLayout->addWidget(basicGroup, 1);
    scroll->setWidget(area);
    return scroll;
}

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

namespace {

// A tab of one table: the description row with the add button (and further buttons) above
// the view in a frame with its empty placeholder.
QWidget *tablePage(QWidget *parent, const QString &name, const QString &description, QWidget **addButton,
                   const QList<QWidget *> &buttons, QTreeView *view, QAbstractItemModel *model,
                   const QString &emptyText, const QString &emptyIcon, int firstColumnWidth)
{
    auto *page = new QWidget(parent);
    page->setAccessibleName(name + QStringLiteral("_area"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QHBoxLayout *row = descriptionRow(description, page);
    auto *add = new DIconButton(DStyle::SP_IncreaseElement, page);
    add->setAccessibleName(name + QStringLiteral("_addbtn"));
    add->setFixedSize(36, 36);
    *addButton = add;
    row->addWidget(add);
    for (QWidget *button : buttons) {
        button->setParent(page);
        row->addWidget(button);
    }
    layout->addLayout(row);
    auto *frame = new FrameTableView(page);
    frame->setAccessibleName(name + QStringLiteral("_listview_frame"));
    frame->setView(view, model);
    frame->setEmptyPlaceholder(emptyText, QIcon::fromTheme(emptyIcon));
    view->setSortingEnabled(true);
    view->setColumnWidth(0, firstColumnWidth);
    layout->addWidget(frame, 1);
    return page;
}

} // namespace

QWidget *BottlesConfigView::buildDllOverridePage()
{
    auto *scan = new QPushButton(QStringLiteral("       "));
    scan->setAccessibleName(QStringLiteral("dlloverride_scanbtn"));
    scan->setFixedSize(58, 36);
    scan->setIcon(QIcon::fromTheme(QStringLiteral("zel_configure")));
    scan->setIconSize(QSize(26, 26));
    auto *menu = new QMenu(scan);
    QAction *scanDlls = menu->addAction(tr("Scan app dlls from bottles"));
    QAction *disableUpdaters = menu->addAction(tr("Disable app updater"));
    scan->setMenu(menu);
    m_dllOverrides = new DllOverrideListView;
    QWidget *add = nullptr;
    QWidget *page = tablePage(m_pages, QStringLiteral("dlloverride"),
                              tr("Set the way to load the dll, double click the option to edit"), &add, {scan},
                              m_dllOverrides, m_dllOverrides->overrides(), tr("There are no DLLs overridden"),
                              QStringLiteral("zel_empty_dlllist"), 310);
    connect(static_cast<QAbstractButton *>(add), &QAbstractButton::pressed, m_dllOverrides,
            &DllOverrideListView::addNewOverride);
    connect(scanDlls, &QAction::triggered, m_dllOverrides, &DllOverrideListView::scanAppDlls);
    connect(disableUpdaters, &QAction::triggered, m_dllOverrides, &DllOverrideListView::disableAppUpdaters);
    return page;
}

QWidget *BottlesConfigView::buildFontReplacementPage()
{
    m_fontReplacements = new FontReplacementListView;
    QWidget *add = nullptr;
    QWidget *page = tablePage(m_pages, QStringLiteral("fontreplacement"),
                              tr("If windows fonts don't exist, use system fonts instead."), &add, {},
                              m_fontReplacements, m_fontReplacements->replacements(), tr("There are no fonts replaced"),
                              QStringLiteral("zel_empty_fontlist"), 320);
    connect(static_cast<QAbstractButton *>(add), &QAbstractButton::pressed, this, [this] {
        m_fontReplacements->addNewReplacements(QString(), QString(), false);
        const QModelIndex first = m_fontReplacements->replacements()->index(0, 0);
        m_fontReplacements->setCurrentIndex(first);
        m_fontReplacements->edit(first);
    });
    return page;
}

QWidget *BottlesConfigView::buildComponentsPage()
{
    auto *page = new QWidget(m_pages);
    page->setAccessibleName(QStringLiteral("components_area"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto *tips = new QWidget(page);
    tips->setAccessibleName(QStringLiteral("components_tips_widget"));
    DFontSizeManager::instance()->bind(tips, DFontSizeManager::T8);
    auto *tipsLayout = new QHBoxLayout(tips);
    tipsLayout->setAlignment(Qt::AlignLeft);
    tipsLayout->setContentsMargins(0, 0, 0, 0);
    auto *search = new DSearchEdit(tips);
    search->setAccessibleName(QStringLiteral("components_search_edit"));
    search->lineEdit()->setAlignment(Qt::AlignLeft);
    search->setPlaceholderText(
        tr("Install the recommended system components to improve the success rate of the application."));
    m_componentsSearch = search;
    tipsLayout->addWidget(search, 1);
    auto *installing = new QWidget(tips);
    auto *installingLayout = new QHBoxLayout(installing);
    installingLayout->setAlignment(Qt::AlignLeft);
    installingLayout->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new DSpinner(installing);
    spinner->setFixedSize(14, 14);
    m_componentsSpinner = spinner;
    m_installingLabel = new DLabel(installing);
    m_installingLabel->setAccessibleName(QStringLiteral("installing_tips"));
    m_installingLabel->setFixedWidth(300);
    m_installingLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    installingLayout->addWidget(spinner);
    installingLayout->addWidget(m_installingLabel);
    tipsLayout->addWidget(installing, 0, Qt::AlignLeft);
    tipsLayout->addSpacing(20);

    QHBoxLayout *row = descriptionRow(QString(), page);
    row->insertWidget(0, tips, 1);
    auto *cancel = new CancelButton(page);
    cancel->setText(tr("Cancel"));
    cancel->setFixedSize(80, 30);
    cancel->setEnabled(false);
    cancel->setAccessibleName(QStringLiteral("cancel_btn"));
    m_componentsCancel = cancel;
    row->addWidget(cancel);
    const QList<QPair<QString, QString>> transfers{
        {QStringLiteral("zel_import_deps"), tr("Import the components that app needed")},
        {QStringLiteral("zel_export_deps"), tr("Export the components that installed")}};
    for (const auto &transfer : transfers) {
        auto *button = new CustomPushbutton(page);
        button->setFixedSize(36, 36);
        button->setIconSize(QSize(26, 26));
        button->setFlat(true);
        button->setIcon(QIcon::fromTheme(transfer.first));
        button->setToolTip(transfer.second);
        button->setAccessibleName(transfer.first + QStringLiteral("_btn"));
        const bool importing = transfer.first == QLatin1String("zel_import_deps");
        connect(button, &QAbstractButton::clicked, this, [this, importing] {
            if (importing) {
                OfflineComponentsImportDialog dialog(m_bottleName, this);
                dialog.exec();
            } else {
                OfflineComponentsExportDialog dialog(m_bottleName, this);
                dialog.exec();
            }
        });
        row->addWidget(button);
        m_componentsTransfer << button;
    }
    layout->addLayout(row);

    // The same advice as the repair of a program gives when it cannot install components.
    m_noRepositoryLabel = new DLabel(
        tr("No component repository is set up: set KAVLIN_WINE_COMPONENTS_URL to the address of "
           "a component repository's index for the backend service, then repair again."),
        page);
    m_noRepositoryLabel->setAccessibleName(QStringLiteral("components_no_repository_tips"));
    m_noRepositoryLabel->setWordWrap(true);
    m_noRepositoryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    static_cast<DLabel *>(m_noRepositoryLabel)->setForegroundRole(Lyr::Gui::DPalette::TextWarning);
    DFontSizeManager::instance()->bind(m_noRepositoryLabel, DFontSizeManager::T8);
    m_noRepositoryLabel->hide();
    layout->addWidget(m_noRepositoryLabel);

    auto *frame = new DFrame(page);
    frame->setFrameRounded(true);
    frame->setLineWidth(0);
    frame->setBackgroundRole(QPalette::AlternateBase);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(10, 10, 10, 10);
    frameLayout->setSpacing(0);
    m_components = new ComponentsListView(frame, false);
    m_components->setAutoFillBackground(false);
    m_components->viewport()->setAutoFillBackground(false);
    frameLayout->addWidget(m_components);
    layout->addWidget(frame, 1);

    ComponentsModel *model = m_components->components();
    connect(model, &ComponentsModel::startSetup, this,
            [this](const QString &name, bool downloading) { setComponentsInstalling(name, downloading); });
    connect(model, &ComponentsModel::setupDone, this, &BottlesConfigView::setComponentsIdle);
    connect(model, &ComponentsModel::repositoryMissing, m_noRepositoryLabel, &QWidget::show);
    connect(search, &DSearchEdit::textChanged, m_components, &ComponentsListView::filter);
    connect(cancel, &QAbstractButton::clicked, this, &BottlesConfigView::slotsStopInstallingDeps);
    setComponentsIdle();
    return page;
}

void BottlesConfigView::setComponentsInstalling(const QString &name, bool cancelEnabled)
{
    m_installingLabel->setText(tr("Installing %1...").arg(name));
    static_cast<DSpinner *>(m_componentsSpinner)->start();
    m_componentsSpinner->show();
    m_installingLabel->show();
    m_componentsSearch->hide();
    m_componentsCancel->show();
    m_componentsCancel->setEnabled(cancelEnabled);
    for (QWidget *button : qAsConst(m_componentsTransfer))
        button->hide();
    ComponentsModel *model = m_components->components();
    if (!name.isEmpty() && name != model->installingComponent())
        model->setInstallingComponent(name, false);
}

void BottlesConfigView::setComponentsIdle()
{
    static_cast<DSpinner *>(m_componentsSpinner)->stop();
    m_componentsSpinner->hide();
    m_installingLabel->hide();
    m_componentsSearch->show();
    m_componentsCancel->hide();
    m_components->filter(static_cast<DSearchEdit *>(m_componentsSearch)->text());
    for (QWidget *button : qAsConst(m_componentsTransfer))
        button->show();
}

void BottlesConfigView::slotsStopInstallingDeps()
{
    qInfo() << "Stop install deps -> " << m_bottleName;
    const QDBusMessage reply =
        BottlesConfig::instance()->call(QStringLiteral("cancelInstallingDependency"), m_bottleName);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qWarning() << "Failed to cancel installing dependencies:" << reply.errorMessage();
}

void BottlesConfigView::connectBasicControls()
{
    connect(m_dpiSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] {
        m_dpiTimer->stop();
        m_dpiTimer->start();
    });
    connect(m_dpiTimer, &QTimer::timeout, this, &BottlesConfigView::sendDpi);
    connect(m_rendererCombo, &QComboBox::currentTextChanged, this, &BottlesConfigView::onRendererChanged);
    connect(m_windowsCombo, &QComboBox::currentTextChanged, this, &BottlesConfigView::onWindowsVersionChanged);
    connect(m_cpuRendering, &QAbstractButton::clicked, this,
            [this](bool on) { m_sender->send(m_bottleName, QStringLiteral("setCpuRendering"), {on}); });
    connect(m_discreteGpu, &QAbstractButton::clicked, this,
            [this](bool on) { m_sender->send(m_bottleName, QStringLiteral("setDiscreteGpu"), {on}); });
    connect(m_memOptimized, &QAbstractButton::clicked, this,
            [this](bool on) { m_sender->send(m_bottleName, QStringLiteral("setMemOptimized"), {on}); });
    connect(m_ntsync, &QAbstractButton::clicked, this, &BottlesConfigView::onNtSyncSwitchBtnClicked);
    connect(m_runnerSwitcher, &ComponentsSwitcherWidget::activated, this, &BottlesConfigView::onRunnerActivated);
    connect(m_dxvkSwitcher, &ComponentsSwitcherWidget::activated, this,
            &BottlesConfigView::onGraphicsSwitcherActivated);
    connect(m_vkd3dSwitcher, &ComponentsSwitcherWidget::activated, this,
            &BottlesConfigView::onGraphicsSwitcherActivated);
}

BottlesConfigView *BottlesConfigView::findOpened(const QString &bottleName)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *view = qobject_cast<BottlesConfigView *>(widget);
        if (view && view->m_bottleName == bottleName)
            return view;
    }
    return nullptr;
}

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
    view->setWindowModality(Qt::ApplicationModal);
    return view;
}

void BottlesConfigView::closeForBottle(const QString &bottleName)
{
    if (BottlesConfigView *view = findOpened(bottleName))
        view->close();
}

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

bool BottlesConfigView::isLoading() const
{
    return m_outerStack->currentIndex() == 0;
}

void BottlesConfigView::setInitialProgram(const QString &programId)
{
    if (isLoading())
        m_initialProgram = programId;
}

void BottlesConfigView::showWineParameterTab()
{
    if (QAbstractButton *tab = m_tabBox->button(1))
        tab->click();
}

void BottlesConfigView::loadBottle(const QString &bottleName)
{
    m_bottleName = bottleName;
    DllOverrideModel *overrides = m_dllOverrides->overrides();
    FontReplacementModel *fonts = m_fontReplacements->replacements();
    overrides->bottleName = bottleName;
    fonts->bottleName = bottleName;
    qInfo() << "Loading " << bottleName;
    showLoadingView();
    overrides->clearOverrides();
    fonts->clearReplacements();
    m_components->components()->bottleName = bottleName;
    m_components->components()->resetStates();
    auto *fontWatcher = new QDBusPendingCallWatcher(
        BottlesConfig::instance()->asyncCall(QStringLiteral("listFontReplacements"), bottleName), this);
    connect(fontWatcher, &QDBusPendingCallWatcher::finished, this, [fonts, fontWatcher] {
        fontWatcher->deleteLater();
        const QDBusPendingReply<QString> reply = *fontWatcher;
        if (reply.isError())
            qWarning() << "listFontReplacements error: " << reply.error().message();
        const QJsonObject map = QJsonDocument::fromJson(reply.value().toUtf8()).object();
        for (auto it = map.begin(); it != map.end(); ++it) {
            qInfo() << "load font replacement: " << it.key() << "->" << it.value().toString();
            fonts->addNewReplacements(it.key(), it.value().toString(), false);
        }
    });
    // The DLL overrides' reply ends the load.
    auto *watcher = new QDBusPendingCallWatcher(
        BottlesConfig::instance()->asyncCall(QStringLiteral("listDllOverrides"), bottleName), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QString> reply = *watcher;
        if (reply.isError())
            qWarning() << "listDllOverrides error: " << reply.error().message();
        m_dllOverrides->overrides()->setOverrides(QJsonDocument::fromJson(reply.value().toUtf8()).object());
        setLoading(false);
        emit bottlesLoaded();
        loadConfig();
    });
}

void BottlesConfigView::loadConfig()
{
    const QJsonObject config = BottlesConfig::instance()->get(m_bottleName);
    qInfo() << "bottle config" << config;
    m_bottlePath = config.value(QStringLiteral("Path")).toString();
    m_logsView->logPath = debugLogPath();
    const QList<QJsonObject> programs =
        orderedPrograms(config.value(QStringLiteral("External_Programs")).toObject(), m_initialProgram);
    QStringList iconFiles;
    for (const QJsonObject &program : programs)
        iconFiles << program.value(QStringLiteral("icon")).toString();
    const QList<QImage> icons = QtConcurrent::blockingMapped<QList<QImage>>(iconFiles, &tileIconImage);
    for (int i = 0; i < programs.size(); ++i)
        addProgramEntry(programs.at(i), icons.at(i));
    changeSelectedIndex(0);
    m_runDebugButton->setEnabled(m_selectedIndex != -1);

    fillBasicControls(config);
    const BasicConfig basic = basicConfig(config);
    m_dxvkSwitcher->setBottleName(m_bottleName);
    m_dxvkSwitcher->setCurrentComponent(basic.dxvk.isEmpty() ? tr("Disabled") : basic.dxvk);
    m_vkd3dSwitcher->setBottleName(m_bottleName);
    m_vkd3dSwitcher->setCurrentComponent(basic.vkd3d.isEmpty() ? tr("Disabled") : basic.vkd3d);
    m_runnerSwitcher->setBottleName(m_bottleName);
    m_runnerSwitcher->setCurrentComponent(basic.runner);

    for (const QJsonValue &name : config.value(QStringLiteral("Installed_Dependencies")).toArray())
        m_components->setComponentInstalled(name.toString());
    const QString installing = BottlesConfig::instance()->getInstallingDependency(m_bottleName);
    if (!installing.isEmpty()) {
        setComponentsInstalling(installing, false);
        m_components->filter(installing);
    }

    updateRendererRows(m_rendererCombo->currentText());
    slotsUpdateMemOptimizedSwitchButtonStates();
    updateNTSyncRow();
}

void BottlesConfigView::fillBasicControls(const QJsonObject &config)
{
    const BasicConfig basic = basicConfig(config);
    setBlocked<QSpinBox>(m_dpiSpin, [&](QSpinBox *spin) { spin->setValue(basic.dpi); });
    if (!rendererTable().contains(basic.renderer))
        qWarning() << "unknown renderer value from config" << basic.renderer;
    else
        setBlocked<QComboBox>(m_rendererCombo,
                              [&](QComboBox *combo) { combo->setCurrentText(rendererTable().value(basic.renderer)); });
    setBlocked<QAbstractButton>(m_cpuRendering, [&](QAbstractButton *b) { b->setChecked(basic.cpuRendering); });
    setBlocked<QAbstractButton>(m_discreteGpu, [&](QAbstractButton *b) { b->setChecked(basic.discreteGpu); });
    setBlocked<QAbstractButton>(m_memOptimized, [&](QAbstractButton *b) { b->setChecked(basic.memOptimized); });
    setBlocked<QAbstractButton>(m_ntsync, [&](QAbstractButton *b) { b->setChecked(basic.ntsync); });
    if (!windowsVersionTable().contains(basic.windows))
        qWarning() << "unknown windows version from config" << basic.windows;
    else
        setBlocked<QComboBox>(m_windowsCombo, [&](QComboBox *combo) {
            combo->setCurrentText(windowsVersionTable().value(basic.windows));
        });
    qInfo() << "dpi" << basic.dpi << ", d3d renderer" << basic.renderer << "->" << m_rendererCombo->currentText();
    qInfo() << "windows version" << basic.windows << "->" << m_windowsCombo->currentText();
}

void BottlesConfigView::addProgramEntry(const QJsonObject &program)
{
    addProgramEntry(program, tileIconImage(program.value(QStringLiteral("icon")).toString()));
}

void BottlesConfigView::addProgramEntry(const QJsonObject &program, const QImage &icon)
{
    const QString id = program.value(QStringLiteral("id")).toString();
    if (id.isEmpty())
        return;
    for (const QJsonObject &known : qAsConst(m_programs)) {
        if (known.value(QStringLiteral("id")).toString() == id)
            return;
    }
    m_programs << program;
    auto *tile = new AppEntryButton(m_appLayout->parentWidget());
    tile->setIcon(icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon)));
    tile->setText(program.value(QStringLiteral("name")).toString());
    m_appLayout->insertWidget(m_appLayout->count() - 1, tile);
    connect(tile, &AppEntryButton::clicked, this, [this, tile] { onAppEntryBtnClicked(tile); });
    connect(tile, &AppEntryButton::rightClicked, this, [this, tile] { onAppEntryBtnRightClicked(tile); });
    const QSharedPointer<ProgramLaunchParams> params = ProgramLaunchParams::fromProgram(m_bottleName, program);
    qInfo() << "program envs" << params->envs;
    m_launchParams << params;
}

void BottlesConfigView::onProgramAdded(const QString &bottle, const QString &uuid, const QString &)
{
    if (bottle != m_bottleName)
        return;
    const QJsonObject program = BottlesConfig::instance()
                                    ->get(m_bottleName)
                                    .value(QStringLiteral("External_Programs"))
                                    .toObject()
                                    .value(uuid)
                                    .toObject();
    if (program.isEmpty()) {
        qWarning() << "The program is empty.";
        return;
    }
    addProgramEntry(program);
}

void BottlesConfigView::onAppEntryBtnClicked(AppEntryButton *btn)
{
    changeSelectedIndex(btn);
}

void BottlesConfigView::onAppEntryBtnRightClicked(AppEntryButton *btn)
{
    changeSelectedIndex(btn);
    m_deleteAction->setVisible(m_programs.size() >= 2);
    m_entryMenu->popup(QCursor::pos());
}

void BottlesConfigView::changeSelectedIndex(AppEntryButton *btn)
{
    const int index = m_appLayout->indexOf(btn);
    if (index < 0 || m_programs.isEmpty() || index >= m_programs.size()) {
        qWarning() << "AppEntryButton not in list" << btn;
        return;
    }
    if (m_selectedIndex >= 0 && m_selectedIndex < m_programs.size()) {
        if (auto *old = qobject_cast<AppEntryButton *>(m_appLayout->itemAt(m_selectedIndex)->widget()))
            old->setSelected(false);
    }
    btn->setSelected(true);
    m_wineParams->setProgram(m_launchParams.at(index));
    m_selectedIndex = index;
    m_logsView->logPath = debugLogPath();
}

void BottlesConfigView::changeSelectedIndex(int index)
{
    if (index < 0 || index >= m_programs.size())
        return;
    if (auto *tile = qobject_cast<AppEntryButton *>(m_appLayout->itemAt(index)->widget()))
        changeSelectedIndex(tile);
}

void BottlesConfigView::syncCurrentAppEntry()
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_programs.size()) {
        qWarning() << "Entry not found";
        return;
    }
    BottlesConfig::instance()->asyncCall(
        QStringLiteral("updateExternalProgram"), m_bottleName,
        QString::fromUtf8(QJsonDocument(m_programs.at(m_selectedIndex)).toJson(QJsonDocument::Compact)));
}

void BottlesConfigView::onOpenFolderActionTriggered()
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_programs.size()) {
        qWarning() << "Entry not found";
        return;
    }
    showProgramInFileManager(m_bottleName, m_programs.at(m_selectedIndex).value(QStringLiteral("id")).toString());
}

void BottlesConfigView::onDeleteActionTriggered()
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_programs.size()) {
        qWarning() << "Entry not found";
        return;
    }
    const int old = m_selectedIndex;
    BottlesConfig::instance()->removeExternalProgram(m_bottleName,
                                                     m_programs.at(old).value(QStringLiteral("id")).toString());
    m_programs.removeAt(old);
    m_launchParams.removeAt(old);
    if (m_selectedIndex >= m_programs.size())
        m_selectedIndex = m_programs.size() - 1;
    if (QLayoutItem *item = m_appLayout->takeAt(old)) {
        if (QWidget *tile = item->widget()) {
            disconnect(tile, nullptr, this, nullptr);
            tile->hide();
            tile->deleteLater();
        }
        delete item;
    }
    if (m_selectedIndex >= 0) {
        // The tile now at the selected index was never deselected: select it afresh.
        const int index = m_selectedIndex;
        m_selectedIndex = -1;
        changeSelectedIndex(index);
    }
    m_runDebugButton->setEnabled(m_selectedIndex != -1);
}

void BottlesConfigView::onAddEntryButtonClicked()
{
    {
        ChooseExecutableDialog dialog(tr("Adding application shortcuts"), this);
        dialog.loadPrograms(m_bottleName);
        dialog.exec();
    }
    activateWindow();
}

QString BottlesConfigView::currentAppExePath() const
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_programs.size()) {
        qWarning() << "Entry not found";
        return {};
    }
    const QString path = m_programs.at(m_selectedIndex).value(QStringLiteral("path")).toString();
    return isWindowsDrivePath(path) ? windowsToUnixPath(m_bottlePath, path) : path;
}

ComponentsSwitcherWidget *BottlesConfigView::switcher(int componentType) const
{
    switch (componentType) {
    case ComponentsSwitcherWidget::Runner:
        return m_runnerSwitcher;
    case ComponentsSwitcherWidget::Dxvk:
        return m_dxvkSwitcher;
    default:
        return m_vkd3dSwitcher;
    }
}

void BottlesConfigView::onConfigurePageToggled()
{
    const int id = m_tabBox->checkedId();
    if (id >= 0 && id < m_pages->count())
        m_pages->setCurrentIndex(id);
    if (id == 1)
        m_wineParams->refreshEmulators();
}

void BottlesConfigView::sendDpi()
{
    m_dpiTimer->stop();
    qInfo() << "setdpi: " << m_dpiSpin->value();
    m_sender->send(m_bottleName, QStringLiteral("setDPI"), {m_dpiSpin->value()});
}

void BottlesConfigView::onRendererChanged(const QString &text)
{
    const QString key = keyForText(rendererTable(), text);
    if (!key.isEmpty())
        m_sender->send(m_bottleName, QStringLiteral("setD3dRenderer"), {key});
    if (text != QLatin1String("vulkan")) {
        for (ComponentsSwitcherWidget *graphics : {m_dxvkSwitcher, m_vkd3dSwitcher}) {
            if (graphics->currentText() == tr("Disabled"))
                continue;
            const bool blocked = graphics->blockSignals(true);
            graphics->selectAndActivate(tr("Disabled"));
            graphics->blockSignals(blocked);
        }
    }
    updateRendererRows(text);
}

void BottlesConfigView::onGraphicsSwitcherActivated()
{
    if (m_dxvkSwitcher->currentText() != tr("Disabled") || m_vkd3dSwitcher->currentText() != tr("Disabled"))
        m_rendererCombo->setCurrentText(QStringLiteral("vulkan"));
    updateRendererRows(m_rendererCombo->currentText());
}

void BottlesConfigView::updateRendererRows(const QString &text)
{
    const RendererRows rows = rendererRows(text);
    if (!rows.known)
        return;
    setSettingsRowVisible(m_discreteGpu, rows.discreteGpuVisible);
    setSettingsRowVisible(m_cpuRendering, rows.cpuRenderingVisible);
}

void BottlesConfigView::onWindowsVersionChanged(const QString &text)
{
    const QString key = keyForText(windowsVersionTable(), text);
    if (key.isEmpty())
        return;
    qInfo() << "setWindowsVersion: " << key;
    m_sender->send(m_bottleName, QStringLiteral("setWindowsVersion"), {key});
}

void BottlesConfigView::onNtSyncSwitchBtnClicked()
{
    m_sender->send(m_bottleName, QStringLiteral("setNTSync"), {m_ntsync->isChecked()});
}

void BottlesConfigView::onRunnerActivated()
{
    checkGraphicsDriverForProgram();
    slotsUpdateMemOptimizedSwitchButtonStates();
    updateNTSyncRow();
}

void BottlesConfigView::slotsUpdateMemOptimizedSwitchButtonStates(int)
{
    const RunnerRows rows = runnerRows(m_runnerSwitcher->currentText(), false, false);
    if (rows.memForcedOn) {
        setBlocked<QAbstractButton>(m_memOptimized, [](QAbstractButton *b) { b->setChecked(true); });
        m_memOptimized->setEnabled(false);
    } else {
        m_memOptimized->setEnabled(true);
    }
    setSettingsRowVisible(m_memOptimized, rows.memRowVisible);
}

void BottlesConfigView::updateNTSyncRow()
{
    const QString runner = m_runnerSwitcher->currentText();
    const NtSyncNeed need = ntSyncNeed(runner);
    const int run = ++m_runnerRuleRun;
    if (need == NtSyncNeed::Never) {
        setSettingsRowVisible(m_ntsync, false);
        emit runnerRulesApplied();
        return;
    }
    // modinfo and the package tools may take a while: asked on the pool, applied when the
    // answer is still about the runner shown.
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, run, runner] {
        watcher->deleteLater();
        if (run != m_runnerRuleRun || runner != m_runnerSwitcher->currentText())
            return;
        setSettingsRowVisible(m_ntsync, watcher->result());
        emit runnerRulesApplied();
    });
    watcher->setFuture(QtConcurrent::run([need] {
        const bool module = ntSyncModuleAvailable();
        const bool package = need == NtSyncNeed::KernelModuleAndStagingPackage && module
                             && isDependencySatisfied(ntSyncStagingDependency());
        return need == NtSyncNeed::KernelModule ? module : module && package;
    }));
}

void BottlesConfigView::checkGraphicsDriverForProgram()
{
    const QString runner = m_runnerSwitcher->currentText();
    const QString path = currentAppExePath();
    if (path.isEmpty()) {
        qWarning() << "entry not found";
        return;
    }
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher->result())
            showDriverWarning();
    });
    watcher->setFuture(QtConcurrent::run([path, runner] {
        if (!is32BitPe(path)) {
            qWarning() << "not a 32-bit PE, skip check";
            return false;
        }
        return isAmd64() && isGeProtonRunner(runner) && !isI386VulkanDriverInstalled();
    }));
}

void BottlesConfigView::showDriverWarning()
{
    const bool chinese = QLocale().name().startsWith(QLatin1String("zh"));
    const QString helpPage = chinese ? QStringLiteral("https://www.debian.org/releases/stable/amd64/ch06s04.zh-cn.html")
                                     : QStringLiteral("https://wiki.debian.org/GraphicsCard");
    auto *dialog = new DDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setIcon(QIcon::fromTheme(QStringLiteral("dialog-warning")));
    dialog->setTitle(tr("Currently you are running a program that requires a 32-bit graphics card driver, please "
                        "confirm the model and type of your current device's graphics cardand install the "
                        "corresponding driver."));
    auto *content = new QWidget(dialog);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 10, 0, 0);
    const QString link = QStringLiteral("<a style=\"text-decoration: none;\" href=\"%1\">%2</a>")
                             .arg(helpPage, tr("\"How to Install Graphics Card Driver\""));
    auto *label = new DLabel(tr("Please refer to ") + link
                                 + tr(" for graphics card driver installation. Installation of the wrong graphics "
                                      "card driver may cause the system to fail to start, so please proceed with "
                                      "caution!"),
                             content);
    label->setStyleSheet(QStringLiteral("font-weight: 500;"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setOpenExternalLinks(true);
    label->setFixedWidth(chinese ? 344 : 514);
    contentLayout->addWidget(label);
    dialog->addContent(content);
    dialog->addButton(tr("Close"));
    dialog->addButton(tr("I already know"), true, DDialog::ButtonRecommend);
    dialog->setWordWrapMessage(true);
    dialog->setFixedWidth(chinese ? 380 : 550);
    dialog->setModal(true);
    dialog->show();
}

void BottlesConfigView::onChangeFailed(const QString &method, const QString &message)
{
    // The control goes back to what the bottle really holds.
    m_errorLabel->setText(tr("Changing the setting failed (%1): %2").arg(method, message));
    m_errorLabel->show();
    fillBasicControls(BottlesConfig::instance()->get(m_bottleName));
    updateRendererRows(m_rendererCombo->currentText());
}

bool BottlesConfigView::ensureProtonEnvironment()
{
    if (!isGeProtonRunner(m_runnerSwitcher->currentText()))
        return true;
    if (checkEnvInitNeeded(protonEnvInitScript())) {
        runEnvInit(protonEnvInitScript(), true);
        return false;
    }
    return true;
}

void BottlesConfigView::slotstoggleLogsView()
{
    const bool expanded = isConfigToolbarExpanded();
    m_rightPanel->setVisible(expanded);
    if (baseWidth < 0)
        baseWidth = m_leftColumn->sizeHint().width() + 80;
    setFixedWidth(expanded ? baseWidth + m_rightPanel->sizeHint().width() + 35 : baseWidth);
    setFixedHeight(700);
    QTimer::singleShot(200, m_leftColumn, [column = m_leftColumn] { column->update(); });
}

bool BottlesConfigView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_windowsCombo && event->type() == QEvent::Resize) {
        for (ComponentsSwitcherWidget *s : {m_runnerSwitcher, m_dxvkSwitcher, m_vkd3dSwitcher}) {
            s->setFixedHeight(m_windowsCombo->sizeHint().height());
            s->setFixedWidth(m_windowsCombo->width());
        }
    } else if (watched == m_appScroll && event->type() == QEvent::Wheel) {
        const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
        if (delta != 0) {
            QScrollBar *bar = m_appScroll->horizontalScrollBar();
            bar->setValue(bar->value() - delta / 8);
        }
    }
    return DAbstractDialog::eventFilter(watched, event);
}

void BottlesConfigView::closeEvent(QCloseEvent *event)
{
    // A DPI still waiting for its timer is sent now rather than lost.
    if (m_dpiTimer->isActive())
        sendDpi();
    // Only what the user changed is written back.
    if (m_wineParams->isModified())
        m_wineParams->save();
    emit closed();
    event->accept();
    deleteLater();
}

void BottlesConfigView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void BottlesConfigView::dropEvent(QDropEvent *event)
{
    for (const QString &file : droppedExecutables(event->mimeData()->urls()))
        ChooseExecutableDialog::addExternalProgram(m_bottleName, {file});
    event->accept();
}

void BottlesConfigView::showEvent(QShowEvent *event)
{
    DAbstractDialog::showEvent(event);
    if (!event->spontaneous())
        slotstoggleLogsView();
}

// --- Debugging tools and runs ---------------------------------------------------------------

namespace {

QToolButton *toolButton(const QString &text, const QString &icon, bool danger, QWidget *parent)
{
    auto *button = new CustomToolButton(parent);
    button->setText(text);
    button->setToolTip(text);
    button->setFixedHeight(40);
    button->setIconSize(QSize(24, 24));
    if (!icon.isEmpty())
        button->setIcon(QIcon::fromTheme(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAccessibleName(icon + QStringLiteral("_btn"));
    DFontSizeManager::instance()->bind(button, DFontSizeManager::T8);
    if (danger)
        button->setStyleSheet(QStringLiteral("color: #FF3932;"));
    return button;
}

} // namespace

QWidget *BottlesConfigView::buildDebuggingToolsPage()
{
    auto *page = new DFrame(m_pages);
    page->setFrameRounded(true);
    page->setLineWidth(0);
    page->setAccessibleName(QStringLiteral("debugtools_area"));
    auto *layout = new QVBoxLayout(page);
    layout->setAlignment(Qt::AlignTop);
    layout->setSpacing(12);
    auto runCommand = [this](const QString &command) { return [this, command] { runBottleCommand(m_bottleName, command); }; };
    const QList<std::tuple<QString, QString, bool, std::function<void()>>> container{
        {tr("Wine Configuration"), QStringLiteral("zel_winecfg"), false, runCommand(QStringLiteral("winecfg.exe"))},
        {tr("Registry Editor"), QStringLiteral("zel_regedit"), false, runCommand(QStringLiteral("regedit.exe"))},
        {tr("Add/Remove Programs"), QStringLiteral("zel_uninstaller"), false, runCommand(QStringLiteral("uninstaller.exe"))},
        {tr("Internet Settings"), QStringLiteral("zel_internet_settings"), false, [this] { onOpenInternalOptsTriggered(); }},
        {tr("Open in terminal"), QStringLiteral("zel_open_in_terminal"), false, [this] { openBottlesDebugTerminal(); }}};
    const QList<std::tuple<QString, QString, bool, std::function<void()>>> other{
        {tr("Task Manager"), QStringLiteral("zel_taskmgr"), false, runCommand(QStringLiteral("taskmgr.exe"))},
        {tr("Open c-drive"), QStringLiteral("zel_open_drive_c"), false,
         [this] { QDesktopServices::openUrl(QUrl(QStringLiteral("file://") + m_bottlePath + QStringLiteral("/drive_c"))); }},
        {tr("Quit All Apps"), QStringLiteral("zel_kill_processes"), true, [this] { killWineServer(m_bottleName); }}};
    QList<QToolButton *> buttons;
    auto group = [&](const QString &title, const QList<std::tuple<QString, QString, bool, std::function<void()>>> &tools) {
        layout->addWidget(sectionTitle(title, page, DFontSizeManager::T6));
        auto *flowWidget = new QWidget(page);
        auto *flow = new DFlowLayout(flowWidget);
        flow->setHorizontalSpacing(20);
        flow->setVerticalSpacing(10);
        for (const auto &tool : tools) {
            QToolButton *button = toolButton(std::get<0>(tool), std::get<1>(tool), std::get<2>(tool), flowWidget);
            connect(button, &QAbstractButton::clicked, this, std::get<3>(tool));
            flow->addWidget(button);
            buttons << button;
        }
        layout->addWidget(flowWidget);
    };
    group(tr("Container Operation"), container);
    layout->addSpacing(8);
    group(tr("Other"), other);
    int widest = 0;
    for (QToolButton *button : qAsConst(buttons))
        widest = qMax(widest, button->sizeHint().width());
    for (QToolButton *button : qAsConst(buttons))
        button->setFixedWidth(widest);
    return page;
}

QWidget *BottlesConfigView::buildRightPanel()
{
    auto *layout = new QVBoxLayout(m_rightPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_rightPanel->setBackgroundRole(QPalette::NoRole);
    auto *box = new QWidget(m_rightPanel);
    box->setAccessibleName(QStringLiteral("rightcontents_toolsbox"));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setSpacing(20);
    boxLayout->setContentsMargins(10, 10, 10, 18);
    boxLayout->addWidget(sectionTitle(tr("Frequently Used Functions"), box));
    auto *form = new QFormLayout;
    form->setVerticalSpacing(10);
    form->setHorizontalSpacing(20);
    auto boxButton = [this, box](const QString &icon, const QString &text, bool danger, const std::function<void()> &action) {
        QToolButton *button = toolButton(text, icon, danger, box);
        button->setIconSize(QSize(20, 20));
        button->setFixedSize(160, 30);
        connect(button, &QAbstractButton::clicked, this, action);
        return button;
    };
    form->addRow(boxButton(QStringLiteral("zel_common_issues_bottlescfg"), tr("Common Issues"), false,
                           [] { openHelpManual(tr("Common Issues")); }),
                 boxButton(QStringLiteral("zel_open_app_dir"), tr("Open folder of app"), false,
                           [this] { onOpenFolderActionTriggered(); }));
    form->addRow(boxButton(QStringLiteral("zel_uninstaller"), tr("Add/Remove Programs"), false,
                           [this] { runBottleCommand(m_bottleName, QStringLiteral("uninstaller.exe")); }),
                 boxButton(QStringLiteral("zel_regedit"), tr("Registry Editor"), false,
                           [this] { runBottleCommand(m_bottleName, QStringLiteral("regedit.exe")); }));
    form->addRow(boxButton(QStringLiteral("zel_winecfg"), tr("Wine Configuration"), false,
                           [this] { runBottleCommand(m_bottleName, QStringLiteral("winecfg.exe")); }),
                 boxButton(QStringLiteral("zel_kill_processes"), tr("Quit All Apps"), true,
                           [this] { killWineServer(m_bottleName); }));
    boxLayout->addLayout(form);
    layout->addWidget(box);
    auto *line = new QFrame(m_rightPanel);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    m_logsView = new DebuggingLogsView(m_rightPanel);
    layout->addWidget(m_logsView, 1);
    connect(m_logsView, &DebuggingLogsView::anchorClicked, this, &BottlesConfigView::slotsHandleLogsAnchorClicked);
    return m_rightPanel;
}

void BottlesConfigView::onOpenInTerminalActionTriggered()
{
    startDebugRun(true);
}

void BottlesConfigView::onOpenInternalOptsTriggered()
{
    auto *launcher = new WineLauncher(m_bottleName);
    launcher->setParent(this);
    launcher->launchExe(QStringLiteral("rundll32.exe"),
                        {QStringLiteral("shell32.dll,Control_RunDLL"), QStringLiteral("inetcpl.cpl")});
}

void BottlesConfigView::openBottlesDebugTerminal()
{
    auto *terminal = new QProcess(this);
    connect(terminal, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), terminal, &QObject::deleteLater);
    terminal->start(launcherScriptPath(), {m_bottleName, QStringLiteral("terminal")}, QIODevice::ReadWrite);
}

void BottlesConfigView::slotsOpenLogsDir()
{
    if (!m_bottlePath.isEmpty())
        QDesktopServices::openUrl(QUrl(QStringLiteral("file://") + m_bottlePath + QStringLiteral("/logs")));
}

void BottlesConfigView::slotsimportRegs()
{
    importRegistryFile(m_bottleName, this);
}

QString BottlesConfigView::debugLogPath()
{
    const QString logs = m_bottlePath + QStringLiteral("/logs/");
    QDir().mkpath(logs);
    if (m_selectedIndex < 0 || m_selectedIndex >= m_programs.size())
        return logs;
    auto usable = [](const QString &path) {
        if (QFileInfo::exists(path))
            return true;
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    };
    const QString chosen = m_launchParams.at(m_selectedIndex)->logPath;
    if (!chosen.isEmpty() && usable(chosen))
        return chosen;
    const QString candidate = logs + QStringLiteral("wine-program-")
                              + m_programs.at(m_selectedIndex).value(QStringLiteral("id")).toString()
                              + QStringLiteral(".txt");
    qInfo() << "debug log" << candidate;
    return usable(candidate) ? candidate : logs;
}

void BottlesConfigView::startDebugRun(bool inTerminal)
{
    if (!ensureProtonEnvironment())
        return;
    if (m_selectedIndex < 0 || m_selectedIndex >= m_programs.size()) {
        qWarning() << "Entry not found";
        return;
    }
    const QJsonObject program = m_programs.at(m_selectedIndex);
    const QSharedPointer<ProgramLaunchParams> params = m_launchParams.at(m_selectedIndex);
    const QString programId = program.value(QStringLiteral("id")).toString();
    auto *launcher = new WineLauncher(m_bottleName);
    launcher->setParent(this);
    launcher->cli = inTerminal;
    if (!inTerminal) {
        m_runDebugButton->hide();
        m_stopDebugButton->show();
        launcher->showLogs = true;
        launcher->wait = true;
    }
    launcher->addEnv(DebugRunRules::debugVariable(params->debugChannels, m_runnerSwitcher->currentText()));
    if (!params->logPath.isEmpty())
        launcher->logPath = params->logPath;
    m_logsView->logPath = debugLogPath();
    m_wineParams->save();
    m_logsView->setHintsVisible(false);
    m_logsView->clearHints();
    launcher->launchByUuid(programId);

    AppBootingStateManager *tracer = AppBootingStateManager::instance();
    tracer->startTrace(m_bottleName, programId);
    m_debugRunLaunched = false;
    disconnect(tracer, nullptr, this, nullptr);
    connect(tracer, &AppBootingStateManager::launchResult, this, [this, programId](const QString &id, bool ok, float) {
        if (ok && id == programId)
            m_debugRunLaunched = true;
    });
    if (inTerminal)
        return;
    m_debugLauncher = launcher;
    connect(launcher, &QProcess::readyReadStandardError, this, [this, launcher] {
        if (!launcher->canReadLine())
            return;
        const QByteArray data = launcher->readAll();
        const int zero = data.indexOf('\0');
        slotsAppendLogs(QString::fromUtf8(zero < 0 ? data : data.left(zero)));
    });
    const QString exePath = program.value(QStringLiteral("path")).toString();
    connect(launcher, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [this, launcher, exePath] {
        // What is left in the pipe still belongs to the run.
        const QByteArray rest = launcher->readAll();
        if (!rest.isEmpty())
            slotsAppendLogs(QString::fromUtf8(rest));
        m_runDebugButton->show();
        m_stopDebugButton->hide();
        m_debugLauncher = nullptr;
        analyseDebugRunLog(exePath, launcher->logPath);
        launcher->deleteLater();
    });
}

void BottlesConfigView::stopDebugging()
{
    killWineServer(m_bottleName);
    if (m_stopDebugButton->isVisible()) {
        m_stopDebugButton->hide();
        m_runDebugButton->show();
    }
}

void BottlesConfigView::slotsAppendLogs(const QString &logs)
{
    m_logsView->appendOutput(logs);
}

void BottlesConfigView::showHintsPane()
{
    if (!m_logsView->isHintsVisible()) {
        m_logsView->hintsView->document()->setIndentWidth(8);
        m_logsView->setHintsVisible(true);
    }
}

bool BottlesConfigView::shouldSuggestStagingRunner(int flags)
{
    return DebugRunRules::shouldSuggestStagingRunner(flags, !m_pendingLogHint.isEmpty(), m_runnerSwitcher->currentText(),
                                                     comboItems(m_runnerSwitcher->comboBox()), m_debugRunLaunched);
}

void BottlesConfigView::analyseDebugRunLog(const QString &exePath, const QString &logPath)
{
    const QString unixPath = isWindowsDrivePath(exePath) ? windowsToUnixPath(m_bottlePath, exePath) : exePath;
    WineLogParser parser;
    const int flags = parser.parseFile(logPath);
    DebugRunRules::RunFindings findings;
    findings.flags = flags;
    findings.needDotnet = parser.needMono();
    findings.fonts = parser.missingFonts().values();
    findings.fonts.sort();
    findings.components = parser.missingComponents().values();
    findings.components.sort();
    const QJsonArray installed =
        BottlesConfig::instance()->get(m_bottleName).value(QStringLiteral("Installed_Dependencies")).toArray();
    // The executable's checks wait for tools (file, diec, the PE script): off the GUI thread.
    auto *watcher = new QFutureWatcher<DebugRunRules::RunFindings>(this);
    connect(watcher, &QFutureWatcher<DebugRunRules::RunFindings>::finished, this, [this, watcher] {
        watcher->deleteLater();
        const DebugRunRules::RunFindings found = watcher->result();
        DebugRunRules::HintContext context;
        context.dxvkDisabled = m_dxvkSwitcher->currentText() == tr("Disabled");
        context.geProton = isGeProtonRunner(m_runnerSwitcher->currentText());
        context.gpuDriverHelpUrl = DebugRunRules::gpuDriverHelpUrl(QLocale().name());
        if (context.geProton && (found.flags & SteamRuntimeError)) {
            qInfo() << "Seems steam runtime has error, try to kill it";
            const QDBusMessage terminate = QDBusMessage::createMethodCall(
                QStringLiteral("com.kavlin.SteamRuntimeService"), QStringLiteral("/com/steampowered/PressureVessel/Launcher1"),
                QStringLiteral("com.steampowered.PressureVessel.Launcher1"), QStringLiteral("Terminate"));
            if (QDBusConnection::sessionBus().send(terminate)) {
                qInfo() << "Kill steam runtime success";
                context.steamRuntimeKilled = true;
            } else {
                qWarning() << "Kill steam runtime failed";
            }
        }
        m_pendingLogHint.clear();
        // The runner suggestion only counts when no hint comes before it.
        DebugRunRules::RunFindings earlier = found;
        earlier.flags &= ~(MissingWindowsRuntime | UnimplementedFunction);
        const QString before = DebugRunRules::buildHints(earlier, context);
        context.suggestStaging = DebugRunRules::shouldSuggestStagingRunner(
            found.flags, !before.isEmpty(), m_runnerSwitcher->currentText(), comboItems(m_runnerSwitcher->comboBox()),
            m_debugRunLaunched);
        context.hasEmulators = m_wineParams->hasEmulators();
        m_pendingLogHint = DebugRunRules::buildHints(found, context);
        if (!m_pendingLogHint.isEmpty()) {
            showHintsPane();
            m_pendingLogHint = QStringLiteral("<html><body><ul>") + m_pendingLogHint + QStringLiteral("</ul></body></html>");
            m_logsView->insertHintsHtml(m_pendingLogHint);
        }
        emit debugRunAnalysed();
    });
    watcher->setFuture(QtConcurrent::run([findings, unixPath, installed]() mutable {
        ExeFileChecker checker(unixPath);
        checker.waitForChecks();
        const QString runtime = checker.runtimeComponent();
        if (!runtime.isEmpty() && !installed.contains(runtime) && !findings.components.contains(runtime))
            findings.components << runtime;
        findings.gameEngine = checker.detectGameEngine();
        findings.console = checker.console();
        return findings;
    }));
}

void BottlesConfigView::editHintsHtml(const QString &id, const QString &text, const QString &href)
{
    const int scroll = m_logsView->hintsView->verticalScrollBar()->value();
    m_logsView->hintsView->setHtml(DebugRunRules::markHintLinkFixed(m_pendingLogHint, id, text, href));
    m_logsView->hintsView->verticalScrollBar()->setValue(scroll);
}

void BottlesConfigView::slotsHandleLogsAnchorClicked(const QUrl &url)
{
    QString text = url.toString();
    qInfo() << "hint link" << text;
    if (text.startsWith(QLatin1String("component:"))) {
        text.remove(QStringLiteral("component:"));
        if (QAbstractButton *tab = m_tabBox->button(4))
            tab->click();
        static_cast<DSearchEdit *>(m_componentsSearch)->setText(text);
    } else if (text.startsWith(QLatin1String("fonts:"))) {
        const QStringList fonts = text.mid(6).split(QLatin1Char(':'));
        auto *watcher = new QFutureWatcher<QStringList>(this);
        connect(watcher, &QFutureWatcher<QStringList>::finished, this, [this, watcher] {
            watcher->deleteLater();
            editHintsHtml(QStringLiteral("fix-fonts-a"), tr("Missing fonts has been fixed"), QString());
        });
        watcher->setFuture(QtConcurrent::run(&DebugRunRules::linkMissingFonts, m_bottlePath, fonts));
    } else if (text.startsWith(QLatin1String("replace-dlls"))) {
        m_dllOverrides->scanAppDlls();
        editHintsHtml(QStringLiteral("fix-dlls-a"), tr("View replacements dlls"), QStringLiteral("tab:2"));
    } else if (text.startsWith(QLatin1String("{drive_c}"))) {
        text.replace(QStringLiteral("{drive_c}"), m_bottlePath + QStringLiteral("/drive_c/"));
        qInfo() << "open dir " << text;
        QDesktopServices::openUrl(QUrl(QStringLiteral("file://") + text));
    } else if (text.startsWith(QLatin1String("http"))) {
        QDesktopServices::openUrl(url);
    } else if (text.startsWith(QLatin1String("tab:"))) {
        if (QAbstractButton *tab = m_tabBox->button(text.mid(4).toInt()))
            tab->click();
    } else if (text.startsWith(QLatin1String("setrunner:"))) {
        m_runnerSwitcher->selectAndActivate(text.mid(10));
    }
}
