#include "appitemwidget.h"

#include "appitemwidgetstatemanager.h"
#include "libraryprogramrun.h"
#include "runstatebutton.h"

#include <appbootingstatemanager.h>
#include <backend/bottlereaders.h>
#include <backend/bottlesconfig.h>
#include <backend/pathmapping.h>
#include <core/exefilechecker.h>
#include <programappfixer.h>
#include <runexeevent.h>
#include <widgets/builtinicons.h>
#include <widgets/networkimage.h>
#include <widgets/scorecontainer.h>
#include <widgets/searchwidgets.h>

#include <gui/dguiapplicationhelper.h>
#include <widget/ddialog.h>
#include <widget/dfontsizemanager.h>
#include <widget/dlabel.h>
#include <widget/dpalettehelper.h>

#include <QDebug>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

using Lyr::Gui::DPalette;
using Lyr::Widget::DFontSizeManager;

namespace {

// The default program picture of the current theme, looked up once per theme (a theme
// lookup searches the icon folders on disk).
QIcon themedDefaultProgramIcon()
{
    static QHash<int, QIcon> icons;
    const int theme = Lyr::Gui::DGuiApplicationHelper::instance()->themeType();
    auto found = icons.constFind(theme);
    if (found != icons.constEnd())
        return found.value();
    const QIcon icon = BuiltinIcons::themeIcon(QStringLiteral("zel_app_default_icon"));
    icons.insert(theme, icon);
    return icon;
}

} // namespace

// ---- AppItemWidget

AppItemWidget::AppItemWidget(QWidget *parent)
    : QWidget(parent)
{
    setFixedWidth(365);
    connect(RunExeEvents::instance(), &RunExeEvents::lastRunChanged, this, [this](const QString &uuid) {
        if (m_ui && uuid == m_programUuid)
            applyStars();
    });
}

AppItemWidgetUI *AppItemWidget::ui() const
{
    if (!m_ui)
        const_cast<AppItemWidget *>(this)->setupUi();
    return m_ui;
}

void AppItemWidget::setupUi()
{
    // The layout comes with the widgets: a tile that was never shown has neither.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_ui = new AppItemWidgetUI(this);
    layout->addWidget(m_ui);
    connect(m_ui->runButton, &QPushButton::clicked, this, &AppItemWidget::onRunButtonClicked);
    // What was set before the widgets existed.
    m_ui->icon->setToolTip(m_iconToolTip);
    m_ui->nameLabel->setText(m_name);
    applyIcon();
    applyStars();
    applyRunState();
    uiCreated();
}

void AppItemWidget::setVisible(bool visible)
{
    if (visible && !m_ui)
        setupUi();
    QWidget::setVisible(visible);
}

void AppItemWidget::showEvent(QShowEvent *event)
{
    // Shown with its parent, without a call of its own.
    if (!m_ui) {
        setupUi();
        m_ui->show();
    }
    QWidget::showEvent(event);
}

namespace {
// The size of a tile with its widgets, by tile class and by whether it shows stars or the
// info text, kept from the last tile that had its widgets: a tile without them yet takes
// the same place in a layout.
QHash<QPair<const QMetaObject *, bool>, QPair<QSize, QSize>> &tileSizes()
{
    static QHash<QPair<const QMetaObject *, bool>, QPair<QSize, QSize>> sizes;
    return sizes;
}
} // namespace

QSize AppItemWidget::sizeHint() const
{
    return knownSize(false);
}

QSize AppItemWidget::minimumSizeHint() const
{
    return knownSize(true);
}

QSize AppItemWidget::knownSize(bool minimum) const
{
    const QPair<const QMetaObject *, bool> key(metaObject(), m_stars >= 1);
    QSize QPair<QSize, QSize>::*kept = minimum ? &QPair<QSize, QSize>::second : &QPair<QSize, QSize>::first;
    if (!m_ui) {
        const QSize known = tileSizes().value(key).*kept;
        if (known.isValid())
            return known;
        ui();
    }
    const QSize size = minimum ? QWidget::minimumSizeHint() : QWidget::sizeHint();
    tileSizes()[key].*kept = size;
    return size;
}

void AppItemWidget::setIconToolTip(const QString &text)
{
    m_iconToolTip = text;
    if (m_ui)
        m_ui->icon->setToolTip(text);
}

void AppItemWidget::setPath(const QString &path)
{
    m_path = path;
}

void AppItemWidget::setIcon(const QString &icon)
{
    m_icon = icon;
    if (m_ui)
        applyIcon();
}

void AppItemWidget::applyIcon()
{
    // A program's icon comes from its bottle: a picture file, read within the bounds of
    // pictures from outside, or a plain theme name. Nothing is fetched from the network:
    // an address there would tell whoever serves it when the user looks at the library.
    if (m_icon.isEmpty()) {
        // Nothing to load: the program's default picture, not an endless loading sweep.
        m_ui->icon->setIcon(themedDefaultProgramIcon());
    } else if (m_icon.startsWith(QLatin1Char('/'))) {
        m_ui->icon->setFile(m_icon);
    } else {
        const QIcon themed = BuiltinIcons::themeIcon(m_icon);
        m_ui->icon->setIcon(themed.isNull() ? defaultProgramIcon() : themed);
    }
    m_ui->icon->setObjectName(QStringLiteral("appitem_icon"));
}

void AppItemWidget::setName(const QString &name)
{
    if (m_ui)
        m_ui->nameLabel->setText(name);
    m_name = name;
    setAccessibleName(QStringLiteral("applistview_appitem"));
}

void AppItemWidget::setSize(const QString &size)
{
    m_size = size;
}

void AppItemWidget::setCreatedTime(const QString &time)
{
    m_createdTime = time;
}

void AppItemWidget::setStars(int score)
{
    m_stars = score;
    if (m_ui)
        applyStars();
}

void AppItemWidget::applyStars()
{
    m_ui->stars->setVisible(m_stars >= 1);
    // The invitation to rate a program is for one that ran: not for one that never
    // started (a crash, a missing DLL) or has not run yet.
    const bool ran = m_programUuid.isEmpty() || RunExeEvents::instance()->lastRunWentWell(m_bottleName, m_programUuid);
    m_ui->infoText->setVisible(m_stars < 1 && ran);
    m_ui->setStars(m_stars);
}

void AppItemWidget::setBottleName(const QString &name)
{
    m_bottleName = name;
}

void AppItemWidget::setProgramUuid(const QString &uuid)
{
    // Setting the same uuid again keeps the one registration; a tile re-bound to another
    // program stops being a view of the one it showed.
    if (uuid == m_programUuid && !uuid.isEmpty())
        return;
    if (!m_programUuid.isEmpty())
        AppItemWidgetStateManager::instance()->unwatchLocalApp(m_programUuid, this);
    m_programUuid = uuid;
    if (!uuid.isEmpty())
        AppItemWidgetStateManager::instance()->watchLocalApp(uuid, this);
    if (m_ui)
        applyStars();
}

void AppItemWidget::setRunning(const bool &running)
{
    if (running == m_running)
        return;
    updateRunningState(running);
    if (!m_programUuid.isEmpty())
        AppItemWidgetStateManager::instance()->setProgramRunning(m_programUuid, running);
}

void AppItemWidget::updateRunningState(const bool &running)
{
    if (running == m_running)
        return;
    m_running = running;
    if (m_ui)
        applyRunState();
}

void AppItemWidget::updateStartingState(bool starting)
{
    Q_UNUSED(starting)
    if (m_ui)
        applyRunState();
}

void AppItemWidget::applyRunState()
{
    m_ui->runButton->setState(m_running ? RunState::Quit : RunState::Run);
    // The state enables the button; a start under way disables it again.
    if (!m_programUuid.isEmpty() && AppItemWidgetStateManager::instance()->isProgramStarting(m_programUuid))
        m_ui->runButton->setEnabled(false);
}

void AppItemWidget::runFixer()
{
    ProgramAppFixer fixer(m_bottleName, m_programUuid, true);
    fixer.fetchMissingComponents();
}

void AppItemWidget::onRunButtonClicked()
{
    switch (m_ui->runButton->state()) {
    case RunState::Quit:
        if (!m_programUuid.isEmpty() && AppItemWidgetStateManager::instance()->isProgramStarting(m_programUuid))
            return;
        onStopButtonClicked();
        return;
    case RunState::Install:
    case RunState::Installing:
        return;
    case RunState::Run:
        break;
    }
    // An installed program names its file by its Windows path: the console question is
    // asked of that file in the bottle (a console program started as a window program
    // would write where nobody sees it).
    QString path = m_path;
    if (isWindowsDrivePath(path)) {
        path = programExePath(m_bottleName, m_programUuid);
        if (path.isEmpty() || isWindowsDrivePath(path)) {
            onStartButtonClicked(false);
            return;
        }
    }
    onStartButtonClicked(ExeFileChecker::isConsoleProgram(path).first);
}

void AppItemWidget::onStartButtonClicked(bool inTerminal)
{
    // The run follows its launcher to the end by itself: this tile may be gone by then.
    LibraryProgramRun::start(this, inTerminal);
}

void AppItemWidget::showLaunchFailure(const QString &reason)
{
    showLaunchFailure(window(), m_name, reason);
}

void AppItemWidget::showLaunchFailure(QWidget *window, const QString &name, const QString &reason)
{
    auto *dialog = new Lyr::Widget::DDialog(tr("Failed to start %1").arg(name), reason, window);
    dialog->setObjectName(QStringLiteral("appitem_launch_error"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->addButton(tr("OK"), true);
    dialog->show();
}

void AppItemWidget::onStopButtonClicked()
{
    BottlesConfig::instance()->asyncCall(QStringLiteral("killProgram"), m_bottleName, m_programUuid);
    setRunning(false);
    AppBootingStateManager::instance()->cancelTrace(m_programUuid);
}

void AppItemWidget::paintEvent(QPaintEvent *event)
{
    paintTileBackground(this, Lyr::Widget::DPaletteHelper::instance()->palette(this));
    QWidget::paintEvent(event);
}
