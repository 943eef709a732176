#include "kavlinwinebuilderapplication.h"

#include "appsubsystems.h"
#include "commandlinehandler.h"
#include "windowmonitor.h"

#include <core/appconstants.h>
#include <core/appsettings.h>
#include <core/desktopservices.h>
#include <core/startup.h>
#include <backend/bottlesconfig.h>
#include <launch/run/programrun.h>
#include <library/applocalview.h>
#include <library/indexview.h>
#include <library/mainwindow.h>
#include <widgets/windowactivation.h>

#include <gui/dcomposeinput.h>
#include <gui/dguiapplicationhelper.h>
#include <machinepaths.h>
#include <widget/ddialog.h>
#include <widget/dfirstpaint.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDebug>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent>
#include <QTranslator>
#include <QUrl>
#include <QVersionNumber>

#include <atomic>
#include <memory>

namespace {

const QString dashes = QStringLiteral("---------------------------------");
// The longest the daily Wine check waits for the main window to paint the catalogue's
// first answer.
constexpr int wineCheckLatestMs = 2000;
// How long after that paint the check starts: the page is not complete with it. Its icons
// go into the tiles during that paint and show in the next frame, and the page takes one
// more layout pass after it. At a first start (the daemon starting beside them, the icons
// downloaded) these come some tens of milliseconds later, and the tools slowed them more.
constexpr int wineCheckAfterPaintMs = 1000;

} // namespace

void KavlinWineBuilderApplication::setStartAttributes()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // Every window here is painted by the raster engine. Without this, each top-level
    // window is made able to take OpenGL children, and on X11 the first one loads the GL
    // driver: some 30 ms of every start, for nothing.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}

KavlinWineBuilderApplication::KavlinWineBuilderApplication(int &argc, char **argv, AppSubsystems &subsystems)
    : DApplication(argc, argv)
    , m_subsystems(subsystems)
    , m_translator(new QTranslator)
    , m_monitor(new WindowMonitor(this))
{
    installEventFilter(m_monitor);
    loadTranslations(qEnvironmentVariable("LANG"));

    connect(Lyr::Gui::DGuiApplicationHelper::instance(), &Lyr::Gui::DGuiApplicationHelper::newProcessInstance,
        this, &KavlinWineBuilderApplication::onNewProcessInstance);
    connect(
        this, &QGuiApplication::lastWindowClosed, this, &KavlinWineBuilderApplication::onLastWindowClosed);
}

void KavlinWineBuilderApplication::followBackend(BottlesConfig *bottles)
{
    connect(bottles, &BottlesConfig::program_deleted, this, &KavlinWineBuilderApplication::onProgramDeleted);
    connect(bottles, &BottlesConfig::program_added, this, &KavlinWineBuilderApplication::onProgramAdded);
    connect(bottles, &BottlesConfig::program_updated, this, &KavlinWineBuilderApplication::onProgramUpdated);
    connect(bottles, &BottlesConfig::bottles_deleted, this, &KavlinWineBuilderApplication::onBottlesDeleted);
}

QWidget *KavlinWineBuilderApplication::mainWindow() const
{
    return m_mainWindow.data();
}

KavlinWineBuilderApplication::~KavlinWineBuilderApplication()
{
    m_subsystems.clearImageCache(15);
    m_runners.clear();
    delete m_translator;
}

KavlinWineBuilderApplication *KavlinWineBuilderApplication::instance()
{
    return qobject_cast<KavlinWineBuilderApplication *>(QCoreApplication::instance());
}

bool KavlinWineBuilderApplication::loadProgramTranslation(QTranslator *translator, const QString &lang)
{
    const QString folder = MachinePaths::shareFile(QStringLiteral("translations"));
    if (isReleaseBuild()) {
        QStringList folders{folder};
        for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
            folders << data + QLatin1Char('/') + programName + QStringLiteral("/translations");
        for (const QString &candidate : qAsConst(folders)) {
            if (translator->load(QLocale::system(), programName, QStringLiteral("_"), candidate))
                return true;
        }
        return false;
    }
    const QLocale locale = lang.isEmpty() ? QLocale() : QLocale(lang);
    return translator->load(locale, programName, QStringLiteral("_"), folder);
}

void KavlinWineBuilderApplication::loadTranslations(const QString &lang)
{
    if (!isReleaseBuild())
        qDebug() << "lang " << lang;
    if (!loadProgramTranslation(m_translator, lang))
        return;
    if (!isReleaseBuild())
        qInfo() << MachinePaths::shareFile(QStringLiteral("translations"));
    installTranslator(m_translator);
}

void KavlinWineBuilderApplication::onNewProcessInstance(qint64 pid, const QStringList &arguments)
{
    Q_UNUSED(pid)
    qInfo() << "::::" << arguments;
    handleCommandLine(arguments);
}

void KavlinWineBuilderApplication::prepareMainWindow()
{
    if (m_mainWindow)
        return;
    m_mainWindow = new Mainwindow;
    connect(m_mainWindow->indexView(), &IndexView::catalogueAnswered, this,
        &KavlinWineBuilderApplication::afterCatalogueAnswered);
}

void KavlinWineBuilderApplication::showMainWindow()
{
    prepareMainWindow();
    if (!m_mainWindow)
        return;
    // The icon font the window's pages use is loaded right behind the show, before the
    // pages the window makes then (queued in its show).
    if (!m_mainWindowShown)
        QMetaObject::invokeMethod(this, &KavlinWineBuilderApplication::ensureIconFont, Qt::QueuedConnection);
    // Its first frame is painted as the active window's, which it becomes right after.
    WindowActivation::expect(m_mainWindow);
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
    if (!m_mainWindowShown) {
        m_mainWindowShown = true;
        m_catalogueAnswerPending = true;
        // Watched after show(), for a window whose start did not load the icon font.
        Lyr::Widget::callAfterFirstPaint(m_mainWindow, this, [this] { afterMainWindowFirstPaint(); });
    }
}

void KavlinWineBuilderApplication::afterMainWindowFirstPaint()
{
    ensureIconFont();
    // The first key typed into a text field (the search) does not wait for the compose
    // input context to read the locale's Compose file.
    Lyr::Gui::preloadComposeTable();
}

void KavlinWineBuilderApplication::afterCatalogueAnswered()
{
    m_catalogueAnswerPending = false;
    if (!m_wineCheckWanted)
        return;
    const auto check = [this] {
        if (!m_wineCheckWanted)
            return;
        m_wineCheckWanted = false;
        m_subsystems.checkWineUpdates();
    };
    // The answer's rows (or its error) are painted next: the check's package tools, processes
    // of their own, start a moment after that frame, once the page is complete, rather than
    // beside its last frames. A window that is not painted (minimized) has the check a
    // little later all the same.
    if (m_mainWindow && m_mainWindow->isVisible()) {
        Lyr::Widget::callAfterFirstPaint(m_mainWindow, this,
                                         [this, check] { QTimer::singleShot(wineCheckAfterPaintMs, this, check); });
        QTimer::singleShot(wineCheckLatestMs, this, check);
    } else {
        check();
    }
}

void KavlinWineBuilderApplication::checkWineUpdatesAfterStart()
{
    m_wineCheckWanted = true;
}

void KavlinWineBuilderApplication::ensureIconFont()
{
    if (m_iconFontLoaded)
        return;
    m_iconFontLoaded = true;
    loadIconFont();
}

int KavlinWineBuilderApplication::handleCommandLine(const QStringList &arguments)
{
    if (!m_commandLine)
        m_commandLine = new CommandLineHandler(this);
    const bool previous = m_handlingOwnStart;
    m_handlingOwnStart = arguments.isEmpty();
    const int result = m_commandLine->handle(arguments);
    m_handlingOwnStart = previous;
    // The own start stopped before it reached its file (a check that the early start found
    // passed failed since): the program it was not to run is ended.
    if (arguments.isEmpty() && !m_earlyRunPath.isEmpty()) {
        qWarning().noquote() << "the start stopped before its run: the early run of" << m_earlyRunPath << "ends";
        m_earlyRunPath.clear();
        if (m_ownStartRun)
            m_ownStartRun->stop();
    }
    // Without a main window's catalogue to wait for, the check runs now, or, when this
    // start runs a program, once that program is up or its run is over: its package tools
    // would otherwise compete with Wine's start.
    if (m_wineCheckWanted && !m_catalogueAnswerPending) {
        if (m_ownStartRun) {
            const auto check = [this] {
                if (!m_wineCheckWanted)
                    return;
                m_wineCheckWanted = false;
                m_subsystems.checkWineUpdates();
            };
            connect(m_ownStartRun, &ProgramRun::windowShown, this, check);
            connect(m_ownStartRun, &ProgramRun::emit_finished, this, check);
        } else {
            m_wineCheckWanted = false;
            m_subsystems.checkWineUpdates();
        }
    }
    return result;
}

void KavlinWineBuilderApplication::handleQuitAction()
{
    if (m_mainWindow && !m_mainWindow->confirmQuit())
        return;
    DApplication::handleQuitAction();
}

void KavlinWineBuilderApplication::showAlreadyRunningDialog(const QString &name)
{
    auto *dialog = new Lyr::Widget::DDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMessage(tr("%1 is running.").arg(name));
    dialog->addButton(tr("OK"), true);
    dialog->show();
}

QString KavlinWineBuilderApplication::unrunnablePathReason(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return tr("%1 cannot be run: the file does not exist.").arg(path);
    if (info.isDir())
        return tr("%1 cannot be run: it is a folder, not a Windows program.").arg(path);
    if (!info.isFile() || !info.isReadable())
        return tr("%1 cannot be run: the file cannot be read.").arg(path);
    if (info.size() == 0)
        return tr("%1 cannot be run: the file is empty.").arg(path);
    return QString();
}

void KavlinWineBuilderApplication::showCannotRunDialog(const QString &reason)
{
    qWarning().noquote() << reason;
    // Over the main window when that shows (a first start shows it after its set-up, in the
    // same moment): a message without an owner window would go under it, out of sight.
    QWidget *over = m_mainWindow && m_mainWindow->isVisible() ? m_mainWindow.data() : nullptr;
    auto *dialog = new Lyr::Widget::DDialog(over);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("cannot_run_dialog"));
    dialog->setMessage(reason);
    dialog->addButton(tr("OK"), true);
    // Decided now: the message outlives the handling of this start. Closing it usually
    // ends the event loop by itself (the last window closed), with 0: the failure is kept
    // so that the process still ends with 1.
    if (m_handlingOwnStart) {
        m_ownStartFailed = true;
        connect(dialog, &QObject::destroyed, this, [this] {
            QTimer::singleShot(0, this, [this] {
                if (canQuit())
                    exit(1);
            });
        });
    }
    dialog->show();
}

void KavlinWineBuilderApplication::quitWhenIdle()
{
    // A run that did not start leaves nothing to wait for: a process started for that run,
    // with no window and no run, would otherwise stay in its event loop for good. A
    // process that already runs (a later start's hand-over) keeps running.
    if (!m_handlingOwnStart)
        return;
    m_ownStartFailed = true;
    QTimer::singleShot(0, this, [this] {
        if (canQuit()) {
            qInfo() << "nothing is running, quit app";
            quit();
        }
    });
}

void KavlinWineBuilderApplication::runExeFile(const QString &path, bool debug)
{
    const QString problem = unrunnablePathReason(path);
    if (!problem.isEmpty()) {
        showCannotRunDialog(problem);
        return;
    }
    // The run's key reads the file (its fingerprint); it is worked out on the pool while
    // the runner is built, which starts the other reads of the file.
    AppSubsystems *subsystems = &m_subsystems;
    QFuture<QString> keyTask = QtConcurrent::run([subsystems, path] { return subsystems->exeRunKey(path); });
    ProgramRun *runner = m_subsystems.createExeRun(path, this);
    const QString key = keyTask.result();
    if (ProgramRun *running = m_runners.value(key)) {
        if (runner)
            runner->deleteLater();
        if (!running->showFailureAgain())
            showAlreadyRunningDialog(running->appName());
        return;
    }
    if (!runner) {
        quitWhenIdle();
        return;
    }
    const int result = debug ? runner->runInBottleConfig() : runner->runExeFile();
    if (result == 0)
        addRunner(runner);
    else
        quitWhenIdle();
}

bool KavlinWineBuilderApplication::startOwnRunEarly(const QStringList &arguments)
{
    const QString path = CommandLineHandler::plainRunPath(arguments);
    if (path.isEmpty() || !unrunnablePathReason(path).isEmpty())
        return false;
    // Read only: the command line's own agreement check stores the version.
    const auto settings = appSettings();
    if (!settings || !agreementAccepted(settings->getOption(QStringLiteral("basic.update_log.version")).toString())
        || !m_subsystems.runsWithoutSetUp(path))
        return false;
    qInfo().noquote() << "the start's file has its bottle: its run starts now:" << path;
    // The launch banner draws with the icon font.
    ensureIconFont();
    m_handlingOwnStart = true;
    runExeFile(path, false);
    m_handlingOwnStart = false;
    m_earlyRunPath = path;
    return true;
}

void KavlinWineBuilderApplication::afterOwnRunIsUp(std::function<void()> work)
{
    if (!m_ownStartRun) {
        work();
        return;
    }
    auto pending = std::make_shared<std::function<void()>>(std::move(work));
    const auto runOnce = [pending] {
        if (!*pending)
            return;
        const std::function<void()> now = std::move(*pending);
        *pending = nullptr;
        now();
    };
    connect(m_ownStartRun, &ProgramRun::windowShown, this, runOnce);
    connect(m_ownStartRun, &ProgramRun::emit_finished, this, runOnce);
}

bool KavlinWineBuilderApplication::takeEarlyRun(const QString &path)
{
    if (!m_handlingOwnStart || m_earlyRunPath.isEmpty() || path != m_earlyRunPath)
        return false;
    m_earlyRunPath.clear();
    return true;
}

int KavlinWineBuilderApplication::runProgram(const QString &bottleName, const QString &programUuid)
{
    if (ProgramRun *running = m_runners.value(bottleName)) {
        if (!running->showFailureAgain())
            showAlreadyRunningDialog(running->appName());
        return 0;
    }
    ProgramRun *runner = m_subsystems.createProgramRun(bottleName, programUuid, this);
    if (!runner)
        return 1;
    const int result = runner->runProgram();
    if (result != 0)
        return result;
    addRunner(runner);
    return 0;
}

bool KavlinWineBuilderApplication::isRunnerRegistered(const QString &bottleName) const
{
    return m_runners.contains(bottleName);
}

void KavlinWineBuilderApplication::addRunner(ProgramRun *runner)
{
    if (!runner)
        return;
    const QString key = runner->bottleName();
    if (key.isEmpty()) {
        qCritical() << "runner id is null";
        return;
    }
    m_runners.insert(key, runner);
    qInfo() << "add exe runner:" << key;
    if (m_handlingOwnStart)
        m_ownStartRun = runner;
    connect(runner, &ProgramRun::emit_finished, this, &KavlinWineBuilderApplication::removeRunner,
        Qt::UniqueConnection);
    // A run deleted without reporting its end must not stay registered (it would keep the
    // process alive and leave a dangling entry).
    connect(runner, &QObject::destroyed, this, &KavlinWineBuilderApplication::forget, Qt::UniqueConnection);
}

bool KavlinWineBuilderApplication::unregisterRunner(const QObject *runner)
{
    bool removed = false;
    for (auto it = m_runners.begin(); it != m_runners.end();) {
        if (it.value().isNull() || it.value() == runner) {
            qInfo() << "remove exe runner:" << it.key();
            it = m_runners.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

int KavlinWineBuilderApplication::exitCodeFor(int loopExitCode) const
{
    return loopExitCode == 0 && m_ownStartFailed ? 1 : loopExitCode;
}

void KavlinWineBuilderApplication::noteRunEnded(const QObject *runner)
{
    if (!runner || runner != m_ownStartRun.data())
        return;
    if (m_ownStartRun->startFailed()) {
        qInfo() << "the run this process was started for failed";
        m_ownStartFailed = true;
    }
    m_ownStartRun.clear();
}

void KavlinWineBuilderApplication::forget(QObject *runner)
{
    if (unregisterRunner(runner) && canQuit()) {
        qInfo() << "all runners are finished, quit app";
        quit();
    }
}

void KavlinWineBuilderApplication::removeRunner()
{
    QObject *runner = sender();
    noteRunEnded(runner);
    const QStringList keys = m_runners.keys();
    for (const QString &key : keys) {
        if (m_runners.value(key) == runner) {
            m_runners.remove(key);
            qInfo() << "remove exe runner:" << key;
        }
    }
    if (canQuit()) {
        qInfo() << "all runners are finished, quit app";
        quit();
    }
}

bool KavlinWineBuilderApplication::canQuit() const
{
    if (!m_runners.isEmpty())
        return false;
    if (m_subsystems.hasSetupingApps())
        return false;
    return !hasVisibleTopLevelWindow();
}

bool KavlinWineBuilderApplication::hasVisibleTopLevelWindow() const
{
    const QWidgetList widgets = topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (widget->isWindow() && !widget->isHidden() && m_monitor->isTracked(widget)) {
            WindowMonitor::logWindow(widget);
            return true;
        }
    }
    return false;
}

void KavlinWineBuilderApplication::onLastWindowClosed()
{
    qInfo() << "lastWindowClosed, about to quit";
    if (!m_runners.isEmpty())
        qInfo() << "bottles is running" << m_runners.firstKey();
    if (m_subsystems.hasSetupingApps())
        qInfo() << "app is setuping";
    setQuitOnLastWindowClosed(canQuit());
}

AppLocalView *KavlinWineBuilderApplication::libraryView() const
{
    if (!m_mainWindow || !m_mainWindow->indexView())
        return nullptr;
    return m_mainWindow->indexView()->appLocalView();
}

void KavlinWineBuilderApplication::onProgramDeleted(const QString &bottleName, const QString &uuid)
{
    qDebug() << "program deleted";
    qDebug() << dashes;
    qDebug() << bottleName << uuid;
    if (AppLocalView *view = libraryView())
        view->slotAppRemoved(bottleName, uuid);
}

void KavlinWineBuilderApplication::onProgramAdded(
    const QString &bottleName, const QString &uuid, const QString &programObject)
{
    qDebug() << "program added";
    qDebug() << dashes;
    qDebug() << bottleName << uuid << programObject;
    if (AppLocalView *view = libraryView())
        view->slotAppAdded(bottleName, uuid, programObject);
}

void KavlinWineBuilderApplication::onProgramUpdated(
    const QString &bottleName, const QString &uuid, const QString &programObject)
{
    qDebug() << "program updated";
    qDebug() << dashes;
    qDebug() << bottleName << uuid << programObject;
    if (AppLocalView *view = libraryView())
        view->slotAppUpdated(bottleName, uuid, programObject);
}

void KavlinWineBuilderApplication::onBottlesDeleted(const QString &bottleName)
{
    qDebug() << "bottles deleted: " << bottleName;
    m_subsystems.closeBottleSettings(bottleName);
    if (ProgramRun *runner = m_runners.value(bottleName)) {
        qInfo() << "quit runner " << bottleName << " because of deleting bottle";
        runner->cleanupInstaller(false);
        m_runners.remove(bottleName);
    }
}

// ---- backend version check and service agreement

void KavlinWineBuilderApplication::checkBackendVersion()
{
    checkBackendVersionOf(QStringLiteral("com.kavlin.KavlinWineLauncher"));
}

void KavlinWineBuilderApplication::checkBackendVersionOf(const QString &service)
{
    QDBusInterface manager(service, QStringLiteral("/com/kavlin/Manager"),
        QStringLiteral("com.kavlin.Manager"), QDBusConnection::sessionBus());
    if (!manager.isValid()) {
        qWarning() << "Could not connect to the D-Bus service.";
        return;
    }
    const QDBusReply<QString> reply = manager.call(QStringLiteral("GetVersion"));
    if (!reply.isValid()) {
        qWarning() << "Failed to get D-Bus version:" << reply.error().message();
        return;
    }
    const QString version = reply.value();
    if (version == clientVersion) {
        qDebug() << "D-Bus version:" << version;
        return;
    }
    qWarning() << "D-Bus version mismatch. Expected:" << clientVersion << "Actual:" << version;
    manager.call(QStringLiteral("Quit"));
}

void KavlinWineBuilderApplication::checkBackendVersionOnceRunning(const QString &service, QObject *context)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The watch starts before the owner is asked for, so a daemon that registers in between
    // is not missed; the flag lets only the first of the two run the check.
    auto done = std::make_shared<std::atomic_bool>(false);
    const auto checkOnce = [service, done] {
        if (!done->exchange(true))
            checkBackendVersionOf(service);
    };
    auto *watcher = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForRegistration, context);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, watcher, [watcher, checkOnce] {
        watcher->deleteLater();
        QtConcurrent::run(checkOnce);
    });
    QtConcurrent::run([bus, service, checkOnce] {
        QDBusConnectionInterface *names = bus.interface();
        if (names && names->isServiceRegistered(service).value())
            checkOnce();
    });
}

QString KavlinWineBuilderApplication::previousClientVersion()
{
    const auto settings = appSettings();
    if (!settings)
        return QString();
    const QString previous = settings->getOption(QStringLiteral("basic.update_log.version")).toString();
    // Written only when it changes: rewriting the settings file on every start costs the
    // start a file replace for nothing.
    if (previous != clientVersion) {
        settings->setOption(QStringLiteral("basic.update_log.version"), clientVersion);
        settings->sync();
    }
    return previous;
}

bool KavlinWineBuilderApplication::agreementAccepted(const QString &previous)
{
    // Only a plain version number counts (QVersionNumber would take "3.3abc" as 3.3; its
    // suffix index cannot be relied on, the function is declared pure).
    static const QRegularExpression plainVersion(QStringLiteral("^\\d+(\\.\\d+)*$"));
    return plainVersion.match(previous).hasMatch() && QVersionNumber::fromString(previous) >= QVersionNumber(3, 3);
}

bool KavlinWineBuilderApplication::confirmServiceAgreement()
{
    if (agreementAccepted(previousClientVersion()))
        return true;
    if (showServiceAgreementDialog())
        return true;
    if (const auto settings = appSettings()) {
        settings->setOption(QStringLiteral("basic.update_log.version"), QString());
        settings->sync();
    }
    QThread::msleep(100);
    return false;
}

QString KavlinWineBuilderApplication::serviceAgreementLink()
{
    return QStringLiteral("<a style=\"text-decoration: none;\" href=\"%1\">%2</a>")
        .arg(serviceAgreementUrl(), tr("Service Agreement"));
}

bool KavlinWineBuilderApplication::showServiceAgreementDialog()
{
    Lyr::Widget::DDialog dialog;
    dialog.setTitle(tr("Welcome to use PELM Vexaria"));
    auto *label = new QLabel(tr("I have fully read and agree to the %1").arg(serviceAgreementLink()));
    label->setTextFormat(Qt::RichText);
    label->setContentsMargins(10, 6, 10, 6);
    // Opened through the desktop's handler, which tells when no browser takes it.
    label->setOpenExternalLinks(false);
    connect(label, &QLabel::linkActivated, &dialog,
            [&dialog](const QString &link) { openUrlFor(&dialog, QUrl(link)); });
    dialog.addContent(label, Qt::AlignHCenter | Qt::AlignVCenter);
    dialog.addButton(tr("Disagree"), true, Lyr::Widget::DDialog::ButtonNormal);
    dialog.addButton(tr("Agree"), false, Lyr::Widget::DDialog::ButtonRecommend);
    bool agreed = false;
    dialog.setModal(true);
    connect(&dialog, &Lyr::Widget::DDialog::buttonClicked, &dialog,
        [&agreed](int index, const QString &) { agreed = index == 1; });
    dialog.adjustSize();
    if (QScreen *screen = primaryScreen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
    dialog.exec();
    return agreed;
}
