// The settings window's debugging run: starting and stopping the selected program with its
// output in the logs view, and the hints read from its log afterwards.
#include "bottlesconfigview.h"

#include "bottlesettingsrules.h"
#include "componentsswitcherwidget.h"
#include "debugginglogsview.h"
#include "debugrunrules.h"
#include "overridelistviews.h"
#include "wineparamscfgwidget.h"

#include <backend/bottleactions.h>
#include <backend/bottlesconfig.h>
#include <backend/pathmapping.h>
#include <launch/run/consolerun.h>
#include <diagnosis/appbootingstatemanager.h>
#include <diagnosis/winelogparser.h>
#include <core/exefilechecker.h>
#include <launch/winelauncher.h>
#include <safefiles.h>
#include <widget/dbuttonbox.h>
#include <widget/dsearchedit.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QScrollBar>
#include <QTextBrowser>
#include <QtConcurrent>

using namespace Lyr::Widget;
using namespace BottleSettingsRules;

namespace {

// Runs the selected program for debugging and turns its log into hints with links. startDebugRun
// launches it and, unless it runs in a terminal, streams its error output to the logs view and
// passes the log to analyseDebugRunLog when it ends. That function parses the log, checks the
// executable on a worker thread and then builds the hint HTML in m_pendingLogHint. Clicked links
// come back through slotsHandleLogsAnchorClicked, which can have editHintsHtml rewrite a link once
// its action is done. m_debugRunLaunched ties run and analysis together: the boot tracer sets it
// and the runner suggestion reads it.
QStringList comboItems(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

} // namespace

// Tries the program's own log path first, then a default named after its id: id "ab12" gives
// logs/wine-program-ab12.txt in the bottle. With no valid selection, or when neither file can be
// used, it returns the logs directory itself, so the result is not always a file.
QString BottlesConfigView::debugLogPath()
{
    const QString logs = m_bottlePath + QStringLiteral("/logs/");
    QDir().mkpath(logs);
    if (m_selectedIndex < 0 || m_selectedIndex >= m_programs.size())
        return logs;
    // The log is made (or found) as a regular file of this user, never through a link
    // planted at its name (which would make it elsewhere) and never waiting on a pipe.
    auto usable = [](const QString &path) {
        QString why;
        // Opening is the test itself. Append mode leaves the text of an earlier run in place.
        if (SafeFiles::openForAppend(path, &why).isValid())
            return true;
        qWarning().noquote() << "the debugging log cannot be used:" << why;
        return false;
    };
    // m_launchParams is read with an index checked against m_programs alone, so the two lists must
    // keep the same length and order.
    const QString chosen = m_launchParams.at(m_selectedIndex)->logPath;
    if (!chosen.isEmpty() && usable(chosen))
        return chosen;
    const QString candidate = logs + QStringLiteral("wine-program-")
                              + m_programs.at(m_selectedIndex).value(QStringLiteral("id")).toString()
                              + QStringLiteral(".txt");
    qInfo() << "debug log" << candidate;
    return usable(candidate) ? candidate : logs;
}

// Everything the launcher needs is set before launchByUuid. The two kinds of run part after the
// launch: a terminal run leaves the buttons alone and gets no log analysis.
void BottlesConfigView::startDebugRun(bool inTerminal)
{
    if (!ensureProtonEnvironment())
        return;
    if (m_selectedIndex < 0 || m_selectedIndex >= m_programs.size()) {
        qWarning() << "Entry not found";
        return;
    }
    // The program is copied because the handlers below run later, when the selection may be a
    // different one.
    const QJsonObject program = m_programs.at(m_selectedIndex);
    const QSharedPointer<ProgramLaunchParams> params = m_launchParams.at(m_selectedIndex);
    const QString programId = program.value(QStringLiteral("id")).toString();
    auto *launcher = new WineLauncher(m_bottleName);
    // As a child of the view, the launcher is destroyed with it at the latest.
    launcher->setParent(this);
    launcher->cli = inTerminal;
    if (!inTerminal) {
        m_runDebugButton->hide();
        m_stopDebugButton->show();
        launcher->showLogs = true;
        launcher->wait = true;
    }
    launcher->addEnv(DebugRunRules::debugVariable(params->debugChannels, m_runnerSwitcher->currentText()));
    // With no path chosen the launcher keeps the log path it sets for itself.
    if (!params->logPath.isEmpty())
        launcher->logPath = params->logPath;
    m_logsView->logPath = debugLogPath();
    // Saved before the launch, because launchByUuid is given just the program's id and not the
    // values in the widget.
    m_wineParams->save();
    m_logsView->setHintsVisible(false);
    m_logsView->clearHints();
    launcher->launchByUuid(programId);

    AppBootingStateManager *tracer = AppBootingStateManager::instance();
    tracer->startTrace(m_bottleName, programId, true);
    // Reset for this run, so that the success of an earlier one does not count in the analysis.
    m_debugRunLaunched = false;
    // The tracer is a shared instance that outlives a run. Without this, each run would add one
    // more handler, and an old one could still set the flag for its own program. It drops every
    // connection from the tracer to this view, so the new one must come after it.
    disconnect(tracer, nullptr, this, nullptr);
    connect(tracer, &AppBootingStateManager::launchResult, this, [this, programId](const QString &id, bool ok, float) {
        // The shared tracer can report other programs too, so the id has to match.
        if (ok && id == programId)
            m_debugRunLaunched = true;
    });
    if (inTerminal) {
        // Without a terminal program the run goes on without a window, its output kept in
        // its log: shown here when it has ended, with the reason.
        connect(launcher, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                [this, launcher, program] {
                    // When a terminal was used, the output has already been shown there and
                    // nothing is added here.
                    if (!ConsoleRun::ranWithoutTerminal(launcher->readAllStandardError()))
                        return;
                    const QString name = program.value(QStringLiteral("name")).toString();
                    QString text = ConsoleRun::noTerminalText(name.isEmpty() ? m_bottleName : name);
                    const QString output = ConsoleRun::readOutput(launcher->logPath);
                    if (!output.isEmpty())
                        text += QLatin1Char('\n') + output;
                    slotsAppendLogs(text);
                });
        return;
    }
    m_debugLauncher = launcher;
    connect(launcher, &QProcess::readyReadStandardError, this, [this, launcher] {
        // The result can be empty, and then nothing is appended. The finished handler reads once
        // more, with true, to fetch the remainder.
        const QString lines = DebugRunRules::readWholeLines(launcher);
        if (!lines.isEmpty())
            slotsAppendLogs(lines);
    });
    const QString exePath = program.value(QStringLiteral("path")).toString();
    connect(launcher, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [this, launcher, exePath] {
        // What is left in the pipe still belongs to the run.
        const QString rest = DebugRunRules::readWholeLines(launcher, true);
        if (!rest.isEmpty())
            slotsAppendLogs(rest);
        m_runDebugButton->show();
        m_stopDebugButton->hide();
        m_debugLauncher = nullptr;
        // The path comes from the launcher, which knows the log it used, and is read before the
        // launcher is given up for deletion.
        analyseDebugRunLog(exePath, launcher->logPath);
        // Deletion is put off because this handler runs inside a signal of the launcher itself.
        launcher->deleteLater();
    });
}

// Acts on the bottle by name and not on m_debugLauncher, so other programs running in the same
// bottle are affected too. The launcher's finished handler still runs when it ends; it sets the
// buttons to the same state and starts the analysis.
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
        // A narrower indent than QTextDocument's default of 40 pixels, for the bulleted list the
        // hints are made of.
        m_logsView->hintsView->document()->setIndentWidth(8);
        m_logsView->setHintsVisible(true);
    }
}

// Treats a non-empty m_pendingLogHint as an earlier hint. analyseDebugRunLog asks the rule
// directly instead, because it has cleared that member by then and has its own trial result to
// pass.
bool BottlesConfigView::shouldSuggestStagingRunner(int flags)
{
    return DebugRunRules::shouldSuggestStagingRunner(flags, !m_pendingLogHint.isEmpty(), m_runnerSwitcher->currentText(),
                                                     comboItems(m_runnerSwitcher->comboBox()), m_debugRunLaunched);
}

// Works in three steps: the log is parsed on the calling thread, the executable is checked on a
// worker, and the hints are built back in the view's thread, where widgets may be read.
void BottlesConfigView::analyseDebugRunLog(const QString &exePath, const QString &logPath)
{
    const QString unixPath = isWindowsDrivePath(exePath) ? windowsToUnixPath(m_bottlePath, exePath) : exePath;
    WineLogParser parser;
    const int flags = parser.parseFile(logPath);
    DebugRunRules::RunFindings findings;
    findings.flags = flags;
    findings.needDotnet = parser.needMono();
    findings.fonts = parser.missingFonts().values();
    // Sorted so that the order of the hints does not depend on the order in which the parser's
    // container yields them.
    findings.fonts.sort();
    findings.components = parser.missingComponents().values();
    findings.components.sort();
    // Read here and passed to the worker as a copy, so the worker uses no member of the view.
    const QJsonArray installed =
        BottlesConfig::instance()->get(m_bottleName).value(QStringLiteral("Installed_Dependencies")).toArray();
    // The executable's checks wait for tools (file, diec, the PE script): off the GUI thread.
    auto *watcher = new QFutureWatcher<DebugRunRules::RunFindings>(this);
    connect(watcher, &QFutureWatcher<DebugRunRules::RunFindings>::finished, this, [this, watcher] {
        watcher->deleteLater();
        const DebugRunRules::RunFindings found = watcher->result();
        DebugRunRules::HintContext context;
        // This compares the text on display, so the translation here must be the same as that of
        // the switcher's entry.
        context.dxvkDisabled = m_dxvkSwitcher->currentText() == tr("Disabled");
        context.geProton = isGeProtonRunner(m_runnerSwitcher->currentText());
        context.gpuDriverHelpUrl = DebugRunRules::gpuDriverHelpUrl(QLocale().name());
        if (context.geProton && (found.flags & SteamRuntimeError)) {
            qInfo() << "Seems steam runtime has error, try to kill it";
            const QDBusMessage terminate = QDBusMessage::createMethodCall(
                QStringLiteral("com.kavlin.SteamRuntimeService"), QStringLiteral("/com/steampowered/PressureVessel/Launcher1"),
                QStringLiteral("com.steampowered.PressureVessel.Launcher1"), QStringLiteral("Terminate"));
            // send() queues the message without waiting for a reply: true means it was handed to
            // the bus, not that the runtime has already ended.
            if (QDBusConnection::sessionBus().send(terminate)) {
                qInfo() << "Kill steam runtime success";
                context.steamRuntimeKilled = true;
            } else {
                qWarning() << "Kill steam runtime failed";
            }
        }
        // Cleared first, so that a run without findings does not keep the hints of the one before.
        m_pendingLogHint.clear();
        // The runner suggestion only counts when no hint comes before it.
        DebugRunRules::RunFindings earlier = found;
        // A trial build without these two flags shows whether anything else gives a hint. If
        // UnimplementedFunction was the only flag, the flags become 0, and the text is empty
        // unless fonts, components or other findings fill it.
        earlier.flags &= ~(MissingWindowsRuntime | UnimplementedFunction);
        const QString before = DebugRunRules::buildHints(earlier, context);
        context.suggestStaging = DebugRunRules::shouldSuggestStagingRunner(
            found.flags, !before.isEmpty(), m_runnerSwitcher->currentText(), comboItems(m_runnerSwitcher->comboBox()),
            m_debugRunLaunched);
        context.hasEmulators = m_wineParams->hasEmulators();
        // The real build uses the full flags and has to follow the two context fields set just
        // above.
        m_pendingLogHint = DebugRunRules::buildHints(found, context);
        if (!m_pendingLogHint.isEmpty()) {
            showHintsPane();
            // Wrapped after the test for emptiness, since the surrounding tags alone would make
            // the text non-empty.
            m_pendingLogHint = QStringLiteral("<html><body><ul>") + m_pendingLogHint + QStringLiteral("</ul></body></html>");
            m_logsView->insertHintsHtml(m_pendingLogHint);
        }
        // Emitted whether or not there were hints, so a listener learns of the end in both cases.
        emit debugRunAnalysed();
    });
    // Started after finished is connected, so the signal cannot be missed. The lambda owns its
    // copies, and mutable lets it add to findings before returning them.
    watcher->setFuture(QtConcurrent::run([findings, unixPath, installed]() mutable {
        ExeFileChecker checker(unixPath);
        checker.waitForChecks();
        const QString runtime = checker.runtimeComponent();
        // The runtime is added only if it is neither installed nor already found in the log: if
        // the log named it too, a second entry would repeat it.
        if (!runtime.isEmpty() && !installed.contains(runtime) && !findings.components.contains(runtime))
            findings.components << runtime;
        findings.gameEngine = checker.detectGameEngine();
        findings.console = checker.console();
        return findings;
    }));
}

void BottlesConfigView::editHintsHtml(const QString &id, const QString &text, const QString &href)
{
    // setHtml() replaces the whole document and loses the scroll position, so it is saved here and
    // restored afterwards.
    const int scroll = m_logsView->hintsView->verticalScrollBar()->value();
    m_logsView->hintsView->setHtml(DebugRunRules::markHintLinkFixed(m_pendingLogHint, id, text, href));
    m_logsView->hintsView->verticalScrollBar()->setValue(scroll);
}

// The link's prefix selects the action, and the rest of the text is its argument. Text that
// matches no prefix is logged and otherwise ignored.
void BottlesConfigView::slotsHandleLogsAnchorClicked(const QUrl &url)
{
    QString text = url.toString();
    qInfo() << "hint link" << text;
    if (text.startsWith(QLatin1String("component:"))) {
        text.remove(QStringLiteral("component:"));
        // button() returns null for an id the group does not have. The tab is opened first;
        // setting the text then filters its list through textChanged.
        if (QAbstractButton *tab = m_tabBox->button(4))
            tab->click();
        static_cast<DSearchEdit *>(m_componentsSearch)->setText(text);
    } else if (text.startsWith(QLatin1String("fonts:"))) {
        // "fonts:" is 6 characters long, so "fonts:simsun:arial" gives "simsun:arial" and then the
        // two names.
        const QStringList fonts = text.mid(6).split(QLatin1Char(':'));
        auto *watcher = new QFutureWatcher<QStringList>(this);
        connect(watcher, &QFutureWatcher<QStringList>::finished, this, [this, watcher] {
            watcher->deleteLater();
            editHintsHtml(QStringLiteral("fix-fonts-a"), tr("Missing fonts has been fixed"), QString());
        });
        // Linking runs on a worker so the window stays responsive; the hint changes once the
        // worker has returned.
        watcher->setFuture(QtConcurrent::run(&DebugRunRules::linkMissingFonts, m_bottlePath, fonts));
    } else if (text.startsWith(QLatin1String("replace-dlls"))) {
        m_dllOverrides->scanAppDlls();
        // The link is given a new target, "tab:2": the next click lands in the tab branch below,
        // where mid(4) leaves "2", and opens that tab instead of scanning again.
        editHintsHtml(QStringLiteral("fix-dlls-a"), tr("View replacements dlls"), QStringLiteral("tab:2"));
    } else if (text.startsWith(QLatin1String("{drive_c}"))) {
        text.replace(QStringLiteral("{drive_c}"), m_bottlePath + QStringLiteral("/drive_c/"));
        qInfo() << "open dir " << text;
        QDesktopServices::openUrl(QUrl(QStringLiteral("file://") + text));
    } else if (text.startsWith(QLatin1String("http"))) {
        // Opens the URL as it was received, since toString() may have decoded parts of it. The
        // prefix covers https as well.
        QDesktopServices::openUrl(url);
    } else if (text.startsWith(QLatin1String("tab:"))) {
        if (QAbstractButton *tab = m_tabBox->button(text.mid(4).toInt()))
            tab->click();
    } else if (text.startsWith(QLatin1String("setrunner:"))) {
        // "setrunner:" is 10 characters long, so what follows is the runner's name.
        m_runnerSwitcher->selectAndActivate(text.mid(10));
    }
}
