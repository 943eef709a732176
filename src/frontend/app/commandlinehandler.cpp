#include "commandlinehandler.h"

#include "appsubsystems.h"
#include "kavlinwinebuilderapplication.h"

#include <core/appconstants.h>
#include <core/exefilechecker.h>
#include <launch/run/programrun.h>

#include <widget/ddialog.h>

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QTranslator>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

const QString linkScheme = QStringLiteral("kavlinwine://");
const QString filePrefix = QStringLiteral("file://");

QString withoutFilePrefix(const QString &url)
{
    return url.startsWith(filePrefix) ? url.mid(filePrefix.size()) : url;
}

// The argument list without the options that Qt's application objects take for themselves
// (with one or two dashes; "-platform offscreen", "-style=fusion", "-reverse"...): the
// application object removes them from the list it keeps, which the command line is
// parsed from once it is made.
QStringList withoutToolkitOptions(const QStringList &arguments)
{
    static const QStringList withValue = {QStringLiteral("platform"), QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"), QStringLiteral("plugin"), QStringLiteral("qwindowgeometry"),
        QStringLiteral("geometry"), QStringLiteral("qwindowtitle"), QStringLiteral("title"),
        QStringLiteral("qwindowicon"), QStringLiteral("icon"), QStringLiteral("session"), QStringLiteral("display"),
        QStringLiteral("name"), QStringLiteral("style"), QStringLiteral("stylesheet")};
    static const QStringList flags = {QStringLiteral("reverse"), QStringLiteral("testability"),
        QStringLiteral("widgetcount"), QStringLiteral("nograb"), QStringLiteral("dograb"), QStringLiteral("sync")};
    static const QStringList joined
        = {QStringLiteral("style="), QStringLiteral("stylesheet="), QStringLiteral("qmljsdebugger=")};
    QStringList kept;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (i == 0 || !argument.startsWith(QLatin1Char('-'))) {
            kept << argument;
            continue;
        }
        const QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        if (withValue.contains(name)) {
            ++i; // its value, when there is one
            continue;
        }
        if (flags.contains(name)
            || std::any_of(joined.cbegin(), joined.cend(), [&name](const QString &start) { return name.startsWith(start); }))
            continue;
        kept << argument;
    }
    return kept;
}

} // namespace

CommandLineHandler::CommandLineHandler(KavlinWineBuilderApplication *application)
    : QObject(application)
    , m_application(application)
{
    setupOptions(m_parser);
}

void CommandLineHandler::setupOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QCoreApplication::translate("Main", "Windows Software launcher via kavlin-wine"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({ QStringLiteral("debug"),
        QCoreApplication::translate("Main", "Open url with bottles configure dialog for debugging") });
    parser.addOption({ QStringLiteral("fixup"),
        QCoreApplication::translate("Main", "Fix program by installing components") });
    parser.addOption({ QStringLiteral("open"),
        QCoreApplication::translate("Main", "Open file with specified bottles and extension") });
    parser.addOption({ QStringLiteral("update"),
        QCoreApplication::translate("Main", "Update the base envrionment for all apps") });
    parser.addOption(
        { QStringLiteral("service"), QCoreApplication::translate("Main", "Run as DBus service without UI") });
    parser.addOption({ QStringLiteral("wineupdate"),
        QCoreApplication::translate(
            "Main", "Update current installed wine version, such as \"kavlin-wine-staging\"") });
    parser.addPositionalArgument(
        QStringLiteral("url"), QCoreApplication::translate("Main", "url of exe files to open"), QString());
}

int CommandLineHandler::handle(const QStringList &arguments)
{
    AppSubsystems &subsystems = m_application->subsystems();
    if (!subsystems.checkClientVersion())
        return 1;

    if (arguments.isEmpty()) {
        // Help, version and a command line that does not parse were answered before the
        // start went this far (answerWithoutWindow); nothing here ends the process.
        if (!m_parser.parse(QCoreApplication::arguments())) {
            printParseError(m_parser);
            return 1;
        }
    } else {
        // A later start's arguments: errors are ignored, help and version do nothing here.
        m_parser.parse(arguments);
    }

    const QStringList positional = m_parser.positionalArguments();
    prefetchRunFile(m_parser, subsystems);
    // Only a start that just shows the main window holds the icon font back (until that
    // window's first paint): the others may make windows that draw with it.
    if (!positional.isEmpty() || m_parser.isSet(QStringLiteral("service"))
        || m_parser.isSet(QStringLiteral("update")))
        m_application->ensureIconFont();

    if (!m_application->confirmServiceAgreement())
        return 1;

    // The daily Wine package check (package tools on the thread pool) waits for the first
    // answer of the catalogue of a main window this start shows, so it does not compete
    // with the start-up.
    m_application->checkWineUpdatesAfterStart();

    if (m_parser.isSet(QStringLiteral("service")))
        return 0;

    if (initEnvironment(positional))
        return 1;

    if (m_parser.isSet(QStringLiteral("update")))
        return handleUpdate();

    if (positional.isEmpty()) {
        m_application->showMainWindow();
        return 0;
    }
    if (m_parser.isSet(QStringLiteral("fixup")))
        return handleFixup(positional);
    if (m_parser.isSet(QStringLiteral("open")))
        return handleOpen(positional);
    if (m_parser.isSet(QStringLiteral("wineupdate")))
        return handleWineUpdate(positional.first());
    if (m_parser.isSet(QStringLiteral("debug")))
        return handleDebugUrl(positional.first());
    return handleUrl(positional.first());
}

void CommandLineHandler::prefetchRunFile(const QStringList &arguments, AppSubsystems &subsystems)
{
    QCommandLineParser parser;
    setupOptions(parser);
    if (parser.parse(arguments))
        prefetchRunFile(parser, subsystems);
}

bool CommandLineHandler::drawsWindows(const QStringList &arguments)
{
    QCommandLineParser parser;
    setupOptions(parser);
    return parser.parse(arguments) && !asksForHelpOrVersion(parser) && !parser.isSet(QStringLiteral("service"));
}

bool CommandLineHandler::showsMainWindow(const QStringList &arguments)
{
    QCommandLineParser parser;
    setupOptions(parser);
    return parser.parse(arguments) && parser.positionalArguments().isEmpty() && parser.optionNames().isEmpty();
}

QString CommandLineHandler::plainRunPath(const QStringList &arguments)
{
    QCommandLineParser parser;
    setupOptions(parser);
    if (!parser.parse(arguments) || !parser.optionNames().isEmpty() || parser.positionalArguments().isEmpty())
        return {};
    const QString url = parser.positionalArguments().first();
    if (url.isEmpty() || url.startsWith(linkScheme))
        return {};
    const QString path = QFileInfo(withoutFilePrefix(url)).canonicalFilePath();
    if (path.isEmpty() || !QFileInfo(path).isFile() || !ExeFileChecker::isRunnableName(path))
        return {};
    return path;
}

void CommandLineHandler::prefetchRunFile(const QCommandLineParser &parser, AppSubsystems &subsystems)
{
    // A start that runs a file: the checks of the file (read-only, on the thread pool)
    // start before the agreement and environment checks, so the launch, which waits for
    // them, does not wait as long.
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty() || asksForHelpOrVersion(parser))
        return;
    for (const char *option : {"service", "fixup", "open", "wineupdate", "update"}) {
        if (parser.isSet(QLatin1String(option)))
            return;
    }
    const QString &url = positional.first();
    if (url.startsWith(linkScheme))
        return;
    const QString path = QFileInfo(withoutFilePrefix(url)).canonicalFilePath();
    if (!path.isEmpty() && QFileInfo(path).isFile())
        subsystems.prefetchExe(path);
}

void CommandLineHandler::prefetchEnvironmentCheck(AppSubsystems &subsystems)
{
    QCommandLineParser parser;
    setupOptions(parser);
    // A command line that does not parse ends in handle() before the check.
    if (parser.parse(QCoreApplication::arguments()) && !parser.isSet(QStringLiteral("service")))
        subsystems.startEnvInitCheck();
}

bool CommandLineHandler::asksForHelpOrVersion(const QCommandLineParser &parser)
{
    static const QStringList asking = { QStringLiteral("h"), QStringLiteral("?"), QStringLiteral("help"),
        QStringLiteral("help-all"), QStringLiteral("v"), QStringLiteral("version") };
    const QStringList given = parser.optionNames();
    return std::any_of(given.cbegin(), given.cend(), [](const QString &name) { return asking.contains(name); });
}

void CommandLineHandler::printParseError(const QCommandLineParser &parser)
{
    const QString text = programName + QStringLiteral(": ") + parser.errorText() + QLatin1Char('\n')
                         + QStringLiteral("Run \"%1 --help\" to see the options of %2.\n").arg(programName, productName);
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

int CommandLineHandler::answerWithoutWindow(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The options the toolkit takes for itself are taken out before the parser sees the
    // list, as the application object does later.
    arguments = withoutToolkitOptions(arguments);
    QCommandLineParser parser;
    setupOptions(parser);
    if (!parser.parse(arguments)) {
        printParseError(parser);
        return 1;
    }
    if (!asksForHelpOrVersion(parser))
        return -1;
    // The version text names the product, not the program file (Qt's would print the
    // application name).
    if (parser.isSet(QStringLiteral("version"))) {
        std::fputs(qPrintable(versionText() + QLatin1Char('\n')), stdout);
        std::fflush(stdout);
        return 0;
    }
    printHelp(argc, argv, arguments);
    return 0;
}

void CommandLineHandler::printHelp(int argc, char *argv[], const QStringList &arguments)
{
    // Qt's help text (usage line, description, options, in the user's language) needs an
    // application object: a core one, which needs no display.
    int count = argc;
    QCoreApplication core(count, argv);
    QCoreApplication::setApplicationName(programName);
    QCoreApplication::setApplicationVersion(clientVersion);
    QTranslator translator;
    if (KavlinWineBuilderApplication::loadProgramTranslation(&translator, qEnvironmentVariable("LANG")))
        QCoreApplication::installTranslator(&translator);
    // The descriptions are translated when the options are set up: after the translation
    // is in place.
    QCommandLineParser parser;
    setupOptions(parser);
    std::fputs(qPrintable(versionText() + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
    // Prints the help (also "--help-all") and ends the process with 0, as Qt's own
    // handling of these options does.
    parser.process(arguments);
}

bool CommandLineHandler::initEnvironment(const QStringList &positional)
{
    AppSubsystems &subsystems = m_application->subsystems();
    if (subsystems.isEnvInitRunning() && !positional.isEmpty()) {
        Lyr::Widget::DDialog dialog;
        dialog.setTitle(QCoreApplication::translate(
            "KavlinWineBuilderApplication", "PELM Vexaria is initializing envrionment"));
        dialog.setMessage(QCoreApplication::translate(
            "KavlinWineBuilderApplication", "It will take a few minutes, please wait patiently."));
        dialog.addButton(QCoreApplication::translate("KavlinWineBuilderApplication", "OK"), true);
        dialog.setModal(true);
        dialog.exec();
        return true;
    }
    // The main window of a start that shows it is built while the script's answer (asked
    // in the background since the start) is awaited; it is shown only once the answer
    // lets it, after the set-up when the script must run.
    if (positional.isEmpty() && !m_parser.isSet(QStringLiteral("update")))
        m_application->prepareMainWindow();
    if (!subsystems.envInitNeeded())
        return false;
    subsystems.runEnvInit(false);
    if (subsystems.isEnvInitRunning())
        return true;
    m_application->showMainWindow();
    return false;
}

int CommandLineHandler::handleUpdate()
{
    AppSubsystems &subsystems = m_application->subsystems();
    // Only the windows that were up come back afterwards: Qt's list also holds windows that
    // were closed or never shown (menus, tool tips, closed dialogs).
    QList<QPointer<QWindow>> hidden;
    const QWindowList windows = QGuiApplication::allWindows();
    for (QWindow *window : windows) {
        if (window->isVisible())
            hidden << window;
        window->hide();
    }
    subsystems.runEnvInit(true);
    if (subsystems.isEnvInitRunning())
        return 0;
    for (const QPointer<QWindow> &window : qAsConst(hidden)) {
        if (window)
            window->show();
    }
    return 0;
}

int CommandLineHandler::handleFixup(const QStringList &positional)
{
    if (positional.size() < 2) {
        qWarning() << "Invalid fixup arguments, need at least bottlesName and programUuid";
        return 1;
    }
    const QString bottleName = positional.at(0);
    const QString programUuid = positional.at(1);
    const QStringList components = positional.mid(2);
    if (components.isEmpty()) {
        qWarning() << "No components specified for fixup";
        return 1;
    }
    if (m_application->isRunnerRegistered(bottleName)) {
        qWarning() << "The program is already running, skip fixup";
        return 1;
    }
    ProgramRun *runner = m_application->subsystems().createProgramRun(bottleName, programUuid, m_application);
    if (!runner)
        return 1;
    m_application->addRunner(runner);
    const int result = runner->runFixup(bottleName, programUuid, components);
    // A repair that did not start must not stay registered: the registry entry alone would
    // keep the process alive and refuse every later repair of the bottle.
    if (result != 0)
        m_application->unregisterRunner(runner);
    return result;
}

QString CommandLineHandler::documentExtension(const QString &document)
{
    const QUrl url(document);
    if (!url.scheme().isEmpty() && url.scheme() != QLatin1String("file"))
        return url.scheme();
    const int dot = document.lastIndexOf(QLatin1Char('.'));
    return QStringLiteral(".") + (dot < 0 ? document : document.mid(dot + 1)).toLower();
}

int CommandLineHandler::handleOpen(const QStringList &positional)
{
    qDebug() << "handleOpenCommand" << positional;
    if (positional.size() < 2) {
        qWarning()
            << "Invalid open arguments, eg: kavlin-wine-builder --open bottlesName [extension] filePath";
        return 1;
    }
    QString extension;
    QString document;
    if (positional.size() >= 3) {
        extension = positional.at(1);
        document = positional.at(2);
    } else {
        document = positional.at(1);
        extension = documentExtension(document);
        qDebug() << "opening extension:" << extension;
    }
    return m_application->subsystems().openDocument(positional.at(0), extension, document) == -1 ? 1 : 0;
}

int CommandLineHandler::handleWineUpdate(const QString &packageName)
{
    return m_application->subsystems().installWineUpdate(packageName) ? 0 : 1;
}

int CommandLineHandler::refuseUnrunnablePath(const QString &path)
{
    // A path that names nothing runnable is told to the user, not dropped in silence; the
    // process then waits for the message to be read.
    QString reason = KavlinWineBuilderApplication::unrunnablePathReason(path);
    if (reason.isEmpty())
        reason = KavlinWineBuilderApplication::tr("%1 cannot be run: it is not a regular file.").arg(path);
    m_application->showCannotRunDialog(reason);
    return 0;
}

int CommandLineHandler::handleDebugUrl(const QString &url)
{
    if (url.isEmpty()) {
        qWarning() << "Invalid url:" << url;
        return 1;
    }
    const QString path = QFileInfo(withoutFilePrefix(url)).canonicalFilePath();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return refuseUnrunnablePath(withoutFilePrefix(url));
    static const QStringList runnable
        = { QStringLiteral("exe"), QStringLiteral("msi"), QStringLiteral("msp"), QStringLiteral("bat") };
    // A file of another kind is told to the user as a missing one is (not only on stderr,
    // which a start from the file manager never shows).
    if (!runnable.contains(QFileInfo(path).suffix().toLower())) {
        m_application->showCannotRunDialog(KavlinWineBuilderApplication::tr(
            "%1 cannot be debugged: only Windows programs (.exe, .bat) and installer packages (.msi, .msp) can.")
                                               .arg(path));
        return 0;
    }
    m_application->runExeFile(path, true);
    return 0;
}

int CommandLineHandler::handleUrl(const QString &url)
{
    if (url.isEmpty()) {
        qWarning() << "Invalid url:" << url;
        return 1;
    }
    if (url.startsWith(linkScheme)) {
        const QString rest = url.mid(linkScheme.size());
        const int slash = rest.lastIndexOf(QLatin1Char('/'));
        // Without a bottle name or a program uuid there is nothing to run (a run under an
        // empty bottle name could never be registered).
        if (slash <= 0 || slash == rest.size() - 1) {
            qWarning() << "Invalid url:" << url;
            return 1;
        }
        return m_application->runProgram(rest.left(slash), rest.mid(slash + 1));
    }
    const QString path = QFileInfo(withoutFilePrefix(url)).canonicalFilePath();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return refuseUnrunnablePath(withoutFilePrefix(url));
    return runPath(path);
}

int CommandLineHandler::runPath(const QString &path)
{
    // Programs, batch files and installer packages are run: one rule, the one the
    // add-application page and a drop on the library follow. The process's own start may
    // have started its file already, before the rest of the start-up.
    if (ExeFileChecker::isRunnableName(path)) {
        if (!m_application->takeEarlyRun(path))
            m_application->runExeFile(path, false);
        return 0;
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("lnk"))
        return handleShortcut(path);
    if (suffix == QLatin1String("zel")) {
        qInfo() << "open zel file:" << path;
        return 1;
    }
    m_application->showCannotRunDialog(KavlinWineBuilderApplication::tr(
        "%1 cannot be run: only Windows programs (.exe), batch files (.bat), installer packages (.msi) and "
        "shortcuts to them (.lnk) can.")
                                           .arg(path));
    return 0;
}

int CommandLineHandler::handleShortcut(const QString &path)
{
    // The desktop entry offers the program for Windows shortcuts: an installer's shortcut
    // on the desktop starts the program it leads to, as that program's tile does.
    const ShortcutStart start = m_application->subsystems().resolveShortcut(path);
    qInfo() << "shortcut" << path << "starts" << start.bottleName << start.programUuid << start.path;
    if (!start.programUuid.isEmpty())
        return m_application->runProgram(start.bottleName, start.programUuid);
    if (!start.path.isEmpty()) {
        const QString target = QFileInfo(start.path).canonicalFilePath();
        if (target.isEmpty() || !QFileInfo(target).isFile())
            return refuseUnrunnablePath(start.path);
        // A shortcut to a shortcut starts nothing: its target must be a program.
        if (!ExeFileChecker::isRunnableName(target)) {
            m_application->showCannotRunDialog(
                KavlinWineBuilderApplication::tr("%1 is a shortcut to %2, which is no Windows program.").arg(path, target));
            return 0;
        }
        m_application->runExeFile(target, false);
        return 0;
    }
    m_application->showCannotRunDialog(start.error);
    return 0;
}
