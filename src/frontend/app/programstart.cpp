#include "programstart.h"

#include "commandlinehandler.h"
#include "graphicalsession.h"
#include "kavlinwinebuilderapplication.h"
#include "kavlinwinebuilderservice.h"
#include "programsubsystems.h"

#include <backend/bottlesconfig.h>
#include <catalogue/cataloguefirstload.h>
#include <catalogue/deliveryinvitations.h>
#include <core/appconstants.h>
#include <core/appsettings.h>
#include <core/logging.h>
#include <core/startup.h>
#include <diagnosis/runexeevent.h>
#include <launch/run/envinit.h>
#include <launch/run/exefileexecutor.h>
#include <launch/winelauncher.h>
#include <gui/dguiapplicationhelper.h>
#include <widgets/builtinicons.h>

#include <QDebug>
#include <QScopeGuard>
#include <QThread>
#include <QtConcurrent>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <thread>

#include <dlfcn.h>

namespace {

// Loads the font configuration (fontconfig's FcInit: its configuration files and the font
// caches, some ten milliseconds) on a thread of its own. The first text a window lays out
// would otherwise load it on the GUI thread, before the first frame; Qt's own FcInit then
// finds it loaded. The library is found at run time (the platform plugin loads it anyway);
// without it nothing happens. fontconfig publishes its configuration only once it is fully
// loaded: a first use on the GUI thread while the preload still runs would load it a second
// time beside it (seen on a busy machine), so the caller joins the thread before the
// windows are made.
std::thread preloadFontConfiguration()
{
    return std::thread([] {
        void *library = ::dlopen("libfontconfig.so.1", RTLD_NOW);
        if (!library)
            return;
        using Init = int (*)();
        if (const auto init = reinterpret_cast<Init>(::dlsym(library, "FcInit")))
            init();
        // The library stays loaded: Qt's platform plugin uses it from here on.
    });
}

// How long a run started before the application object is given to show its program's
// window before the application object is made.
constexpr int earlyRunWindowWaitMs = 1500;

QtMessageHandler handlerBeforeEarlyStart = nullptr;

// Qt warns of a bus connection made before the application object; the early start uses
// it only for blocking calls and the single-instance name, whose callers are answered once
// the event loop runs.
void withoutEarlyBusWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("connection created before QCoreApplication")))
        return;
    if (handlerBeforeEarlyStart) {
        handlerBeforeEarlyStart(type, context, message);
        return;
    }
    std::fputs(qPrintable(qFormatLogMessage(type, context, message) + QLatin1Char('\n')), stderr);
}

// A plain run of a file (CommandLineHandler::plainRunPath) whose own bottle exists, with
// the service agreement accepted, this client current and the environment set up, starts
// its program here, before the application object connects to the display: the
// single-instance name is claimed first (a start that loses it hands its arguments over
// and starts nothing), then the daemon is asked for the bottle and the launcher script
// started. The run made once the application object exists adopts that child. Returns the
// exit code of a start handed to a running instance, else -1. `path` is the plain run's
// file when ExeFileExecutor::launchableBeforeApplication holds for it, else empty.
int startRunBeforeApplication(const QString &path, const QStringList &arguments)
{
    if (path.isEmpty() || !KavlinWineBuilderApplication::unrunnablePathReason(path).isEmpty())
        return -1;
    // Read only: the command line's own agreement check stores the version.
    const auto settings = appSettings();
    if (!settings
        || !KavlinWineBuilderApplication::agreementAccepted(
            settings->getOption(QStringLiteral("basic.update_log.version")).toString())
        || !clientVersionCurrent() || !bottleEnvironmentReady())
        return -1;
    handlerBeforeEarlyStart = qInstallMessageHandler(withoutEarlyBusWarning);
    const auto restore = qScopeGuard([] { qInstallMessageHandler(handlerBeforeEarlyStart); });
    bool handedOver = false;
    if (!Lyr::Gui::DGuiApplicationHelper::claimSingleInstanceEarly(singleInstanceKey, arguments, &handedOver)) {
        qWarning() << "another instance is running";
        GraphicalSession::tellHandOver(handedOver);
        return 1;
    }
    if (!ExeFileExecutor::launchBeforeApplication(path))
        return -1;
    qInfo().noquote() << "the start's file has its bottle: its program starts before the application:" << path;
    // The application object, its connection to the display and the launch banner take
    // some 150 ms of processor time, which Wine's own start would lose: they are made once
    // the program's window is up (it then needs no banner), its launcher has ended, or
    // Wine has had a moment to start a slower program (the banner shows then).
    ExeFileExecutor::waitForEarlyLaunchWindow(earlyRunWindowWaitMs);
    return -1;
}

} // namespace

int runDesktopProgram(int argc, char *argv[])
{
    // The locale is set first, as the application object does: the arguments are decoded
    // with it, and Qt keeps the text codec it finds first.
    std::setlocale(LC_ALL, "");
    // Help, version and a command line that does not parse are answered before anything
    // else, without a window: the application object below needs a display, which a start
    // over ssh, in a script or in packaging may not have.
    const int answered = CommandLineHandler::answerWithoutWindow(argc, argv);
    if (answered >= 0)
        return answered;

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // A run of a file that may start before the application object needs the file's
    // fingerprint (the checksum of an 11 MiB sample that names its bottle) first of all:
    // it is worked out on a thread of its own from here, beside the display check, the
    // settings and the single-instance claim, and the early start takes it from the cache.
    std::thread fingerprint;
    const auto awaitFingerprint = qScopeGuard([&fingerprint] {
        if (fingerprint.joinable())
            fingerprint.join();
    });
    // The launcher script is started ahead of such a run, held: its interpreter starts
    // while the bottle is decided, and the run hands it its arguments. A start that runs
    // nothing before the application lets it go, and it ends without doing anything.
    const auto releaseLauncher = qScopeGuard([] { WineLauncher::releaseHeldScript(); });
    QString earlyRunPath = CommandLineHandler::plainRunPath(arguments);
    if (!earlyRunPath.isEmpty() && ExeFileExecutor::launchableBeforeApplication(earlyRunPath)) {
        fingerprint = std::thread([earlyRunPath] { ExeFileExecutor::safeExeName(earlyRunPath); });
        WineLauncher::holdScript();
    } else {
        earlyRunPath.clear();
    }
    // Every other start makes the application object, which cannot exist without the
    // window system (Qt would abort the process): without one, a running instance is handed
    // the start, or one line says why nothing can be shown.
    const QString noDisplay = GraphicalSession::unreachableReason(arguments);
    if (!noDisplay.isEmpty())
        return GraphicalSession::startWithoutDisplay(argc, argv, noDisplay);

    KavlinWineBuilderApplication::setStartAttributes();
    // Set before anything reads the settings: their folder is named after them.
    QCoreApplication::setOrganizationName(programOrganization);
    QCoreApplication::setApplicationName(programName);
    const int handedOverEarly = startRunBeforeApplication(earlyRunPath, arguments);
    WineLauncher::releaseHeldScript();
    if (handedOverEarly >= 0)
        return handedOverEarly;

    // A start that runs a file reads it (the fingerprint that names its bottle, its version
    // and its kind) on the thread pool from the first moment, while the application object
    // and the rest of the start are made.
    ProgramSubsystems subsystems;
    std::thread fontPreload;
    const auto awaitFontConfiguration = qScopeGuard([&fontPreload] {
        if (fontPreload.joinable())
            fontPreload.join();
    });
    if (CommandLineHandler::drawsWindows(arguments))
        fontPreload = preloadFontConfiguration();
    CommandLineHandler::prefetchRunFile(arguments, subsystems);

    // The single-instance claim (the session bus connection and the name request) and the
    // reading of the settings run on threads of their own while the application object
    // connects to the display. Both are decided before any window: a start that loses the
    // claim hands its arguments over and shows nothing.
    QThread *const mainThread = QThread::currentThread();
    handlerBeforeEarlyStart = qInstallMessageHandler(withoutEarlyBusWarning);
    Lyr::Gui::DGuiApplicationHelper::startSingleInstanceClaim(singleInstanceKey);
    std::thread settingsRead([mainThread] { readAppSettingsFor(mainThread); });
    auto *app = new KavlinWineBuilderApplication(argc, argv, subsystems);
    bool handedOver = false;
    const bool claimed = Lyr::Gui::DGuiApplicationHelper::finishSingleInstanceClaim(&handedOver);
    settingsRead.join();
    qInstallMessageHandler(handlerBeforeEarlyStart);
    if (!claimed || !app->setSingleInstance(singleInstanceKey, &handedOver)) {
        qWarning() << "another instance is running";
        // The running instance handles this start's arguments (a file opens there): said
        // plainly, since the exit code 1 alone reads as a failure.
        GraphicalSession::tellHandOver(handedOver);
        delete app;
        return 1;
    }
    // The environment script answers on the thread pool while the rest of the start and
    // the main window are made.
    CommandLineHandler::prefetchEnvironmentCheck(subsystems);

    app->setOrganizationName(programOrganization);
    app->setApplicationName(programName);
    app->setApplicationVersion(clientVersion);
    // A start that shows the main window asks for the catalogue's first page now, on a
    // thread of its own, while the window is made.
    if (CommandLineHandler::showsMainWindow(QCoreApplication::arguments())) {
        const auto settings = appSettings();
        CatalogueFirstLoad::start(settings ? settings->getOption(QStringLiteral("client.base_url.")).toString()
                                           : QString());
    }
    app->setProductName(QCoreApplication::translate("Main", "PELM Vexaria"));
    app->setApplicationDescription(QCoreApplication::translate("Main",
        "PELM Vexaria is a tool for running/packing Windows applications. It supports running Windows "
        "applications directly and packing Windows applications into deb format."));
    app->setApplicationLicense(KavlinWineBuilderApplication::serviceAgreementLink());

    initLogging();
    qInfo() << "kavlin-wine-builder start";

    // The daemon's program and bottle signals update the library view and the runs. A start
    // that shows the main window has neither before its event loop turns, so there the
    // subscription (the bus round trip that finds the daemon's owner) is made on the loop's
    // first turn, once the window has been asked to map and before the window's pages,
    // which are queued behind it.
    if (CommandLineHandler::showsMainWindow(QCoreApplication::arguments()))
        QMetaObject::invokeMethod(app, [app] { app->followBackend(BottlesConfig::instance()); }, Qt::QueuedConnection);
    else
        app->followBackend(BottlesConfig::instance());
    useBuiltinIcons();
    // The icon theme's names are listed while the rest of the start runs; the first
    // windows' icons ask for that list. A run of a file holds the listing while its
    // program's Wine starts, until the program's window is there, its run ends or a
    // second has passed: the launch banner's few icons are looked up directly meanwhile.
    // The product icon is looked up where the theme index says the theme has it; otherwise
    // the program's own drawing is taken without Qt's walk through every folder of the theme
    // chain. The windows take it for the window manager, drawn in every size: a run of a
    // file gives it once the held listing is there, not while its program's Wine starts
    // (the launch banner shows no title bar icon).
    const auto setProductIcon = [app] {
        app->setProductIcon(lazyThemeIcon(QStringLiteral("kavlin-wine-builder"), BuiltinIcons::themeIcon));
    };
    if (!CommandLineHandler::plainRunPath(QCoreApplication::arguments()).isEmpty()) {
        BuiltinIcons::holdThemeIndex(1000);
        BuiltinIcons::whenThemeIndexReady(app, setProductIcon);
    } else {
        setProductIcon();
    }
    BuiltinIcons::prepareThemeIndex();
    installSignalHandlers({ SIGQUIT, SIGINT, SIGTERM, SIGHUP });
    // A program that started well is offered for delivery to the catalogue, once its run
    // has ended.
    auto *invitations = new DeliveryInvitations(app);
    QObject::connect(RunExeEvents::instance(), &RunExeEvents::startedWell, invitations, &DeliveryInvitations::offer);

    // A start that runs a file with a bottle of its own, and that nothing is left to stop,
    // starts its program now: the program's service, the checks of the command line and
    // their windows follow while Wine starts.
    app->startOwnRunEarly(QCoreApplication::arguments());
    // A run started before the application object that the start did not take over after
    // all (a check of the file's run failed since) ends here.
    ExeFileExecutor::dropEarlyLaunch();
    // At a first start the daemon is not up yet: the check waits for it to register. A
    // start that runs a program checks once the program is up.
    app->afterOwnRunIsUp([app] {
        KavlinWineBuilderApplication::checkBackendVersionOnceRunning(QStringLiteral("com.kavlin.KavlinWineLauncher"), app);
    });

    auto *service = new KavlinWineBuilderService(app);
    // The command line's handling makes the first windows, whose text needs the fonts.
    if (fontPreload.joinable())
        fontPreload.join();
    int exitCode = 1;
    const int handled = app->handleCommandLine(QStringList());
    // A termination signal during the start (a logout while the set-up banner shows) ends
    // the program with 0, without entering the event loop.
    if (quitRequestedBySignal())
        exitCode = 0;
    else if (handled == 0)
        exitCode = app->exitCodeFor(app->exec());

    delete service;
    delete app;
    return exitCode;
}
