/*
 * Lets the user pick a bottle's runner, DXVK or VKD3D version and follows the switch until the
 * backend reports its end. A stacked widget flips between a combo page, a tips page with a
 * progress bar and a set-up page with a spinner. slotsComponentSwitch() stores the wanted name in
 * m_pendingName and sends the request; backend signals count only while they match that name.
 * m_currentName holds the last accepted choice, which a failure or a cancel goes back to.
 * setBottleName() has to come first, as it connects the signals and fills the combo.
 */
#include "componentsswitcherwidget.h"
#include <widgets/builtinicons.h>

#include "bottlechangesender.h"
#include "bottlesettingsrules.h"

#include <backend/bottlesconfig.h>
#include <backend/componentmanager.h>
#include <dxchecker.h>
#include <installprotondialog.h>
#include <launch/run/envinit.h>
#include <widget/ddialog.h>
#include <widget/dfontsizemanager.h>
#include <widget/diconbutton.h>
#include <widget/dlabel.h>
#include <widget/dprogressbar.h>
#include <widget/dspinner.h>

#include <QDebug>
#include <QEvent>
#include <QFutureWatcher>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent>

using namespace Lyr::Widget;

namespace {

// What the switchers ask of the Vulkan probe.
struct GraphicsSupport
{
    bool valid = false;
    DxvkSupportResult dxvk = DxvkSupportResult::DontSupport;
    bool vkd3d = false;
};

QFuture<GraphicsSupport> &graphicsSupport()
{
    // Being a function static, the probe is started on the thread pool by the first call, and
    // later calls get the same future. The answer therefore stays fixed for the life of the
    // process.
    static QFuture<GraphicsSupport> probe = QtConcurrent::run([] {
        const DxChecker checker;
        GraphicsSupport support;
        support.valid = checker.isValid();
        if (support.valid) {
            support.dxvk = checker.dxvkSupport();
            support.vkd3d = checker.supportsVkd3d();
        }
        return support;
    });
    return probe;
}

} // namespace

void ComponentsSwitcherWidget::probeGraphicsSupport()
{
    // Called early, this lets the probe run ahead, so that applyGraphicsCheck() waits less or not
    // at all for the result.
    graphicsSupport();
}

WineVersionCombobox::WineVersionCombobox(QWidget *parent)
    : DComboBox(parent)
{
}

WineVersionCombobox::~WineVersionCombobox() = default;

void WineVersionCombobox::showPopup()
{
    // The list is rebuilt at each opening because the manager's runner lists may have changed. The
    // choice is remembered as text, since its index can differ in the new list.
    const QString current = currentText();
    // clear() and addItems() move the current index, which would be reported as changes of the
    // choice. The former blocking state is restored afterwards, so an outer block survives.
    const bool blocked = blockSignals(true);
    clear();
    ComponentManager *manager = ComponentManager::instance();
    addItems(BottleSettingsRules::componentChoices(manager->installedRunners, manager->supportedRunners));
    setCurrentText(current);
    blockSignals(blocked);
    DComboBox::showPopup();
}

CancelButton::CancelButton(QWidget *parent)
    : QPushButton(parent)
    , m_effect(new QGraphicsOpacityEffect(this))
{
    QPalette pal = palette();
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::Light, QColor(0xF5, 0x50, 0x58));
    pal.setColor(QPalette::Dark, QColor(0xED, 0x56, 0x56));
    setPalette(pal);
    // The toolkit's style fills a push button with a paled form of its button colour, not
    // with the light and dark ones: the white text would stand on near-white. The red is
    // painted here instead, the light colour at rest and the dark one while pressed.
    setStyleSheet(QStringLiteral("QPushButton { color: white; background-color: #F55058; border: none;"
                                 " border-radius: 8px; padding: 5px 12px; }"
                                 " QPushButton:pressed { background-color: #ED5656; }"));
    m_effect->setOpacity(0.5);
    // The effect works in reverse to the button: on while the button is disabled, which halves its
    // opacity, and off otherwise. changeEvent() keeps the two in step later.
    m_effect->setEnabled(!isEnabled());
    setGraphicsEffect(m_effect);
}

CancelButton::~CancelButton() = default;

void CancelButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        m_effect->setEnabled(!isEnabled());
    QPushButton::changeEvent(event);
}

ProtonTips::ProtonTips(QWidget *parent)
    : DCommandLinkButton(tr("Install proton") + QStringLiteral(" ") + QChar(0xE900), parent)
{
    setAccessibleName(QStringLiteral("proton_tips_btn"));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // show() returns at once, so the dialog cannot live on the stack; WA_DeleteOnClose frees
        // it when it is closed, and each press builds a new one.
        auto *dialog = new InstallProtonDialog(window());
        dialog->setTitle(tr("Install proton"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setModal(true);
        dialog->show();
    });
}

ProtonTips::~ProtonTips() = default;

namespace {
DIconButton *makeCloseButton(QWidget *parent, const QString &name)
{
    auto *button = new DIconButton(parent);
    button->setAccessibleName(name);
    button->setFlat(true);
    button->setIcon(BuiltinIcons::themeIcon(QStringLiteral("zel_tab_close")));
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(24, 24);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

DLabel *makeSmallLabel(QWidget *parent, const QString &name, const QString &text = QString())
{
    auto *label = new DLabel(text, parent);
    label->setAccessibleName(name);
    DFontSizeManager::instance()->bind(label, DFontSizeManager::T9);
    label->setElideMode(Qt::ElideRight);
    // With the Ignored policy a long name cannot widen the switcher; the label takes the width the
    // layout leaves and elides the rest.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}
} // namespace

ComponentsSwitcherWidget::ComponentsSwitcherWidget(int componentType, QWidget *parent)
    : QStackedWidget(parent)
    , m_type(componentType)
    , m_combo(componentType == Runner ? static_cast<QComboBox *>(new WineVersionCombobox(this))
                                      : static_cast<QComboBox *>(new DComboBox(this)))
    , m_sender(new BottleChangeSender(this))
{
    m_combo->setAccessibleName(QStringLiteral("component_combobox"));
    // The pages are reached by index, so the addWidget() calls have to keep the order combo, tips,
    // set-up that ComboPage, TipsPage and SetupPage stand for.
    addWidget(m_combo);

    auto *tipsPage = new QWidget(this);
    tipsPage->setAccessibleName(QStringLiteral("component_tips_view"));
    m_tipsLabel = makeSmallLabel(tipsPage, QStringLiteral("tips_label"), QStringLiteral("downloading..."));
    m_progressBar = new DProgressBar(tipsPage);
    m_progressBar->setAccessibleName(QStringLiteral("tips_progressbar"));
    m_progressBar->setFixedHeight(3);
    m_closeButton = makeCloseButton(tipsPage, QStringLiteral("tips_closebtn"));
    auto *tipsColumn = new QVBoxLayout;
    tipsColumn->setContentsMargins(0, 0, 0, 0);
    // Centred only vertically: the label ignores its width hint (it elides), so a
    // horizontal alignment would leave it no width at all.
    tipsColumn->setAlignment(Qt::AlignVCenter);
    tipsColumn->addWidget(m_tipsLabel);
    tipsColumn->addWidget(m_progressBar);
    auto *tipsLayout = new QHBoxLayout(tipsPage);
    tipsLayout->setContentsMargins(0, 0, 0, 0);
    tipsLayout->addLayout(tipsColumn, 1);
    tipsLayout->addWidget(m_closeButton);
    addWidget(tipsPage);

    auto *setupPage = new QWidget(this);
    setupPage->setAccessibleName(QStringLiteral("component_setup_view"));
    m_spinner = new DSpinner(setupPage);
    m_spinner->setFixedSize(16, 16);
    m_setupLabel = makeSmallLabel(setupPage, QStringLiteral("setup_label"));
    // A switcher found busy when it was filled can be left from this page too.
    m_setupCloseButton = makeCloseButton(setupPage, QStringLiteral("setup_closebtn"));
    auto *setupLayout = new QHBoxLayout(setupPage);
    setupLayout->setContentsMargins(0, 0, 0, 0);
    setupLayout->setSpacing(10);
    setupLayout->setAlignment(Qt::AlignCenter);
    setupLayout->addWidget(m_spinner);
    setupLayout->addWidget(m_setupLabel, 1);
    setupLayout->addWidget(m_setupCloseButton);
    addWidget(setupPage);

    setCurrentIndex(ComboPage);
    connect(m_sender, &BottleChangeSender::failed, this, [this](const QString &, const QString &message) {
        qWarning() << "switching" << typeName() << "failed:" << message;
        // A failure that the set-up signals already reported is shown once.
        if (m_pendingName.isEmpty())
            return;
        showFailure(m_pendingName);
        setCurrentIndex(TipsPage);
    });
}

ComponentsSwitcherWidget::~ComponentsSwitcherWidget() = default;

QString ComponentsSwitcherWidget::typeName() const
{
    // These strings are compared with the component type in the backend's signals and sent with
    // requests to it, so they cannot be changed here alone.
    switch (m_type) {
    case Runner:
        return QStringLiteral("runner");
    case Dxvk:
        return QStringLiteral("dxvk");
    default:
        return QStringLiteral("vkd3d");
    }
}

QString ComponentsSwitcherWidget::tipsText() const
{
    return m_tipsLabel->text();
}

QString ComponentsSwitcherWidget::setupText() const
{
    return m_setupLabel->text();
}

bool ComponentsSwitcherWidget::isProgressVisible() const
{
    // Asks whether the bar itself was hidden, so the answer also holds while the tips page is not
    // in front.
    return !m_progressBar->isHidden();
}

void ComponentsSwitcherWidget::setBottleName(const QString &bottleName)
{
    // The first non-empty name stays. A second run would connect the slots twice and append the
    // entries again.
    if (!m_bottleName.isEmpty() || bottleName.isEmpty())
        return;
    m_bottleName = bottleName;
    connect(m_combo, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        slotsComponentSwitch();
        emit activated(index);
    });
    connect(ComponentManager::instance(), &ComponentManager::updateProgress, this,
            &ComponentsSwitcherWidget::slotsSwitchComponentsProgress);
    // The runner switcher follows the set-up signals too, so a failed runner switch shows
    // its failure and the old runner.
    BottlesConfig *bottles = BottlesConfig::instance();
    connect(bottles, &BottlesConfig::component_waiting_downloaded, this,
            &ComponentsSwitcherWidget::slotsWaitingDownloaded);
    connect(bottles, &BottlesConfig::component_setup_start, this, &ComponentsSwitcherWidget::slotStartSetup);
    connect(bottles, &BottlesConfig::component_setup_done, this, &ComponentsSwitcherWidget::slotsSetupDone);
    connect(m_closeButton, &QAbstractButton::clicked, this, &ComponentsSwitcherWidget::slotsCancelDownload);
    connect(m_setupCloseButton, &QAbstractButton::clicked, this, &ComponentsSwitcherWidget::slotsCancelDownload);
    loadComponents();
}

void ComponentsSwitcherWidget::loadComponents()
{
    const bool blocked = m_combo->blockSignals(true);
    // "Disabled" becomes entry 0 for DXVK and VKD3D; the runner list has no such entry.
    if (m_type != Runner)
        m_combo->addItem(tr("Disabled"));
    ComponentManager *manager = ComponentManager::instance();
    QStringList names;
    if (m_type == Runner)
        names = BottleSettingsRules::componentChoices(manager->installedRunners, manager->supportedRunners);
    else if (m_type == Dxvk)
        names = BottleSettingsRules::componentChoices(manager->installedDxvk, manager->supportedDxvk);
    else
        names = BottleSettingsRules::componentChoices(manager->installedVkd3d, manager->supportedVkd3d);
    if (m_type != Runner)
        names = applyGraphicsCheck(names);
    m_combo->addItems(names);
    m_combo->blockSignals(blocked);

    if (m_type != Runner)
        return;
    const QJsonObject installing = BottlesConfig::instance()->getInstallingComponents(m_bottleName, typeName());
    if (installing.isEmpty())
        return;
    qInfo() << "bottles is installing " << installing;
    // Setting the pending name makes later signals for this component match, so the page shown
    // here moves on with them. Just the first entry is followed: {"x": "SETUPING"} opens the
    // set-up page for x.
    m_pendingName = installing.begin().key();
    const QString state = installing.begin().value().toString();
    if (state == QLatin1String("DOWNLOADING")) {
        m_tipsLabel->setText(tr("Waiting for download %1").arg(m_pendingName));
        m_progressBar->hide();
        setCurrentIndex(TipsPage);
    } else if (state == QLatin1String("SETUPING")) {
        m_setupLabel->setText(tr("Setuping %1").arg(m_pendingName));
        m_spinner->start();
        setCurrentIndex(SetupPage);
    }
}

QStringList ComponentsSwitcherWidget::applyGraphicsCheck(const QStringList &names)
{
    // result() blocks the calling thread until the probe has finished. A tip shown below covers
    // the combo until it is closed, but a list is returned in any case, so the combo is filled
    // behind it.
    const GraphicsSupport checker = graphicsSupport().result();
    if (!checker.valid) {
        showTips(tr("Vulkan driver not installed"));
        return names;
    }
    if (m_type == Dxvk) {
        const DxvkSupportResult support = checker.dxvk;
        qInfo() << "dxvk supported: " << int(support);
        if (support == DxvkSupportResult::DontSupport)
            showTips(tr("Your devices not support dxvk"));
        return BottleSettingsRules::dxvkVersionsFor(names, support);
    }
    if (!checker.vkd3d)
        showTips(tr("Your devices not support vkd3d"));
    return names;
}

void ComponentsSwitcherWidget::setCurrentComponent(const QString &text)
{
    const bool blocked = m_combo->blockSignals(true);
    const int index = m_combo->findText(text);
    // An unknown text leaves the selection alone. m_currentName is then read back from the combo,
    // so it names what is really selected and not what was asked for.
    if (index >= 0)
        m_combo->setCurrentIndex(index);
    m_combo->blockSignals(blocked);
    m_currentName = m_combo->currentText();
}

QString ComponentsSwitcherWidget::currentText() const
{
    return m_combo->currentText();
}

void ComponentsSwitcherWidget::selectAndActivate(const QString &text)
{
    const int index = m_combo->findText(text);
    if (index < 0)
        return;
    // setCurrentIndex() does not emit activated, which Qt reserves for the user's choice, so it is
    // emitted by hand to run the same path as a pick.
    m_combo->setCurrentIndex(index);
    emit m_combo->activated(index);
}

void ComponentsSwitcherWidget::showTips(const QString &text)
{
    m_tipsLabel->setText(text);
    m_progressBar->hide();
    // With no pending name the close button merely returns to the combo and sends no cancel.
    m_pendingName.clear();
    setCurrentIndex(TipsPage);
}

void ComponentsSwitcherWidget::slotsComponentSwitch()
{
    const QString picked = m_combo->currentText();
    if (m_type == Runner && BottleSettingsRules::isGeProtonRunner(picked)) {
        // The environment check may take up to 30 s: it runs on the pool, and the set-up
        // starts (with its own banner) once it says one is needed.
        EnvInitScript *script = &protonEnvInitScript();
        // The pool task holds the script by pointer, so the script has to outlive it. The watcher
        // belongs to the widget: if the widget goes first, the result is not delivered and no
        // set-up starts. The switch request below does not wait for this check.
        auto *watcher = new QFutureWatcher<bool>(this);
        connect(watcher, &QFutureWatcher<bool>::finished, this, [watcher, script] {
            watcher->deleteLater();
            if (watcher->result())
                runEnvInit(*script, true);
        });
        watcher->setFuture(QtConcurrent::run([script] { return checkEnvInitNeeded(*script); }));
    }
    // The translated entry "Disabled" goes to the backend as "-", and slotsSetupDone() turns it
    // back.
    const QString value = picked == tr("Disabled") ? QStringLiteral("-") : picked;
    m_pendingName = value;
    // m_type indexes this table, so its order has to match the type values: runner, DXVK, VKD3D.
    static const char *const methods[] = {"setRunner", "setDxvk", "setVkD3D"};
    m_sender->send(m_bottleName, QLatin1String(methods[m_type]), {value, true});
}

bool ComponentsSwitcherWidget::concernsMe(const QString &bottle, const QString &type, const QString &name) const
{
    // Several switchers can listen to the same signals, so type, name and bottle must agree. An
    // empty pending name matches nothing, which drops reports that come after the end or a cancel.
    return !m_pendingName.isEmpty() && type == typeName() && name == m_pendingName && bottle == m_bottleName;
}

void ComponentsSwitcherWidget::slotsWaitingDownloaded(QString bottle_name, QString component_type,
                                                      QString component_name)
{
    if (!concernsMe(bottle_name, component_type, component_name))
        return;
    m_tipsLabel->setText(tr("Waiting for download %1").arg(m_pendingName));
    m_progressBar->hide();
    setCurrentIndex(TipsPage);
}

void ComponentsSwitcherWidget::slotsSwitchComponentsProgress(QString componentType, QString componentName,
                                                             uint received_size, uint total_size, QString)
{
    // The signal carries no bottle, so type and name have to do. Outside the tips page it is
    // ignored, which keeps a late report from disturbing the set-up page.
    if (componentType != typeName() || m_pendingName.isEmpty() || componentName != m_pendingName
        || currentIndex() != TipsPage)
        return;
    m_progressBar->show();
    m_tipsLabel->setText(tr("Downloading %1").arg(componentName));
    // The bar counts in kibibytes so that sizes beyond 2 GiB fit its int range.
    m_progressBar->setMaximum(int(total_size / 1024));
    // The maximum is set first because QProgressBar ignores a value beyond it. A 3 GiB download
    // gives 3221225472 / 1024 = 3145728 as the maximum.
    m_progressBar->setValue(int(received_size / 1024));
}

void ComponentsSwitcherWidget::slotStartSetup(QString bottle_name, QString component_type, QString component_name)
{
    if (!concernsMe(bottle_name, component_type, component_name))
        return;
    m_setupLabel->setText(tr("Setuping %1").arg(m_pendingName));
    m_spinner->start();
    setCurrentIndex(SetupPage);
}

void ComponentsSwitcherWidget::slotsSetupDone(QString bottle_name, QString component_type, QString component_name,
                                              QString result)
{
    if (!concernsMe(bottle_name, component_type, component_name))
        return;
    qInfo() << "setup result: " << bottle_name << component_type << component_name << result;
    m_spinner->stop();
    // Text that does not parse or lacks "ok" counts as a failure.
    const bool ok = QJsonDocument::fromJson(result.toUtf8()).object().value(QStringLiteral("ok")).toBool(false);
    if (ok) {
        setCurrentComponent(m_pendingName == QLatin1String("-") ? tr("Disabled") : m_pendingName);
        m_currentName = m_combo->currentText();
        m_pendingName.clear();
        setCurrentIndex(ComboPage);
        return;
    }
    // A failure that arrives while the combo is in front leaves it there with the old choice
    // restored.
    const bool wasIdle = currentIndex() == ComboPage;
    showFailure(component_name);
    if (!wasIdle)
        setCurrentIndex(TipsPage);
}

void ComponentsSwitcherWidget::showFailure(const QString &componentName)
{
    setCurrentComponent(m_currentName);
    // componentName may be a reference to m_pendingName, as in the sender's failed handler, so the
    // text has to be built before the name is cleared.
    m_tipsLabel->setText(tr("Setup failed: %1").arg(componentName));
    m_pendingName.clear();
    m_progressBar->hide();
}

void ComponentsSwitcherWidget::slotsCancelDownload()
{
    // Both close buttons end here. A pending name means a running switch to cancel; a plain tip
    // has none and is simply left.
    if (!m_pendingName.isEmpty()) {
        BottlesConfig::instance()->call(QStringLiteral("cancelInstallingComponent"), m_bottleName, typeName(),
                                        m_pendingName);
        // Forgotten, so a late "ok" for the cancelled name does not select it.
        m_pendingName.clear();
    }
    m_spinner->stop();
    setCurrentIndex(ComboPage);
    if (!m_currentName.isEmpty()) {
        // The combo may still show the cancelled pick, so the last accepted choice is put back
        // without a signal.
        const bool blocked = m_combo->blockSignals(true);
        m_combo->setCurrentText(m_currentName);
        m_combo->blockSignals(blocked);
    }
}
