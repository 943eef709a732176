// The application object and its command line, with the subsystems that start Wine,
// scripts and package tools replaced by recording stand-ins; the main window and the
// backend proxy are the program's own.
#include "catalogueserver.h"

#include <app/appsubsystems.h>
#include <app/kavlinwinebuilderapplication.h>
#include <backend/bottlesconfig.h>
#include <catalogue/appsubmitlistviewcontainer.h>
#include <core/appsettings.h>
#include <launch/run/programrun.h>
#include <library/appitemwidget.h>
#include <library/applocalview.h>
#include <library/indexview.h>
#include <library/mainwindow.h>

#include <widget/ddialog.h>
#include <widget/dmessagemanager.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>
#include <QtTest>

namespace {

// Shared by the fakes and cleared by init() before each test. Tests compare the whole list, so an
// unexpected call, a missing one and a wrong order all fail.
QStringList actions; // what the subsystems and runs were asked, in order

// A run that starts no process: its run methods add a tagged entry to actions and return the
// shared result. It does not end by itself; a test emits emit_finished(), deletes it, or has its
// bottle deleted, which goes through cleanupInstaller(). Q_OBJECT lets findChildren<FakeRun *>()
// tell it from other runs, and is why the .moc file is included at the end.
class FakeRun : public ProgramRun
{
    Q_OBJECT
public:
    FakeRun(const QString &bottle, const QString &what, QObject *parent)
        : ProgramRun(parent)
        , m_bottle(bottle)
        , m_what(what)
    { }
    // The application registers a run under this name, so it is what registeredBottles() and
    // isRunnerRegistered() are checked against.
    QString bottleName() const override { return m_bottle; }
    // Shows up in the text of the "is running" dialog: bottle b1 gives "App of b1 is running.",
    // which the tests search for word for word.
    QString appName() const override { return QStringLiteral("App of ") + m_bottle; }
    int runExeFile() override
    {
        actions << QStringLiteral("exe:") + m_what;
        return result;
    }
    int runInBottleConfig() override
    {
        actions << QStringLiteral("debug:") + m_what;
        return result;
    }
    int runProgram() override
    {
        // Bottle and program are joined by a bar: runProgram("b1", "u1") on the application leaves
        // "program:b1|u1".
        actions << QStringLiteral("program:") + m_bottle + QLatin1Char('|') + m_what;
        return result;
    }
    int runFixup(const QString &bottle, const QString &uuid, const QStringList &components) override
    {
        // Takes the arguments of the call, not the members, so the entry shows what the command
        // line handed over: "--fixup b1 u1 vcrun2019 d3dx9" becomes "fixup:b1|u1|vcrun2019,d3dx9".
        actions << QStringLiteral("fixup:") + bottle + QLatin1Char('|') + uuid + QLatin1Char('|')
                + components.join(QLatin1Char(','));
        return result;
    }
    void cleanupInstaller(bool removeInstaller) override
    {
        actions << QStringLiteral("cleanup:") + m_bottle + (removeInstaller ? "|true" : "|false");
        // Reports the end within the call, so a run is already out of the registry when
        // onBottlesDeleted() returns. Tests check the registry straight after that call and use it
        // to clean up.
        emit emit_finished();
    }
    // Static because the application creates the runs through the subsystems and starts them at
    // once, so a test has no instance to set up beforehand. Zero is a successful start; any other
    // value stands for a failed one, and init() puts it back to zero.
    static int result;

private:
    QString m_bottle;
    QString m_what;
};
int FakeRun::result = 0;

} // namespace

namespace {

// The subsystems below the application object: runs are FakeRuns, the actions that
// reach further are recorded, the rest does nothing.
class RecordingSubsystems : public AppSubsystems
{
public:
    // The environment script's answer, and what the start had done when the set-up ran.
    bool envInitWanted = false;
    // Written by runEnvInit() at the moment of the call, since the window is already shown by the
    // time handleCommandLine() returns and the order could no longer be seen.
    bool windowVisibleAtEnvInit = false;
    // Whether a file's run needs no set-up (its bottle exists, the environment is set up).
    bool runsAtOnce = false;
    // Counted apart from actions, so a Wine check during a start does not disturb the lists the
    // tests compare.
    int wineChecks = 0;

    ProgramRun *createExeRun(const QString &path, QObject *parent) override
    {
        // The bottle name is made from the file name alone: "/tmp/x/setup.EXE" runs in
        // "bottle-of-setup.EXE". The full path is kept as what is run, so actions shows exactly
        // which path the application passed on.
        return new FakeRun(QStringLiteral("bottle-of-") + QFileInfo(path).fileName(), path, parent);
    }
    ProgramRun *createProgramRun(const QString &bottle, const QString &uuid, QObject *parent) override
    {
        return new FakeRun(bottle, uuid, parent);
    }
    // Must give the same name as the bottle in createExeRun(). Runs are registered by bottle name,
    // so with a different key a second start of the file would not match the run already
    // registered.
    QString exeRunKey(const QString &path) override
    {
        return QStringLiteral("bottle-of-") + QFileInfo(path).fileName();
    }
    void prefetchExe(const QString &) override { }
    // Ignores the path: one switch answers for every file, and the row of earlyRun() decides it.
    bool runsWithoutSetUp(const QString &) override { return runsAtOnce; }
    // The shortcuts of the command lines below: one to a program of a bottle, one to a
    // file outside every bottle, one to nothing known.
    ShortcutStart resolveShortcut(const QString &path) override
    {
        // Exactly one kind of answer is filled in: a bottle with a program, a path, or an error.
        // The link's file name selects it; its contents are not read.
        ShortcutStart start;
        const QString name = QFileInfo(path).fileName();
        if (name == QLatin1String("app.lnk")) {
            start.bottleName = QStringLiteral("b2");
            start.programUuid = QStringLiteral("u2");
        } else if (name == QLatin1String("outside.lnk")) {
            // The target lies in the folder of the link, where initTestCase() creates it. It
            // therefore exists, and the run is not refused as a missing file.
            start.path = QFileInfo(path).path() + QStringLiteral("/setup.EXE");
        } else if (name == QLatin1String("document.lnk")) {
            // This target exists too, so the refusal the test expects is about the kind of file
            // and not about its absence.
            start.path = QFileInfo(path).path() + QStringLiteral("/notes.txt");
        } else {
            // Any other name ends here. The row "shortcut to nothing known" expects this text
            // unchanged as the logged warning, so the two must be edited together.
            start.error = path + QStringLiteral(" is a shortcut to C:\\x.exe, which is no program of any Wine environment");
        }
        return start;
    }
    bool hasSetupingApps() override { return false; }
    void closeBottleSettings(const QString &bottle) override
    {
        actions << QStringLiteral("closesettings:") + bottle;
    }
    void clearImageCache(int) override { }
    bool checkClientVersion() override { return true; }
    bool isEnvInitRunning() override { return false; }
    bool envInitNeeded() override { return envInitWanted; }
    void runEnvInit(bool force) override
    {
        actions << QStringLiteral("envinit:") + (force ? "forced" : "normal");
        // The need is met once the set-up has run. This object serves all tests, so a flag left on
        // would make later starts set up again and add "envinit:normal" to their lists.
        envInitWanted = false;
        QWidget *window = KavlinWineBuilderApplication::instance()->mainWindow();
        // A window that has not been created yet counts as not visible.
        windowVisibleAtEnvInit = window && window->isVisible();
    }
    void checkWineUpdates() override { ++wineChecks; }
    bool installWineUpdate(const QString &package) override
    {
        actions << QStringLiteral("wineupdate:") + package;
        // One package name is accepted and all others are refused, which gives the two "wine
        // update" rows their results: 0 for true and 1 for false.
        return package == QLatin1String("kavlin-wine-staging");
    }
    int openDocument(const QString &bottle, const QString &extension, const QString &document) override
    {
        actions << QStringLiteral("open:") + bottle + QLatin1Char('|') + extension + QLatin1Char('|')
                + document;
        // The "--open" rows expect 1 from handleCommandLine(), so this value also shows that a
        // negative answer is turned into a plain failure code.
        return -1;
    }
};

// Finds a dialog by its message or by its title, because the "is running" dialog is looked up by
// the first and the agreement by the second. Returns null if none is visible; closed dialogs are
// skipped, so a test that closes its dialog does not affect the next search.
QWidget *visibleDialogWithText(const QString &text)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<Lyr::Widget::DDialog *>(widget);
        if (dialog && dialog->isVisible() && (dialog->message() == text || dialog->title() == text))
            return dialog;
    }
    return nullptr;
}

} // namespace

// Qt Test calls the slots in the order they are declared, initTestCase() first and init() before
// each test and each data row. They share one application, one main window and one set of
// subsystems, so a test must end the runs it registered and put back the switches it changed.
class TstApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    // Needs the main window not shown before: keep it first.
    void firstStartSetsUpBeforeTheWindowAndChecksWineAfterTheCatalogue();
    void firstStartTellsAnUnrunnableFileOverTheWindow();
    void handle_data();
    void handle();
    void earlyRun_data();
    void earlyRun();
    void registryAndQuitPolicy();
    void secondRunOfBottleShowsDialog();
    void deletedBottleEndsItsRun();
    void failedFixupIsNotLeftRegistered();
    void backendProgramSignals();
    void serviceAgreement_data();
    void serviceAgreement();
    void agreementLanguage_data();
    void agreementLanguage();
    void wantToSubmitShowsMyAppsAndSaysHow();
    // Runs the event loop and quits it: keep it last.
    void lastWindowClosedWhileRunning();

private:
    KavlinWineBuilderApplication *app() { return KavlinWineBuilderApplication::instance(); }
    // Visible messages about files that cannot run, found by object name because their texts
    // differ. Hidden ones are left out; callers delete what they find so that later counts start
    // from zero.
    static QList<QWidget *> cannotRunDialogs()
    {
        QList<QWidget *> dialogs;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("cannot_run_dialog") && w->isVisible())
                dialogs << w;
        }
        return dialogs;
    }
    // Holds the files named on the command lines. It lives as long as the test object and removes
    // the folder when destroyed.
    QTemporaryDir m_files;
    // The catalogue the main window asks.
    CatalogueServer m_catalogue;
    // A visible window keeps the quit policy from quitting while runs end in these tests
    // (a quit outside the event loop would make every later modal dialog return at once).
    QWidget m_keeper;
};

// The checks without a main window must come first: no test has shown one yet, and it is not taken
// away again afterwards, only hidden.
void TstApplication::initTestCase()
{
    QVERIFY(app());
    // Before there is a main window the backend's program signals are only logged.
    QVERIFY(!app()->mainWindow());
    // main() has already connected the application to the backend, so this signal arrives with no
    // window to pass it to. It must neither create one nor cause an action.
    emit BottlesConfig::instance()->program_added("b0", "u0", "{}");
    QVERIFY(!app()->mainWindow());
    QVERIFY(actions.isEmpty());
    m_keeper.show();
    // The icon font is embedded and loads.
    QVERIFY(QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/icon.ttf")) >= 0);
    // Files the command lines name.
    for (const char *name : { "setup.EXE", "tool.msi", "patch.msp", "script.bat", "book.zel", "notes.txt", "app.lnk",
             "outside.lnk", "document.lnk", "unknown.lnk" }) {
        QFile file(m_files.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Every file gets the same two bytes, just enough not to be empty. As notes.txt holds them
        // too and is still refused, the suffix decides what can run, not the contents.
        file.write("MZ");
    }
    // Opening for writing creates the file, and nothing is written to it, so it exists with size
    // zero.
    QFile empty(m_files.filePath(QStringLiteral("empty.exe")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    QVERIFY(m_catalogue.start());
    // Has to be set before the first test shows the main window, whose catalogue sends its
    // requests to this address.
    appSettings()->setOption("client.base_url.", m_catalogue.baseUrl());
}

// Runs before each data row as well as before each test, so rows do not inherit the actions, the
// run result or the agreement of the one before.
void TstApplication::init()
{
    actions.clear();
    FakeRun::result = 0;
    // The user agreed at an earlier start.
    appSettings()->setOption("basic.update_log.version", QStringLiteral("3.5.0.4"));
    // A window left visible by an earlier row would make the rows that expect no main window fail.
    if (app()->mainWindow())
        app()->mainWindow()->hide();
    // A failure here means that the test or row before this one left a run registered.
    QVERIFY(app()->registeredBottles().isEmpty());
}

void TstApplication::firstStartSetsUpBeforeTheWindowAndChecksWineAfterTheCatalogue()
{
    // The cast holds because main() builds the application with a RecordingSubsystems.
    RecordingSubsystems &subsystems = static_cast<RecordingSubsystems &>(app()->subsystems());
    subsystems.envInitWanted = true;
    subsystems.wineChecks = 0;
    const QString apps = QStringLiteral("/tolu/client/apps");
    // Keeps the catalogue's answer back, so that there is a stretch of time in which the Wine
    // check must not have happened. With a prompt answer the check could come before the test
    // looks.
    m_catalogue.hold(apps);
    QCOMPARE(app()->handleCommandLine({ "kavlin-wine-builder" }), 0);
    // The script that must run runs before the window shows.
    QCOMPARE(actions, QStringList({ "envinit:normal" }));
    QVERIFY(!subsystems.windowVisibleAtEnvInit);
    QVERIFY(app()->mainWindow() && app()->mainWindow()->isVisible());
    // The daily Wine check (package tools) waits for the window's catalogue to answer its
    // first page, which the window asks for after its first frame.
    QCOMPARE(subsystems.wineChecks, 0);
    QVERIFY(QTest::qWaitForWindowExposed(app()->mainWindow()));
    // Makes sure the request has really arrived. Before that, a count of zero would only show that
    // the window had not asked yet.
    QTRY_VERIFY_WITH_TIMEOUT(m_catalogue.requestCount(apps) > 0, 30000);
    // Gives a check that was wrongly queued the chance to run before the count is compared again.
    QCoreApplication::processEvents();
    QCOMPARE(subsystems.wineChecks, 0);
    m_catalogue.releaseHeld();
    QTRY_COMPARE_WITH_TIMEOUT(subsystems.wineChecks, 1, 30000);
    // A start without a first frame to wait for checks at once.
    QCOMPARE(app()->handleCommandLine({ "kavlin-wine-builder", "--service" }), 0);
    // The count goes from 1 to 2 without any waiting, so the check was made inside
    // handleCommandLine().
    QCOMPARE(subsystems.wineChecks, 2);
}

// A first start that sets up shows the main window, and a file it cannot run is then told in
// a message owned by that window, so that the window does not cover it.
void TstApplication::firstStartTellsAnUnrunnableFileOverTheWindow()
{
    RecordingSubsystems &subsystems = static_cast<RecordingSubsystems &>(app()->subsystems());
    subsystems.envInitWanted = true;
    const QString document = m_files.filePath(QStringLiteral("notes.txt"));
    // Must be announced before the call that logs it. Qt Test also fails the test if the message
    // does not come, so this checks the text as well as hiding it.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(document + " cannot be run: only Windows programs (.exe), batch files (.bat), installer packages (.msi) and shortcuts to them (.lnk) can."));
    // A failed check returns from the test at once. The guard still deletes the message then,
    // which handle() would otherwise count among its own.
    const auto closeMessages = qScopeGuard([] { qDeleteAll(cannotRunDialogs()); });
    QCOMPARE(app()->handleCommandLine({ "kavlin-wine-builder", document }), 0);
    QCOMPARE(actions, QStringList({ "envinit:normal" }));
    QVERIFY(app()->mainWindow() && app()->mainWindow()->isVisible());
    const QList<QWidget *> messages = cannotRunDialogs();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first()->parentWidget(), app()->mainWindow());
    // A widget has a window handle only once its native window exists, so the transient parent can
    // be compared only after waiting.
    QVERIFY(QTest::qWaitForWindowExposed(messages.first()));
    QCOMPARE(messages.first()->windowHandle()->transientParent(), app()->mainWindow()->windowHandle());
}

// The arguments leave out the program name, which handle() puts in front. Warning and result
// together say how a refusal is told: "missing file" has a warning and result 0, so a message
// dialog is expected; "fixup without components" has a warning and result 1, so it is only logged.
void TstApplication::handle_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("expectedActions");
    QTest::addColumn<bool>("mainWindowShown");
    QTest::addColumn<QString>("warning");

    const QString dir = m_files.path();
    QTest::newRow("no argument") << QStringList() << 0 << QStringList() << true << QString();
    QTest::newRow("service") << QStringList({ "--service" }) << 0 << QStringList() << false << QString();
    // "--fixup" alone is not an error: it shows the main window as a start without arguments does.
    // With one argument the start fails instead.
    QTest::newRow("fixup without arguments")
        << QStringList({ "--fixup" }) << 0 << QStringList() << true << QString();
    QTest::newRow("fixup without components") << QStringList({ "--fixup", "b1", "u1" }) << 1 << QStringList()
                                              << false << "No components specified for fixup";
    QTest::newRow("fixup with one argument")
        << QStringList({ "--fixup", "b1" }) << 1 << QStringList() << false
        << "Invalid fixup arguments, need at least bottlesName and programUuid";
    QTest::newRow("fixup") << QStringList({ "--fixup", "b1", "u1", "vcrun2019", "d3dx9" }) << 0
                           << QStringList({ "fixup:b1|u1|vcrun2019,d3dx9" }) << false << QString();
    // The last slash separates bottle and program, so a bottle name may contain slashes itself:
    // "public/tools/1234-abcd" gives bottle "public/tools" and program "1234-abcd".
    QTest::newRow("link to a public bottle")
        << QStringList({ "kavlinwine://public/tools/1234-abcd" }) << 0
        << QStringList({ "program:public/tools|1234-abcd" }) << false << QString();
    QTest::newRow("link without slash") << QStringList({ "kavlinwine://bottle" }) << 1 << QStringList()
                                        << false << "Invalid url: \"kavlinwine://bottle\"";
    QTest::newRow("link without uuid") << QStringList({ "kavlinwine://bottle/" }) << 1 << QStringList()
                                       << false << "Invalid url: \"kavlinwine://bottle/\"";
    QTest::newRow("file URL, capital suffix")
        << QStringList({ "file://" + dir + "/setup.EXE" }) << 0
        << QStringList({ "exe:" + dir + "/setup.EXE" }) << false << QString();
    QTest::newRow("msi path") << QStringList({ dir + "/tool.msi" }) << 0
                              << QStringList({ "exe:" + dir + "/tool.msi" }) << false << QString();
    // A batch file is a program the system runs, as a drop or the add-application page
    // runs it.
    QTest::newRow("bat path") << QStringList({ dir + "/script.bat" }) << 0
                              << QStringList({ "exe:" + dir + "/script.bat" }) << false << QString();
    // A Windows shortcut starts what it leads to.
    QTest::newRow("shortcut to a program of a bottle")
        << QStringList({ "file://" + dir + "/app.lnk" }) << 0 << QStringList({ "program:b2|u2" }) << false
        << QString();
    QTest::newRow("shortcut to a file outside the bottles")
        << QStringList({ dir + "/outside.lnk" }) << 0 << QStringList({ "exe:" + dir + "/setup.EXE" }) << false
        << QString();
    // The warning names both the link and its target, since the user chose the one and the other
    // is the reason.
    QTest::newRow("shortcut to a document") << QStringList({ dir + "/document.lnk" }) << 0 << QStringList()
                                            << false
                                            << dir + "/document.lnk is a shortcut to " + dir
                                                   + "/notes.txt, which is no Windows program.";
    QTest::newRow("shortcut to nothing known")
        << QStringList({ dir + "/unknown.lnk" }) << 0 << QStringList() << false
        << dir + "/unknown.lnk is a shortcut to C:\\x.exe, which is no program of any Wine environment";
    // A file of a kind that is not run is told to the user as a missing one is (below).
    QTest::newRow("msp without debug")
        << QStringList({ dir + "/patch.msp" }) << 0 << QStringList() << false
        << dir + "/patch.msp cannot be run: only Windows programs (.exe), batch files (.bat), installer packages (.msi) and shortcuts to them (.lnk) can.";
    // Debugging has a message of its own because it accepts other kinds: .msp is allowed here and
    // refused in a normal start, and shortcuts are not in the list.
    QTest::newRow("a document with debug")
        << QStringList({ "--debug", dir + "/notes.txt" }) << 0 << QStringList() << false
        << dir + "/notes.txt cannot be debugged: only Windows programs (.exe, .bat) and installer packages (.msi, .msp) can.";
    QTest::newRow("msp with debug") << QStringList({ "--debug", dir + "/patch.msp" }) << 0
                                    << QStringList({ "debug:" + dir + "/patch.msp" }) << false << QString();
    QTest::newRow("bat with debug") << QStringList({ "--debug", "file://" + dir + "/script.bat" }) << 0
                                    << QStringList({ "debug:" + dir + "/script.bat" }) << false << QString();
    // With "--debug" the argument is not split into bottle and program but taken as a file name,
    // and no such file exists.
    QTest::newRow("link with debug is a path")
        << QStringList({ "--debug", "kavlinwine://b/u" }) << 0 << QStringList() << false
        << "kavlinwine://b/u cannot be run: the file does not exist.";
    // The only failing row without a warning that reaches no subsystem. It logs an info message
    // instead, which handle() announces by this row's name, so renaming the row means changing it
    // there too.
    QTest::newRow("zel file") << QStringList({ dir + "/book.zel" }) << 1 << QStringList() << false
                              << QString();
    QTest::newRow("a document") << QStringList({ dir + "/notes.txt" }) << 0 << QStringList() << false
                                << dir + "/notes.txt cannot be run: only Windows programs (.exe), batch files (.bat), installer packages (.msi) and shortcuts to them (.lnk) can.";
    // A path that cannot be run is told to the user (and logged), never dropped in silence.
    QTest::newRow("missing file") << QStringList({ dir + "/missing.exe" }) << 0 << QStringList() << false
                                  << dir + "/missing.exe cannot be run: the file does not exist.";
    QTest::newRow("a folder") << QStringList({ dir }) << 0 << QStringList() << false
                              << dir + " cannot be run: it is a folder, not a Windows program.";
    QTest::newRow("an empty file") << QStringList({ dir + "/empty.exe" }) << 0 << QStringList() << false
                                   << dir + "/empty.exe cannot be run: the file is empty.";
    // The suffix is put in lower case with its dot, "report.PDF" giving ".pdf", while the document
    // itself is passed on unchanged.
    QTest::newRow("open, extension from the path")
        << QStringList({ "--open", "b1", "/tmp/report.PDF" }) << 1
        << QStringList({ "open:b1|.pdf|/tmp/report.PDF" }) << false << QString();
    // Without a file suffix the part before the colon is used, and without a dot: "mailto:someone"
    // gives "mailto".
    QTest::newRow("open, extension from the scheme")
        << QStringList({ "--open", "b1", "mailto:someone" }) << 1
        << QStringList({ "open:b1|mailto|mailto:someone" }) << false << QString();
    // A given extension is used as it is; "/tmp/x" has none from which it could be derived.
    QTest::newRow("open, extension given") << QStringList({ "--open", "b1", ".doc", "/tmp/x" }) << 1
                                           << QStringList({ "open:b1|.doc|/tmp/x" }) << false << QString();
    QTest::newRow("open without document")
        << QStringList({ "--open", "b1" }) << 1 << QStringList() << false
        << "Invalid open arguments, eg: kavlin-wine-builder --open bottlesName [extension] filePath";
    QTest::newRow("wine update accepted")
        << QStringList({ "--wineupdate", "kavlin-wine-staging" }) << 0
        << QStringList({ "wineupdate:kavlin-wine-staging" }) << false << QString();
    QTest::newRow("wine update refused") << QStringList({ "--wineupdate", "other" }) << 1
                                         << QStringList({ "wineupdate:other" }) << false << QString();
    // An update forces the set-up even though envInitNeeded() says no; a first start records
    // "envinit:normal" instead.
    QTest::newRow("update") << QStringList({ "--update" }) << 0 << QStringList({ "envinit:forced" }) << false
                            << QString();
    QTest::newRow("help of a later start does nothing special")
        << QStringList({ "--help" }) << 0 << QStringList() << true << QString();
}

// The first three rows may start early. Each row after them departs from those in one respect,
// either the agreement, the set-up or the kind of argument, so each shows that this one condition
// is enough to hold the run back.
void TstApplication::earlyRun_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("agreed");
    QTest::addColumn<bool>("runsAtOnce");
    QTest::addColumn<bool>("started");

    const QString exe = m_files.filePath(QStringLiteral("setup.EXE"));
    QTest::newRow("file with its bottle") << QStringList({ exe }) << true << true << true;
    QTest::newRow("file URL") << QStringList({ QStringLiteral("file://") + exe }) << true << true << true;
    QTest::newRow("installer package") << QStringList({ m_files.filePath(QStringLiteral("tool.msi")) }) << true
                                       << true << true;
    QTest::newRow("agreement not accepted yet") << QStringList({ exe }) << false << true << false;
    QTest::newRow("set-up or a new bottle needed") << QStringList({ exe }) << true << false << false;
    QTest::newRow("debugging run") << QStringList({ "--debug", exe }) << true << true << false;
    QTest::newRow("installed program") << QStringList({ "kavlinwine://b1/u1" }) << true << true << false;
    QTest::newRow("shortcut") << QStringList({ m_files.filePath(QStringLiteral("app.lnk")) }) << true << true
                              << false;
    QTest::newRow("empty file") << QStringList({ m_files.filePath(QStringLiteral("empty.exe")) }) << true << true
                                << false;
    // This name is not among the files initTestCase() creates.
    QTest::newRow("missing file") << QStringList({ m_files.filePath(QStringLiteral("gone.exe")) }) << true << true
                                  << false;
    QTest::newRow("main window") << QStringList() << true << true << false;
}

// A start that runs a file that needs nothing before its program starts runs it before
// the rest of the start-up; every other start waits for its command line's handling.
void TstApplication::earlyRun()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, agreed);
    QFETCH(bool, runsAtOnce);
    QFETCH(bool, started);
    RecordingSubsystems &subsystems = static_cast<RecordingSubsystems &>(app()->subsystems());
    subsystems.runsAtOnce = runsAtOnce;
    // The subsystems outlive this test, and the checks below may return early; the guard resets
    // the switch in both cases.
    const auto reset = qScopeGuard([&subsystems] { subsystems.runsAtOnce = false; });
    if (!agreed)
        appSettings()->setOption("basic.update_log.version", QString());

    QCOMPARE(app()->startOwnRunEarly(QStringList({ "kavlin-wine-builder" }) + arguments), started);
    // A start that is not taken early must leave no trace, as the normal handling of the command
    // line still follows and would otherwise meet a half-done run.
    if (!started) {
        QVERIFY(actions.isEmpty());
        QVERIFY(app()->registeredBottles().isEmpty());
        return;
    }
    const QString path = QFileInfo(QString(arguments.first()).remove(QStringLiteral("file://"))).canonicalFilePath();
    const QString bottle = QStringLiteral("bottle-of-") + QFileInfo(path).fileName();
    QCOMPARE(actions, QStringList({ "exe:" + path }));
    QCOMPARE(app()->registeredBottles(), QStringList({ bottle }));
    // A later start of the same file is not taken for the early run: it is told that the
    // program runs, and nothing runs twice.
    QCOMPARE(app()->handleCommandLine(QStringList({ "kavlin-wine-builder" }) + arguments), 0);
    QCOMPARE(actions, QStringList({ "exe:" + path }));
    QWidget *dialog = visibleDialogWithText("App of " + bottle + " is running.");
    QVERIFY(dialog);
    // Two rows use setup.EXE and so have the same dialog text. A dialog left open by the first
    // would satisfy the search of the second.
    dialog->close();
    // Ends the run through cleanupInstaller(), which empties the registry as the next init()
    // requires.
    app()->onBottlesDeleted(bottle);
    QVERIFY(app()->registeredBottles().isEmpty());
}

// Runs one command line and checks all its effects: the result, the actions, the main window, the
// logged text and the message dialog. Expected log messages have to be announced before the call.
void TstApplication::handle()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, result);
    QFETCH(QStringList, expectedActions);
    QFETCH(bool, mainWindowShown);
    QFETCH(QString, warning);

    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    if (QByteArray(QTest::currentDataTag()) == "zel file")
        QTest::ignoreMessage(QtInfoMsg, qPrintable("open zel file: \"" + m_files.path() + "/book.zel\""));
    QCOMPARE(app()->handleCommandLine(QStringList({ "kavlin-wine-builder" }) + arguments), result);
    QCOMPARE(actions, expectedActions);
    QCOMPARE(app()->mainWindow() && app()->mainWindow()->isVisible(), mainWindowShown);

    // A path that names nothing runnable, or a file of a kind that is not run, is told in
    // a message with the logged reason.
    const QList<QWidget *> messages = cannotRunDialogs();
    // A dialog is expected only where a warning comes with result 0. Rows with result 1 report
    // through the log and the result alone.
    QCOMPARE(messages.size(), !warning.isEmpty() && result == 0 ? 1 : 0);
    // Deleted at once, since a message still visible would be counted in the next row.
    for (QWidget *message : messages)
        delete message;

    // Runs that started are registered under their bottle; end them for the next row.
    for (const QString &bottle : app()->registeredBottles())
        app()->onBottlesDeleted(bottle);
}

// Follows a run through its ways out of the registry: a normal end, a failed start, a refused
// registration and deletion. Between them it checks that quitting needs both no run and no visible
// window.
void TstApplication::registryAndQuitPolicy()
{
    app()->showMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(app()->mainWindow()));
    QCOMPARE(app()->runProgram("b1", "u1"), 0);
    QVERIFY(app()->isRunnerRegistered("b1"));
    QVERIFY(!app()->canQuit());

    // A run that ends while a window is visible does not quit.
    auto *run = app()->findChildren<FakeRun *>().last();
    QSignalSpy quitting(app(), &QCoreApplication::aboutToQuit);
    emit run->emit_finished();
    QVERIFY(!app()->isRunnerRegistered("b1"));
    QVERIFY(!app()->canQuit());

    // With the windows hidden and nothing running, the process may quit.
    app()->mainWindow()->hide();
    // Both windows have to be hidden, because either one alone would keep canQuit() false.
    m_keeper.hide();
    QVERIFY(app()->canQuit());
    // Shown again before more runs end, for the reason given at the member.
    m_keeper.show();

    // A run that failed to start is not registered.
    FakeRun::result = 3;
    QCOMPARE(app()->runProgram("b2", "u2"), 3);
    QVERIFY(!app()->isRunnerRegistered("b2"));

    // A run whose bottle name is empty is refused.
    QTest::ignoreMessage(QtCriticalMsg, "runner id is null");
    app()->addRunner(new FakeRun(QString(), "x", app()));
    QVERIFY(app()->registeredBottles().isEmpty());

    // A run deleted without reporting its end leaves the registry.
    auto *lost = new FakeRun("b3", "u3", app());
    app()->addRunner(lost);
    QVERIFY(app()->isRunnerRegistered("b3"));
    delete lost;
    QVERIFY(!app()->isRunnerRegistered("b3"));
}

// The registry goes by bottle, not by program: u2 is refused because u1 runs in b1. The second
// call still returns 0, as telling the user counts as handled.
void TstApplication::secondRunOfBottleShowsDialog()
{
    QCOMPARE(app()->runProgram("b1", "u1"), 0);
    QCOMPARE(app()->runProgram("b1", "u2"), 0);
    QCOMPARE(actions, QStringList({ "program:b1|u1" }));
    QWidget *dialog = visibleDialogWithText("App of b1 is running.");
    QVERIFY(dialog);
    dialog->close();
    app()->onBottlesDeleted("b1");
}

void TstApplication::deletedBottleEndsItsRun()
{
    QCOMPARE(app()->runProgram("b1", "u1"), 0);
    app()->onBottlesDeleted("b1");
    QVERIFY(!app()->isRunnerRegistered("b1"));
    // No run is registered for b2, so only its settings are closed and no cleanup is recorded.
    app()->onBottlesDeleted("b2");
    // The order is part of the check: the settings of b1 are closed before its run is cleaned up.
    // The "false" means that the installer file is not to be removed.
    QCOMPARE(actions,
        QStringList({ "program:b1|u1", "closesettings:b1", "cleanup:b1|false", "closesettings:b2" }));
}

// A repair registers its run under the bottle like any other, so a start that fails must release
// the bottle again.
void TstApplication::failedFixupIsNotLeftRegistered()
{
    FakeRun::result = 1;
    QCOMPARE(app()->handleCommandLine({ "kavlin-wine-builder", "--fixup", "b1", "u1", "c1" }), 1);
    QVERIFY(!app()->isRunnerRegistered("b1"));
    // So a later repair of the bottle is not refused as "already running".
    FakeRun::result = 0;
    QCOMPARE(app()->handleCommandLine({ "kavlin-wine-builder", "--fixup", "b1", "u1", "c1" }), 0);
    QVERIFY(app()->isRunnerRegistered("b1"));
    app()->onBottlesDeleted("b1");
}

void TstApplication::backendProgramSignals()
{
    // The main window's library page takes the program signals once it is built; before
    // the user first opens My Apps the signals reach no page (it lists the backend's
    // programs when it is made).
    BottlesConfig *bottles = BottlesConfig::instance();
    app()->showMainWindow();
    auto *window = qobject_cast<Mainwindow *>(app()->mainWindow());
    QVERIFY(window);
    // The window builds its pages some time after it is shown, so the library page cannot be used
    // until then.
    QTRY_VERIFY_WITH_TIMEOUT(window->indexView()->pagesBuilt(), 30000);
    // Builds the program description the backend sends, with the given name in place of %1. The
    // name is inserted without escaping, so quotes or backslashes in it would break the JSON.
    const auto program = [](const QString &name) {
        return QStringLiteral(R"({"bottle_name": "b1", "uuid": "u1", "name": "%1", "path": "c:/a.exe",)"
                              R"( "icon": "", "stars": 0, "created_time": "2024-01-02 03:04:05", "size": 1})")
            .arg(name);
    };
    // Holds only while no earlier test has opened My Apps in the shared window. Tests that do,
    // such as wantToSubmitShowsMyAppsAndSaysHow(), must stay behind this one.
    QVERIFY(!window->indexView()->appLocalView());
    emit bottles->program_added("b1", "u0", program("Early"));
    emit bottles->program_updated("b1", "u0", program("Early"));
    emit bottles->program_deleted("b1", "u0");
    window->showMyApps();
    AppLocalView *page = window->indexView()->appLocalView();
    QVERIFY(page);
    // The page loads its list after showMyApps() has returned. Signals sent before the list is
    // there could be mixed up with the loading, so the test waits for it first.
    QSignalSpy loaded(page, &AppLocalView::appsLoaded);
    QVERIFY(loaded.wait(60000));
    // The backend may already list programs, so tiles are counted relative to this number and not
    // from zero.
    const int before = page->tiles().size();
    const auto names = [page] {
        QStringList result;
        for (AppItemWidget *tile : page->tiles())
            result << tile->name();
        return result;
    };

    // The tiles are compared right after each signal without waiting, so the page has to handle
    // the signals within the emit.
    emit bottles->program_added("b1", "u1", program("Added"));
    QCOMPARE(page->tiles().size(), before + 1);
    QVERIFY2(names().contains("Added"), qPrintable(names().join(',')));
    emit bottles->program_updated("b1", "u1", program("Updated"));
    QVERIFY2(names().contains("Updated") && !names().contains("Added"), qPrintable(names().join(',')));
    emit bottles->program_deleted("b1", "u1");
    QCOMPARE(page->tiles().size(), before);
    emit bottles->bottles_deleted("b2");
    // The backend's signal leads to the same handling as a direct call of onBottlesDeleted(): the
    // settings are closed, and there is no run to clean up.
    QCOMPARE(actions, QStringList({ "closesettings:b2" }));
    app()->mainWindow()->hide();
}

// An agreement stored with version 3.3 or later is still valid; anything older or unreadable asks
// again. Whenever the start passes, the stored value becomes the running version, even if no
// dialog was shown.
void TstApplication::serviceAgreement_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("button"); // -1: the dialog must not appear
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("storedAfter");
    QTest::newRow("first start, agree") << "" << 1 << true << "3.5.0.4";
    QTest::newRow("first start, disagree") << "" << 0 << false << "";
    QTest::newRow("3.2.9 asks") << "3.2.9" << 1 << true << "3.5.0.4";
    QTest::newRow("not a version asks") << "latest" << 0 << false << "";
    QTest::newRow("3.3 passes") << "3.3" << -1 << true << "3.5.0.4";
    QTest::newRow("3.3.1 passes") << "3.3.1" << -1 << true << "3.5.0.4";
    // Versions are compared part by part as numbers: 10 is greater than 3, so 3.10 is later than
    // 3.3. Compared as text or as a decimal number it would be earlier, and the dialog would
    // appear.
    QTest::newRow("3.10 passes") << "3.10" << -1 << true << "3.5.0.4";
}

// confirmServiceAgreement() does not return while its dialog is open, so the buttons cannot be
// pressed after the call. A timer started beforehand looks for the dialog every 20 ms from within
// the dialog's event loop.
void TstApplication::serviceAgreement()
{
    QFETCH(QString, stored);
    QFETCH(int, button);
    QFETCH(bool, passes);
    QFETCH(QString, storedAfter);
    appSettings()->setOption("basic.update_log.version", stored);

    bool dialogSeen = false;
    QTimer clicker;
    clicker.setInterval(20);
    connect(&clicker, &QTimer::timeout, this, [&] {
        auto *dialog
            = qobject_cast<Lyr::Widget::DDialog *>(visibleDialogWithText("Welcome to use PELM Vexaria"));
        // Most ticks find no dialog yet, or come after the click; the dialog is handled once.
        if (!dialog || dialogSeen)
            return;
        dialogSeen = true;
        QCOMPARE(dialog->title(), QStringLiteral("Welcome to use PELM Vexaria"));
        QCOMPARE(dialog->getButton(0)->text(), QStringLiteral("Disagree"));
        QCOMPARE(dialog->getButton(1)->text(), QStringLiteral("Agree"));
        // With -1 no dialog should appear. If one does, it is still closed through button 0, so
        // the test fails at the check of dialogSeen instead of waiting for ever.
        dialog->getButton(qMax(button, 0))->click();
    });
    clicker.start();
    QCOMPARE(app()->confirmServiceAgreement(), passes);
    QCOMPARE(dialogSeen, button >= 0);
    QCOMPARE(appSettings()->getOption("basic.update_log.version").toString(), storedAfter);
}

// Both Chinese locales lead to the "cn" text and English to "en"; de_DE shows that a language
// without a text of its own gets the English one.
void TstApplication::agreementLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");
    QTest::newRow("zh_CN") << "zh_CN"
                           << "cn";
    QTest::newRow("zh_TW") << "zh_TW"
                           << "cn";
    QTest::newRow("en_US") << "en_US"
                           << "en";
    QTest::newRow("de_DE") << "de_DE"
                           << "en";
}

void TstApplication::agreementLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, language);
    // A default-constructed QLocale is a copy of the current default. It is put back before the
    // checks, because a failed check returns at once and would leave the later tests in the wrong
    // locale.
    const QLocale previous;
    QLocale::setDefault(QLocale(locale));
    const QString link = KavlinWineBuilderApplication::serviceAgreementLink();
    QLocale::setDefault(previous);
    QVERIFY2(link.startsWith("<a style=\"text-decoration: none;\" href=\""), qPrintable(link));
    QVERIFY2(link.contains("/" + language + "/"), qPrintable(link));
    QVERIFY2(link.endsWith("\">Service Agreement</a>"), qPrintable(link));
}

// "I want to submit" on App Delivery leads to My Apps and says there how a program is
// delivered, from the header and from the empty page alike.
void TstApplication::wantToSubmitShowsMyAppsAndSaysHow()
{
    app()->showMainWindow();
    auto *window = qobject_cast<Mainwindow *>(app()->mainWindow());
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(window->indexView()->pagesBuilt(), 30000);
    // Stands alone and is not a child of the main window, so a click has to reach the window
    // through the application.
    AppSubmitListViewContainer delivery;
    for (QPushButton *button : {delivery.headerButton(), delivery.emptyButton()}) {
        QCOMPARE(button->text(), QStringLiteral("I want to submit"));
        // Messages from earlier clicks are removed first, so that the one counted below belongs to
        // this button.
        qDeleteAll(window->findChildren<Lyr::Widget::DFloatingMessage *>());
        button->click();
        QCOMPARE(window->indexView()->currentPage(), int(IndexView::MyAppsPage));
        const auto messages = window->findChildren<Lyr::Widget::DFloatingMessage *>();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first()->message().contains("\"Delivery App\""), qPrintable(messages.first()->message()));
    }
}

// Closes the last window while b1 runs and expects the process to live on until the run ends, then
// to quit with 0. The timers are set up first, because exec() blocks and they fire only inside it:
// the window closes at once, and the run ends 100 ms later.
void TstApplication::lastWindowClosedWhileRunning()
{
    // While this window is visible, closing the main window would not be closing the last one.
    m_keeper.hide();
    app()->showMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(app()->mainWindow()));
    QCOMPARE(app()->runProgram("b1", "u1"), 0);
    auto *run = app()->findChildren<FakeRun *>().last();

    bool aliveAfterClose = false;
    QTimer::singleShot(0, app()->mainWindow(), &QWidget::close);
    QTimer::singleShot(100, this, [&] {
        // Reached only if the event loop still runs 100 ms after the close. Had the close ended
        // the application, exec() would have returned before and the flag would still be false.
        aliveAfterClose = true;
        emit run->emit_finished();
    });
    // Ends the loop with 2, so that the comparison with 0 fails instead of the test hanging.
    QTimer::singleShot(20000, this, [] { QCoreApplication::exit(2); }); // only if the run never ends

    // The four announced texts are checks too, as a missing one fails the test: the close is
    // noticed, b1 holds back the quit, its run is removed, and only then does the application
    // quit.
    QTest::ignoreMessage(QtInfoMsg, "lastWindowClosed, about to quit");
    QTest::ignoreMessage(QtInfoMsg, "bottles is running \"b1\"");
    QTest::ignoreMessage(QtInfoMsg, "remove exe runner: \"b1\"");
    QTest::ignoreMessage(QtInfoMsg, "all runners are finished, quit app");
    QCOMPARE(app()->exec(), 0);
    QVERIFY(aliveAfterClose);
    QVERIFY(app()->registeredBottles().isEmpty());
}

int main(int argc, char *argv[])
{
    // Declared before the application, which uses it, and therefore destroyed after it.
    RecordingSubsystems subsystems;
    KavlinWineBuilderApplication app(argc, argv, subsystems);
    // Connected before the tests start, since initTestCase() already sends a backend signal.
    app.followBackend(BottlesConfig::instance());
    app.setOrganizationName("kavlin");
    app.setApplicationName("kavlin-wine-builder");
    // The version that an accepted agreement is stored under; init() and the rows of
    // serviceAgreement() repeat it and must change with it.
    app.setApplicationVersion("3.5.0.4");
    // Has a widget as a member, and widgets can be created only once the application object
    // exists.
    TstApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
