#include "exefileexecutor.h"
#include <widgets/builtinicons.h>
#include <widgets/boundedimage.h>

#include "consolerun.h"
#include "executorrecord.h"
#include "appitemwidgetstatemanager.h"
#include "launchruntemp.h"

#include <appconstants.h>
#include <bottlereaders.h>
#include <bottlesconfig.h>
#include <commonhelpers.h>
#include <componentmanager.h>
#include <dependencyinstallqueue.h>
#include <core/exefilechecker.h>
#include <exeinfo.h>
#include <filefingerprint.h>
#include <wineexeprocessmonitor.h>
#include <wineprocessinfo.h>
#include <winelauncher.h>
#include <winelogparser.h>
#include <winelogrules.h>
#include <winewindowfinder.h>
#include <x11display.h>
#include <x11waitwineprogramthread.h>

#include <machinepaths.h>
#include <winearch.h>

#include <QDBusMessage>
#include <QDBusReply>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSharedPointer>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// How long the end of a launch without a window waits for the launcher script's exit code
// after the lister found the program's processes gone.
constexpr int launcherEndWaitMs = 10000;

// How long after the program's window the process lister starts (one report period). A
// program whose Wine is ended at its window (the user quits it at once, or ends its
// bottle) has ended by then, and its run with it: a lister started in that moment would
// find the bottle's Wine server gone and start the whole bottle again.
constexpr int listerAfterWindowMs = 1500;

const QString winedebugChannels =
    QStringLiteral("WINEDEBUG=err+all,fixme+all,trace+process,+pid,+tid,trace+seh,+text,warn+file");

bool isPublicBottle(const QString &bottle)
{
    return bottle.startsWith(QLatin1String("public/"));
}

void appendUnique(QStringList &list, const QString &name)
{
    if (!name.isEmpty() && !list.contains(name))
        list.append(name);
}

// The fingerprint is needed twice per run (bottle name, public bottle query) and an
// installer can be large: it is read once per file as it is.
QString exeMd5Of(const QString &path)
{
    return fileFact(path, QStringLiteral("md5"), [&path] {
               const QString md5 = fileMd5(path);
               return md5.isEmpty() ? QVariant() : QVariant(md5);
           })
        .toString();
}

} // namespace

// Watches, from a thread of its own and without the application object, for a window of
// the program with `uuid` on the window manager's client list (as the run's own window
// watch finds it) and for the end of the launcher whose process descriptor is `childEnd`.
// It ends with the first of the two, or when stopped.
class EarlyWindowWatch
{
public:
    EarlyWindowWatch(const QString &uuid, int childEnd)
        : uuid(uuid)
        , childEnd(childEnd)
        , stopFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
        thread = std::thread([this] { run(); });
    }
    ~EarlyWindowWatch()
    {
        stop();
        if (stopFd >= 0)
            ::close(stopFd);
    }
    EarlyWindowWatch(const EarlyWindowWatch &) = delete;
    EarlyWindowWatch &operator=(const EarlyWindowWatch &) = delete;

    // Waits up to timeoutMs for the window or the launcher's end.
    ExeFileExecutor::EarlyWindow wait(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return shown || ended || over; });
        return shown ? ExeFileExecutor::EarlyWindow::Shown
                     : ended ? ExeFileExecutor::EarlyWindow::LauncherEnded : ExeFileExecutor::EarlyWindow::TimedOut;
    }
    bool windowShown()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return shown;
    }
    // Ends the watch; what it saw until then stays.
    void stop()
    {
        if (!thread.joinable())
            return;
        const quint64 one = 1;
        if (stopFd >= 0) {
            ssize_t ignored = ::write(stopFd, &one, sizeof one);
            Q_UNUSED(ignored);
        }
        thread.join();
    }

private:
    void finish(bool window, bool launcherEnd)
    {
        std::lock_guard<std::mutex> lock(mutex);
        shown = shown || window;
        ended = ended || launcherEnd;
        over = true;
        changed.notify_all();
    }

    void run()
    {
        X11Display display;
        std::unique_ptr<WineWindowFinder> finder;
        if (display.isOpen()) {
            QMutexLocker locker(&display.mutex());
            display.selectRootPropertyChanges();
            finder = std::make_unique<WineWindowFinder>(display);
        }
        bool look = true;
        for (;;) {
            if (finder) {
                QMutexLocker locker(&display.mutex());
                if (look && finder->programsWithWindows().contains(uuid)) {
                    finish(true, false);
                    return;
                }
                // The replies of the scan may have brought the events in already, where
                // poll() no longer sees them: they are taken first.
                look = display.takeRootPropertyChanges();
                if (look)
                    continue;
            }
            pollfd waits[3];
            nfds_t count = 0;
            const nfds_t stopAt = count;
            waits[count++] = {stopFd, POLLIN, 0};
            const nfds_t childAt = count;
            if (childEnd >= 0)
                waits[count++] = {childEnd, POLLIN, 0};
            const nfds_t displayAt = count;
            if (finder)
                waits[count++] = {display.connectionFd(), POLLIN, 0};
            if (stopFd < 0 || count == 1) {
                // Nothing to wait for: neither a window nor the launcher's end can be seen.
                finish(false, false);
                return;
            }
            const int ready = ::poll(waits, count, -1);
            if (ready < 0 && errno != EINTR) {
                finish(false, false);
                return;
            }
            if (ready > 0 && (waits[stopAt].revents & POLLIN)) {
                finish(false, false);
                return;
            }
            // A descriptor closed under the watch (POLLNVAL) belongs to a launcher that is gone
            // with its run: nothing is left to watch for.
            if (ready > 0 && (waits[stopAt].revents & POLLNVAL || (childEnd >= 0 && waits[childAt].revents & POLLNVAL))) {
                finish(false, false);
                return;
            }
            if (ready > 0 && childEnd >= 0 && (waits[childAt].revents & (POLLIN | POLLHUP | POLLERR))) {
                finish(false, true);
                return;
            }
            // A connection that broke ends the watch of windows; the launcher's end still
            // counts.
            if (ready > 0 && finder && (waits[displayAt].revents & (POLLHUP | POLLERR))) {
                finder.reset();
            } else if (finder) {
                QMutexLocker locker(&display.mutex());
                look = display.takeRootPropertyChanges();
            }
        }
    }

    const QString uuid;
    const int childEnd;
    const int stopFd;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    bool shown = false;
    bool ended = false;
    bool over = false;
};

namespace {

// The run of a file started before the application object, until an executor adopts it.
struct EarlyLaunch {
    QString exePath;
    QString bottle;
    QJsonObject config;
    QString uuid;
    WineLauncher *launcher = nullptr;
    // The watch for the program's window that waitForEarlyLaunchWindow started; it goes on
    // after that wait, until the run that adopts it no longer needs it.
    std::shared_ptr<EarlyWindowWatch> watch;
};

QMutex earlyLaunchMutex;
// How long an early run that nobody took over is given to end with its bottle's Wine.
constexpr int earlyLaunchEndWaitMs = 5000;
// How long the start waits, before it makes the application object, for the early run's
// script to say that Wine is started: the processor goes to the script and Wine's start
// meanwhile, not to the application object's connection to the display and the windows.
// A script that fails or ends says so at once (its end closes the pipe).
constexpr int earlyWineStartWaitMs = 300;
EarlyLaunch earlyLaunch;

// What every launch of a file or program gives its launcher: Wine's log channels (the
// diagnosis at its end reads them, a console program's too) and the console flag.
void prepareLaunch(WineLauncher *launcher, bool console)
{
    launcher->addEnv(winedebugChannels);
    launcher->cli = console;
}

// The program id a run of the file carries in its processes: the installed program's
// whose file it is, else a new one.
QString launchProgramId(const QString &exePath, const QString &bottle, const QJsonObject &config)
{
    QString uuid = ExeFileExecutor::installedProgramOf(
        {bottle, config.value(QStringLiteral("Path")).toString(), config.value(QStringLiteral("External_Programs")).toObject()},
        exePath);
    if (uuid.isEmpty())
        uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return uuid;
}

} // namespace

bool ExeFileExecutor::launchBeforeApplication(const QString &exePath)
{
    {
        QMutexLocker lock(&earlyLaunchMutex);
        if (earlyLaunch.launcher)
            return false;
    }
    if (!launchableBeforeApplication(exePath))
        return false;
    // One question to the daemon: the bottle's configuration. A bottle that does not exist
    // (a first run) is an error answer, and no failure: the run takes its usual path.
    const QString bottle = safeExeName(exePath);
    const QDBusMessage answer = BottlesConfig::instance()->callWithin(QStringLiteral("get"), {bottle});
    const QJsonObject config = answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()
                                   ? QJsonDocument::fromJson(answer.arguments().constFirst().toString().toUtf8()).object()
                                   : QJsonObject();
    if (config.value(QStringLiteral("Path")).toString().isEmpty())
        return false;
    auto *launcher = new WineLauncher;
    launcher->setBottle(bottle, config);
    prepareLaunch(launcher, false);
    const QString uuid = launchProgramId(exePath, bottle, config);
    launcher->addEnv(QStringLiteral("_ZEL_WINE_PROGRAM_UUID=") + uuid);
    launcher->setSpawnDirectly(true);
    launcher->launchExe(exePath, {});
    if (!launcher->hasSpawnedChild()) {
        delete launcher;
        return false;
    }
    {
        QMutexLocker lock(&earlyLaunchMutex);
        // The program's window is watched for from its start: a window shown before the
        // run that adopts this one has its own watch counts too.
        earlyLaunch = {exePath, bottle, config, uuid, launcher,
                       std::make_shared<EarlyWindowWatch>(uuid, launcher->spawnedChildDescriptor())};
    }
    launcher->waitForWineStart(earlyWineStartWaitMs);
    return true;
}

bool ExeFileExecutor::launchableBeforeApplication(const QString &exePath)
{
    const QFileInfo info(exePath);
    return WineLauncher::spawnsDirectly() && info.isFile() && info.size() <= earlyLaunchSizeLimit
           && info.fileName().endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) && unrunnableReason(exePath).isEmpty()
           && WineArch::peGuiProgram(exePath);
}

ExeFileExecutor::EarlyWindow ExeFileExecutor::waitForEarlyLaunchWindow(int timeoutMs)
{
    std::shared_ptr<EarlyWindowWatch> watch;
    {
        QMutexLocker lock(&earlyLaunchMutex);
        if (!earlyLaunch.launcher || !earlyLaunch.watch)
            return EarlyWindow::NoRun;
        watch = earlyLaunch.watch;
    }
    return watch->wait(timeoutMs);
}

bool ExeFileExecutor::earlyLaunchWindowShown(const QString &exePath)
{
    std::shared_ptr<EarlyWindowWatch> watch;
    {
        QMutexLocker lock(&earlyLaunchMutex);
        if (earlyLaunch.launcher && earlyLaunch.exePath == exePath)
            watch = earlyLaunch.watch;
    }
    return watch && watch->windowShown();
}

QString ExeFileExecutor::earlyLaunchBottle(const QString &exePath)
{
    QMutexLocker lock(&earlyLaunchMutex);
    return earlyLaunch.launcher && earlyLaunch.exePath == exePath ? earlyLaunch.bottle : QString();
}

bool ExeFileExecutor::dropEarlyLaunch()
{
    EarlyLaunch dropped;
    {
        QMutexLocker lock(&earlyLaunchMutex);
        std::swap(dropped, earlyLaunch);
    }
    if (dropped.watch)
        dropped.watch->stop();
    if (!dropped.launcher)
        return false;
    qWarning().noquote() << "the run started before the application ends:" << dropped.exePath;
    // The launcher script first, so that it starts nothing more: it passes the signal on
    // to the Wine it started and ends with it (one that does not is killed); then the
    // bottle's Wine, as a user's stop ends it (waited for).
    dropped.launcher->terminateSpawnedChild();
    dropped.launcher->waitForSpawnedChild(earlyLaunchEndWaitMs);
    delete dropped.launcher;
    BottlesConfig::instance()->call(QStringLiteral("killWineServer"), dropped.bottle);
    return true;
}

void ExeFileExecutor::prefetch(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return;
    // Once per file as it is: a second prefetch would only hold pool threads waiting for
    // the first one's results, which the bottle decision then waits behind.
    static QMutex prefetchedMutex;
    static QSet<QString> prefetched;
    {
        const QString key = info.absoluteFilePath() + QLatin1Char('\n') + QString::number(info.size())
                            + QLatin1Char('\n') + QString::number(info.lastModified().toMSecsSinceEpoch());
        QMutexLocker lock(&prefetchedMutex);
        if (prefetched.contains(key))
            return;
        if (prefetched.size() >= 256)
            prefetched.clear();
        prefetched.insert(key);
    }
    // The version information is not read here: a file that has its bottle starts without
    // it (it is read once the program is up), and a script started now would compete with
    // the start for the processor.
    // A run started before the application object is a graphical program's, whose
    // checksum is known: the "file" tool would only compete with its Wine's start.
    if (!earlyLaunchBottle(path).isEmpty())
        return;
    QtConcurrent::run([path] { ExeFileChecker::isConsoleProgram(path); });
    QtConcurrent::run([path] { exeMd5Of(path); });
}

ExeFileExecutor::ExeFileExecutor(const QString &path, QObject *parent)
    : QObject(parent)
    , exePath(path)
{
    // Opening the record database loads the SQLite driver, which takes a while: done on
    // the pool, so the launch does not wait for it.
    // A run started before the application object has its Wine starting now: the driver
    // is loaded once its program's window is there or its launcher has ended.
    recordWarmUpDeferred = !earlyLaunchBottle(path).isEmpty();
    if (!recordWarmUpDeferred)
        warmUpRecord();
    processMonitor = new WineExeProcessMonitor(this);
    launcher = new WineLauncher(this);
    dependencyQueue = new DependencyInstallQueue(this);
    launchTimer = new QTimer(this);
    launchTimer->setInterval(1000);

    // The process-wide proxy lives in the thread that first uses it: make sure that is
    // this (GUI) thread, not the pool thread of the bottle decision below.
    BottlesConfig::instance();
    if (!exePath.isEmpty() && earlyLaunchBottle(exePath).isEmpty()) {
        // The console question is all a launch needs of the checks; it is answered by the
        // "file" tool alone, so a launch does not wait for the slower checks. A run started
        // before the application object has the answer (a graphical program).
        consoleTask = QtConcurrent::run([path] { return ExeFileChecker::isConsoleProgram(path).first; });
        consoleAsked = true;
    }
    // The checksum (and, for a file without a bottle of its own yet, the version
    // information) feed the bottle decision, which runs on the pool so the launch banner
    // shows meanwhile; the prefetch reads both at the same time and the decision takes them
    // from there. Readers of the two wait for bottleTask.
    prefetch(path);
    bottleTask = QtConcurrent::run([this, path] {
        exeMd5 = path.isEmpty() ? QString() : exeMd5Of(path);
        decideBottle();
    });

    connect(launcher, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus) { onLauncherFinished(exitCode); });
    connect(processMonitor, &WineExeProcessMonitor::appStart, this, &ExeFileExecutor::onWindowShown);
    connect(processMonitor, &WineExeProcessMonitor::appQuit, this, &ExeFileExecutor::onMonitorQuit);
    // Connected after the monitor's own handler, so its crash finding of the same report
    // is already set here.
    connect(processMonitor, &WineExeProcessMonitor::processListUpdate, this, &ExeFileExecutor::onMonitorReport);
    connect(launchTimer, &QTimer::timeout, this, &ExeFileExecutor::onLaunchTimerTick);
    connect(dependencyQueue, &DependencyInstallQueue::emitMsg, this, &ExeFileExecutor::emitMsg);
    connect(dependencyQueue, &DependencyInstallQueue::emitStep, this, &ExeFileExecutor::emitStep);
    connect(dependencyQueue, &DependencyInstallQueue::done, this, &ExeFileExecutor::onComponentsRepareDone);
}

ExeFileExecutor::~ExeFileExecutor()
{
    qInfo() << "ExeFileExecutor::~ExeFileExecutor()";
    // The start's window watch polls the launcher's process descriptor: it ends first.
    if (earlyWatch)
        earlyWatch->stop();
    // The slower checks of the file are wanted by nobody now: their tool is ended, so the
    // program does not outlive its run waiting for it.
    {
        QMutexLocker lock(&checkerMutex);
        checkerCancelled = true;
        if (exeChecker)
            exeChecker->cancel();
    }
    // The pool tasks write into this object: they end before its memory goes.
    bottleTask.waitForFinished();
    versionTask.waitForFinished();
    checkerTask.waitForFinished();
    consoleTask.waitForFinished();
    installerTask.waitForFinished();
    recordTask.waitForFinished();
    launcher->disconnect(this);
    processMonitor->disconnect(this);
    // Its thread ends before the object it reports to.
    delete windowWatch;
    windowWatch = nullptr;
    uncountProgramRun();
    if (launcher->running())
        launcher->close();
    // The launcher is made without a parent (it keeps none): it ends with its run.
    delete launcher;
    launcher = nullptr;
    if (monitorRunning)
        processMonitor->stop();
    delete exeChecker;
    exeChecker = nullptr;
}

QString ExeFileExecutor::safeExeName(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    if (name.size() > 50)
        name = name.left(50) + QLatin1Char('-');
    name += exeMd5Of(path);
    static const QRegularExpression unsafe(QStringLiteral("[\\$\\[\\]\\(\\) \\n\\t\\*\\?]"));
    name.remove(unsafe);
    return name;
}

void ExeFileExecutor::decideBottle()
{
    {
        QMutexLocker lock(&bottleMutex);
        if (!m_bottleName.isEmpty())
            return;
    }
    if (exePath.isEmpty()) {
        qWarning() << "exe path is empty, donothing";
        return;
    }
    // A file that was run before has its own bottle, named after its checksum: it runs
    // there again, decided from the checksum alone. Its version information is read after
    // the launch, and no public bottle is asked for.
    const QString early = earlyLaunchBottle(exePath);
    const QString own = early.isEmpty() ? safeExeName(exePath) : early;
    if (!early.isEmpty() || BottlesConfig::instance()->list().contains(own)) {
        QMutexLocker lock(&bottleMutex);
        if (m_bottleName.isEmpty()) {
            m_bottleName = own;
            ownBottleListed = true;
        }
        return;
    }
    m_peInfo = peVersionInfo(exePath);
    QString decided = findPublicBottle();
    if (!decided.isEmpty())
        qInfo() << "Using public bottles: " << decided;
    else
        decided = safeExeName(exePath);
    QMutexLocker lock(&bottleMutex);
    if (m_bottleName.isEmpty())
        m_bottleName = decided;
}

QString ExeFileExecutor::findPublicBottle()
{
    const QJsonObject request{{QStringLiteral("filename"), QFileInfo(exePath).fileName()},
                              {QStringLiteral("peinfo"), m_peInfo},
                              {QStringLiteral("md5sum"), exeMd5}};
    const QString text = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Indented));
    const QDBusReply<QString> reply = BottlesConfig::instance()->call(QStringLiteral("checkPublicBottles"), text);
    if (!reply.isValid()) {
        qWarning() << "checkPublicBottles failed: " << reply.error().message();
        return {};
    }
    return reply.value();
}

QString ExeFileExecutor::bottleName()
{
    bottleTask.waitForFinished();
    bool empty;
    {
        QMutexLocker lock(&bottleMutex);
        empty = m_bottleName.isEmpty();
    }
    if (empty)
        decideBottle();
    QMutexLocker lock(&bottleMutex);
    return m_bottleName;
}

bool ExeFileExecutor::waitForBottleDecision(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!bottleTask.isFinished() && clock.elapsed() < timeoutMs)
        QThread::msleep(2);
    return bottleTask.isFinished();
}

void ExeFileExecutor::setBottleName(const QString &bottle)
{
    QMutexLocker lock(&bottleMutex);
    m_bottleName = bottle;
}

QJsonObject ExeFileExecutor::peInfo()
{
    bottleTask.waitForFinished();
    if (m_peInfo.isEmpty())
        m_peInfo = peVersionInfo(exePath);
    return m_peInfo;
}

ExeFileChecker *ExeFileExecutor::checker()
{
    QMutexLocker lock(&checkerMutex);
    if (!exeChecker && !exePath.isEmpty() && !checkerCancelled)
        exeChecker = new ExeFileChecker(exePath);
    return exeChecker;
}

bool ExeFileExecutor::isConsoleRun()
{
    if (batchProgram)
        return true;
    if (!consoleAsked)
        return false;
    // A batch file runs in Wine's command interpreter (cmd /c): a console run, judged by
    // its exit code, since it shows no window.
    if (isBatchFile(exePath))
        return true;
    return consoleTask.result();
}

bool ExeFileExecutor::isBatchFile(const QString &path)
{
    return path.endsWith(QLatin1String(".bat"), Qt::CaseInsensitive)
           || path.endsWith(QLatin1String(".cmd"), Qt::CaseInsensitive);
}

QString ExeFileExecutor::productName()
{
    if (!appName.isEmpty())
        return appName;
    // Until the program is up the file's name stands for it: its version information is
    // read then (readVersionInfo), not while Wine starts.
    if (versionInfoDeferred && !versionTaskStarted)
        return QFileInfo(exePath).fileName();
    versionTask.waitForFinished();
    const QString product = peInfo().value(QStringLiteral("ProductName")).toString();
    if (!product.isEmpty())
        return product;
    return QFileInfo(exePath).fileName();
}

bool ExeFileExecutor::isInstaller()
{
    ExeFileChecker *c = exePath.isEmpty() ? nullptr : checker();
    return c && c->isInstaller();
}

void ExeFileExecutor::whenInstallerKnown(std::function<void(bool)> done)
{
    installerTask.waitForFinished();
    installerTask = QtConcurrent::run([this, done = std::move(done)] {
        const bool installer = isInstaller();
        // Queued to this object: dropped when it is deleted first (its destructor waits
        // for this task, so `this` is valid here).
        QMetaObject::invokeMethod(this, [done, installer] { done(installer); }, Qt::QueuedConnection);
    });
}

void ExeFileExecutor::requestExeIcon()
{
    if (exeIconRequested)
        return;
    exeIconRequested = true;
    const QIcon fallback = BuiltinIcons::themeIcon(QStringLiteral("zel_app_default_icon"));
    const QString fileName = QFileInfo(exePath).fileName();
    const QString folder = LaunchRunTemp::folder(QStringLiteral("exeicons"));
    if (folder.isEmpty() || exePath.isEmpty()) {
        QMetaObject::invokeMethod(this, [this, fallback] { emit exeIconReady(fallback); }, Qt::QueuedConnection);
        return;
    }
    // A process of the executor: it ends with the executor, and nothing waits for it.
    auto *process = new QProcess(this);
    auto *limit = new QTimer(process);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, process, [this, process] {
        qWarning() << "icon extractor did not finish in time for" << exePath;
        process->kill(); // its end shows whatever it left, or the default icon
    });
    auto done = [this, process, fallback, iconFile = folder + QLatin1Char('/') + fileName](bool extracted) {
        process->disconnect(this);
        process->deleteLater();
        if (!extracted) {
            emit exeIconReady(fallback);
            return;
        }
        // The picture comes out of the program's file: decoded off the GUI thread within
        // the image bounds (a regular file, bytes and pixels capped), at the most the banner
        // shows.
        BoundedImage::loadIcon(iconFile, QSize(256, 256), this, [this, fallback](const QIcon &icon) {
            emit exeIconReady(icon.isNull() ? fallback : icon);
        });
    };
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [done](int, QProcess::ExitStatus status) { done(status == QProcess::NormalExit); });
    connect(process, &QProcess::errorOccurred, this, [done](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            done(false);
    });
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(MachinePaths::shareFile(QStringLiteral("scripts/icon_extractor.py")),
                   {QStringLiteral("--no-convert"), exePath, fileName, folder});
    limit->start(30000);
}

bool ExeFileExecutor::isAwaitingEnd() const
{
    return launchTimer->isActive();
}

QString ExeFileExecutor::logPath() const
{
    return launcher->logPath;
}

void ExeFileExecutor::initEnvironment()
{
    if (!QFileInfo(exePath).isReadable()) {
        qWarning().noquote() << exePath + QStringLiteral(" is not readable, exit...");
        return;
    }
    // Refused before a bottle is made or anything starts: the run could only hang or end
    // in a misleading crash.
    if (refuseUnrunnable(exePath))
        return;
    emit emitStep(QStringLiteral("Initializing Envrironment"), MsgType::Info);
    const QString bottle = bottleName();
    bool exists;
    {
        // The decision found the bottle in the daemon's list a moment ago.
        QMutexLocker lock(&bottleMutex);
        exists = ownBottleListed && m_bottleName == bottle;
    }
    if (!exists)
        exists = BottlesConfig::instance()->list().contains(bottle);
    qInfo() << "bottles name: " << bottle;
    if (exists) {
        // The program starts first; its version information (the product name) is read
        // once it is up.
        versionInfoDeferred = true;
        launchExe();
        return;
    }
    appName = productName();
    runnerName = chooseRunner();
    if (ensureRunnerInstalled())
        createBottle();
}

QString ExeFileExecutor::unrunnableReason(const QString &exePath)
{
    const WineArch::PeMachine machine = WineArch::peMachine(exePath);
    // Only a file named as a Windows program is held to its header: installer packages,
    // batch files and registry files are opened by Windows tools of their own.
    if (machine == WineArch::PeMachine::NotPe && exePath.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)
        && QFileInfo(exePath).isFile())
        return tr("%1 is not a Windows program: the file has no Windows program header.").arg(QFileInfo(exePath).fileName());
    if (machine != WineArch::PeMachine::X86)
        return QString();
    return WineArch::no32BitReason();
}

bool ExeFileExecutor::refuseUnrunnable(const QString &path)
{
    const QString refusal = unrunnableReason(path);
    if (refusal.isEmpty())
        return false;
    qWarning().noquote() << path << "cannot run:" << refusal;
    failBeforeLaunch(refusal);
    return true;
}

void ExeFileExecutor::failBeforeLaunch(const QString &reason)
{
    m_failureReason = reason;
    outcomeReported = true;
    emit emitMsg(reason, MsgType::Error);
    emit runFailed(false, false);
}

QString ExeFileExecutor::chooseRunner()
{
    emit emitMsg(QStringLiteral("Choose wine version: %1").arg(defaultRunnerName), MsgType::Info);
    return defaultRunnerName;
}

bool ExeFileExecutor::ensureRunnerInstalled()
{
    ComponentManager *components = ComponentManager::instance();
    if (components->installedRunners.contains(runnerName))
        return true;
    emit emitMsg(QStringLiteral("%1 is not installing, try to download now").arg(runnerName), MsgType::Info);
    disconnect(components, nullptr, this, nullptr);
    // Connected before the call: the bus subscribes to the signals on the first connection,
    // and a runner the daemon already has is reported installed at once.
    connect(components, &ComponentManager::installed, this, &ExeFileExecutor::onWineInstalled);
    connect(components, &ComponentManager::updateProgress, this, &ExeFileExecutor::onWineDownload);
    components->install(QStringLiteral("runner"), runnerName);
    return false;
}

void ExeFileExecutor::onWineDownload(QString componentType, QString componentName, uint received_size,
                                     uint total_size, QString)
{
    if (componentType != componentTypeRunner || componentName != runnerName)
        return;
    const int percent = total_size == 0 ? 0 : int(double(received_size) / double(total_size) * 100.0);
    emit emitMsg(QStringLiteral("Downloading %1: %2%").arg(runnerName).arg(percent), MsgType::Progress);
}

void ExeFileExecutor::onWineInstalled(int success, QString componentType, QString componentName, QString)
{
    if (componentType != componentTypeRunner || componentName != runnerName)
        return;
    ComponentManager *components = ComponentManager::instance();
    disconnect(components, nullptr, this, nullptr);
    if (success) {
        emit emitMsg(QStringLiteral("%1 has downloaded").arg(runnerName), MsgType::Info);
        qInfo().noquote() << componentName + QStringLiteral("install success");
        createBottle();
        return;
    }
    // Fall back to a runner that is really there, never to the one that just failed.
    failedRunner = runnerName;
    components->list();
    QStringList candidates = components->installedRunners;
    candidates.removeAll(failedRunner);
    QString fallback;
    if (candidates.contains(defaultRunnerName))
        fallback = defaultRunnerName;
    else if (!candidates.isEmpty())
        fallback = candidates.first();
    if (fallback.isEmpty()) {
        qWarning().noquote() << componentName + QStringLiteral("install failed, and no other runner is installed");
        finishWith(false, QStringLiteral("Download failed, no installed wine version to fall back to"));
        return;
    }
    qWarning().noquote() << componentName + QStringLiteral("install failed. using ") + fallback;
    emit emitMsg(QStringLiteral("Download failed, fallback to %1").arg(fallback), MsgType::Error);
    runnerName = fallback;
    createBottle();
}

void ExeFileExecutor::createBottle()
{
    BottlesConfig *bottles = BottlesConfig::instance();
    disconnect(bottles, nullptr, this, nullptr);
    emit emitMsg(QStringLiteral("Start initializing envrionment, please wait..."), MsgType::Progress);
    const QString bottle = bottleName();
    connect(bottles, &BottlesConfig::bottlesCreated, this, [this, bottle](const QString &name, const QJsonObject &result) {
        if (name != bottle)
            return;
        disconnect(BottlesConfig::instance(), nullptr, this, nullptr);
        // A bottle that could not be made has nothing to launch the program in.
        if (!result.value(QStringLiteral("ok")).toBool()) {
            const QString error = result.value(QStringLiteral("error")).toString().trimmed();
            failBeforeLaunch(error.isEmpty() ? tr("The Wine environment for this program could not be made.")
                                             : tr("The Wine environment for this program could not be made: %1").arg(error));
            return;
        }
        launchExe();
    });
    bottles->createBottles(bottle, runnerName);
}

void ExeFileExecutor::launchExe()
{
    qInfo() << "Launch exe file...";
    outcomeReported = false;
    launchFailed = false;
    crashed = false;
    debuggerSeen = false;
    windowSeen = false;
    monitorStarted = false;
    m_failureCause.clear();
    m_exception.clear();
    m_missingDlls.clear();
    m_withoutTerminal = false;
    m_consoleOutput.clear();
    const QString bottle = bottleName();
    // The run of this file started before the application object is this launch: its
    // launcher is taken over, with the configuration and program id it was started with.
    EarlyLaunch early;
    if (programUuid.isEmpty() && !exePath.isEmpty()) {
        QMutexLocker lock(&earlyLaunchMutex);
        if (earlyLaunch.launcher && earlyLaunch.exePath == exePath && earlyLaunch.bottle == bottle)
            std::swap(early, earlyLaunch);
    }
    if (early.launcher) {
        qInfo().noquote() << "the run started before the application is taken over:" << exePath;
        launcher->disconnect(this);
        delete launcher;
        launcher = early.launcher;
        // The watch of the start goes on until this run's own watch has had its look, or
        // the launcher ends: a window shown and gone in between still counts.
        earlyWatch = early.watch;
        connect(launcher, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                [this](int exitCode, QProcess::ExitStatus) { onLauncherFinished(exitCode); });
        launcher->watchSpawnedChild();
    } else {
        launcher->setBottle(bottle);
    }
    // One reading of the bottle's configuration serves the launch (each is a call to the
    // daemon): the one the launcher made, else one now.
    const QJsonObject config = early.launcher ? early.config
                               : launcher->bottleConfig().isEmpty() ? BottlesConfig::instance()->get(bottle)
                                                                    : launcher->bottleConfig();
    bottlePrefix = config.value(QStringLiteral("Path")).toString();
    consoleRun = early.launcher ? launcher->cli : isConsoleRun();
    // Timers of an earlier launch of this executor (a retry) act on theirs only.
    ++launchGeneration;
    if (!early.launcher)
        prepareLaunch(launcher, consoleRun);
    // A console program shows no window that could tell its start: it is judged by its end
    // (its exit code and its log), and the banner stays until then.
    if (consoleRun)
        emit emitMsg(QStringLiteral("This application is a console application, launch in terminal"), MsgType::Info);
    elapsedSeconds = 0;
    launcherExitCode = -1;
    launched = true;
    launchStart = QDateTime::currentDateTime();
    launchTimer->start();
    windowUuid.clear();
    if (!programUuid.isEmpty()) {
        countProgramRun(programUuid);
        windowUuid = programUuid;
        launcher->launchByUuid(programUuid);
    } else if (!exePath.isEmpty()) {
        // The file of an installed program, started by its path: its processes carry the
        // program's uuid as a start from its tile does, so the library shows it running
        // and the tile's Quit ends it too.
        // A file that is no program of the bottle yet carries the id it will have once it
        // is added (see ExeFileRunner), so the tile made then shows this run too.
        const QString uuid = early.launcher ? early.uuid : launchProgramId(exePath, bottle, config);
        windowUuid = uuid;
        countProgramRun(uuid);
        if (!early.launcher) {
            launcher->addEnv(QStringLiteral("_ZEL_WINE_PROGRAM_UUID=") + uuid);
            launcher->launchExe(exePath, {});
        }
    }
    // Told once the program is on its way: the product name may wait for the version
    // information of the file.
    emit emitStep(QStringLiteral("Launching"), MsgType::Info);
    emit emitMsg(QStringLiteral("Launching %1").arg(productName()), MsgType::Progress);
    if (consoleRun)
        emit emitMsg(QStringLiteral("This application is a console application, launch in terminal"), MsgType::Info);
    // The program's processes carry its id: a window of theirs, found through X, means
    // the program is up, long before the lister's next report could tell.
    if (!consoleRun && !windowUuid.isEmpty()) {
        if (!windowWatch) {
            windowWatch = new X11WaitWineProgramThread(this);
            connect(windowWatch, &X11WaitWineProgramThread::winpopuped, this, [this](const QString &uuid) {
                if (uuid == windowUuid)
                    onWindowShown();
            });
        }
        // A watch stopped by the last launch may still be ending.
        if (windowWatch->isRunning())
            windowWatch->wait();
        windowWatch->start();
        // The start waited for the window of the run it started before the application
        // object and saw it: the program is up, even where its window is gone by now (the
        // program ended, or its Wine was ended).
        if (early.watch && early.watch->windowShown())
            onWindowShown();
    }
    // The process lister is a second Wine process in the bottle: started beside the
    // program's own Wine start it would compete with it for the processor and the Wine
    // server. It starts once the program's window is found, or when its launcher ends.
}

void ExeFileExecutor::startMonitor(bool programEnded)
{
    if (monitorStarted || !launchTimer->isActive())
        return;
    startChecker();
    // The lister is a Wine process of the bottle: in a bottle whose Wine server has ended
    // it would start the whole bottle again (and stay there, were it to hang). Nothing of
    // the program can be found there then: after the launcher's end the run is over; at
    // the window the launcher's end, which follows, decides.
    if (!WineProcessInfo::prefixServerRunning(bottlePrefix)) {
        qInfo() << "the bottle's Wine has ended: no process lister is started";
        if (programEnded)
            onExeFinished(launcherExitCode < 0 ? 0 : launcherExitCode);
        return;
    }
    monitorStarted = true;
    // Console programs are watched too, only for a crash: Wine's crash dialog would
    // otherwise keep their launcher waiting without anyone being told.
    processMonitor->crashed = false;
    processMonitor->started = false;
    processMonitor->start(bottleName(), programEnded);
    monitorRunning = true;
}

void ExeFileExecutor::readVersionInfo()
{
    if (!versionInfoDeferred || versionTaskStarted)
        return;
    versionTaskStarted = true;
    versionTask = QtConcurrent::run([this] {
        bottleTask.waitForFinished();
        const QJsonObject info = peVersionInfo(exePath);
        // Queued to this object: its destructor waits for this task, so `this` is valid here.
        QMetaObject::invokeMethod(
            this,
            [this, info] {
                if (m_peInfo.isEmpty())
                    m_peInfo = info;
                versionInfoDeferred = false;
                if (appName.isEmpty())
                    appName = productName();
                emit productNameKnown(appName);
            },
            Qt::QueuedConnection);
    });
}

void ExeFileExecutor::startChecker()
{
    // The slower checks of the file (what built it, whether it installs something) are
    // wanted only once the program has shown its window or ended: their tools would
    // otherwise hold up the launch.
    if (!exePath.isEmpty() && !checkerStarted) {
        checkerStarted = true;
        checkerTask = QtConcurrent::run([this] { checker(); });
    }
}

void ExeFileExecutor::warmUpRecord()
{
    recordWarmUpDeferred = false;
    recordTask = QtConcurrent::run([] { ExecutorRecord record; });
}

void ExeFileExecutor::onWindowShown()
{
    if (const auto watch = std::exchange(earlyWatch, nullptr))
        watch->stop();
    if (recordWarmUpDeferred)
        warmUpRecord();
    // The icon theme's listing, held while the program's Wine started, is done now.
    BuiltinIcons::releaseThemeIndex();
    if (consoleRun)
        return; // a console program counts as started by time, not by a window
    if (windowSeen || !launchTimer->isActive())
        return;
    windowSeen = true;
    if (windowWatch)
        windowWatch->stop();
    qInfo() << "============ app start ============";
    startChecker();
    readVersionInfo();
    QTimer::singleShot(listerAfterWindowMs, this, [this, generation = launchGeneration] {
        if (generation == launchGeneration)
            startMonitor();
    });
    emit windowPopuped();
}

bool ExeFileExecutor::windowShown() const
{
    return windowSeen || processMonitor->started;
}

QString ExeFileExecutor::installedProgramOf(const BottleProgramsInfo &info, const QString &path)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    if (info.bottleName.isEmpty() || file.isEmpty())
        return {};
    for (auto it = info.programs.constBegin(); it != info.programs.constEnd(); ++it) {
        const BottleProgramEntry entry{it.value().toObject(), info.bottleName, info.bottleFolder, it.key()};
        const QString programFile = programUnixPath(entry, ToUnixPath);
        if (!programFile.isEmpty() && QFileInfo(programFile).canonicalFilePath() == file)
            return it.key();
    }
    return {};
}

void ExeFileExecutor::countProgramRun(const QString &uuid)
{
    uncountProgramRun();
    runProgramUuid = uuid;
    AppItemWidgetStateManager::instance()->addProgramRun(uuid);
}

void ExeFileExecutor::uncountProgramRun()
{
    if (runProgramUuid.isEmpty())
        return;
    const QString uuid = runProgramUuid;
    runProgramUuid.clear();
    AppItemWidgetStateManager *registry = AppItemWidgetStateManager::instance();
    if (registry->removeProgramRun(uuid) == 0)
        registry->setProgramRunning(uuid, false);
}

void ExeFileExecutor::launchProgram(const QString &bottle, const QString &uuid)
{
    setBottleName(bottle);
    outcomeReported = false;
    qInfo() << "Launch via desktop file...";
    emit emitStep(QStringLiteral("Launching"), MsgType::Info);
    emit emitMsg(QStringLiteral("Launching %1").arg(appName), MsgType::Progress);
    programUuid = uuid;
    elapsedSeconds = 0;
    launchFailed = false;
    const QString target = programExePath(bottle, uuid);
    if (refuseUnrunnable(target))
        return;
    batchProgram = isBatchFile(target);
    // A program started from its entry is asked the console question too: a console
    // program shows no window to tell its start, and is judged by its end.
    if (!batchProgram && !consoleAsked && !target.isEmpty()) {
        consoleTask = QtConcurrent::run([target] { return ExeFileChecker::isConsoleProgram(target).first; });
        consoleAsked = true;
    }
    launchExe();
}

void ExeFileExecutor::onLaunchTimerTick()
{
    if (appName.isEmpty() && !versionInfoDeferred)
        return;
    ++elapsedSeconds;
    emit emitMsg(QStringLiteral("Launching %1 in %2 seconds").arg(productName()).arg(elapsedSeconds), MsgType::Progress);
}

void ExeFileExecutor::onLauncherFinished(int exitCode)
{
    // The launcher script ends with the program and passes its exit code on: kept for the
    // monitor's decision, which has no exit code of its own.
    launcherExitCode = exitCode;
    // The watch of the start saw the program's window before this run's own watch could.
    if (earlyWatch) {
        earlyWatch->stop();
        if (earlyWatch->windowShown())
            onWindowShown();
        earlyWatch.reset();
    }
    if (recordWarmUpDeferred)
        warmUpRecord();
    BuiltinIcons::releaseThemeIndex();
    readVersionInfo();
    if (!consoleRun && launchTimer->isActive()) {
        // Every process of the run carries its id. A program of which no process is left
        // has ended when it showed its window, or when its bottle's Wine has ended as well
        // (nothing of it can be left anywhere then): nothing waits for a lister, which
        // would only start Wine again in the bottle.
        if (!windowUuid.isEmpty() && !WineProcessInfo::programHasProcess(windowUuid)
            && (windowShown() || !WineProcessInfo::prefixServerRunning(bottlePrefix))) {
            qInfo() << "============ app finished, nothing of it left ============";
            onExeFinished(exitCode);
            return;
        }
        // A program may hand over to another one and end before the lister was started (a
        // starter that runs the real program): the lister looks for what is left, and decides.
        if (!monitorStarted) {
            startMonitor(true);
            return;
        }
        if (monitorRunning) {
            // The monitor decides; a report without any process of the program now means
            // that nothing of it is left.
            processMonitor->programEnded();
            return;
        }
    }
    qInfo() << "============ app finished ============";
    onExeFinished(exitCode);
}

void ExeFileExecutor::onMonitorQuit()
{
    monitorRunning = false;
    if (consoleRun)
        return; // the launcher's end decides
    qInfo() << "============ app exit ============";
    qInfo().noquote() << QStringLiteral("isCrashed? ") + (processMonitor->crashed ? QStringLiteral("true") : QStringLiteral("false"));
    // Without a window seen, the program's exit code decides whether it ran well (a quick
    // installer that closes itself). The lister can find its processes gone a moment before
    // the launcher script has passed that code on: its end is waited for, a while at most.
    if (!windowShown() && launcherExitCode < 0 && launcher->running()) {
        qInfo() << "waiting for the launcher's exit code";
        QTimer::singleShot(launcherEndWaitMs, this, [this, generation = launchGeneration] {
            if (generation == launchGeneration)
                onExeFinished(launcherExitCode < 0 ? 0 : launcherExitCode);
        });
        return; // the launcher's end decides (onExeFinished ignores a second end)
    }
    onExeFinished(launcherExitCode < 0 ? 0 : launcherExitCode);
}

void ExeFileExecutor::onMonitorReport(const ProcessList &processes)
{
    // Wine's debugger in the bottle means the program has crashed, even when it showed a
    // window first: end the launch now instead of waiting for the crash dialog to go. (The
    // monitor's own crash mark also matches programs that merely have "crash" in their
    // name, so it is not taken as a failure on its own.)
    if (!launchTimer->isActive())
        return;
    for (const QString &name : processes) {
        if (name.compare(QLatin1String("winedbg.exe"), Qt::CaseInsensitive) == 0) {
            qInfo() << "Wine's debugger seen, ending the launch";
            debuggerSeen = true;
            onExeFinished(0);
            return;
        }
    }
}

void ExeFileExecutor::onExeFinished(int exitCode)
{
    if (!launchTimer->isActive()) {
        qInfo() << "app finished event is processing";
        return;
    }
    qInfo() << "exe finished: " << exitCode;
    launchTimer->stop();
    if (windowWatch)
        windowWatch->stop();
    uncountProgramRun();
    crashed = debuggerSeen;
    if (monitorRunning) {
        monitorRunning = false;
        processMonitor->stop();
    }
    const bool console = consoleRun;
    if (console) {
        // Without a terminal the program wrote into its log: the user is told so, and what
        // it wrote goes into the run's messages.
        m_withoutTerminal = ConsoleRun::ranWithoutTerminal(launcher->readAllStandardError());
        if (m_withoutTerminal) {
            m_consoleOutput = ConsoleRun::readOutput(launcher->logPath);
            emit emitMsg(ConsoleRun::noTerminalText(productName()), MsgType::Info);
            if (!m_consoleOutput.isEmpty())
                emit emitMsg(m_consoleOutput, MsgType::Info);
        }
    }
    // A console program (a batch file too, whose exit code is its last command's) is judged
    // by its end: anything but 0 is its failure, whether Wine could not start it (a DLL it
    // imports is missing), it crashed, or it said so itself.
    launchFailed = console ? exitCode != 0 : !windowShown();
    // A program that ended with 0 before the lister saw a window (a quick installer that
    // closes itself) ran well when it left new shortcuts in the bottle; they are
    // registered as the bottle's programs here.
    if (launchFailed && !console && !debuggerSeen && exitCode == 0 && launcherExitCode == 0
        && programUuid.isEmpty() && !exePath.isEmpty() && installedSomething()) {
        qInfo() << "no window seen, but the program ended with 0 and installed programs";
        launchFailed = false;
    }
    if (launchFailed)
        qInfo() << "Launch failed";

    const QString bottle = bottleName();
    if (isPublicBottle(bottle))
        fixAttempted = true;
    else
        parseLogsAndFix();
    // A program that crashed did not run well, whether or not it showed a window first.
    if (crashed)
        launchFailed = true;
    m_failureCause = launchFailed ? causeOfFailure(exitCode, console) : QString();

    QString suffix;
    if (crashed || processMonitor->crashed)
        suffix = QStringLiteral(", and crashed");
    else if (!console && !windowShown())
        suffix = QStringLiteral(", and app not been launched");
    emit emitMsg(QStringLiteral("Seems application has finished, exit code: %1%2").arg(exitCode).arg(suffix),
                 MsgType::Info);

    ComponentManager *components = ComponentManager::instance();
    Findings findings;
    findings.components = !missingComponents.isEmpty();
    findings.fonts = !missingFonts.isEmpty();
    findings.dlls = !dllOverrides.isEmpty();
    findings.fixAttempted = fixAttempted;
    findings.launchFailed = launchFailed;
    findings.componentsInstallable = components->repositorySetUp();
    findings.stagingAvailable = !stagingTried && !isPublicBottle(bottle)
                                && (components->installedRunners.contains(stagingRunnerName)
                                    || (findings.componentsInstallable
                                        && components->supportedRunners.contains(stagingRunnerName)));
    findings.outcomeReported = outcomeReported;
    findings.mode = mode;
    const bool onlyFonts = !launchFailed && findings.fonts && !findings.components;

    switch (decide(findings)) {
    case Decision::ApplyFixes:
        applyFixesOrRetry();
        break;
    case Decision::OfferRepair:
        emit runFailed(true, onlyFonts);
        break;
    case Decision::OfferRepairIfMode:
        emit runFailed(mode != 0, onlyFonts);
        break;
    case Decision::FailNoRetry:
        emit runFailed(false, onlyFonts);
        break;
    case Decision::FailNoRepository:
        // A repair would have to install the components, which cannot be done here: none
        // is offered, and the user learns why.
        qWarning() << "no component repository: the missing components" << missingComponents << "cannot be installed";
        // A DLL the program imports names the fault in the user's terms (the component that
        // would bring it is a name of our own); however the program was started, the same
        // words tell it.
        m_failureReason = !m_missingDlls.isEmpty() && launchFailed
                              ? MissingDLLRule::missingDllsReason(m_missingDlls)
                              : tr("The program needs %1, which cannot be installed because no component repository is set up.")
                                    .arg(missingComponents.join(QStringLiteral(", ")));
        emit emitMsg(m_failureReason, MsgType::Error);
        emit runFailed(false, onlyFonts);
        break;
    case Decision::OfferStagingRetry:
        emit emitMsg(QStringLiteral("Application is not running as expected, try to using kavlin-wine-staging and relaunch"),
                     MsgType::Info);
        emit runFailed(true, onlyFonts);
        break;
    case Decision::Nothing:
        break;
    case Decision::ReportSuccess:
        runMenuBuilder();
        finishWith(true, QStringLiteral("No any fixing applied, but seems app not crashed"));
        break;
    case Decision::ReportFailure:
        runMenuBuilder();
        finishWith(false, QStringLiteral("No any fixing applied, launch failed"));
        break;
    }
}

QString ExeFileExecutor::causeOfFailure(int exitCode, bool console)
{
    const QString name = productName();
    if (crashed) {
        return m_exception.isEmpty()
                   ? tr("%1 crashed.").arg(name)
                   : tr("%1 crashed: %2.").arg(name, m_exception);
    }
    // Wine's loader names what a program that never started could not do without: told
    // in the words a start from the library uses.
    if (!m_missingDlls.isEmpty() && (console || !windowShown()))
        return MissingDLLRule::missingDllsReason(m_missingDlls);
    if (console && exitCode == 126)
        return tr("%1 could not be executed.").arg(name);
    if (console && exitCode == 127)
        return tr("%1 was not found.").arg(name);
    if (console)
        return tr("%1 ended with exit code %2.").arg(name).arg(exitCode);
    return QString();
}

bool ExeFileExecutor::installedSomething()
{
    if (!launchStart.isValid())
        return false;
    const QJsonArray added = BottlesConfig::instance()->scanApplicationLinks(bottleName(), launchStart);
    qInfo() << "shortcuts made by the run:" << added.size();
    return !added.isEmpty();
}

ExeFileExecutor::Decision ExeFileExecutor::decide(const Findings &f)
{
    if (f.components) {
        if (!f.componentsInstallable)
            return Decision::FailNoRepository;
        return f.fixAttempted ? Decision::ApplyFixes : Decision::OfferRepair;
    }
    if (f.fonts || f.dlls)
        return f.fixAttempted ? Decision::ApplyFixes : Decision::OfferRepairIfMode;
    if (!f.fixAttempted && f.launchFailed && f.stagingAvailable)
        return f.mode == 0 ? Decision::FailNoRetry : Decision::OfferStagingRetry;
    if (f.outcomeReported)
        return Decision::Nothing;
    return f.launchFailed ? Decision::ReportFailure : Decision::ReportSuccess;
}

void ExeFileExecutor::finishWith(bool success, const QString &message)
{
    outcomeReported = true;
    emit emitMsg(message, MsgType::Info);
    if (success)
        emit runSuccessed();
    else
        emit runFailed(false, false);
}

void ExeFileExecutor::parseLogsAndFix()
{
    emit emitMsg(QStringLiteral("Parsing wine logs and fix application"), MsgType::Info);
    QStringList components;
    QStringList fonts;
    QStringList dlls;
    WineLogParser parser;
    // The log lies in the bottle's folder: no folder between the two may be a link.
    const int flags = parser.parseFile(launcher->logPath, bottlePath(m_bottleName));
    // Wine started its debugger: the program crashed. The debugger's dialog is off in the
    // bottles, so it ends after writing its backtrace, often before the process lister
    // has seen it.
    if (parser.debuggerStarted()) {
        qInfo() << "Wine's debugger was started for" << exePath;
        crashed = true;
    }
    m_exception = parser.exception();
    m_missingDlls = parser.missingDlls();

    const bool full = mode != 0;
    if (full) {
        if (flags & ProgramCrash) {
            qInfo() << "Seems app crashed! " << exePath;
            emit emitMsg(QStringLiteral("Detech crash in wine logs"), MsgType::Error);
            crashed = true;
        }
        if (flags & SetupApiError) {
            qInfo() << "Seems app install failed! " << exePath;
            launchFailed = true;
        }
    }
    // The runtime a .NET or Visual Basic program needs, when the log asks for Mono.
    if (!fixAttempted && parser.needMono()) {
        QString component;
        ExeFileChecker *c = exePath.isEmpty() ? nullptr : checker();
        if (c) {
            component = c->runtimeComponent();
            const QString version = c->dotnetVersion();
            if (!version.isEmpty())
                emit emitMsg(QStringLiteral("This application need .NET Framework %1.").arg(version), MsgType::Info);
        }
        if (component.isEmpty())
            component = monoComponentName;
        appendUnique(components, component);
    }
    QStringList found = parser.missingComponents().values();
    found.sort();
    for (const QString &name : qAsConst(found))
        appendUnique(components, name);
    if (full && (flags & MissingFont)) {
        QStringList names = parser.missingFonts().values();
        names.sort();
        for (const QString &name : qAsConst(names)) {
            if (!appliedFonts.contains(name))
                appendUnique(fonts, name);
        }
        if (!fonts.isEmpty())
            emit emitMsg(QStringLiteral("This application missing fonts: %1").arg(fonts.join(QLatin1Char(','))),
                         MsgType::Info);
    }
    if (flags & UnimplementedFunction) {
        const QDBusReply<QString> reply =
            BottlesConfig::instance()->call(QStringLiteral("getExternalProgramsDllList"), bottleName());
        const QJsonArray names = QJsonDocument::fromJson(reply.isValid() ? reply.value().toUtf8() : QByteArray()).array();
        if (!names.isEmpty())
            emit emitMsg(QStringLiteral("Try to collect builtin dlls to replacement:"), MsgType::Info);
        for (const QJsonValue &value : names) {
            const QString name = value.toString();
            emit emitMsg(QStringLiteral("- ") + name, MsgType::Info);
            // A DLL already switched to its native copy is not switched again: the same
            // log line would otherwise repair and relaunch for ever.
            if (!appliedDlls.contains(name))
                appendUnique(dlls, name);
        }
    }
    if (full) {
        if (!parser.matchedLines().isEmpty()) {
            emit emitMsg(QStringLiteral("Parsed wine error logs:"), MsgType::Info);
            for (const QString &line : parser.matchedLines())
                emit emitMsg(line, MsgType::Error);
        }
        if (!parser.otherErrors().isEmpty()) {
            emit emitMsg(QStringLiteral("Other wine error logs:"), MsgType::Info);
            for (const QString &line : parser.otherErrors())
                emit emitMsg(line, MsgType::Error);
        }
    }
    for (const QString &name : qAsConst(appliedComponents))
        components.removeAll(name);
    if (!components.isEmpty()) {
        emit emitMsg(QStringLiteral("Try to install components:"), MsgType::Info);
        emit emitMsg(components.join(QLatin1Char('\n')), MsgType::Info);
    }
    missingComponents = components;
    missingFonts = fonts;
    dllOverrides = dlls;
}

void ExeFileExecutor::runMenuBuilder()
{
    // The menu builder is a Wine process of the bottle: once the bottle's Wine has ended
    // (its program was ended by force) it would start the whole bottle again, and keep it
    // up after this run. The menu entries are brought up to date at the next run.
    if (!WineProcessInfo::prefixServerRunning(bottlePath(bottleName()))) {
        qInfo() << "the bottle's Wine has ended: its menu entries are not updated now";
        return;
    }
    auto *menuBuilder = new WineLauncher(bottleName(), this);
    connect(menuBuilder, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), menuBuilder,
            &QObject::deleteLater);
    connect(menuBuilder, &QProcess::errorOccurred, menuBuilder, [menuBuilder](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            menuBuilder->deleteLater();
    });
    menuBuilder->launchExe(QStringLiteral("winemenubuilder.exe"), {QStringLiteral("-a"), QStringLiteral("-r")});
}

void ExeFileExecutor::applyFixesOrRetry()
{
    fixAttempted = true;
    m_failureReason.clear();
    if (!missingComponents.isEmpty() || !missingFonts.isEmpty() || !dllOverrides.isEmpty()) {
        dependencyQueue->start(bottleName(), missingComponents);
        return;
    }
    ComponentManager *components = ComponentManager::instance();
    QStringList candidates = components->installedRunners;
    for (const QString &runner : qAsConst(components->supportedRunners))
        appendUnique(candidates, runner);
    const QString bottle = bottleName();
    if (stagingTried || isPublicBottle(bottle) || !candidates.contains(stagingRunnerName)) {
        dependencyQueue->start(bottle, {});
        return;
    }
    const QString current = BottlesConfig::instance()->get(bottle).value(QStringLiteral("Runner")).toString();
    if (current == stagingRunnerName) {
        outcomeReported = true;
        emit runFailed(false, false);
        return;
    }
    stagingTried = true;
    emit emitMsg(QStringLiteral("App run failed, try to using kavlin-wine-staging and relaunch"), MsgType::Progress);
    BottlesConfig *bottles = BottlesConfig::instance();
    disconnect(bottles, nullptr, this, nullptr);
    connect(bottles, &BottlesConfig::component_setup_done, this, &ExeFileExecutor::onRunnerSwitchDone);
    bottles->setRunner(bottle, stagingRunnerName);
    emit emitStep(QStringLiteral("Fixing"), MsgType::Info);
}

void ExeFileExecutor::onComponentsRepareDone()
{
    // A component the repair could not install makes a relaunch pointless. The backend's
    // reasons go to the run's log; the banner says it in one sentence.
    const QStringList failed = dependencyQueue->failedComponents();
    if (!failed.isEmpty()) {
        for (const QString &failure : dependencyQueue->failures())
            emit emitMsg(failure, MsgType::Error);
        const QString names = failed.join(QStringLiteral(", "));
        if (dependencyQueue->repositoryMissing()) {
            // Without a component repository another repair cannot install anything either.
            qWarning() << "no component repository: the backend service needs KAVLIN_WINE_COMPONENTS_URL";
            missingComponents.clear();
            failBeforeLaunch(tr("The repair could not install %1 because no component repository is set up.").arg(names));
            return;
        }
        // Another try may work (a download that broke off): Repair installs those again.
        missingComponents = failed;
        m_failureReason = tr("The repair could not install %1.").arg(names);
        emit emitMsg(m_failureReason, MsgType::Error);
        emit runFailed(true, false);
        return;
    }
    const bool hadComponents = !missingComponents.isEmpty();
    appliedComponents << missingComponents;
    const bool hadFonts = !missingFonts.isEmpty();
    if (hadFonts) {
        linkFallbackFonts(bottlePath(bottleName()), missingFonts);
        appliedFonts << missingFonts;
        missingFonts.clear();
    }
    const bool hadDlls = !dllOverrides.isEmpty();
    if (hadDlls) {
        qInfo() << "update dlls to replacement...." << dllOverrides;
        for (const QString &dll : qAsConst(dllOverrides)) {
            // A refused override goes to the run's log: the relaunch then meets the same fault.
            BottlesConfig::instance()->sendChange(QStringLiteral("updateDllOverride"),
                                                  {bottleName(), dll, QStringLiteral("n,b"), false}, this,
                                                  [this, dll](const QString &why) {
                                                      emit emitMsg(QStringLiteral("The override of %1 could not be stored: %2")
                                                                       .arg(dll, why),
                                                                   MsgType::Error);
                                                  });
        }
        appliedDlls << dllOverrides;
        dllOverrides.clear();
    }
    // Applied once: the next end decides from new findings only.
    missingComponents.clear();
    if (hadComponents || hadFonts || hadDlls) {
        launchExe();
        return;
    }
    finishWith(false, QStringLiteral("No any fixing applied, launch failed"));
}

void ExeFileExecutor::onRunnerSwitchDone(QString bottle_name, QString component_type, QString component_name, QString)
{
    if (component_type != componentTypeRunner || bottle_name != bottleName() || component_name != stagingRunnerName)
        return;
    disconnect(BottlesConfig::instance(), &BottlesConfig::component_setup_done, this,
               &ExeFileExecutor::onRunnerSwitchDone);
    qInfo() << "Relaunch program...";
    emit emitMsg(QStringLiteral("Switch runner success, relaunch program..."), MsgType::Info);
    launchExe();
}

void ExeFileExecutor::setFixup(const QString &bottle, const QString &uuid, const QStringList &components)
{
    setBottleName(bottle);
    programUuid = uuid;
    outcomeReported = false;
    fixAttempted = true;
    missingComponents = components;
    launchTimer->stop();
    elapsedSeconds = 0;
    if (!components.isEmpty()) {
        emit emitMsg(QStringLiteral("Try to fix application with those components:"), MsgType::Info);
        for (const QString &name : components)
            emit emitMsg(QStringLiteral("- ") + name, MsgType::Info);
    }
}
