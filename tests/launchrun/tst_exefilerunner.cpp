// Whole runs of Windows test programs: the real daemon on the test's private bus creates
// the bottles, the launcher script starts the programs in real Wine under Xvfb, the
// process lister watches them, and the runner drives its banner to the end.
#include <desktopentryname.h>
#include "exefileexecutor.h"
#include "exefilerunner.h"
#include "wineexelaunchbanner.h"

#include <appitemwidget.h>
#include <appitemwidgetstatemanager.h>
#include <runstatebutton.h>
#include <shortcutfile.h>

#include <bottlereaders.h>
#include <bottlesconfig.h>
#include <componentmanager.h>
#include <httpfixture.h>
#include <kwbtest.h>
#include <logswidget.h>
#include <widget/ddialog.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <functional>

#include <machinepaths.h>
#include <winelauncher.h>

namespace {

QWidget *named(QWidget *root, const QString &name)
{
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (w->accessibleName() == name)
            return w;
    }
    return nullptr;
}

bool shown(QWidget *w)
{
    return w && w->isVisibleTo(w->window());
}

// The message at the end of an installer's run (what it installed), when it shows.
Lyr::Widget::DDialog *installedMessage()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("installed_programs_dialog") && w->isVisible())
            return qobject_cast<Lyr::Widget::DDialog *>(w);
    }
    return nullptr;
}

// An installer's run tells what it installed and offers to start it: the one program of
// the test installers, "Kavlin Console". The message is closed afterwards.
void expectInstalledMessage()
{
    QTRY_VERIFY_WITH_TIMEOUT(installedMessage(), 60000);
    Lyr::Widget::DDialog *message = installedMessage();
    QVERIFY2(message->message().contains(QLatin1String("Kavlin Console")), qPrintable(message->message()));
    QVERIFY(message->getButtonIndexByText(QStringLiteral("Start Kavlin Console")) >= 0);
    message->close();
}

// Whether a label of the banner shows window.exe's own icon: a blue top half and a yellow
// bottom half (tests/winprogs/make_icon.py).
bool showsWindowIcon(QWidget *banner)
{
    for (QLabel *label : banner->findChildren<QLabel *>()) {
        const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
        if (pixmap.isNull())
            continue;
        const QImage image = pixmap.toImage();
        if (image.pixel(0, 0) == qRgb(0, 0, 255) && image.pixel(0, image.height() - 1) == qRgb(255, 255, 0))
            return true;
    }
    return false;
}

// The messages the program logs while the object lives (besides the usual output).
class MessageLog
{
public:
    MessageLog()
    {
        current = this;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (current)
                current->lines << text;
            if (current && current->previous)
                current->previous(type, context, text);
        });
    }
    ~MessageLog()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    bool contains(const QString &part) const { return indexOf(part) >= 0; }
    int indexOf(const QString &part) const
    {
        for (int i = 0; i < lines.size(); ++i)
            if (lines.at(i).contains(part))
                return i;
        return -1;
    }
    QString text() const { return lines.join(QLatin1Char('\n')).right(4000); }

private:
    static inline MessageLog *current = nullptr;
    QtMessageHandler previous = nullptr;
    QStringList lines;
};

// What one run showed and sent, gathered while the runner still exists.
struct RunTrace {
    QStringList statuses; // banner headlines seen at each message
    QStringList messages;
    QString logText;
    int finishedCount = 0;
    bool successed = false;
    QString bottle;
};

// What a wait for a step of a run would otherwise outlast: the run has ended already (with
// what its banner showed), or, for a wait for the run's failure, it has ended well.
QString endedRun(const RunTrace &trace, bool onlySuccess = false)
{
    if (trace.finishedCount == 0 || (onlySuccess && !trace.successed))
        return QString();
    return QStringLiteral("the run ended (%1): %2 / %3")
        .arg(trace.successed ? QStringLiteral("succeeded") : QStringLiteral("failed"),
             trace.statuses.join(QStringLiteral(" | ")), trace.messages.join(QStringLiteral(" | ")));
}

// The windows on the test's display of Wine processes whose prefix is `prefix` or lies
// below it, each as its title and its class ("Wine Debugger (conhost.exe)"): other tests
// may show Wine windows of their own on the same display meanwhile.
QStringList wineWindowsOf(const QString &prefix)
{
    QStringList found;
    const QString root = QDir::cleanPath(prefix);
    static const QRegularExpression window(QStringLiteral("^\\s*(0x[0-9a-f]+) \"(.*)\": \\(\"([^\"]*)\""));
    const QString tree = QString::fromUtf8(KwbTest::run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}).out);
    for (const QString &line : tree.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = window.match(line);
        if (!match.hasMatch())
            continue;
        const QString pid = QString::fromUtf8(KwbTest::run(QStringLiteral("xprop"), {QStringLiteral("-id"), match.captured(1), QStringLiteral("_NET_WM_PID")}).out)
                                .section(QLatin1Char('='), 1)
                                .trimmed();
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (pid.isEmpty() || !environ.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &variable : environ.readAll().split('\0')) {
            if (!variable.startsWith("WINEPREFIX="))
                continue;
            const QString of = QDir::cleanPath(QFile::decodeName(variable.mid(11)));
            if (of == root || of.startsWith(root + QLatin1Char('/')))
                found << QStringLiteral("%1 (%2)").arg(match.captured(2), match.captured(3));
        }
    }
    return found;
}

// The windows of Wine processes of the prefix (see wineWindowsOf) that show until
// `done` holds, and then (a bound of five minutes, were it never to hold).
QStringList wineWindowsUntil(const QString &prefix, const std::function<bool()> &done)
{
    QStringList seen;
    QDeadlineTimer bound(300000);
    for (bool last = false; !last;) {
        last = done() || bound.hasExpired();
        for (const QString &window : wineWindowsOf(prefix)) {
            if (!seen.contains(window))
                seen << window;
        }
        if (!last)
            QTest::qWait(100);
    }
    return seen;
}

// Wine's own windows among them: its debugger's console, its crash dialog, and wineboot's
// "The Wine configuration ... is being updated".
QStringList winesOwn(const QStringList &windows)
{
    QStringList own;
    for (const QString &window : windows) {
        if (window.contains(QLatin1String("(conhost.exe)")) || window.contains(QLatin1String("(winedbg.exe)"))
            || window.contains(QLatin1String("(wineboot.exe)")) || window.startsWith(QLatin1String("Wine Debugger "))
            || window.startsWith(QLatin1String("Program Error ")))
            own << window;
    }
    return own;
}

// Whether a process of the prefix runs the Windows program of that name (Wine names each
// process after its executable).
bool wineProgramRuns(const QString &prefix, const QString &exeName)
{
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != exeName.toUtf8().left(15))
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &variable : environ.readAll().split('\0')) {
            if (variable.startsWith("WINEPREFIX=")
                && QDir::cleanPath(QFile::decodeName(variable.mid(11))) == QDir::cleanPath(prefix))
                return true;
        }
    }
    return false;
}

// Whether a process of this user holds on to the bottle: a Wine process or Wine server of
// its prefix (each carries the prefix in its environment), or a launcher script started
// for the bottle (a process lister, the menu builder). Zombies have no environment left.
QStringList processesOfBottle(const QString &bottle, const QString &prefix)
{
    QStringList found;
    const QByteArray wanted = "WINEPREFIX=" + QFile::encodeName(QDir::cleanPath(prefix));
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid.toUInt() == 0 || pid.toLongLong() == QCoreApplication::applicationPid())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        const QList<QByteArray> args = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll().split('\0')
                                                                         : QList<QByteArray>();
        const QByteArray command = args.join(' ').trimmed();
        if (command.contains("launcher.py") && args.contains(bottle.toUtf8())) {
            found << pid + QStringLiteral(": ") + QString::fromUtf8(command);
            continue;
        }
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(wanted))
            found << pid + QStringLiteral(": ") + QString::fromUtf8(command);
    }
    return found;
}

} // namespace

class TestExeFileRunner : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    HttpFixture m_http;
    QList<QJsonObject> m_events;
    QString m_lastBottle;
    // The last run started: a run a failed check left behind must not write into the ended
    // test function's trace.
    QPointer<ExeFileRunner> m_lastRunner;
    // The bottles there before the case: the ones it makes are deleted after it.
    QStringList m_bottlesBefore;

    QString copyProgram(const QString &name, const QString &as, bool is32Bit = false)
    {
        const QString target = m_dir.filePath(as);
        QFile::remove(target);
        return QFile::copy(is32Bit ? KwbTest::winprog32(name) : KwbTest::winprog(name), target) ? target : QString();
    }

    QByteArray tarGz(const QList<QPair<QString, QByteArray>> &files)
    {
        const QString path = m_dir.filePath(QStringLiteral("repo.tar.gz"));
        QString script = QStringLiteral("import io, sys, tarfile\nt = tarfile.open(sys.argv[1], 'w:gz')\n");
        QStringList args{QStringLiteral("-c"), QString(), path};
        for (int i = 0; i < files.size(); ++i) {
            const QString data = m_dir.filePath(QStringLiteral("member%1").arg(i));
            QFile f(data);
            f.open(QIODevice::WriteOnly);
            f.write(files.at(i).second);
            f.close();
            script += QStringLiteral("t.add(sys.argv[%1], arcname=sys.argv[%2])\n").arg(args.size() - 1).arg(args.size());
            args << data << files.at(i).first;
        }
        script += QStringLiteral("t.close()\n");
        args[1] = script;
        QProcess python;
        python.start(QStringLiteral("python3"), args);
        python.waitForFinished();
        QFile file(path);
        return python.exitCode() == 0 && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Starts an executable's run and follows it; the runner is left to the caller while it
    // still lives.
    ExeFileRunner *start(const QString &path, RunTrace &trace)
    {
        auto *runner = new ExeFileRunner(path);
        m_lastRunner = runner;
        // The end is reported at least once (closing the banner at the end reports it again).
        connect(runner, &ProgramRun::emit_finished, this, [runner, &trace] {
            ++trace.finishedCount;
            trace.successed = runner->isSuccessed();
            if (runner->logs())
                trace.logText = runner->logs()->toPlainText();
        });
        if (runner->runExeFile() != 0)
            return runner;
        trace.bottle = runner->runBottleName();
        m_lastBottle = trace.bottle;
        ExeFileExecutor *executor = runner->exeExecutor();
        WineExeLaunchBanner *banner = runner->launchBanner();
        connect(executor, &ExeFileExecutor::emitMsg, this, [&trace, banner](const QString &text) {
            trace.messages << text;
            trace.statuses << banner->statusText();
        });
        return runner;
    }

    // The id of the bottle's program at that path; empty when the bottle has none there.
    static QString programOfPath(const QString &bottle, const QString &path)
    {
        const QJsonObject programs = bottlePrograms(bottle);
        for (auto it = programs.begin(); it != programs.end(); ++it) {
            if (it.value().toObject().value(QStringLiteral("path")).toString() == path)
                return it.key();
        }
        return QString();
    }

    void killBottle(const QString &bottle)
    {
        const QString prefix = bottlePath(bottle);
        if (!prefix.isEmpty())
            KwbTest::run(QStringLiteral("wineserver"), {QStringLiteral("-k")}, 60000, {QStringLiteral("WINEPREFIX=") + prefix});
    }

    int eventsOf(const QString &exeName) const
    {
        int count = 0;
        for (const QJsonObject &event : m_events)
            count += event.value(QStringLiteral("exename")).toString() == exeName;
        return count;
    }

    QJsonObject lastEventOf(const QString &exeName) const
    {
        for (int i = m_events.size() - 1; i >= 0; --i) {
            if (m_events.at(i).value(QStringLiteral("exename")).toString() == exeName)
                return m_events.at(i);
        }
        return {};
    }

    static QStringList bottleNames()
    {
        return QDir(QDir::homePath() + QStringLiteral("/.local/share/kavlin-wine-bottles"))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

private Q_SLOTS:
    void init() { m_bottlesBefore = bottleNames(); }

    // A failed check leaves Wine (maybe a crash dialog) running in the bottle: end it.
    void cleanup()
    {
        if (!m_lastBottle.isEmpty())
            killBottle(m_lastBottle);
        m_lastBottle.clear();
        // A console run without a terminal leaves a window with what it wrote: the next
        // case must not take it for its own.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->objectName() == QLatin1String("console_output_dialog"))
                window->close();
        }
        if (m_lastRunner) {
            if (m_lastRunner->exeExecutor())
                disconnect(m_lastRunner->exeExecutor(), nullptr, this, nullptr);
            disconnect(m_lastRunner, nullptr, this, nullptr);
        }
        // Each bottle takes more than a gigabyte: the daemon deletes the ones this case made,
        // so that the test keeps one or two on the disk at a time, not a dozen.
        for (const QString &bottle : bottleNames()) {
            if (m_bottlesBefore.contains(bottle))
                continue;
            QDBusMessage message = QDBusMessage::createMethodCall(
                QStringLiteral("com.kavlin.KavlinWineLauncher"), QStringLiteral("/com/kavlin/Manager/Bottles"),
                QStringLiteral("com.kavlin.Manager.Bottles"), QStringLiteral("delete"));
            message << bottle;
            const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 600000);
            if (reply.type() != QDBusMessage::ReplyMessage)
                qWarning().noquote() << "the bottle" << bottle << "was not deleted:" << reply.errorMessage();
        }
    }

    void initTestCase()
    {
        KWB_REQUIRE_WINE();
        KWB_REQUIRE_X11();
        QVERIFY(m_dir.isValid());
        setExeFileRunnerEventSink([this](const QJsonObject &event) { m_events << event; });

        // A component repository with the dependency that provides kwbmissing.dll, and a
        // DLL table that names it (in place of the shipped one).
        QVERIFY(m_http.listen());
        QFile dll(KwbTest::winprog(QStringLiteral("components/kwbmissing.dll")));
        QVERIFY(dll.open(QIODevice::ReadOnly));
        const QByteArray dllData = dll.readAll();
        const QByteArray archive = tarGz({{QStringLiteral("syswow64/kwbmissing.dll"), dllData},
                                          {QStringLiteral("system32/kwbmissing.dll"), dllData}});
        QVERIFY(!archive.isEmpty());
        m_http.serve(QStringLiteral("/kwbmissing.tar.gz"), archive);
        const QJsonObject index{
            {QStringLiteral("dependencies"),
             QJsonObject{{QStringLiteral("kwbmissing"),
                          QJsonObject{{QStringLiteral("version"), QStringLiteral("1.0")},
                                      {QStringLiteral("url"), QStringLiteral("kwbmissing.tar.gz")},
                                      {QStringLiteral("sha256"),
                                       QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex())}}}}}};
        m_http.serve(QStringLiteral("/index.json"), QJsonDocument(index).toJson(), "application/json");
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                              QStringLiteral("org.freedesktop.DBus"),
                                                              QStringLiteral("UpdateActivationEnvironment"));
        message << QVariant::fromValue(QMap<QString, QString>{
            {QStringLiteral("KAVLIN_WINE_COMPONENTS_URL"), m_http.url(QStringLiteral("/index.json")).toString()}});
        QCOMPARE(QDBusConnection::sessionBus().call(message).type(), QDBusMessage::ReplyMessage);

        Q_CLEANUP_RESOURCE(diagnosis);
        Q_INIT_RESOURCE(missingdlltable);
        BottlesConfig::instance()->setTimeout(600000);
        ComponentManager::instance()->list();
    }

    // A program with a window: its bottle is made, it starts through the launcher script,
    // the banner shows the program's icon and goes through its steps, the run is recorded
    // in the bottle and as one usage event.
    void windowProgram_data()
    {
        QTest::addColumn<bool>("is32Bit");
        QTest::addColumn<QString>("exeName");
        QTest::newRow("64-bit") << false << QStringLiteral("kwbwindow.exe");
        QTest::newRow("32-bit") << true << QStringLiteral("kwbwindow32.exe");
    }

    void windowProgram()
    {
        QFETCH(bool, is32Bit);
        QFETCH(QString, exeName);
        if (is32Bit)
            KWB_REQUIRE_32BIT();
        const QString path = copyProgram(QStringLiteral("window.exe"), exeName, is32Bit);
        RunTrace trace;
        QPointer<ExeFileRunner> runner = start(path, trace);
        QVERIFY(runner);
        QVERIFY(!trace.bottle.isEmpty());
        QSignalSpy popped(runner->exeExecutor(), &ExeFileExecutor::windowPopuped);
        KWB_WAIT_UNLESS_FAILED(!popped.isEmpty(), endedRun(trace), 300000);
        QVERIFY(!runner->launchBanner()->isVisible());
        // The banner gets the program's icon once the program's window is there.
        QTRY_VERIFY_WITH_TIMEOUT(showsWindowIcon(runner->launchBanner()), 60000);
        QVERIFY(BottlesConfig::instance()->list().contains(trace.bottle));
        QVERIFY(trace.statuses.contains(QStringLiteral("Launching")));

        // The user quits the program.
        killBottle(trace.bottle);
        QTRY_VERIFY_WITH_TIMEOUT(trace.finishedCount >= 1, 120000);
        QVERIFY(trace.successed);
        QVERIFY(trace.logText.contains(QStringLiteral("Initializing Envrironment")));
        QVERIFY(trace.messages.contains(QStringLiteral("No any fixing applied, but seems app not crashed")));
        QTRY_VERIFY(!runner);

        bool recorded = false;
        const QJsonObject programs = bottlePrograms(trace.bottle);
        for (const QJsonValue &program : programs)
            recorded = recorded || program.toObject().value(QStringLiteral("path")).toString() == path;
        QVERIFY2(recorded, QJsonDocument(programs).toJson().constData());
        QCOMPARE(eventsOf(exeName), 1);
        QCOMPARE(lastEventOf(exeName).value(QStringLiteral("successed")).toBool(), true);
    }

    // Wine ends in the bottle the moment the program's window shows (the process lister is
    // just starting then): a second run of the file, in the bottle it has, decided from its
    // checksum, ends with its program's end, not after the lister has counted reports
    // without any process, and starts no lister of its own before the window.
    void runEndsWithItsProgram()
    {
        const QString path = copyProgram(QStringLiteral("window.exe"), QStringLiteral("kwbends.exe"));
        for (int run = 0; run < 2; ++run) {
            RunTrace trace;
            MessageLog log;
            QPointer<ExeFileRunner> runner = start(path, trace);
            QVERIFY(runner);
            const QString bottle = trace.bottle;
            QSignalSpy popped(runner->exeExecutor(), &ExeFileExecutor::windowPopuped);
            connect(runner->exeExecutor(), &ExeFileExecutor::windowPopuped, this, [this, bottle] { killBottle(bottle); });
            KWB_WAIT_UNLESS_FAILED(!popped.isEmpty(), endedRun(trace), 300000);
            QTRY_VERIFY_WITH_TIMEOUT(trace.finishedCount >= 1, 120000);
            QVERIFY(trace.successed);
            QVERIFY2(!log.contains(QStringLiteral("Seems app quit, but processs are still alive.")), qPrintable(log.text()));
            QVERIFY2(!log.contains(QStringLiteral("am I Dead?")), qPrintable(log.text()));
            // The lister starts with the window or after the launcher's end, never before.
            const int lister = log.indexOf(QStringLiteral("launch: "));
            QVERIFY(lister < 0 || log.indexOf(QStringLiteral("app start")) < lister);
            QTRY_VERIFY(!runner);
        }
    }

    // A run started before the application object (the file's bottle exists) is taken
    // over by the run made for the file afterwards: its window and its end are reported
    // as those of a run that run started itself. One that nobody takes over is ended with
    // its bottle's Wine.
    void earlyLaunchTakenOver()
    {
        const QString path = copyProgram(QStringLiteral("window.exe"), QStringLiteral("kwbearly.exe"));
        QString bottle;
        {
            // The first run makes the file's bottle.
            RunTrace trace;
            QPointer<ExeFileRunner> runner = start(path, trace);
            QVERIFY(runner);
            bottle = trace.bottle;
            QSignalSpy popped(runner->exeExecutor(), &ExeFileExecutor::windowPopuped);
            connect(runner->exeExecutor(), &ExeFileExecutor::windowPopuped, this, [this, bottle] { killBottle(bottle); });
            KWB_WAIT_UNLESS_FAILED(!popped.isEmpty(), endedRun(trace), 300000);
            QTRY_VERIFY_WITH_TIMEOUT(trace.finishedCount >= 1, 120000);
            QTRY_VERIFY(!runner);
        }
        QVERIFY(ExeFileExecutor::launchableBeforeApplication(path));
        QVERIFY(ExeFileExecutor::launchBeforeApplication(path));
        QCOMPARE(ExeFileExecutor::earlyLaunchBottle(path), bottle);
        // One run at a time is started so.
        QVERIFY(!ExeFileExecutor::launchBeforeApplication(path));
        {
            RunTrace trace;
            MessageLog log;
            QPointer<ExeFileRunner> runner = start(path, trace);
            QVERIFY(runner);
            QCOMPARE(trace.bottle, bottle);
            QVERIFY2(log.contains(QStringLiteral("the run started before the application is taken over")),
                     qPrintable(log.text()));
            QVERIFY(ExeFileExecutor::earlyLaunchBottle(path).isEmpty());
            QVERIFY(!ExeFileExecutor::dropEarlyLaunch());
            QSignalSpy popped(runner->exeExecutor(), &ExeFileExecutor::windowPopuped);
            connect(runner->exeExecutor(), &ExeFileExecutor::windowPopuped, this, [this, bottle] { killBottle(bottle); });
            KWB_WAIT_UNLESS_FAILED(!popped.isEmpty(), endedRun(trace), 300000);
            QTRY_VERIFY_WITH_TIMEOUT(trace.finishedCount >= 1, 120000);
            QVERIFY(trace.successed);
            QVERIFY(trace.statuses.contains(QStringLiteral("Launching")));
            QVERIFY2(log.contains(QStringLiteral("exe finished: ")), qPrintable(log.text()));
            QTRY_VERIFY(!runner);
        }
        // The start waits for the program's window before it makes its windows: the run
        // taken over then shows no banner, and counts as started even where the program's
        // Wine was ended before the run was taken over.
        QVERIFY(ExeFileExecutor::launchBeforeApplication(path));
        QCOMPARE(ExeFileExecutor::waitForEarlyLaunchWindow(300000), ExeFileExecutor::EarlyWindow::Shown);
        QVERIFY(ExeFileExecutor::earlyLaunchWindowShown(path));
        killBottle(bottle);
        {
            RunTrace trace;
            MessageLog log;
            QPointer<ExeFileRunner> runner = start(path, trace);
            QVERIFY(runner);
            QVERIFY(!runner->launchBanner()->isVisible());
            QVERIFY(!ExeFileExecutor::earlyLaunchWindowShown(path));
            QTRY_VERIFY2_WITH_TIMEOUT(trace.finishedCount >= 1, qPrintable(log.text()), 120000);
            QVERIFY2(trace.successed, qPrintable(log.text()));
            QVERIFY(log.contains(QStringLiteral("app start")));
            QTRY_VERIFY(!runner);
        }
        // Nobody takes the run over: it ends, and nothing of it is left in the bottle.
        QVERIFY(ExeFileExecutor::launchBeforeApplication(path));
        QVERIFY(ExeFileExecutor::dropEarlyLaunch());
        QVERIFY(ExeFileExecutor::earlyLaunchBottle(path).isEmpty());
        const QString prefix = bottlePath(bottle);
        QTRY_VERIFY2_WITH_TIMEOUT(processesOfBottle(bottle, prefix).isEmpty(),
                                  qPrintable(processesOfBottle(bottle, prefix).join(QLatin1Char('\n'))), 60000);
        // A console program, or a file without a bottle of its own, is not started so.
        QVERIFY(!ExeFileExecutor::launchableBeforeApplication(KwbTest::winprog(QStringLiteral("console.exe"))));
        QVERIFY(!ExeFileExecutor::launchBeforeApplication(copyProgram(QStringLiteral("drawtext.exe"), QStringLiteral("kwbnew.exe"))));
    }

    // The program's Wine is ended by force the moment its window shows (the user ends the
    // program, or its bottle): the run ends with it, long before a silent process lister
    // would be replaced, and nothing of the run is left in the bottle: no lister, no menu
    // builder, and no Wine server started again there.
    void forcedEndLeavesNothing()
    {
        const QString path = copyProgram(QStringLiteral("window.exe"), QStringLiteral("kwbforced.exe"));
        for (int run = 0; run < 2; ++run) {
            RunTrace trace;
            MessageLog log;
            QPointer<ExeFileRunner> runner = start(path, trace);
            QVERIFY(runner);
            const QString bottle = trace.bottle;
            QSignalSpy popped(runner->exeExecutor(), &ExeFileExecutor::windowPopuped);
            connect(runner->exeExecutor(), &ExeFileExecutor::windowPopuped, this, [this, bottle] { killBottle(bottle); });
            KWB_WAIT_UNLESS_FAILED(!popped.isEmpty(), endedRun(trace), 300000);
            const QString prefix = bottlePath(bottle);
            QVERIFY(!prefix.isEmpty());
            QTRY_VERIFY2_WITH_TIMEOUT(trace.finishedCount >= 1, qPrintable(log.text()), 20000);
            QVERIFY(trace.successed);
            QTRY_VERIFY(!runner);
            const QStringList left = processesOfBottle(bottle, prefix);
            QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n')) + QLatin1Char('\n') + log.text()));
            QVERIFY2(!log.contains(QStringLiteral("launch: ")), qPrintable(log.text()));
        }
    }

    // A starter that starts the real program and ends at once: the run is judged by the
    // program it handed over to, whose window counts.
    void starterHandsOver()
    {
        QVERIFY(!copyProgram(QStringLiteral("window.exe"), QStringLiteral("window.exe")).isEmpty());
        const QString path = copyProgram(QStringLiteral("starter.exe"), QStringLiteral("kwbstarter.exe"));
        RunTrace trace;
        QPointer<ExeFileRunner> runner = start(path, trace);
        QVERIFY(runner);
        QSignalSpy popped(runner->exeExecutor(), &ExeFileExecutor::windowPopuped);
        QSignalSpy failed(runner->exeExecutor(), &ExeFileExecutor::runFailed);
        KWB_WAIT_UNLESS_FAILED(!popped.isEmpty(), endedRun(trace), 300000);
        QVERIFY(failed.isEmpty());
        killBottle(trace.bottle);
        QTRY_VERIFY_WITH_TIMEOUT(trace.finishedCount >= 1, 120000);
        QVERIFY(trace.successed);
        QVERIFY(failed.isEmpty());
        QTRY_VERIFY(!runner);
    }

    // The file of an installed program started again by its path (as "kavlin-wine-builder
    // <file>" does) is a run of that program: its tile shows Quit while it runs, and the
    // tile's Quit ends it.
    void pathRunShowsOnTheProgramsTile()
    {
        const QString path = copyProgram(QStringLiteral("window.exe"), QStringLiteral("kwbpathrun.exe"));
        // The first run records the program in its bottle.
        RunTrace first;
        QPointer<ExeFileRunner> runner = start(path, first);
        QVERIFY(runner);
        QSignalSpy popped(runner->exeExecutor(), &ExeFileExecutor::windowPopuped);
        KWB_WAIT_UNLESS_FAILED(!popped.isEmpty(), endedRun(first), 300000);
        // The program that the first run adds has the id the run's processes carry: it
        // shows as running while the run that made it is alive.
        QString uuid;
        QTRY_VERIFY_WITH_TIMEOUT(!(uuid = programOfPath(first.bottle, path)).isEmpty(), 120000);
        QVERIFY(AppItemWidgetStateManager::instance()->isProgramRunning(uuid));
        killBottle(first.bottle);
        QTRY_VERIFY_WITH_TIMEOUT(first.finishedCount >= 1, 120000);
        QTRY_VERIFY(!runner);
        QVERIFY(!AppItemWidgetStateManager::instance()->isProgramRunning(uuid));
        // The first run's Wine server is gone before the second run starts.
        KwbTest::run(QStringLiteral("wineserver"), {QStringLiteral("-w")}, 60000,
                     {QStringLiteral("WINEPREFIX=") + bottlePath(first.bottle)});

        AppItemWidget tile;
        tile.setName(QStringLiteral("kwbpathrun"));
        tile.setBottleName(first.bottle);
        tile.setProgramUuid(uuid);
        tile.setPath(path);
        RunStateButton *button = tile.ui()->runButton;
        QCOMPARE(button->state(), RunState::Run);

        RunTrace second;
        runner = start(path, second);
        QVERIFY(runner);
        QCOMPARE(second.bottle, first.bottle);
        QSignalSpy poppedAgain(runner->exeExecutor(), &ExeFileExecutor::windowPopuped);
        KWB_WAIT_UNLESS_FAILED(button->state() == RunState::Quit, endedRun(second), 300000);
        KWB_WAIT_UNLESS_FAILED(!poppedAgain.isEmpty(), endedRun(second), 300000);
        QCOMPARE(button->state(), RunState::Quit);

        // Quit on the tile ends the run that the tile did not start.
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 30000);
        button->click();
        QCOMPARE(button->state(), RunState::Run);
        // The run's program ends (the launch is over), and nothing turns the tile back.
        QTRY_COMPARE_WITH_TIMEOUT(AppItemWidgetStateManager::instance()->programRunCount(uuid), 0, 120000);
        QCOMPARE(button->state(), RunState::Run);
        delete runner;
        QVERIFY(!AppItemWidgetStateManager::instance()->isProgramRunning(uuid));
    }

    // A 64-bit installer installs its program, and the program's start menu shortcut
    // gives it an entry in the bottle (its tile in the library).
    void installerAddsProgram()
    {
        const QString path = copyProgram(QStringLiteral("kwbsetup.exe"), QStringLiteral("kwbsetup64.exe"));
        RunTrace trace;
        QPointer<ExeFileRunner> runner = start(path, trace);
        QVERIFY(runner);
        QVERIFY(runner->exeExecutor()->isInstaller());
        QTRY_VERIFY_WITH_TIMEOUT(trace.finishedCount >= 1, 300000);
        QVERIFY2(trace.successed, qPrintable(trace.messages.join(QLatin1Char('\n'))));
        QVERIFY(BottlesConfig::instance()->list().contains(trace.bottle));
        QJsonObject installed;
        const QJsonObject programs = bottlePrograms(trace.bottle);
        for (const QJsonValue &program : programs) {
            if (program.toObject().value(QStringLiteral("lnk_name")).toString() == QLatin1String("Kavlin Console.lnk"))
                installed = program.toObject();
        }
        QVERIFY2(!installed.isEmpty(), QJsonDocument(programs).toJson().constData());
        QCOMPARE(installed.value(QStringLiteral("name")).toString(), QStringLiteral("Kavlin Console"));
        QVERIFY(installed.value(QStringLiteral("path")).toString().endsWith(
            QStringLiteral("\\Kavlin Test Setup\\console.exe"), Qt::CaseInsensitive));
        const QString unixPath = programExePath(trace.bottle, installed.value(QStringLiteral("id")).toString());
        QVERIFY2(QFileInfo(unixPath).isFile(), qPrintable(unixPath));
        QVERIFY(unixPath.contains(QStringLiteral("/Program Files/")));
        QTRY_VERIFY(!runner);
        expectInstalledMessage();
        // The shortcut Wine wrote, opened with the program, starts that program of the bottle.
        const QString shortcut = installed.value(QStringLiteral("linkpath")).toString();
        QVERIFY2(shortcut.endsWith(QLatin1String("Kavlin Console.lnk")), qPrintable(shortcut));
        const ShortcutStart started = ShortcutFile::resolve(shortcut);
        QVERIFY2(started.error.isEmpty(), qPrintable(started.error));
        QCOMPARE(started.bottleName, trace.bottle);
        QCOMPARE(started.programUuid, installed.value(QStringLiteral("id")).toString());

        // The menu entry Wine wrote for the installer's shortcut starts the program the way
        // the program itself starts it, through the launcher script (Wine's own command
        // picks the 32-bit loader, which fails where the kernel runs no 32-bit code): the
        // desktop's launcher runs it as a user's click does.
        // Under a name of the bottle's own: the same program installed into another bottle
        // keeps an entry of its own.
        const QString entry = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                              + QStringLiteral("/applications/wine/Programs/Kavlin Test Setup/Kavlin Console")
                              + DesktopEntryName::tag(trace.bottle, QString());
        const QString launcher = MachinePaths::shareFile(QStringLiteral("service/launcher.py"));
        auto execOfEntry = [&entry] {
            QFile file(entry);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).section(QStringLiteral("\nExec="), 1).section(QLatin1Char('\n'), 0, 0)
                                                  : QString();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(execOfEntry().contains(launcher), qPrintable(execOfEntry()), 120000);
        QVERIFY2(!execOfEntry().contains(QLatin1String("wine-stable")), qPrintable(execOfEntry()));
        const QString output = m_dir.filePath(QStringLiteral("entry-output.txt"));
        QProcess click;
        click.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec gio launch \"$0\" > \"$1\" 2>&1"), entry, output});
        QVERIFY(click.waitForFinished(60000));
        QCOMPARE(click.exitCode(), 0);
        auto outputText = [&output] {
            QFile file(output);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(outputText().contains("hello from console"), outputText().constData(), 120000);
        killBottle(trace.bottle);
    }

    // An installer that installs and ends before the process lister's first look (no
    // window is ever seen) ran well: it ended with 0 and left a new shortcut. Its program
    // becomes the bottle's, the installer itself does not.
    void quickInstallerJudgedByItsEnd()
    {
        const QString path = copyProgram(QStringLiteral("kwbquicksetup.exe"), QStringLiteral("kwbquicksetup64.exe"));
        RunTrace trace;
        QPointer<ExeFileRunner> runner = start(path, trace);
        QVERIFY(runner);
        QSignalSpy succeeded(runner->exeExecutor(), &ExeFileExecutor::runSuccessed);
        QSignalSpy failed(runner->exeExecutor(), &ExeFileExecutor::runFailed);
        QSignalSpy popped(runner->exeExecutor(), &ExeFileExecutor::windowPopuped);
        QTRY_VERIFY_WITH_TIMEOUT(succeeded.count() + failed.count() > 0, 300000);
        QVERIFY2(failed.isEmpty(), qPrintable(trace.messages.join(QLatin1Char('\n'))));
        QCOMPARE(popped.count(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(trace.finishedCount >= 1, 60000);
        QVERIFY(trace.successed);
        QStringList names;
        QStringList paths;
        const QJsonObject programs = bottlePrograms(trace.bottle);
        for (const QJsonValue &program : programs) {
            names << program.toObject().value(QStringLiteral("lnk_name")).toString();
            paths << program.toObject().value(QStringLiteral("path")).toString();
        }
        QVERIFY2(names.contains(QStringLiteral("Kavlin Console.lnk")), QJsonDocument(programs).toJson().constData());
        QVERIFY2(!paths.contains(path), QJsonDocument(programs).toJson().constData());
        QTRY_VERIFY(!runner);
        // A silent installer shows nothing of its own: the program says what it installed.
        expectInstalledMessage();
        QCOMPARE(lastEventOf(QStringLiteral("kwbquicksetup64.exe")).value(QStringLiteral("successed")).toBool(), true);
    }

    // A batch file runs in Wine's command interpreter and shows no window: its exit code
    // decides. One that works is the bottle's program afterwards.
    void batchFile_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("works");
        QTest::newRow("works") << QByteArray("@echo off\r\necho hello\r\nexit /b 0\r\n") << true;
        QTest::newRow("fails") << QByteArray("@echo off\r\nexit /b 3\r\n") << false;
    }

    void batchFile()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, works);
        const QString name = works ? QStringLiteral("kwbworks.bat") : QStringLiteral("kwbfails.bat");
        const QString path = m_dir.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script);
        file.close();
        RunTrace trace;
        QPointer<ExeFileRunner> runner = start(path, trace);
        QVERIFY(runner);
        QSignalSpy succeeded(runner->exeExecutor(), &ExeFileExecutor::runSuccessed);
        QSignalSpy failed(runner->exeExecutor(), &ExeFileExecutor::runFailed);
        QTRY_VERIFY_WITH_TIMEOUT(succeeded.count() + failed.count() > 0, 300000);
        const QString messages = trace.messages.join(QLatin1Char('\n'));
        QCOMPARE(succeeded.count() == 1, works);
        QCOMPARE(failed.count() == 1, !works);
        if (works) {
            QVERIFY2(trace.messages.contains(QStringLiteral("Seems application has finished, exit code: 0")), qPrintable(messages));
            QTRY_VERIFY_WITH_TIMEOUT(trace.finishedCount >= 1, 60000);
            bool recorded = false;
            for (const QJsonValue &program : bottlePrograms(trace.bottle))
                recorded = recorded || program.toObject().value(QStringLiteral("path")).toString() == path;
            QVERIFY(recorded);
        } else {
            QVERIFY2(trace.messages.contains(QStringLiteral("Seems application has finished, exit code: 3")), qPrintable(messages));
            QTRY_VERIFY(runner->launchBanner()->isVisible());
            QCOMPARE(runner->launchBanner()->state, 1);
            runner->launchBanner()->close();
            QTRY_VERIFY(trace.finishedCount >= 1);
            QVERIFY(!trace.successed);
        }
        QTRY_VERIFY(!runner);
    }

    // Files this machine cannot run are refused before a bottle is made or anything
    // starts, with the reason in the failed view: a 32-bit program where the kernel runs
    // no 32-bit code (forced by the override, so that this runs on every machine), and a
    // text file named as a program.
    void refusedBeforeStart_data()
    {
        QTest::addColumn<QString>("exeName");
        QTest::addColumn<bool>("forceNo32Bit");
        QTest::addColumn<QStringList>("reason");
        QTest::newRow("32-bit program, no 32-bit code")
            << QStringLiteral("kwbold32.exe") << true << QStringList{QStringLiteral("32-bit"), QStringLiteral("ia32_emulation=1")};
        QTest::newRow("text file named .exe")
            << QStringLiteral("kwbnotes.exe") << false << QStringList{QStringLiteral("kwbnotes.exe is not a Windows program")};
    }

    void refusedBeforeStart()
    {
        QFETCH(QString, exeName);
        QFETCH(bool, forceNo32Bit);
        QFETCH(QStringList, reason);
        if (forceNo32Bit)
            qputenv("KAVLIN_WINE_NO_32BIT", "1");
        const auto restore = qScopeGuard([] { qunsetenv("KAVLIN_WINE_NO_32BIT"); });
        QString path;
        if (forceNo32Bit) {
            path = copyProgram(QStringLiteral("window.exe"), exeName, true);
        } else {
            path = m_dir.filePath(exeName);
            QFile text(path);
            QVERIFY(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
            text.write("Shopping list: bread, milk\n");
        }
        RunTrace trace;
        QPointer<ExeFileRunner> runner = start(path, trace);
        QVERIFY(runner);
        // The refusal comes within the start of the run, before anything is launched.
        WineExeLaunchBanner *banner = runner->launchBanner();
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(banner->state, 1);
        auto *hint = qobject_cast<QLabel *>(named(banner, QStringLiteral("failed_hint")));
        QVERIFY(hint && shown(hint));
        for (const QString &part : reason)
            QVERIFY2(hint->text().contains(part), qPrintable(hint->text()));
        QVERIFY(!shown(named(banner, QStringLiteral("repair_btn"))));
        QCOMPARE(runner->exeExecutor()->failureReason(), hint->text());
        QVERIFY(!BottlesConfig::instance()->list().contains(trace.bottle));

        // A second start of the same file while its failure shows brings that view back.
        QVERIFY(runner->showFailureAgain());

        banner->close();
        QTRY_VERIFY(trace.finishedCount >= 1);
        QVERIFY(!trace.successed);
        QTRY_VERIFY(!runner);
    }

    // A program that crashes: the failed view with its feedback and log actions; closing
    // it ends the run once, reported as a failure.
    void crashingProgram()
    {
        const QString path = copyProgram(QStringLiteral("crash.exe"), QStringLiteral("kwbfaulty.exe"));
        RunTrace trace;
        QPointer<ExeFileRunner> runner = start(path, trace);
        QVERIFY(runner);
        QSignalSpy failed(runner->exeExecutor(), &ExeFileExecutor::runFailed);
        KWB_WAIT_UNLESS_FAILED(!failed.isEmpty(), endedRun(trace, true), 300000);
        WineExeLaunchBanner *banner = runner->launchBanner();
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(banner->state, 1);
        QVERIFY(shown(named(banner, QStringLiteral("failed_view"))));
        QVERIFY(shown(named(banner, QStringLiteral("feedback_btn"))));
        QVERIFY(shown(named(banner, QStringLiteral("view_logs_btn"))));
        bool crashReported = false;
        for (const QString &message : qAsConst(trace.messages))
            crashReported = crashReported || message.endsWith(QLatin1String(", and crashed"));
        QVERIFY2(crashReported, qPrintable(trace.messages.join(QLatin1Char('\n'))));
        // The banner names the cause: the crash and its exception, from the Wine log.
        auto *hint = qobject_cast<QLabel *>(named(banner, QStringLiteral("failed_hint")));
        QVERIFY(hint && shown(hint));
        QVERIFY2(hint->text().contains(QLatin1String("crashed: page fault on write access")), qPrintable(hint->text()));

        banner->close();
        QTRY_VERIFY(trace.finishedCount >= 1);
        QVERIFY(!trace.successed);
        QTRY_VERIFY(!runner);
        QCOMPARE(eventsOf(QStringLiteral("kwbfaulty.exe")), 1);
        QCOMPARE(lastEventOf(QStringLiteral("kwbfaulty.exe")).value(QStringLiteral("successed")).toBool(), false);
        killBottle(trace.bottle);
    }

    // A program that shows its window and then crashes is reported as crashed, not as a
    // success.
    void crashAfterWindow()
    {
        const QString path = copyProgram(QStringLiteral("crashwindow.exe"), QStringLiteral("kwbfaultywindow.exe"));
        RunTrace trace;
        QPointer<ExeFileRunner> runner = start(path, trace);
        QVERIFY(runner);
        QSignalSpy popped(runner->exeExecutor(), &ExeFileExecutor::windowPopuped);
        QSignalSpy failed(runner->exeExecutor(), &ExeFileExecutor::runFailed);
        // The banner is the report: no window of Wine's own (its debugger's console, its
        // crash dialog) shows at any time of the run, nor after the failure is reported.
        QStringList wines = wineWindowsUntil(MachinePaths::bottlesDir(), [&failed] { return !failed.isEmpty(); });
        QCOMPARE(failed.count(), 1);
        QCOMPARE(popped.count(), 1);
        QTRY_VERIFY(runner->launchBanner()->isVisible());
        QCOMPARE(runner->launchBanner()->state, 1);
        bool crashReported = false;
        for (const QString &message : qAsConst(trace.messages))
            crashReported = crashReported || (message.startsWith(QLatin1String("Seems application has finished, exit code: "))
                                               && message.endsWith(QLatin1String(", and crashed")));
        QVERIFY2(crashReported, qPrintable(trace.messages.join(QLatin1Char('\n'))));
        // Wine's debugger was started before the crashed program could end (the crash was
        // reported); when the dialog is on, the debugger shows it and waits for it to be
        // closed, else it writes its backtrace into its console and ends, which can take
        // minutes on a busy machine. The windows are watched until the debugger's end.
        const QString prefix = bottlePath(trace.bottle);
        wines += wineWindowsUntil(prefix, [&prefix] {
            return !wineProgramRuns(prefix, QStringLiteral("winedbg.exe")) || !winesOwn(wineWindowsOf(prefix)).isEmpty();
        });
        QVERIFY2(winesOwn(wines).isEmpty(), qPrintable(wines.join(QLatin1Char(','))));
        auto *hint = qobject_cast<QLabel *>(named(runner->launchBanner(), QStringLiteral("failed_hint")));
        QVERIFY2(hint && hint->text().contains(QLatin1String("crashed")), hint ? qPrintable(hint->text()) : "no hint");
        runner->launchBanner()->close();
        QTRY_VERIFY(trace.finishedCount >= 1);
        QVERIFY(!trace.successed);
        QCOMPARE(lastEventOf(QStringLiteral("kwbfaultywindow.exe")).value(QStringLiteral("successed")).toBool(), false);
        killBottle(trace.bottle);
    }

    // A console program is judged by its end like any other run, never by a window or by
    // time: one whose DLL is missing is reported as failed, with the DLL named, and its
    // Wine log is written; one that ends with 0 ran well.
    void consoleProgramJudgedByItsEnd_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exeName");
        QTest::addColumn<bool>("works");
        QTest::addColumn<QString>("cause");
        QTest::newRow("missing DLL") << QStringLiteral("missingdll.exe") << QStringLiteral("kwbconsolemissing.exe") << false
                                     << QStringLiteral("kwbmissing.dll, which the program needs, is missing.");
        QTest::newRow("works") << QStringLiteral("console.exe") << QStringLiteral("kwbconsole.exe") << true << QString();
    }

    void consoleProgramJudgedByItsEnd()
    {
        QFETCH(QString, program);
        QFETCH(QString, exeName);
        QFETCH(bool, works);
        QFETCH(QString, cause);
        const QString path = copyProgram(program, exeName);
        RunTrace trace;
        QPointer<ExeFileRunner> runner = start(path, trace);
        QVERIFY(runner);
        ExeFileExecutor *executor = runner->exeExecutor();
        QSignalSpy popped(executor, &ExeFileExecutor::windowPopuped);
        QSignalSpy succeeded(executor, &ExeFileExecutor::runSuccessed);
        QSignalSpy failed(executor, &ExeFileExecutor::runFailed);
        // Taken at the end, while the executor still exists (a run that went well ends with
        // it).
        QString logPath;
        connect(executor, &ExeFileExecutor::runSuccessed, this, [&logPath, executor] { logPath = executor->logPath(); });
        connect(executor, &ExeFileExecutor::runFailed, this, [&logPath, executor] { logPath = executor->logPath(); });
        QTRY_VERIFY_WITH_TIMEOUT(succeeded.count() + failed.count() > 0, 300000);
        const QString messages = trace.messages.join(QLatin1Char('\n'));
        QVERIFY2(trace.messages.contains(QStringLiteral("This application is a console application, launch in terminal")),
                 qPrintable(messages));
        QCOMPARE(popped.count(), 0);
        QVERIFY2(succeeded.count() == (works ? 1 : 0), qPrintable(messages));
        QVERIFY2(failed.count() == (works ? 0 : 1), qPrintable(messages));
        // The run's Wine log has Wine's lines.
        QFile log(logPath);
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(logPath));
        const QByteArray logText = log.readAll();
        QVERIFY2(logText.contains(":process:"), logText.constData());
        if (works) {
            QTRY_VERIFY_WITH_TIMEOUT(trace.finishedCount >= 1, 60000);
            QVERIFY(trace.successed);
            // Where no terminal program is found the program ran without a window: what it
            // wrote is shown, kept apart from Wine's lines.
            if (messages.contains(QLatin1String("No terminal program was found"))) {
                QPlainTextEdit *output = nullptr;
                QTRY_VERIFY_WITH_TIMEOUT(
                    [&output] {
                        for (QWidget *w : QApplication::topLevelWidgets()) {
                            if (w->objectName() == QLatin1String("console_output_dialog") && w->isVisible())
                                output = w->findChild<QPlainTextEdit *>(QStringLiteral("console_output"));
                        }
                        return output != nullptr;
                    }(),
                    60000);
                QVERIFY2(output->toPlainText().startsWith(QLatin1String("hello from console")),
                         qPrintable(output->toPlainText()));
                QVERIFY2(!output->toPlainText().contains(QLatin1String(":warn:")), qPrintable(output->toPlainText()));
                output->window()->close();
            }
        } else {
            QVERIFY(logText.contains("err:module:import_dll"));
            WineExeLaunchBanner *banner = runner->launchBanner();
            QTRY_VERIFY(banner->isVisible());
            QCOMPARE(banner->state, 1);
            auto *hint = qobject_cast<QLabel *>(named(banner, QStringLiteral("failed_hint")));
            QVERIFY(hint && shown(hint));
            QVERIFY2(hint->text().contains(cause), qPrintable(hint->text()));
            banner->close();
            QTRY_VERIFY(trace.finishedCount >= 1);
            QVERIFY(!trace.successed);
        }
        QTRY_VERIFY(!runner);
        QCOMPARE(lastEventOf(exeName).value(QStringLiteral("successed")).toBool(), works);
    }

    // A console program started from its entry (its id in the bottle, as its desktop
    // shortcut starts it) is a console run too: judged by its end, never waiting for a
    // window.
    void consoleProgramByItsEntry()
    {
        const QString path = copyProgram(QStringLiteral("console.exe"), QStringLiteral("kwbconsoleentry.exe"));
        RunTrace first;
        QPointer<ExeFileRunner> runner = start(path, first);
        QVERIFY(runner);
        QTRY_VERIFY_WITH_TIMEOUT(first.finishedCount >= 1, 300000);
        QVERIFY(first.successed);
        QString uuid;
        QTRY_VERIFY_WITH_TIMEOUT(!(uuid = programOfPath(first.bottle, path)).isEmpty(), 120000);
        QTRY_VERIFY(!runner);

        runner = new ExeFileRunner(first.bottle, uuid);
        m_lastRunner = runner;
        RunTrace second;
        connect(runner, &ProgramRun::emit_finished, this, [&second, r = runner.data()] {
            ++second.finishedCount;
            second.successed = r->isSuccessed();
            second.logText = r->logs()->toPlainText();
        });
        QCOMPARE(runner->runProgram(), 0);
        ExeFileExecutor *executor = runner->exeExecutor();
        QVERIFY(executor);
        QSignalSpy popped(executor, &ExeFileExecutor::windowPopuped);
        QSignalSpy succeeded(executor, &ExeFileExecutor::runSuccessed);
        QSignalSpy failed(executor, &ExeFileExecutor::runFailed);
        QTRY_VERIFY_WITH_TIMEOUT(succeeded.count() + failed.count() > 0, 300000);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(popped.count(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(second.finishedCount >= 1, 60000);
        QVERIFY(second.successed);
        QVERIFY2(second.logText.contains(QStringLiteral("This application is a console application, launch in terminal")),
                 qPrintable(second.logText));
        QTRY_VERIFY(!runner);
    }

    // A new bottle is made without Wine's "The Wine configuration in ... is being updated"
    // window (wineboot runs without a display), and so is the update of a bottle that
    // another Wine made; its programs still show their windows afterwards.
    void noWineConfigurationWindow()
    {
        // Without the daemon's template the bottle is made by wineboot.
        const QString templates = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                                  + QStringLiteral("/kavlin-wine-launcher/templates");
        QVERIFY(QDir(templates).removeRecursively());
        const QString bottle = QStringLiteral("kwb-no-configuration-window");
        bool created = false;
        QJsonObject result;
        BottlesConfig *bottles = BottlesConfig::instance();
        const QMetaObject::Connection done = connect(
            bottles, &BottlesConfig::bottlesCreated, this, [&](const QString &name, const QJsonObject &reply) {
                if (name == bottle) {
                    created = true;
                    result = reply;
                }
            });
        bottles->createBottles(bottle, QString());
        const QString bottlesDir = MachinePaths::bottlesDir();
        QStringList wines = wineWindowsUntil(bottlesDir, [&created] { return created; });
        disconnect(done);
        QVERIFY2(result.value(QStringLiteral("ok")).toBool(), QJsonDocument(result).toJson().constData());
        QVERIFY2(wines.isEmpty(), qPrintable(wines.join(QLatin1Char(','))));
        m_lastBottle = bottle;

        // The bottle as another Wine left it: Wine's next start would update it.
        const QString prefix = bottlePath(bottle);
        QFile stamp(prefix + QStringLiteral("/.update-timestamp"));
        QVERIFY(stamp.open(QIODevice::ReadOnly));
        const QByteArray current = stamp.readAll();
        stamp.close();
        QVERIFY(stamp.open(QIODevice::WriteOnly | QIODevice::Truncate));
        stamp.write("1600000000\n");
        stamp.close();
        WineLauncher launcher(bottle);
        launcher.launchExe(KwbTest::winprog(QStringLiteral("window.exe")), {QStringLiteral("0")});
        const auto end = qScopeGuard([&launcher, this, bottle] {
            killBottle(bottle);
            launcher.waitForFinished(60000);
        });
        wines = wineWindowsUntil(prefix, [&prefix] {
            return wineWindowsOf(prefix).filter(QStringLiteral("(window.exe)")).size() > 0;
        });
        QVERIFY2(!wines.filter(QStringLiteral("(window.exe)")).isEmpty(), qPrintable(wines.join(QLatin1Char(','))));
        QVERIFY2(winesOwn(wines).isEmpty(), qPrintable(wines.join(QLatin1Char(','))));
        QVERIFY(stamp.open(QIODevice::ReadOnly));
        QCOMPARE(stamp.readAll(), current);
    }

    // A program that lacks a DLL: the log names the component, Repair installs it through
    // the daemon, and the relaunch succeeds.
    void missingDllRepaired()
    {
        const QString path = copyProgram(QStringLiteral("missingdll.exe"), QStringLiteral("kwbmissingdll.exe"));
        RunTrace trace;
        QPointer<ExeFileRunner> runner = start(path, trace);
        QVERIFY(runner);
        QSignalSpy failed(runner->exeExecutor(), &ExeFileExecutor::runFailed);
        KWB_WAIT_UNLESS_FAILED(!failed.isEmpty(), endedRun(trace, true), 300000);
        QCOMPARE(failed.first().at(0).toBool(), true);
        QCOMPARE(runner->exeExecutor()->pendingComponents(), QStringList{QStringLiteral("kwbmissing")});
        WineExeLaunchBanner *banner = runner->launchBanner();
        QVERIFY(shown(named(banner, QStringLiteral("repair_btn"))));

        static_cast<QAbstractButton *>(named(banner, QStringLiteral("repair_btn")))->click();
        QTRY_VERIFY_WITH_TIMEOUT(trace.finishedCount >= 1, 300000);
        QVERIFY2(trace.successed, qPrintable(trace.messages.join(QLatin1Char('\n'))));
        QVERIFY(trace.messages.contains(QStringLiteral("No any fixing applied, but seems app not crashed")));
        const QJsonArray installed =
            BottlesConfig::instance()->get(trace.bottle).value(QStringLiteral("Installed_Dependencies")).toArray();
        QVERIFY2(installed.contains(QStringLiteral("kwbmissing")), QJsonDocument(installed).toJson().constData());
        QCOMPARE(lastEventOf(QStringLiteral("kwbmissingdll.exe")).value(QStringLiteral("repaired")).toString(),
                 QStringLiteral("yes"));
    }
};

QTEST_MAIN(TestExeFileRunner)
#include "tst_exefilerunner.moc"
