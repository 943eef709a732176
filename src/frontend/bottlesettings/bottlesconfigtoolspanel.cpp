// The settings window's tools: the debugging tools tab, the frequently used functions beside
// the logs, and the actions they run in the bottle.
#include "bottlesconfigview.h"
#include <widgets/builtinicons.h>

#include "bottlesconfigviewhelpers.h"
#include "debugginglogsview.h"

#include <backend/bottleactions.h>
#include <core/desktopservices.h>
#include <launch/launchpaths.h>
#include <launch/winelauncher.h>
#include <widgets/custombuttons.h>
#include <widget/dflowlayout.h>
#include <widget/dframe.h>
#include <widget/dmessagemanager.h>

#include <QDebug>
#include <QFormLayout>
#include <QLabel>
#include <QProcess>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>
#include <tuple>

using namespace Lyr::Widget;
using namespace BottlesConfigViewHelpers;

namespace {

// Shared by the tools tab and the right panel. The accessible name is made from the icon name
// rather than the translated text, so it is the same in each language: "zel_regedit" gives
// "zel_regedit_btn". A danger button gets red text.
QToolButton *toolButton(const QString &text, const QString &icon, bool danger, QWidget *parent)
{
    auto *button = new CustomToolButton(parent);
    button->setText(text);
    button->setToolTip(text);
    button->setFixedHeight(40);
    button->setIconSize(QSize(24, 24));
    if (!icon.isEmpty())
        button->setIcon(BuiltinIcons::themeIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAccessibleName(icon + QStringLiteral("_btn"));
    DFontSizeManager::instance()->bind(button, DFontSizeManager::T8);
    if (danger)
        button->setStyleSheet(QStringLiteral("color: #FF3932;"));
    return button;
}

} // namespace

// Builds both groups from lists of tools, then gives the buttons a common width. Nothing is run or
// looked up here; the actions read the bottle's name and path when they are clicked.
QWidget *BottlesConfigView::buildDebuggingToolsPage()
{
    auto *page = new DFrame(m_pages);
    page->setFrameRounded(true);
    page->setLineWidth(0);
    page->setAccessibleName(QStringLiteral("debugtools_area"));
    auto *layout = new QVBoxLayout(page);
    layout->setAlignment(Qt::AlignTop);
    layout->setSpacing(12);
    // Makes an action for one command. The command is copied into the action, while m_bottleName
    // is read through this at the click, so a bottle name set later by loadBottle is the one used.
    auto runCommand = [this](const QString &command) { return [this, command] { runBottleCommand(m_bottleName, command); }; };
    // Each entry holds, in this order, the label, the icon name, whether the button is red, and
    // the action. The group function below reads them by these positions.
    const QList<std::tuple<QString, QString, bool, std::function<void()>>> container{
        {tr("Wine Configuration"), QStringLiteral("zel_winecfg"), false, runCommand(QStringLiteral("winecfg.exe"))},
        {tr("Registry Editor"), QStringLiteral("zel_regedit"), false, runCommand(QStringLiteral("regedit.exe"))},
        {tr("Add/Remove Programs"), QStringLiteral("zel_uninstaller"), false, runCommand(QStringLiteral("uninstaller.exe"))},
        {tr("Internet Settings"), QStringLiteral("zel_internet_settings"), false, [this] { onOpenInternalOptsTriggered(); }},
        {tr("Open in terminal"), QStringLiteral("zel_open_in_terminal"), false, [this] { openBottlesDebugTerminal(); }}};
    // The c-drive address is put together at the click, because m_bottlePath is filled by
    // loadConfig only after this page has been built.
    const QList<std::tuple<QString, QString, bool, std::function<void()>>> other{
        {tr("Task Manager"), QStringLiteral("zel_taskmgr"), false, runCommand(QStringLiteral("taskmgr.exe"))},
        {tr("Open c-drive"), QStringLiteral("zel_open_drive_c"), false,
         [this] { openUrlFor(this, QUrl::fromLocalFile(m_bottlePath + QStringLiteral("/drive_c"))); }},
        {tr("Quit All Apps"), QStringLiteral("zel_kill_processes"), true, [this] { quitAllApps(m_bottleName, this); }}};
    // Collects the buttons of both groups, so that the width worked out at the end covers them
    // together.
    QList<QToolButton *> buttons;
    // Captures the local variables by reference, which holds because it is called only within this
    // method. The connected actions are copies and do not depend on the lists living on.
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
    // Both groups must be complete before this. With size hints of 120, 150 and 135 the widest is
    // 150, and each button is fixed to 150, so the columns of the two flow layouts line up
    // whatever the length of the translated labels.
    int widest = 0;
    for (QToolButton *button : qAsConst(buttons))
        widest = qMax(widest, button->sizeHint().width());
    for (QToolButton *button : qAsConst(buttons))
        button->setFixedWidth(widest);
    return page;
}

// Fills the m_rightPanel that buildContents has already created and returns that same widget. The
// toolbox keeps its natural height at the top and the log view takes the rest.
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
    // Reuses toolButton and then overrides its sizes: the icon goes from 24 to 20 pixels and the
    // fixed height from 40 to 30, with a fixed width of 160. The later calls win, so they must
    // follow toolButton.
    auto boxButton = [this, box](const QString &icon, const QString &text, bool danger, const std::function<void()> &action) {
        QToolButton *button = toolButton(text, icon, danger, box);
        button->setIconSize(QSize(20, 20));
        button->setFixedSize(160, 30);
        connect(button, &QAbstractButton::clicked, this, action);
        return button;
    };
    // The form layout serves as a grid of two columns: the first button of each row sits where a
    // form would have its label.
    form->addRow(boxButton(QStringLiteral("zel_common_issues_bottlescfg"), tr("Common Issues"), false,
                           [this] { openHelpManualFor(this, tr("Common Issues")); }),
                 boxButton(QStringLiteral("zel_open_app_dir"), tr("Open folder of app"), false,
                           [this] { onOpenFolderActionTriggered(); }));
    form->addRow(boxButton(QStringLiteral("zel_uninstaller"), tr("Add/Remove Programs"), false,
                           [this] { runBottleCommand(m_bottleName, QStringLiteral("uninstaller.exe")); }),
                 boxButton(QStringLiteral("zel_regedit"), tr("Registry Editor"), false,
                           [this] { runBottleCommand(m_bottleName, QStringLiteral("regedit.exe")); }));
    form->addRow(boxButton(QStringLiteral("zel_winecfg"), tr("Wine Configuration"), false,
                           [this] { runBottleCommand(m_bottleName, QStringLiteral("winecfg.exe")); }),
                 boxButton(QStringLiteral("zel_kill_processes"), tr("Quit All Apps"), true,
                           [this] { quitAllApps(m_bottleName, this); }));
    boxLayout->addLayout(form);
    layout->addWidget(box);
    auto *line = new QFrame(m_rightPanel);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    // loadConfig writes the log path into this view, so it has to exist before a bottle is loaded.
    m_logsView = new DebuggingLogsView(m_rightPanel);
    layout->addWidget(m_logsView, 1);
    connect(m_logsView, &DebuggingLogsView::anchorClicked, this, &BottlesConfigView::slotsHandleLogsAnchorClicked);
    return m_rightPanel;
}

// Opens the internet options through the control panel entry point of shell32.dll, since
// inetcpl.cpl is a control panel module and not a program to start directly. The launcher becomes
// a child of the window, so it cannot outlive it.
void BottlesConfigView::onOpenInternalOptsTriggered()
{
    auto *launcher = new WineLauncher(m_bottleName);
    launcher->setParent(this);
    launcher->launchExe(QStringLiteral("rundll32.exe"),
                        {QStringLiteral("shell32.dll,Control_RunDLL"), QStringLiteral("inetcpl.cpl")});
}

// Failure can arrive in two ways: the launcher script does not start at all, which errorOccurred
// reports, or it starts and ends with a reason on its error output, which the finished handler
// reads. Both end in tellTerminalFailure.
void BottlesConfigView::openBottlesDebugTerminal()
{
    auto *terminal = new QProcess(this);
    // The launcher script ends at once when it cannot open a terminal (the machine has no
    // terminal program): its reason, the line "launcher: ...", is told to the user. The end
    // of a terminal that was open is no failure, whatever its shell's exit code.
    connect(terminal, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, terminal](int code, QProcess::ExitStatus status) {
                // Deletion waits for the event loop, so the error output can still be read on the
                // next line.
                terminal->deleteLater();
                const QString errors = QString::fromUtf8(terminal->readAllStandardError());
                // The last such line counts if there are several. Without one, the position is -1
                // and nothing is shown, because a nonzero code alone may just be the exit code of
                // the user's shell.
                const int at = errors.lastIndexOf(QLatin1String("launcher: "));
                if (status != QProcess::NormalExit || code == 0 || at < 0)
                    return;
                // The marker "launcher: " is 10 characters long. For the output "x\nlauncher: no
                // terminal program here\n" the marker is at 2, the text from 12 on is cut at its
                // first line break, and "no terminal program here" remains, which selects the hint
                // to install one.
                const QString reason = errors.mid(at + 10).section(QLatin1Char('\n'), 0, 0).trimmed();
                tellTerminalFailure(reason.contains(QLatin1String("no terminal program"))
                                        ? tr("No terminal program was found. Install one (such as xterm) to open a "
                                             "terminal in this Wine environment.")
                                        : tr("The terminal could not be opened: %1").arg(reason));
            });
    connect(terminal, &QProcess::errorOccurred, this, [this, terminal](QProcess::ProcessError error) {
        // A process that failed to start never emits finished, so it must be reported and deleted
        // here. A crash does lead to finished and is left to the handler above, which avoids
        // handling it twice.
        if (error != QProcess::FailedToStart)
            return;
        terminal->deleteLater();
        tellTerminalFailure(tr("The terminal could not be opened: %1").arg(terminal->errorString()));
    });
    // Started last, since a failed start can be reported from inside start itself and the handlers
    // must be connected by then.
    terminal->start(launcherScriptPath(), {m_bottleName, QStringLiteral("terminal")}, QIODevice::ReadWrite);
}

// Writes the reason to the log as well as the window, so it can still be found after the message
// has disappeared.
void BottlesConfigView::tellTerminalFailure(const QString &text)
{
    qWarning().noquote() << text;
    Lyr::Widget::DMessageManager::instance()->sendMessage(this, QIcon(QStringLiteral(":/images/warning.svg")), text,
                                                          8000);
}

// The path is empty until loadConfig has read it. Without the check, the address would become
// "/logs" at the root of the file system.
void BottlesConfigView::slotsOpenLogsDir()
{
    if (!m_bottlePath.isEmpty())
        openUrlFor(this, QUrl::fromLocalFile(m_bottlePath + QStringLiteral("/logs")));
}

void BottlesConfigView::slotsimportRegs()
{
    importRegistryFile(m_bottleName, this);
}
