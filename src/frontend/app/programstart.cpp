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
#include <widgets/builtinicons.h>

#include <QDebug>
#include <QtConcurrent>

#include <clocale>
#include <csignal>
#include <thread>

#include <dlfcn.h>

namespace {

// Loads the font configuration (fontconfig's FcInit: its configuration files and the font
// caches, some ten milliseconds) on a thread of its own. The first text a window lays out
// would otherwise load it on the GUI thread, before the first frame; Qt's own FcInit then
// finds it loaded. The library is found at run time (the platform plugin loads it anyway);
// without it nothing happens.
void preloadFontConfiguration()
{
    std::thread([] {
        void *library = ::dlopen("libfontconfig.so.1", RTLD_NOW);
        if (!library)
            return;
        using Init = int (*)();
        if (const auto init = reinterpret_cast<Init>(::dlsym(library, "FcInit")))
            init();
        // The library stays loaded: Qt's platform plugin uses it from here on.
    }).detach();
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
    // Every other start makes the application object, which cannot exist without the
    // window system (Qt would abort the process): without one, a running instance is handed
    // the start, or one line says why nothing can be shown.
    const QString noDisplay = GraphicalSession::unreachableReason(arguments);
    if (!noDisplay.isEmpty())
        return GraphicalSession::startWithoutDisplay(argc, argv, noDisplay);

    KavlinWineBuilderApplication::setStartAttributes();

    // A start that runs a file reads it (the fingerprint that names its bottle, its version
    // and its kind) on the thread pool from the first moment, while the application object
    // and the rest of the start are made.
    ProgramSubsystems subsystems;
    if (CommandLineHandler::drawsWindows(arguments))
        preloadFontConfiguration();
    CommandLineHandler::prefetchRunFile(arguments, subsystems);

    auto *app = new KavlinWineBuilderApplication(argc, argv, subsystems);
    bool handedOver = false;
    if (!app->setSingleInstance(singleInstanceKey, &handedOver)) {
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
    // Looked up where the theme index says the theme has it; otherwise the program's own
    // drawing is taken without Qt's walk through every folder of the theme chain.
    app->setProductIcon(lazyThemeIcon(QStringLiteral("kavlin-wine-builder"), BuiltinIcons::themeIcon));
    app->setProductName(QCoreApplication::translate("Main", "PELM Vexaria"));
    app->setApplicationDescription(QCoreApplication::translate("Main",
        "PELM Vexaria is a tool for running/packing Windows applications. It supports running Windows "
        "applications directly and packing Windows applications into deb format."));
    app->setApplicationLicense(KavlinWineBuilderApplication::serviceAgreementLink());

    initLogging();
    qInfo() << "kavlin-wine-builder start";

    app->followBackend(BottlesConfig::instance());
    // At a first start the daemon is not up yet: the check waits for it to register.
    KavlinWineBuilderApplication::checkBackendVersionOnceRunning(
        QStringLiteral("com.kavlin.KavlinWineLauncher"), app);
    useBuiltinIcons();
    // The icon theme's names are listed while the rest of the start runs; the first
    // windows' icons ask for that list.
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

    auto *service = new KavlinWineBuilderService(app);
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
