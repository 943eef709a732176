#pragma once

#include <QCommandLineParser>
#include <QObject>

class AppSubsystems;
class KavlinWineBuilderApplication;

// Decides what a start of the program does, for the process's own start and for every
// later start whose arguments the running instance receives:
//   (no argument)            show the main window
//   --service                stay in the background as a D-Bus service
//   --update                 update the base environment of all applications
//   --fixup B U C...         repair program U of bottle B by installing components C
//   --open B [EXT] DOC       open a document with a program of bottle B
//   --wineupdate PKG         update a Wine package
//   --debug PATH             run an executable in its bottle's settings, with debugging
//   kavlinwine://B/U         run program U of bottle B (B may contain "/")
//   PATH or file://PATH      run an .exe or .msi file
class CommandLineHandler : public QObject
{
    Q_OBJECT
public:
    explicit CommandLineHandler(KavlinWineBuilderApplication *application);

    // 0 when the start was handled (the process may run its event loop), non-zero when
    // the handling stopped or failed. An empty list means the process's own arguments;
    // otherwise the list's first element is the program name.
    int handle(const QStringList &arguments);

    bool initEnvironment(const QStringList &positional);
    int handleUpdate();
    int handleFixup(const QStringList &positional);
    int handleOpen(const QStringList &positional);
    int handleWineUpdate(const QString &packageName);
    // Tells the user why a path given to run cannot be run; 0 (handled).
    int refuseUnrunnablePath(const QString &path);
    int handleDebugUrl(const QString &url);
    int handleUrl(const QString &url);
    // A path (canonical, of an existing file) of a start without "debug": a file the system
    // runs, a Windows shortcut to one, or a file that is told to be of no such kind.
    int runPath(const QString &path);
    int handleShortcut(const QString &path);

    // The extension "--open" uses for a document given without one: the URL scheme of a
    // non-file URL ("mailto"), otherwise "." and the lower-cased text after the last ".".
    static QString documentExtension(const QString &document);

    // For a start with these arguments (the program name first) that runs a file: the
    // checks of the file begin on the thread pool. Needs no application object: main()
    // calls it before making one. handle() asks again, which the checks' own bookkeeping
    // makes cheap.
    static void prefetchRunFile(const QStringList &arguments, AppSubsystems &subsystems);
    // Whether a start with these arguments (the program name first) draws windows: every
    // start whose arguments parse but the service's and the help and version texts. Needs
    // no application object.
    static bool drawsWindows(const QStringList &arguments);
    // The file a start with these arguments (the program name first) runs as a plain run:
    // no option, a path or file:// URL of an existing file the system runs (not a shortcut,
    // not a debugging run). Canonical; empty for every other start.
    static QString plainRunPath(const QStringList &arguments);
    // Whether a start with these arguments (the program name first) shows the main window:
    // arguments that parse, with no file or link to run and no option.
    static bool showsMainWindow(const QStringList &arguments);
    // For a start with the process's own arguments that goes on to the environment check
    // (every start but the service's): the check begins in the background, so the
    // start-up and the main window are made while the script answers.
    static void prefetchEnvironmentCheck(AppSubsystems &subsystems);

    // The answers the process's own arguments (argc and argv as main() has them) get
    // without a window, so also over ssh, in scripts and where no display is reachable:
    // a command line that does not parse is told why on stderr ("kavlin-wine-builder:
    // Unknown option 'bogus'.") and gives 1; the help and the version texts are printed
    // and give 0. Any other command line gives -1: the start goes on. Called before the
    // GUI application object is made (which needs a display), and before anything that
    // could outlive the answer (threads, bus connections, the hand-over to a running
    // instance): the answer is this process's own, also while another instance runs.
    static int answerWithoutWindow(int argc, char *argv[]);

private:
    static void setupOptions(QCommandLineParser &parser);
    static bool asksForHelpOrVersion(const QCommandLineParser &parser);
    static void printParseError(const QCommandLineParser &parser);
    static void printHelp(int argc, char *argv[], const QStringList &arguments);
    static void prefetchRunFile(const QCommandLineParser &parser, AppSubsystems &subsystems);

    KavlinWineBuilderApplication *m_application;
    QCommandLineParser m_parser;
};
