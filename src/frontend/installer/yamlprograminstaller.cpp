/*
 * Takes one install script from its setup by the daemon to the run of the chosen setup program,
 * with a banner showing the progress. start builds the banner and asks InstallerManager for the
 * setup, whose signals move the title and percentage. When that succeeds, an ExeFileExecutor runs
 * the program. A successful run, a cancel or the banner's finished signal leads to finishInstall,
 * which reports usage, settles what becomes of the bottle and deletes the object. The flags
 * setupSucceeded, runEnded, cancelled and installFinished keep late or repeated signals from
 * acting twice.
 */
#include "yamlprograminstaller.h"
#include <widgets/builtinicons.h>

#include <appconstants.h>
#include <bottleactions.h>
#include <bottlereaders.h>
#include <bottlesconfig.h>
#include <eventlogwriter.h>
#include <exefileexecutor.h>
#include <exeinfo.h>
#include <feedbackdialog.h>
#include <installermanager.h>
#include <logging.h>
#include <logswidget.h>
#include <runexeevent.h>
#include <wineprocessinfo.h>

#include <widget/ddialog.h>

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QTimer>
#include <QVariantAnimation>

YamlProgramInstallerBanner::YamlProgramInstallerBanner()
    : WineExeLaunchBanner(nullptr)
{
    // Names, titles and messages come from the catalogue and the daemon: never markup.
    const QList<QLabel *> labels = findChildren<QLabel *>();
    for (QLabel *label : labels)
        label->setTextFormat(Qt::PlainText);
}

YamlProgramInstaller::YamlProgramInstaller(const QString &programId, const QString &manifestBase64,
                                           const QString &installerPath, QObject *parent)
    : QObject(parent)
    , icon(BuiltinIcons::themeIcon(QStringLiteral("zel_app_default_icon")))
    , programId(programId)
    , manifestBase64(manifestBase64)
    , installerPath(installerPath)
{
}

YamlProgramInstaller::~YamlProgramInstaller()
{
    // The executor ends its launcher and watchers with itself, before the banner goes.
    delete executor;
    executor = nullptr;
    // The banner was made without a parent, so it has to be released here.
    if (banner)
        banner->deleteLater();
    // The log view has a parent only once the logs window has been made.
    if (logsWidget && !logsWidget->parent())
        delete logsWidget;
}

void YamlProgramInstaller::start()
{
    // A second call would make another banner and connect the manager's signals twice.
    if (started)
        return;
    started = true;
    // The usage event of the end carries the machine's description: made in the
    // background while the installation runs, when events are written at all.
    EventLogWriter::instance()->prepareMachine();
    createBanner();
    connectSignals();
    // Comes last: the connections must exist before the daemon's first report, or that report
    // would be lost.
    requestSetup();
}

// Works before and after start: createBanner picks up the stored icon, and an existing banner gets
// it at once.
void YamlProgramInstaller::setIcon(const QIcon &picture)
{
    icon = picture;
    if (banner)
        banner->setAppIcon(icon);
}

void YamlProgramInstaller::createBanner()
{
    installFinished = false;
    banner = new YamlProgramInstallerBanner;
    // Made now so that lines are collected from the beginning, although the window around it is
    // built only in showRunningLogs.
    logsWidget = new LogsWidget;
    progressTimer = new QTimer(this);
    progressTimer->setInterval(200);
    progressAnimation = new QVariantAnimation(this);
    cancelled = false;
    setupSucceeded = false;
    banner->setAppIcon(icon);
    banner->setAppName(appName);
    banner->setStatus(tr("Preparing to installing"));
    banner->setMessage(tr("Please wait, it may take a few minutes..."));
    banner->debugActionsEnabled = false;
    banner->setCloseConfirmDialog(BannerCloseConfirmDialog::setInstallerTexts(banner));
}

void YamlProgramInstaller::connectSignals()
{
    connect(progressTimer, &QTimer::timeout, this, &YamlProgramInstaller::onProgressTick);
    connect(progressAnimation, &QVariantAnimation::valueChanged, this, &YamlProgramInstaller::onProgressAnimated);
    // The slow creep takes over once the animation has reached the step's start. Stopping the
    // animation early does not emit finished, so the timer then stays off.
    connect(progressAnimation, &QVariantAnimation::finished, progressTimer, QOverload<>::of(&QTimer::start));
    connect(banner, &WineExeLaunchBanner::stopRunning, this, &YamlProgramInstaller::cancel);
    connect(banner, &WineExeLaunchBanner::finished, this, &YamlProgramInstaller::finishInstall);
    connect(banner, &WineExeLaunchBanner::showLogsButtonClicked, this, &YamlProgramInstaller::showRunningLogs);
    connect(banner, &WineExeLaunchBanner::feedBackButtonClicked, this, &YamlProgramInstaller::openFeedback);
    InstallerManager *manager = InstallerManager::instance();
    connect(manager, &InstallerManager::setupTitleChanged, this, &YamlProgramInstaller::onSetupTitleChanged);
    connect(manager, &InstallerManager::setupDescriptionChanged, this,
            &YamlProgramInstaller::onSetupDescriptionChanged);
    connect(manager, &InstallerManager::setupProgressChanged, this, &YamlProgramInstaller::onSetupProgressChanged);
    connect(manager, &InstallerManager::setupSuccessed, this, &YamlProgramInstaller::onSetupSucceeded);
    connect(manager, &InstallerManager::setupFailed, this, &YamlProgramInstaller::onSetupFailed);
}

void YamlProgramInstaller::requestSetup()
{
    InstallerManager::instance()->setupYaml(programId, manifestBase64);
    banner->show();
    banner->activateWindow();
}

void YamlProgramInstaller::appendLog(const QString &text, LogLineState state)
{
    if (logsWidget)
        logsWidget->appendLog(text, state);
}

void YamlProgramInstaller::onSetupTitleChanged(const QString &bottle, const QString &title)
{
    // InstallerManager is a shared instance whose signals can concern another installation; the
    // program id doubles as the bottle's name.
    if (bottle != programId)
        return;
    setupTitle = title;
    updateTitle();
    appendLog(title, LogLineState::None);
}

void YamlProgramInstaller::onSetupDescriptionChanged(const QString &bottle, const QString &desc, int level)
{
    if (bottle != programId)
        return;
    if (banner)
        banner->setMessage(desc);
    // Descriptions below level 1 are passing ones: they reach the banner but are not kept in the
    // log.
    if (level >= 1)
        appendLog(desc, LogLineState::None);
}

void YamlProgramInstaller::updateTitle()
{
    if (banner)
        banner->setStatus(QStringLiteral("%1 ... %2%").arg(setupTitle).arg(shownProgress));
}

void YamlProgramInstaller::onSetupProgressChanged(const QString &bottle, int curStep, int totalSteps)
{
    if (bottle != programId)
        return;
    progressTimer->stop();
    const SetupProgress::Step next = SetupProgress::step(curStep, totalSteps);
    // The cap of a step lies just below the next start, so this normally holds: step 1 of 4 creeps
    // to 49 at most and step 2 starts at 50. A report that lies behind the shown number does not
    // pull it back.
    if (shownProgress <= next.start) {
        progressAnimation->stop();
        progressAnimation->setStartValue(shownProgress);
        progressAnimation->setEndValue(next.start);
        progressAnimation->setDuration(3000);
        progressAnimation->start();
    }
    // By the end of a step the interval can have grown to 180000 ms, so each report sets it back
    // to the quick start.
    progressTimer->setInterval(200);
    step = next;
}

void YamlProgramInstaller::onProgressAnimated(const QVariant &value)
{
    // The animated value goes into shownProgress itself, so the creep and the next animation
    // continue from the number on the screen.
    shownProgress = value.toInt();
    if (shownProgress <= 100)
        updateTitle();
}

void YamlProgramInstaller::onProgressTick()
{
    int interval = progressTimer->interval();
    // At the cap the timer keeps firing without effect until a new report, the program's start or
    // a failure stops it.
    if (!SetupProgress::tick(shownProgress, step, &interval))
        return;
    updateTitle();
    // Setting the interval of a running timer restarts its countdown, so the longer wait applies
    // from this tick on.
    progressTimer->setInterval(interval);
}

void YamlProgramInstaller::onSetupSucceeded(const QString &bottle)
{
    // A repeated success must not start the setup program twice, and one that arrives after a
    // cancel must not start it at all.
    if (bottle != programId || setupSucceeded || cancelled)
        return;
    qInfo() << "setup ok, start to execute program";
    runSetupProgram();
}

void YamlProgramInstaller::runSetupProgram()
{
    // Both stop first, since a later tick would write the setup's title over the executor's
    // status.
    progressAnimation->stop();
    progressTimer->stop();
    setupSucceeded = true;
    // Taken before the run can create any link, because scanApplicationLinks gets this time at the
    // end.
    runStart = QDateTime::currentDateTime();
    executor = new ExeFileExecutor(installerPath, this);
    executor->setBottleName(programId);
    banner->setCloseConfirmDialog(BannerCloseConfirmDialog::setRunningTexts(banner));
    banner->setStatus(tr("Preparing to run"));
    banner->setMessage(tr("waiting for application to start..."));

    connect(executor, &ExeFileExecutor::runFailed, this, &YamlProgramInstaller::onRunFailed);
    connect(executor, &ExeFileExecutor::runSuccessed, this, &YamlProgramInstaller::onRunSucceeded);
    // The banner makes way for the program's own window; showSetupFailed brings it back if the run
    // fails later.
    connect(executor, &ExeFileExecutor::windowPopuped, this, [this] {
        if (banner)
            banner->hide();
    });
    connect(executor, &ExeFileExecutor::emitStep, this, [this](const QString &text, MsgType type) {
        if (banner)
            banner->setStatus(text);
        if (type != MsgType::Progress)
            appendLog(maskHomeDir(text), LogLineState::None);
    });
    // Progress messages are shown but not logged, and kinds other than error, info and progress
    // are dropped.
    connect(executor, &ExeFileExecutor::emitMsg, this, [this](const QString &text, MsgType type) {
        if (type != MsgType::Error && type != MsgType::Info && type != MsgType::Progress)
            return;
        if (banner)
            banner->setMessage(text);
        // The last log lines are copied into the usage event, so the executor's texts pass through
        // maskHomeDir before they are logged.
        if (type == MsgType::Error)
            appendLog(maskHomeDir(text), LogLineState::Failed);
        else if (type == MsgType::Info)
            appendLog(maskHomeDir(text), LogLineState::None);
    });
    // Called after the connections, so that no signal sent during the preparation is missed.
    executor->initEnvironment();
}

void YamlProgramInstaller::showSetupFailed(const QString &headline, const QString &reason)
{
    if (banner) {
        // The banner may have been hidden when the program's window appeared.
        banner->show();
        banner->showFailed(false);
        banner->setStatus(headline);
        if (!reason.isEmpty())
            banner->setMessage(reason);
    }
    // Otherwise the next tick would replace the headline with the setup's title and percentage.
    progressAnimation->stop();
    progressTimer->stop();
}

void YamlProgramInstaller::onSetupFailed(const QString &bottle, const QString &resultObject)
{
    // After a cancel installFinished is set, so a failure reported then does not bring up the
    // failed view. Once the setup program has been started, the run's own signals decide the
    // outcome.
    if (bottle != programId || setupSucceeded || installFinished)
        return;
    showSetupFailed(tr("Manifest file setup failed"), resultObject);
    appendLog(tr("Setup installer failed"), LogLineState::None);
    if (!resultObject.isEmpty())
        appendLog(tr("Error message: %1").arg(resultObject), LogLineState::Failed);
}

void YamlProgramInstaller::onRunFailed()
{
    // The setup program's run failed: the failed view stays up with the reason until the
    // user closes it; closing it ends the installation.
    if (runEnded || installFinished)
        return;
    // Whichever of failure and success comes first claims the end of the run; the other then
    // returns at once.
    runEnded = true;
    runSucceeded = false;
    QString reason = executor ? executor->failureReason() : QString();
    if (reason.isEmpty())
        reason = tr("The setup program did not run successfully");
    showSetupFailed(tr("The setup program failed"), reason);
    appendLog(tr("Error message: %1").arg(maskHomeDir(reason)), LogLineState::Failed);
}

void YamlProgramInstaller::onRunSucceeded()
{
    if (runEnded || installFinished)
        return;
    runEnded = true;
    runSucceeded = true;
    finishInstall();
}

void YamlProgramInstaller::cancel()
{
    if (installFinished)
        return;
    // Until the setup has succeeded the daemon is still working on it and has to be told. Later
    // only the executor is left, which the destructor ends after finishInstall.
    if (!setupSucceeded)
        InstallerManager::instance()->cancelSetup(programId);
    // Set before finishInstall, because the usage event written there contains it.
    cancelled = true;
    finishInstall();
}

void YamlProgramInstaller::finishInstall()
{
    if (installFinished)
        return;
    // Set before the banner closes: its finished signal is connected to this method, and a nested
    // call must return at once.
    installFinished = true;
    if (banner) {
        banner->state = 2;
        banner->close();
    }
    // Reported first, since addInstalledPrograms may ask for the deletion of the bottle whose
    // configuration the event reads.
    reportUsage();
    if (setupSucceeded)
        addInstalledPrograms();
    // Deferred, because this method can run inside a signal of the executor, which the destructor
    // deletes.
    deleteLater();
}

// Decides what becomes of the bottle once its setup has succeeded. It stays if it has a program,
// if one can be added now or if Wine still runs in it; otherwise its deletion is requested, as
// after a setup program that installed nothing.
void YamlProgramInstaller::addInstalledPrograms()
{
    QJsonObject programs = bottlePrograms(programId);
    for (const QJsonValue &entry : qAsConst(programs)) {
        if (entry.toObject().value(QStringLiteral("path")).toString() == installerPath) {
            qInfo().noquote() << "program " + installerPath + " already added in bottles";
            return;
        }
    }
    // Programs with other paths also show that something was installed, so nothing has to be added
    // or deleted.
    if (!programs.isEmpty())
        return;
    // A portable program that ran is its own program; one that failed is not registered.
    if (runSucceeded && executor && !executor->isInstaller()) {
        addProgramToBottle(programId, installerPath, executor->productName());
        return;
    }
    // Links the setup program made may not have been turned into programs yet.
    if (!BottlesConfig::instance()->scanApplicationLinks(programId, runStart).isEmpty()
        || !bottlePrograms(programId).isEmpty())
        return;
    const QString prefix = bottlePath(programId);
    if (!prefix.isEmpty() && WineProcessInfo::prefixHasWineProcess(prefix)) {
        // Removing the bottle would end a setup program that still works in it.
        qInfo() << "Keep bottle" << programId << "because Wine still runs in it";
        return;
    }
    qInfo() << "Delete bottle because no apps installed";
    // Nobody waits for this clean-up: a refusal is logged with its reason.
    BottlesConfig::instance()->sendChange(QStringLiteral("delete"), {programId}, nullptr, {});
}

QJsonObject YamlProgramInstaller::usageEvent() const
{
    const QByteArray fileInfo = QJsonDocument(exeInfo(installerPath)).toJson(QJsonDocument::Compact);
    const QString logs = logsWidget ? joinLastLines(logsWidget->toPlainText(), 40) : QString();
    const QJsonObject config = BottlesConfig::instance()->get(programId);
    auto yesNo = [](bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); };
    // The three yes/no results are independent: a run cancelled after a successful setup gives
    // successed no, canceled yes and bottle_setuped yes.
    return QJsonObject{
        {QStringLiteral("tid"), 1001400001},
        {QStringLiteral("action"), QStringLiteral("setup_yml")},
        {QStringLiteral("version"), clientVersion},
        {QStringLiteral("time"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
        {QStringLiteral("successed"), yesNo(runSucceeded)},
        {QStringLiteral("exename"), QFileInfo(installerPath).fileName()},
        {QStringLiteral("fileinfo_64"), QString::fromLatin1(QString::fromUtf8(fileInfo).toLocal8Bit().toBase64())},
        {QStringLiteral("errorLogs_64"), QString::fromLatin1(logs.toLocal8Bit().toBase64())},
        {QStringLiteral("rating"), -1},
        {QStringLiteral("runner"), config.value(QStringLiteral("Runner")).toString()},
        {QStringLiteral("program_cnt"), config.value(QStringLiteral("External_Programs")).toObject().size()},
        {QStringLiteral("canceled"), yesNo(cancelled)},
        {QStringLiteral("bottle_setuped"), yesNo(setupSucceeded)},
    };
}

void YamlProgramInstaller::reportUsage()
{
    EventLogWriter::instance()->writeWithMachine(usageEvent());
}

void YamlProgramInstaller::showRunningLogs()
{
    // Built on the first request and used again later; lines logged before then are already in the
    // view.
    if (!logsDialog && banner && logsWidget)
        logsDialog = createRunningLogsDialog(banner, logsWidget, tr("Running Logs"));
    // exec holds this slot but keeps delivering events, so the installation and its log go on
    // while the window is open.
    if (logsDialog)
        logsDialog->exec();
}

void YamlProgramInstaller::openFeedback()
{
    // Each request gets a new dialog, released after its exec has returned.
    auto *dialog = new FeedBackDialog(banner);
    dialog->setAppName(appName);
    dialog->exec();
    dialog->deleteLater();
}
