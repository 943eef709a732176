#include "exefilerunner.h"

#include "consolerun.h"
#include "exefileexecutor.h"
#include "installedprograms.h"
#include "wineexelaunchbanner.h"

#include <appconstants.h>
#include <bottleactions.h>
#include <bottleinfo.h>
#include <bottlereaders.h>
#include <bottlesconfig.h>
#include <boundedimage.h>
#include <builtinicons.h>
#include <eventlogwriter.h>
#include <exeinfo.h>
#include <logging.h>
#include <logswidget.h>
#include <runexeevent.h>
#include <safefiles.h>

#include <widget/ddialog.h>
#include <widget/dfontsizemanager.h>

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// How long a run waits for the checks of its file before it shows the launch banner.
constexpr int bannerDelayLimitMs = 150;

bool isPublicBottle(const QString &bottle)
{
    return bottle.startsWith(QLatin1String("public/"));
}

std::function<void(const QJsonObject &)> &eventSink()
{
    static std::function<void(const QJsonObject &)> sink;
    return sink;
}

void writeUsageEvent(const QJsonObject &event)
{
    if (eventSink())
        eventSink()(event);
    else
        EventLogWriter::instance()->writeWithMachine(event);
}

} // namespace

void setExeFileRunnerEventSink(std::function<void(const QJsonObject &)> sink)
{
    eventSink() = std::move(sink);
}

ExeFileRunner::ExeFileRunner(const QString &path, QObject *parent)
    : ProgramRun(parent)
    , addState(std::make_shared<AddState>())
    , exePath(path)
{
    // The executor starts the checks of the file and the bottle decision on the pool. The
    // banner and the log view (the run's first widgets, with the fonts and the style) are
    // built when first needed: for a usual program, once the program is on its way.
    initExecutor(path);
}

ExeFileRunner::ExeFileRunner(const QString &bottle, const QString &uuid, QObject *parent)
    : ProgramRun(parent)
    , banner(new WineExeLaunchBanner)
    , logsWidget(new LogsWidget)
    , addState(std::make_shared<AddState>())
    , m_bottleName(bottle)
    , programUuid(uuid)
{
}

ExeFileRunner::~ExeFileRunner()
{
    if (executor)
        executor->deleteLater();
    // The log view may sit in a logs dialog that the banner owns: take it out first.
    if (logsWidget) {
        logsWidget->setParent(nullptr);
        logsWidget->deleteLater();
    }
    if (banner)
        banner->deleteLater();
}

QString ExeFileRunner::bottleName() const
{
    if (isPublicBottle(m_bottleName) && !exePath.isEmpty())
        return m_bottleName + QLatin1Char('#') + exePath;
    return m_bottleName;
}

QString ExeFileRunner::addedProgram() const
{
    QMutexLocker lock(&addState->mutex);
    return addState->addedUuid;
}

int ExeFileRunner::initExecutor(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0 || !info.isReadable()) {
        qWarning() << path << "not a file";
        return -1;
    }
    if (executor) {
        if (path == exePath) {
            qInfo() << path << "is aready init";
            return 0;
        }
        qInfo() << "delete last executor: " << exePath;
        executor->deleteLater();
    }
    qInfo() << "init for" << path;
    executor = new ExeFileExecutor(path, this);
    exePath = path;
    installerKnown = false;
    return 0;
}

WineExeLaunchBanner *ExeFileRunner::ensureBanner()
{
    if (banner)
        return banner;
    banner = new WineExeLaunchBanner;
    ensureLogs();
    connectBanner();
    if (mode == 1 && executor) {
        setupBannerForExe();
        if (!pendingStatus.isNull())
            banner->setStatus(pendingStatus);
        if (!pendingMessage.isNull())
            banner->setMessage(pendingMessage);
    }
    pendingStatus.clear();
    pendingMessage.clear();
    return banner;
}

void ExeFileRunner::showBanner()
{
    qInfo() << "show banner";
    ensureBanner();
    banner->show();
    banner->raise();
    banner->activateWindow();
}

int ExeFileRunner::runExeFile()
{
    mode = 1;
    const int result = initExecutor(exePath);
    if (result != 0)
        return result;
    // The first show of the banner takes a while, and building it (the first window, with
    // its fonts and style) too: when the checks of the file end soon (a usual program),
    // the program is started first and the banner built and shown right after, with what
    // the start reported meanwhile; a large file (an installer being read) gets the banner
    // at once.
    const bool bannerFirst = !executor->waitForBottleDecision(bannerDelayLimitMs);
    m_bottleName = executor->bottleName();
    // A run started before the application object whose program's window is up already
    // shows no banner: the window says that the program started, and the run reports it
    // as soon as it takes that run over.
    const bool windowUp = ExeFileExecutor::earlyLaunchWindowShown(exePath);
    if (banner)
        setupBannerForExe();
    if (bannerFirst && !windowUp)
        showBanner();
    connectSignals();
    startTime = QDateTime::currentDateTime();
    executor->initEnvironment();
    if (!bannerFirst && !windowUp)
        showBanner();
    // The icon comes from a script, which would compete with Wine's start: it is fetched
    // once the program's window is there (the banner hides then), or when the banner has
    // to show the run again before that.
    if (executor) {
        connect(executor, &ExeFileExecutor::exeIconReady, this, [this](const QIcon &icon) {
            if (banner)
                banner->setAppIcon(icon);
        });
        connect(executor, &ExeFileExecutor::productNameKnown, this, [this](const QString &name) {
            m_appName = name;
            if (banner)
                banner->setAppName(name);
        });
        connect(executor, &ExeFileExecutor::windowPopuped, executor, &ExeFileExecutor::requestExeIcon);
        connect(executor, &ExeFileExecutor::Fixing, executor, &ExeFileExecutor::requestExeIcon);
        connect(executor, &ExeFileExecutor::runFailed, executor, &ExeFileExecutor::requestExeIcon);
    }
    return 0;
}

int ExeFileRunner::runInBottleConfig()
{
    mode = 2;
    const int result = initExecutor(exePath);
    if (result != 0)
        return result;
    // A file this machine cannot run at all is refused as a plain start refuses it, in the
    // banner, before a bottle is made or its settings window opens.
    if (!ExeFileExecutor::unrunnableReason(exePath).isEmpty()) {
        m_bottleName = executor->bottleName();
        ensureBanner();
        setupBannerForExe();
        connectSignals();
        showBanner();
        executor->refuseIfUnrunnable();
        return 0;
    }
    ensureBanner();
    banner->state = 2;
    banner->hide();
    m_bottleName = executor->bottleName();
    settingsWindow.clear();
    emit bottleSettingsWanted(m_bottleName, banner, false);
    const QPointer<QWidget> window = settingsWindow;
    if (!window)
        return -1;
    window->show();
    QCoreApplication::processEvents();
    m_appName = executor->productName();

    BottlesConfig *bottles = BottlesConfig::instance();
    if (!bottles->list().contains(m_bottleName)) {
        qInfo() << "Waiting for bottles create..." << m_bottleName;
        disconnect(bottles, nullptr, this, nullptr);
        QEventLoop loop;
        const QString bottle = m_bottleName;
        connect(bottles, &BottlesConfig::bottlesCreated, &loop, [&loop, bottle](const QString &name, const QJsonObject &) {
            if (name == bottle)
                loop.quit();
        });
        bottles->createBottles(m_bottleName, defaultRunnerName);
        loop.exec();
        disconnect(bottles, nullptr, this, nullptr);
        qInfo() << "Bottles created..." << m_bottleName;
    }
    startAddTask();
    if (!window)
        return -1;
    emit bottleSettingsBottleReady(window, m_bottleName);
    // The window's closed() signal is reached by name: its class lies above this layer.
    settingsWindow = window;
    connect(window, SIGNAL(closed()), this, SLOT(onSettingsWindowClosed()), Qt::UniqueConnection);
    return 0;
}

int ExeFileRunner::runProgram()
{
    if (checkBottleProgram(m_bottleName, programUuid) != 0) {
        emit emit_finished();
        return -1;
    }
    banner->show();
    mode = 0;
    startTime = QDateTime::currentDateTime();
    executor = new ExeFileExecutor(QString(), this);
    executor->mode = 0;
    setupBannerForProgram(m_bottleName, programUuid);
    connectSignals();
    executor->launchProgram(m_bottleName, programUuid);
    return 0;
}

int ExeFileRunner::runFixup(const QString &bottle, const QString &uuid, const QStringList &components)
{
    if (checkBottleProgram(bottle, uuid) != 0) {
        emit emit_finished();
        return -1;
    }
    m_bottleName = bottle;
    programUuid = uuid;
    mode = 0;
    startTime = QDateTime::currentDateTime();
    executor = new ExeFileExecutor(QString(), this);
    executor->mode = 0;
    setupBannerForProgram(bottle, uuid);
    connectSignals();
    banner->show();
    banner->showFailed(true);
    connect(executor, &ExeFileExecutor::runFailed, this, [this](bool canFix) {
        waitSeconds = executor ? executor->elapsedSeconds : 0;
        // A repair that failed for a known reason says so; the run ends when the user
        // closes the banner (or tries the repair again where that can help).
        const QString reason = executor ? executor->failureReason() : QString();
        if (!reason.isEmpty()) {
            // The program of a fix-up is installed, though this run launched nothing yet:
            // its settings window can still help.
            banner->debugActionsEnabled = !isPublicBottle(m_bottleName);
            banner->show();
            banner->showFailed(canFix && banner->debugActionsEnabled, reason);
            return;
        }
        cleanupInstaller(true);
    });
    executor->setFixup(bottle, uuid, components);
    return 0;
}

void ExeFileRunner::setupBannerForExe()
{
    if (isPublicBottle(m_bottleName))
        banner->debugActionsEnabled = false;
    m_appName = executor->productName();
    banner->setAppName(m_appName);
    // A program's picture until its own is extracted; a console program shows the
    // terminal's once its launch says it is one.
    banner->setBuiltinAppIcon(QStringLiteral("zel_app_default_icon"));
    banner->setStatus(QString());
    banner->setMessage(QString());
}

void ExeFileRunner::setupBannerForProgram(const QString &bottle, const QString &uuid)
{
    if (isPublicBottle(bottle))
        banner->debugActionsEnabled = false;
    const QJsonObject entry = BottlesConfig::instance()
                                  ->get(bottle)
                                  .value(QStringLiteral("External_Programs"))
                                  .toObject()
                                  .value(uuid)
                                  .toObject();
    m_appName = entry.value(QStringLiteral("name")).toString();
    banner->setAppName(m_appName);
    executor->appName = m_appName;
    // The default icon until the program's own picture is decoded off the GUI thread.
    banner->setBuiltinAppIcon(QStringLiteral("zel_app_default_icon"));
    QPointer<WineExeLaunchBanner> shownOn(banner);
    BoundedImage::loadIcon(entry.value(QStringLiteral("icon")).toString(), QSize(256, 256), banner,
                           [shownOn](const QIcon &picture) {
                               if (shownOn && !picture.isNull())
                                   shownOn->setAppIcon(picture);
                           });
    banner->setStatus(QString());
    banner->setMessage(QString());
}

void ExeFileRunner::connectSignals()
{
    connect(executor, &ExeFileExecutor::emitStep, this, &ExeFileRunner::onExecutorStep);
    connect(executor, &ExeFileExecutor::emitMsg, this, &ExeFileRunner::onExecutorMsg);
    connect(executor, &ExeFileExecutor::runFailed, this, &ExeFileRunner::handleExecutorFailed);
    connect(executor, &ExeFileExecutor::runSuccessed, this, &ExeFileRunner::handleExecutorSuccess);
    connect(executor, &ExeFileExecutor::windowPopuped, this, &ExeFileRunner::handleWindowPopup);
    connect(executor, &ExeFileExecutor::Fixing, this, [this] { ensureBanner()->show(); });
    connectBanner();
}

void ExeFileRunner::connectBanner()
{
    if (!banner || bannerConnected)
        return;
    bannerConnected = true;
    connect(banner, &WineExeLaunchBanner::stopRunning, this, &ExeFileRunner::onStop);
    connect(banner, &WineExeLaunchBanner::finished, this, [this] { cleanupInstaller(true); });
    connect(banner, &WineExeLaunchBanner::feedBackButtonClicked, this, &ExeFileRunner::onFeedback);
    connect(banner, &WineExeLaunchBanner::showLogsButtonClicked, this, &ExeFileRunner::showLogsDialog);
    connect(banner, &WineExeLaunchBanner::repairButtonClicked, this, &ExeFileRunner::onRepair, Qt::QueuedConnection);
    connect(banner, &WineExeLaunchBanner::debugButtonClicked, this, &ExeFileRunner::slotsDebugButtonClicked);
}

LogsWidget *ExeFileRunner::ensureLogs()
{
    if (logsWidget)
        return logsWidget;
    logsWidget = new LogsWidget;
    for (const auto &line : qAsConst(pendingLogLines))
        logsWidget->appendLog(line.first, line.second);
    pendingLogLines.clear();
    return logsWidget;
}

void ExeFileRunner::appendLog(const QString &text, LogLineState state)
{
    if (logsWidget)
        logsWidget->appendLog(text, state);
    else
        pendingLogLines.append({text, state});
}

void ExeFileRunner::onExecutorStep(const QString &text, MsgType level)
{
    if (banner && executor && executor->isConsoleLaunch())
        banner->setBuiltinAppIcon(QStringLiteral("kavlin-terminal"));
    if (banner)
        banner->setStatus(text);
    else
        pendingStatus = text;
    if (level != MsgType::Progress)
        appendLog(maskHomeDir(text), LogLineState::None);
}

void ExeFileRunner::onExecutorMsg(const QString &text, MsgType level)
{
    if (banner)
        banner->setMessage(text);
    else
        pendingMessage = text;
    switch (level) {
    case MsgType::Info:
        appendLog(maskHomeDir(text), LogLineState::None);
        break;
    case MsgType::Progress:
        break;
    case MsgType::Error:
        appendLog(maskHomeDir(text), LogLineState::Failed);
        break;
    }
}

bool ExeFileRunner::executableIsInstaller()
{
    if (!installerKnown && executor) {
        installer = executor->isInstaller();
        installerKnown = true;
    }
    return installer;
}

void ExeFileRunner::handleExecutorFailed(bool canFix, bool isReportSussessed)
{
    qInfo() << "show failed";
    failed = !isReportSussessed;
    // A run refused or failed before its program was launched has no program to keep
    // (and maybe no bottle to add one to).
    refused = executor && !executor->hasLaunched();
    if (!refused)
        ensureBottleHasProgram(false);
    ensureBanner()->show();
    // A program that never ran has nothing to debug or repair.
    if (refused)
        banner->debugActionsEnabled = false;
    waitSeconds = executor ? executor->elapsedSeconds : 0;
    if (isPublicBottle(m_bottleName))
        canFix = false;
    // A reason the run knows (a refusal, a repair that failed) first, else what the end
    // of the launch showed (a crash and its exception, a missing DLL, an exit code).
    QString reason = executor ? executor->failureReason() : QString();
    if (reason.isEmpty() && executor)
        reason = executor->failureCause();
    banner->showFailed(canFix, reason);
    successed = isReportSussessed;
    EventLogWriter::instance()->prepareMachine();
}

void ExeFileRunner::handleExecutorSuccess()
{
    qInfo() << "show successed";
    failed = false;
    waitSeconds = executor ? executor->elapsedSeconds : 0;
    ensureBanner()->hide();
    ensureBottleHasProgram(true);
    banner->state = 2;
    successed = true;
    EventLogWriter::instance()->prepareMachine();
    // A console program that ran without a terminal showed nothing: what it wrote is shown
    // now (before the run ends, so the program stays until the user has read it).
    if (executor && executor->ranWithoutTerminal())
        ConsoleRun::showOutput(nullptr, appName(), executor->consoleOutput(), executor->logPath());
    cleanupInstaller(true);
}

void ExeFileRunner::handleWindowPopup()
{
    ensureBanner()->hide();
    qInfo() << "got a window popuped";
    successed = true;
    failed = false;
    // Whether the file is an installer may still wait for the slow checks of the file:
    // asked off the GUI thread, so the window that just appeared is not held up.
    if (mode == 1 && executor) {
        executor->whenInstallerKnown([this](bool isInstaller) {
            installer = isInstaller;
            installerKnown = true;
            if (!isInstaller)
                startAddTask();
        });
    }
    if (isPublicBottle(m_bottleName))
        banner->state = 2;
    // The run's usage event, written when the program ends (maybe with the process), will
    // carry the machine's description: it is made now, in the background, when events are
    // written at all.
    EventLogWriter::instance()->prepareMachine();
    emit windowShown();
}

void ExeFileRunner::startAddTask()
{
    if (!executor)
        return;
    // The task gets copies and the shared add state only: the runner may be gone when it runs.
    const std::shared_ptr<AddState> state = addState;
    const QString bottle = m_bottleName;
    const QString path = exePath;
    const QString name = executor->productName();
    const QString uuid = executor->runUuid();
    QtConcurrent::run([state, bottle, path, name, uuid] { addExeToBottle(state, bottle, path, name, uuid); });
}

int ExeFileRunner::addExeToBottle(const std::shared_ptr<AddState> &state, const QString &bottle,
                                  const QString &path, const QString &name, const QString &uuid)
{
    if (path.isEmpty() || bottle.isEmpty())
        return 0;
    QMutexLocker lock(&state->mutex);
    if (!state->addedUuid.isEmpty())
        return 0;
    const QJsonObject programs = bottlePrograms(bottle);
    for (auto it = programs.begin(); it != programs.end(); ++it) {
        if (it.value().toObject().value(QStringLiteral("path")).toString() == path) {
            qInfo().noquote() << QStringLiteral("program ") + path + QStringLiteral(" already added in bottles");
            return 0;
        }
    }
    state->addedUuid = addProgramToBottle(bottle, path, name, uuid);
    return state->addedUuid.isEmpty() ? 0 : 1;
}

int ExeFileRunner::programCount() const
{
    return bottlePrograms(m_bottleName).size();
}

int ExeFileRunner::ensureBottleHasProgram(bool skipInstaller)
{
    programsFound = programCount() > 0;
    qInfo() << "lnk created: " << (programsFound ? "true" : "false");
    if (programsFound)
        return 1;
    if (skipInstaller && executableIsInstaller())
        return 0;
    return addExeToBottle(addState, m_bottleName, exePath, executor ? executor->productName() : QString(),
                          executor ? executor->runUuid() : QString());
}

int ExeFileRunner::checkBottleProgram(const QString &bottle, const QString &uuid)
{
    const QJsonObject config = BottlesConfig::instance()->get(bottle);
    if (config.isEmpty()) {
        qWarning() << "Invalid bottles name:" << bottle;
        return -1;
    }
    if (config.value(QStringLiteral("External_Programs")).toObject().contains(uuid))
        return 0;
    qWarning() << "Program UUID" << uuid << "not found in bottles:" << bottle;
    return -1;
}

void ExeFileRunner::onRepair()
{
    if (finished || !banner || !executor)
        return;
    repaired = true;
    banner->showRunning();
    executor->applyFixesOrRetry();
}

void ExeFileRunner::onStop()
{
    canceled = true;
    waitSeconds = executor ? executor->elapsedSeconds : 0;
    BottlesConfig::instance()->asyncCall(QStringLiteral("killWineServer"), m_bottleName);
    banner->state = 2;
    cleanupInstaller(true);
}

void ExeFileRunner::stop()
{
    canceled = true;
    waitSeconds = executor ? executor->elapsedSeconds : 0;
    // Waited for: the process may end right after this.
    BottlesConfig::instance()->call(QStringLiteral("killWineServer"), m_bottleName);
    ensureBanner()->state = 2;
    cleanupInstaller(false);
}

QString ExeFileRunner::feedbackVersion(const QString &path)
{
    return versionFromPeInfo(peVersionInfo(path));
}

void ExeFileRunner::onFeedback()
{
    emit feedbackWanted(m_bottleName, m_appName, feedbackVersion(exePath));
}

void ExeFileRunner::setBottleSettingsWindow(QWidget *window)
{
    settingsWindow = window;
}

void ExeFileRunner::showLogsDialog()
{
    createRunningLogsDialog(ensureBanner(), ensureLogs(), QCoreApplication::translate("ExeFileRunner", "Running Logs"))->exec();
}

void ExeFileRunner::slotsDebugButtonClicked()
{
    const QString bottle = executor ? executor->bottleName() : m_bottleName;
    banner->hide();
    settingsWindow.clear();
    emit bottleSettingsWanted(bottle, banner, true);
    QWidget *window = settingsWindow;
    if (!window)
        return;
    window->show();
    settingsWindow = window;
    debugBottle = bottle;
    connect(window, SIGNAL(closed()), this, SLOT(onDebugWindowClosed()), Qt::UniqueConnection);
}

void ExeFileRunner::onDebugWindowClosed()
{
    if (settingsWindow)
        settingsWindow->hide();
    if (finished)
        return;
    if (executableIsInstaller()) {
        if (bottleRunner(debugBottle).startsWith(QLatin1String("ge-proton")))
            BottlesConfig::instance()->scanApplicationLinks(debugBottle, startTime);
        const QString added = addedProgram();
        if (!added.isEmpty())
            deleteAppEntry(debugBottle, added, false);
    }
    banner->state = 2;
    banner->close();
}

void ExeFileRunner::onSettingsWindowClosed()
{
    if (!finished)
        onBottleSettingsClosed(settingsWindow);
}

void ExeFileRunner::onBottleSettingsClosed(QWidget *window)
{
    if (window)
        window->hide();
    if (bottleRunner(m_bottleName).startsWith(QLatin1String("ge-proton")))
        BottlesConfig::instance()->scanApplicationLinks(m_bottleName, startTime);
    cleanupInstaller(false);
}

void ExeFileRunner::writeInstallerSize(const QString &bottleFolder, const QString &path)
{
    if (bottleFolder.isEmpty() || path.isEmpty())
        return;
    // A file of the bottle: anything already at its name (the size of an earlier run, or
    // whatever a program put there) stays; the new file is never written through a link.
    const QString name = QStringLiteral(".installer_size");
    const SafeFiles::Descriptor folder = SafeFiles::openFolder(bottleFolder);
    struct stat existing {};
    if (!folder.isValid() || ::fstatat(folder.get(), QFile::encodeName(name).constData(), &existing,
                                       AT_SYMLINK_NOFOLLOW) == 0)
        return;
    const qint64 size = QFileInfo(QFileInfo(path).canonicalFilePath()).size();
    QString why;
    if (!SafeFiles::writeFile(bottleFolder, name, QByteArray::number(size), &why))
        qWarning().noquote() << "the installer's size is not kept:" << why;
}

bool ExeFileRunner::bottleCertainlyEmpty()
{
    // An unreadable configuration or any program, even one the backend registers only
    // after a link scan, means the bottle is kept.
    const QJsonObject config = BottlesConfig::instance()->get(m_bottleName);
    if (config.isEmpty())
        return false;
    if (!config.value(QStringLiteral("External_Programs")).toObject().isEmpty())
        return false;
    if (!BottlesConfig::instance()->scanApplicationLinks(m_bottleName, startTime).isEmpty())
        return false;
    const QJsonObject again = BottlesConfig::instance()->get(m_bottleName);
    return !again.isEmpty() && again.value(QStringLiteral("External_Programs")).toObject().isEmpty();
}

void ExeFileRunner::deleteContainer()
{
    qInfo() << "delete wine container" << m_bottleName;
    // Nobody waits for this clean-up: a refusal is logged with its reason.
    BottlesConfig::instance()->sendChange(QStringLiteral("delete"), {m_bottleName}, nullptr, {});
}

bool ExeFileRunner::showFailureAgain()
{
    if (finished || !banner || banner->state != 1)
        return false;
    showBanner();
    return true;
}

void ExeFileRunner::cleanupInstaller(bool cleanUp)
{
    ensureBanner()->hide();
    // The guard is set before the work: closing the banner below calls back in here.
    const bool first = !finished;
    finished = true;
    if (first && !refused) {
        if (mode != 0)
            writeInstallerSize(bottlePath(m_bottleName), exePath);
        if (cleanUp && executor && executableIsInstaller()) {
            // The installer's own entry goes first: a failed run adds it, and the bottle
            // is empty only without it.
            const QString added = addedProgram();
            qInfo() << "remove setup program: " << m_bottleName << added;
            if (!added.isEmpty())
                deleteAppEntry(m_bottleName, added, false);
            // What the installer installed is said, with the offer to start it: its own
            // window (or none, for a silent one) tells nothing of what is in My Apps now.
            QList<InstalledPrograms::Program> installed;
            if (successed) {
                BottlesConfig::instance()->scanApplicationLinks(m_bottleName, startTime);
                installed = InstalledPrograms::addedSince(bottlePrograms(m_bottleName), startTime, added);
            }
            if (installed.isEmpty() && programCount() == 0 && bottleCertainlyEmpty()) {
                qInfo() << "remove bottles for installer not extract lnks";
                deleteContainer();
            }
            if (successed)
                InstalledPrograms::tell(appName(), m_bottleName, installed);
        }
    }
    banner->state = 2;
    banner->close();
    if (first) {
        if (mode == 0 && !programUuid.isEmpty()) {
            QJsonObject event = buildRunExeEvent(m_bottleName, programUuid, successed, float(waitSeconds));
            event.insert(QStringLiteral("canceled"), canceled ? QStringLiteral("yes") : QStringLiteral("no"));
            writeUsageEvent(event);
        } else if (mode == 1 && executor && QFileInfo(exePath).isFile()) {
            sendLaunchEvent(successed);
        }
    }
    emit emit_finished();
    deleteLater();
}

void ExeFileRunner::sendLaunchEvent(bool success)
{
    const QString bottle = m_bottleName;
    const QByteArray fileInfo = QJsonDocument(exeInfo(exePath)).toJson(QJsonDocument::Compact);
    const QString logs = joinLastLines(ensureLogs()->toPlainText(), 40);
    const QJsonObject event{
        {QStringLiteral("tid"), 1001400001},
        {QStringLiteral("action"), QStringLiteral("launch_exe")},
        {QStringLiteral("version"), clientVersion},
        {QStringLiteral("time"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
        {QStringLiteral("successed"), success},
        {QStringLiteral("exename"), QFileInfo(exePath).fileName()},
        {QStringLiteral("fileinfo_64"), QString::fromLatin1(QString::fromUtf8(fileInfo).toLocal8Bit().toBase64())},
        {QStringLiteral("errorLogs_64"), logs.isEmpty() ? QString() : QString::fromLatin1(logs.toLocal8Bit().toBase64())},
        {QStringLiteral("rating"), rating},
        {QStringLiteral("runner"), bottleRunner(bottle)},
        {QStringLiteral("program_cnt"), programCount()},
        {QStringLiteral("repaired"), repaired ? QStringLiteral("yes") : QStringLiteral("no")},
        {QStringLiteral("canceled"), canceled ? QStringLiteral("yes") : QStringLiteral("no")},
    };
    writeUsageEvent(event);
}
