// The settings window's basic configuration tab: Windows version, runner, rendering, DPI and
// the graphics components, each change sent to the backend at once.
#include "bottlesconfigview.h"
#include <widgets/builtinicons.h>

#include "bottlechangesender.h"
#include "bottlesettingsrules.h"
#include "componentsswitcherwidget.h"

#include <backend/bottlesconfig.h>
#include <backend/componentmanager.h>
#include <core/packagequeries.h>
#include <core/systeminfo.h>
#include <graphicsdrivercheck.h>
#include <launch/run/envinit.h>
#include <widgets/detailbuttons.h>
#include <widget/dcombobox.h>
#include <widget/ddialog.h>
#include <widget/dframe.h>
#include <widget/dlabel.h>
#include <widget/dspinbox.h>
#include <widget/dswitchbutton.h>

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

using namespace Lyr::Widget;
using namespace BottleSettingsRules;

namespace {

// Shows or hides the settings row that holds the widget.
void setSettingsRowVisible(QWidget *widget, bool visible)
{
    // The search starts at the widget itself and climbs to the nearest ancestor carrying the
    // accessible name that settingsRow sets. Renaming it there would make this function do
    // nothing.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->accessibleName().contains(QLatin1String("basic_settings_item"))) {
            w->setVisible(visible);
            return;
        }
    }
}

// Runs set with the widget's signals blocked, so loading a value is not taken for a user's change
// and sent back. The earlier blocking state is restored, not simply cleared, so calls may nest.
// Callers name T explicitly because it cannot be deduced from a lambda passed as std::function.
template<typename T>
void setBlocked(T *widget, const std::function<void(T *)> &set)
{
    const bool blocked = widget->blockSignals(true);
    set(widget);
    widget->blockSignals(blocked);
}

} // namespace

// Builds one row with the title, optional help button and optional extra widget on the left and
// the controls on the right, both halves with equal stretch. The row starts without a parent and
// gets one when the caller adds it to a layout; the controls likewise become the row's children,
// which lets setSettingsRowVisible find the row from a control.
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

// Creates the tab's controls and lays them out in two groups, without connecting them or loading
// any values. That separation matters: addItems makes the first entry current, which would count
// as a user's change if the combo box were already connected. connectBasicControls and
// fillBasicControls use the members set here, so they must run afterwards.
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
    // The daemon's reply may quote names from the bottle.
    m_errorLabel->setTextFormat(Qt::PlainText);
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
    // Null on other architectures, in which case settingsRow leaves the place beside the title
    // empty.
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
    // The runner's name says little of the Wine it holds ("kavlin-wine10-stable" may be
    // Debian's Wine 8.0): its version is shown beside it.
    auto *runnerBox = new QWidget(area);
    auto *runnerLayout = new QHBoxLayout(runnerBox);
    runnerLayout->setContentsMargins(0, 0, 0, 0);
    runnerLayout->setSpacing(8);
    m_runnerVersion = new QLabel(runnerBox);
    m_runnerVersion->setAccessibleName(QStringLiteral("wine_version_label"));
    runnerLayout->addWidget(m_runnerSwitcher, 1);
    runnerLayout->addWidget(m_runnerVersion);
    wineLayout->addWidget(settingsRow(tr("Wine version"), QString(), {runnerBox}, protonTips));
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
    // The spin box clamps what it is given, so a stored value of 72 is shown as 96. One step up
    // from 96 gives 126.
    m_dpiSpin->setRange(96, 480);
    m_dpiSpin->setSingleStep(30);
    m_dpiSpin->lineEdit()->setClearButtonEnabled(true);
    // Delays sending the DPI until the value has been left alone for 600 ms; connectBasicControls
    // restarts it on each change.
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

// The switches use clicked, which setChecked does not emit. The combo boxes and the spin box use
// signals that a change made by code emits too, so fillBasicControls must block them, while
// onGraphicsSwitcherActivated relies on this to have the renderer sent.
void BottlesConfigView::connectBasicControls()
{
    // Stepping quickly from 96 through 126 to 156 restarts the timer twice, and the backend
    // receives just 156.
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

// Shows the values of a bottle configuration without sending any of them back. A renderer or
// Windows version missing from its table is logged, and that combo box keeps its present entry.
// Since onRendererChanged does not run while signals are blocked, the rows that depend on the
// renderer stay as they are until the caller runs updateRendererRows. The component switchers are
// not set here.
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

// Any type other than Runner and Dxvk yields the vkd3d switcher, so the result does not tell an
// unknown type apart.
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

void BottlesConfigView::sendDpi()
{
    // Stopping the timer keeps a direct call from being followed by a second send of the same
    // value.
    m_dpiTimer->stop();
    qInfo() << "setdpi: " << m_dpiSpin->value();
    m_sender->send(m_bottleName, QStringLiteral("setDPI"), {m_dpiSpin->value()});
}

// Sends the renderer and keeps the graphics components consistent with it: any choice other than
// vulkan turns dxvk and vkd3d off. A text without a key in the table is not sent, but the rest
// still runs.
void BottlesConfigView::onRendererChanged(const QString &text)
{
    const QString key = keyForText(rendererTable(), text);
    if (!key.isEmpty())
        m_sender->send(m_bottleName, QStringLiteral("setD3dRenderer"), {key});
    if (text != QLatin1String("vulkan")) {
        for (ComponentsSwitcherWidget *graphics : {m_dxvkSwitcher, m_vkd3dSwitcher}) {
            if (graphics->currentText() == tr("Disabled"))
                continue;
            // Blocking keeps onGraphicsSwitcherActivated from undoing the choice. Suppose both
            // components are on and the user picks gdi: dxvk is disabled first, and an activated
            // signal let through at that point would find vkd3d still enabled and set the renderer
            // back to vulkan.
            const bool blocked = graphics->blockSignals(true);
            graphics->selectAndActivate(tr("Disabled"));
            graphics->blockSignals(blocked);
        }
    }
    updateRendererRows(text);
}

// The counterpart of onRendererChanged: enabling dxvk or vkd3d switches the renderer to vulkan. If
// that changes the combo box, onRendererChanged sends the new value; if it already showed vulkan,
// no signal comes and nothing is sent. Disabling both leaves the renderer alone.
void BottlesConfigView::onGraphicsSwitcherActivated()
{
    if (m_dxvkSwitcher->currentText() != tr("Disabled") || m_vkd3dSwitcher->currentText() != tr("Disabled"))
        m_rendererCombo->setCurrentText(QStringLiteral("vulkan"));
    updateRendererRows(m_rendererCombo->currentText());
}

void BottlesConfigView::updateRendererRows(const QString &text)
{
    const RendererRows rows = rendererRows(text);
    // For an unknown renderer both rows keep their present visibility.
    if (!rows.known)
        return;
    setSettingsRowVisible(m_discreteGpu, rows.discreteGpuVisible);
    setSettingsRowVisible(m_cpuRendering, rows.cpuRenderingVisible);
}

void BottlesConfigView::onWindowsVersionChanged(const QString &text)
{
    // The combo box holds display texts while the backend expects the table's key; a text without
    // one is ignored.
    const QString key = keyForText(windowsVersionTable(), text);
    if (key.isEmpty())
        return;
    qInfo() << "setWindowsVersion: " << key;
    m_sender->send(m_bottleName, QStringLiteral("setWindowsVersion"), {key});
}

void BottlesConfigView::onNtSyncSwitchBtnClicked()
{
    // By the time clicked is emitted the button has toggled, so isChecked() is the state the user
    // asked for.
    m_sender->send(m_bottleName, QStringLiteral("setNTSync"), {m_ntsync->isChecked()});
}

// Shows the version of the given runner beside the switcher once the daemon answers. The old text
// is cleared first, so the previous runner's version does not stand next to the new name during
// the wait or after an error.
void BottlesConfigView::showRunnerVersion(const QString &runner)
{
    m_runnerVersion->clear();
    m_runnerVersion->setToolTip(QString());
    if (runner.isEmpty())
        return;
    // Asked without waiting: the daemon runs the runner's "wine --version".
    auto *watcher = new QDBusPendingCallWatcher(
        ComponentManager::instance()->asyncCall(QStringLiteral("getRunnerVersion"), runner), this);
    // The lambda keeps the name it asked about. If the user moves from one runner to another
    // before the first reply arrives, that reply no longer matches the switcher and is dropped.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, runner] {
        watcher->deleteLater();
        const QDBusPendingReply<QString> reply = *watcher;
        // A runner that is not installed (yet) has no version to show.
        if (reply.isError() || runner != m_runnerSwitcher->currentText())
            return;
        m_runnerVersion->setText(runnerVersionText(reply.value()));
        // The label has the text made by runnerVersionText, while the tooltip has the daemon's
        // reply unaltered.
        m_runnerVersion->setToolTip(reply.value());
    });
}

// Brings the rest of the tab in line with the runner now shown. The version, driver and NTSync
// answers can arrive after this returns; the memory switch is updated at once.
void BottlesConfigView::onRunnerActivated()
{
    showRunnerVersion(m_runnerSwitcher->currentText());
    checkGraphicsDriverForProgram();
    slotsUpdateMemOptimizedSwitchButtonStates();
    updateNTSyncRow();
}

// Applies the runner's rule for memory optimization, ignoring the int argument. A runner that
// forces it on gets a checked, disabled switch; this changes the display and sends nothing. Just
// the memory fields of the result are used, as updateNTSyncRow decides about the NTSync row.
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

// Shows the NTSync row when the runner's needs are met. Never hides it at once; the other needs
// are checked in the background and the row keeps its state until the answer comes.
// runnerRulesApplied is emitted when a decision has been applied, not for an outdated answer.
void BottlesConfigView::updateNTSyncRow()
{
    const QString runner = m_runnerSwitcher->currentText();
    const NtSyncNeed need = ntSyncNeed(runner);
    // Counted up before the early return, so that path also outdates a check still running.
    // Comparing names alone is not enough: after switching from one runner to another and back,
    // the first check's name matches again, but its run number does not.
    const int run = ++m_runnerRuleRun;
    if (need == NtSyncNeed::Never) {
        setSettingsRowVisible(m_ntsync, false);
        emit runnerRulesApplied();
        return;
    }
    // modinfo and the package tools may take a while: asked on the pool, applied when the
    // answer is still about the runner shown.
    auto *watcher = new QFutureWatcher<bool>(this);
    // Connected before setFuture, so a check that ends at once is still noticed.
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, run, runner] {
        watcher->deleteLater();
        if (run != m_runnerRuleRun || runner != m_runnerSwitcher->currentText())
            return;
        setSettingsRowVisible(m_ntsync, watcher->result());
        emit runnerRulesApplied();
    });
    // Runs on a pool thread, so it works on a copied value and touches no widget.
    watcher->setFuture(QtConcurrent::run([need] {
        const bool module = ntSyncModuleAvailable();
        // The package tools are asked only when the runner needs the package and the module is
        // available. Without the module the result is false either way.
        const bool package = need == NtSyncNeed::KernelModuleAndStagingPackage && module
                             && isDependencySatisfied(ntSyncStagingDependency());
        return need == NtSyncNeed::KernelModule ? module : module && package;
    }));
}

// Warns when the selected program is a 32-bit one that would run under a GE-Proton runner on amd64
// without an i386 Vulkan driver. Runner and path are read from the window here, because the pool
// thread must not touch widgets. With no program path there is nothing to check.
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
        // Reading the file's type comes first, so other programs skip the driver query. In the
        // condition below, the driver query runs last and just for a GE-Proton runner on amd64.
        if (!is32BitPe(path)) {
            qWarning() << "not a 32-bit PE, skip check";
            return false;
        }
        return isAmd64() && isGeProtonRunner(runner) && !isI386VulkanDriverInstalled();
    }));
}

// Opens the warning without waiting for an answer: show() returns at once, the dialog is modal
// while open, and WA_DeleteOnClose frees it on closing.
void BottlesConfigView::showDriverWarning()
{
    // Any Chinese locale, such as zh_CN or zh_TW, selects the Chinese help page and the narrower
    // widths.
    const bool chinese = QLocale().name().startsWith(QLatin1String("zh"));
    const QString helpPage = chinese ? QStringLiteral("https://www.debian.org/releases/stable/amd64/ch06s04.zh-cn.html")
                                     : QStringLiteral("https://wiki.debian.org/GraphicsCard");
    auto *dialog = new DDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setIcon(BuiltinIcons::themeIcon(QStringLiteral("dialog-warning")));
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
    // The link in the text needs rich text to be drawn as one, and setOpenExternalLinks makes a
    // click open it in the browser.
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setOpenExternalLinks(true);
    // The fixed width gives word wrapping its line length and stays below the dialog's own width:
    // 344 of 380, or 514 of 550.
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

// Shows the backend's message and reloads the basic controls from the bottle's configuration.
void BottlesConfigView::onChangeFailed(const QString &method, const QString &message)
{
    // The control goes back to what the bottle really holds.
    m_errorLabel->setText(tr("Changing the setting failed (%1): %2").arg(method, message));
    m_errorLabel->show();
    // Filling blocks the controls' signals, so putting a value back does not send another change
    // that could fail in turn. The renderer's rows need the separate call below for the same
    // reason.
    fillBasicControls(BottlesConfig::instance()->get(m_bottleName));
    updateRendererRows(m_rendererCombo->currentText());
}

// Tells the caller whether it may go on. Runners other than GE-Proton pass at once. False means
// the environment set-up was needed and has been started here, so the caller must stop what it was
// about to do; a later call checks afresh.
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
