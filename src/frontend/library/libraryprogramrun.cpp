#include "libraryprogramrun.h"

#include "appitemwidget.h"
#include "appitemwidgetstatemanager.h"
#include "programlistentry.h"

#include <appbootingstatemanager.h>
#include <backend/bottlereaders.h>
#include <consolerun.h>
#include <safefiles.h>
#include <programappfixer.h>
#include <winelogrules.h>
#include <winelauncher.h>

#include <QDebug>
#include <QRegularExpression>

#include <functional>

namespace {

// The launcher script writes a few lines of its own to standard error (Wine's output goes
// to the log file); only the end is kept, and only the end of the log is read.
constexpr int scriptErrorsLimit = 16 * 1024;
constexpr qint64 logTailLimit = 64 * 1024;
constexpr int reasonLimit = 500;
// How often a start under way looks whether a process of the program exists yet.
constexpr int startWatchMs = 200;
const QByteArray scriptPrefix = QByteArrayLiteral("launcher: ");

// What Wine's loader writes when it cannot start a program at all.
bool isWineStartFailure(const QByteArray &line)
{
    static const QRegularExpression failure(
        QStringLiteral("^wine: (failed to open|cannot find|could not load|could not exec|Bad EXE format)"));
    return failure.match(QString::fromUtf8(line)).hasMatch();
}

QString lastLine(const QByteArray &text, const std::function<bool(const QByteArray &)> &wanted)
{
    const QList<QByteArray> lines = text.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QByteArray trimmed = line->trimmed();
        if (wanted(trimmed))
            return QString::fromUtf8(trimmed.left(reasonLimit));
    }
    return {};
}

// The end of the run's Wine log, a file in the bottle: read below the bottle's folder (a
// program can swap its logs folder for a link), only as a regular file of this user.
QByteArray logTail(const QString &bottleName, const QString &path)
{
    const QString bottle = bottlePath(bottleName);
    if (bottle.isEmpty() || !path.startsWith(bottle + QLatin1Char('/')))
        return {};
    QByteArray tail;
    if (SafeFiles::readBelow(bottle, path.mid(bottle.size() + 1), logTailLimit, &tail, SafeFiles::Tail)
        != SafeFiles::Outcome::Done)
        return {};
    return tail;
}

} // namespace

LibraryProgramRun *LibraryProgramRun::start(AppItemWidget *tile, bool inTerminal)
{
    return new LibraryProgramRun(tile, inTerminal);
}

LibraryProgramRun::LibraryProgramRun(AppItemWidget *tile, bool inTerminal)
    : m_starter(tile)
    , m_bottleName(tile->bottleName())
    , m_programUuid(tile->programUuid())
    , m_programName(tile->name())
    , m_window(tile->window())
{
    tile->setRunning(true);
    AppItemWidgetStateManager *registry = AppItemWidgetStateManager::instance();
    registry->addProgramRun(m_programUuid);
    if (!m_programUuid.isEmpty()) {
        m_starting = true;
        registry->setProgramStarting(m_programUuid, true);
        m_startWatch = new QTimer(this);
        m_startWatch->setInterval(startWatchMs);
        connect(m_startWatch, &QTimer::timeout, this, [this] {
            if (runningProgramUuids().contains(m_programUuid))
                startSettled();
        });
        m_startWatch->start();
        connect(AppBootingStateManager::instance(), &AppBootingStateManager::launchResult, this,
                [this](const QString &programId) {
                    if (programId == m_programUuid)
                        startSettled();
                });
    }
    m_console = inTerminal;
    m_runTime.start();
    m_launcher = new WineLauncher(m_bottleName);
    m_launcher->cli = inTerminal;
    connect(m_launcher, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &LibraryProgramRun::onFinished);
    // A launcher script that cannot be started sends no finished signal.
    connect(m_launcher, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end(m_launcher->errorString());
    });
    connect(m_launcher, &QProcess::readyReadStandardError, this, &LibraryProgramRun::readScriptErrors);
    m_launcher->launchByUuid(m_programUuid);
    if (!m_ended && !m_console)
        AppBootingStateManager::instance()->startTrace(m_bottleName, m_programUuid);
}

LibraryProgramRun::~LibraryProgramRun()
{
    startSettled();
    delete m_launcher;
}

AppItemWidget *LibraryProgramRun::starterTile() const
{
    // The library re-binds its tiles to other programs as its view moves: a tile that
    // shows another program now is no view of this run's.
    if (!m_starter || m_starter->programUuid() != m_programUuid || m_starter->bottleName() != m_bottleName)
        return nullptr;
    return m_starter;
}

void LibraryProgramRun::startSettled()
{
    if (!m_starting)
        return;
    m_starting = false;
    if (m_startWatch)
        m_startWatch->stop();
    AppItemWidgetStateManager::instance()->setProgramStarting(m_programUuid, false);
}

QString LibraryProgramRun::failureReason(int exitCode, QProcess::ExitStatus status, const QByteArray &scriptErrors,
                                         const QByteArray &wineLogTail)
{
    if (status != QProcess::NormalExit || exitCode == 0)
        return {};
    const QString script = lastLine(scriptErrors, [](const QByteArray &line) {
        return line.startsWith(scriptPrefix) && line.size() > scriptPrefix.size();
    });
    if (!script.isEmpty())
        return script.mid(scriptPrefix.size());
    const QString wine = lastLine(wineLogTail, isWineStartFailure);
    if (!wine.isEmpty())
        return wine;
    // Wine's loader did not find a DLL the program imports: the program never started.
    const QString dll = lastLine(wineLogTail, [](const QByteArray &line) {
        return line.contains("err:module:import_dll")
               && !MissingDLLRule::importedDllName(QString::fromUtf8(line)).isEmpty();
    });
    if (!dll.isEmpty())
        return MissingDLLRule::missingDllsReason({MissingDLLRule::importedDllName(dll).trimmed()});
    return {};
}

void LibraryProgramRun::readScriptErrors()
{
    m_scriptErrors += m_launcher->readAllStandardError();
    if (m_scriptErrors.size() > scriptErrorsLimit)
        m_scriptErrors = m_scriptErrors.right(scriptErrorsLimit);
}

void LibraryProgramRun::onFinished(int exitCode, QProcess::ExitStatus status)
{
    readScriptErrors();
    // A console program that ran without a terminal (the machine has none) wrote into a
    // file beside its log: the user is told, and shown what it wrote, unless it did not
    // start at all.
    const bool withoutTerminal = status == QProcess::NormalExit && ConsoleRun::ranWithoutTerminal(m_scriptErrors);
    const QByteArray tail = exitCode != 0 ? logTail(m_bottleName, m_launcher->logPath) : QByteArray();
    const QString failure = failureReason(exitCode, status, m_scriptErrors, tail);
    if (withoutTerminal && failure.isEmpty()) {
        AppItemWidget *starter = starterTile();
        ConsoleRun::showOutput(starter ? starter->window() : m_window.data(), m_programName,
                               ConsoleRun::readOutput(m_launcher->logPath), m_launcher->logPath);
    }
    if (m_console && !m_programUuid.isEmpty())
        AppBootingStateManager::instance()->reportRunEnd(m_bottleName, m_programUuid,
                                                         status == QProcess::NormalExit && exitCode == 0,
                                                         float(m_runTime.elapsed()) / 1000.0f);
    end(failure);
}

void LibraryProgramRun::end(const QString &failure)
{
    if (m_ended)
        return;
    m_ended = true;
    startSettled();
    AppItemWidgetStateManager *registry = AppItemWidgetStateManager::instance();
    // Another run of the program is still alive (a second start, or a run of its file by
    // path): the program still runs, and its log is not this run's alone.
    const bool othersAlive = registry->removeProgramRun(m_programUuid) > 0;
    // Not running any more when the user quit it (or another view saw its end): then the
    // end is no news and the log needs no look.
    AppItemWidget *starter = starterTile();
    const bool endedByItself
        = !othersAlive && (starter ? starter->isRunning() : registry->isProgramRunning(m_programUuid));
    if (!othersAlive) {
        if (starter)
            starter->setRunning(false);
        else if (!m_programUuid.isEmpty())
            registry->setProgramRunning(m_programUuid, false);
    }

    if (endedByItself) {
        ProgramAppFixer fixer(m_bottleName, m_programUuid, true);
        fixer.fetchMissingComponents();
    }
    if (!failure.isEmpty()) {
        qWarning() << "the program" << m_programUuid << "of" << m_bottleName << "did not start:" << failure;
        AppBootingStateManager::instance()->cancelTrace(m_programUuid);
        // Told by the tile that started the run, or by another view of the program.
        AppItemWidget *teller = starter;
        if (!teller && !m_programUuid.isEmpty()) {
            const QList<QObject *> tiles = registry->localAppWidgets(m_programUuid);
            teller = tiles.isEmpty() ? nullptr : qobject_cast<AppItemWidget *>(tiles.first());
        }
        if (teller)
            teller->showLaunchFailure(failure);
        else if (m_window)
            AppItemWidget::showLaunchFailure(m_window, m_programName, failure);
    }
    deleteLater();
}
