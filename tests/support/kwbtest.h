#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <functional>
#include <memory>

class QDBusServiceWatcher;

// Helpers shared by the tests.
namespace KwbTest {

// The build tree's files: the Windows test programs ("console.exe", ...), 64-bit
// (winprog, they run on every machine) and 32-bit (winprog32), the daemon, the share
// folder.
QString winprog(const QString &name);
QString winprog32(const QString &name);
QString daemonPath();
QString shareDir();

// The throw-away Wine prefix the test runner made for this run (empty when there is none).
QString winePrefix();

// Why a test of this label cannot run here, or empty when it can. When the test runner
// asked for every label (KWB_REQUIRE_ALL=1) a missing piece is a failure, not a skip.
QString missingForWine();
QString missingForX11();
bool requireAll();

// Runs a program and returns its exit code (-1 when it did not start or end in time),
// with its standard output and standard error.
struct RunResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
RunResult run(const QString &program, const QStringList &args, int timeoutMs = 60000,
              const QStringList &extraEnv = {});

// The Wine loader the tests start programs with: Debian's 64-bit loader, which runs on
// every machine (Debian's "wine" wrapper picks the 32-bit one whenever wine32 is
// installed, and that one fails where the kernel runs no 32-bit code).
QString wine();

// Environment for running Wine in the shared test prefix, quiet unless asked (with
// WINELOADER set to wine()).
QStringList wineEnv(const QString &winedebug = QStringLiteral("-all"));

// Why 32-bit Windows programs cannot run here (the kernel runs no 32-bit code, or
// wine32 is missing), or empty when they can.
QString missingFor32Bit();
// Whether this machine's kernel runs no 32-bit code at all (or KAVLIN_WINE_NO_32BIT=1 says
// so): the one limit of the host that a full run accepts as a reason to skip.
bool hostRunsNo32BitCode();

// A prefix of its own at the given path for a test that would change the shared one
// (its registry, or a Wine server started without a display): copies of the shared
// prefix's registry files, its drive_c linked. Its Wine server is started and stays
// until endPrefix(). Returns false when it cannot be made.
bool makePrivatePrefix(const QString &prefix);
void endPrefix(const QString &prefix);

// What a file that another process writes holds once it ends with `end` (its last line's
// end by default), waiting at most timeoutMs for that while the event loop runs; what it
// holds then otherwise (empty when it does not exist). A file exists as soon as its writer
// opens it, before anything is in it: a test waits for its content, never for the file.
QByteArray waitForFileEnd(const QString &path, int timeoutMs = 60000, const QByteArray &end = "\n");

// Waits with the event loop running until done() holds, at most timeoutMs, and ends the
// wait as soon as it cannot succeed any more: failure() (checked at every turn) gives the
// text of a failure that has shown (a failure banner, a failed job's signal, an error
// reply, a process that ended), empty while there is none. Empty when done() held;
// otherwise that failure's text, or what timed out.
QString waitUnlessFailed(const std::function<bool()> &done, const std::function<QString()> &failure, int timeoutMs);

// The daemon's name on the session bus.
inline const QString daemonService = QStringLiteral("com.kavlin.KavlinWineLauncher");

// Watches the daemon on the test's session bus from its making on, for a wait on work the
// daemon does: left() gives "the daemon left the bus" once the daemon has left (it ended
// or crashed, and what the test waits for can no longer come), empty before.
class DaemonWatch
{
public:
    DaemonWatch();
    ~DaemonWatch();
    DaemonWatch(const DaemonWatch &) = delete;
    DaemonWatch &operator=(const DaemonWatch &) = delete;

    QString left() const;

private:
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    int m_departures = 0;
};

// Whether a process of this machine runs this program file (a script started by the code
// under test, by its path). A program started with QProcess::startDetached runs as soon as
// the start returned, so once this is false, every such program started before has ended.
bool programRuns(const QString &program);

// The processes of this user that run in the Wine prefix `prefix` (a Wine program, or the
// prefix's Wine server: each carries the prefix in its environment), each as
// "pid: command line". Zombies have no environment left and are not among them.
QStringList processesOfPrefix(const QString &prefix);

// The processes this test process has started that have not been reaped yet (a program
// started with QProcess exists from the start call on). Once there is none, every such
// program started before has ended.
int childProcessCount();

// The command lines of the processes of this machine whose environment holds the entry
// ("NAME=value", a mark the test put into the environment of what it starts), each of
// them killed: a test that finds one fails, and leaves none behind.
QStringList killProcessesWith(const QByteArray &environmentEntry);

// Writes a bottle straight into the bottles folder, where the daemon started on the test's
// bus finds it: "bottle.yml" (JSON is valid YAML) with these programs (uuid -> entry) and a
// "logs" folder; no Wine prefix. False when it cannot.
bool writeBottle(const QString &name, const QJsonObject &programs);

// Replaces the bytes `from` in a file by `to` of the same length, in place, and gives the
// file back its modification time: a change that neither its size nor its time shows.
// False when it cannot.
bool rewriteUnnoticed(const QString &path, const QByteArray &from, const QByteArray &to);

// Installs one install component of the build tree (KWB_BUILD_DIR, with KWB_CMAKE) below
// `destDir` (DESTDIR), with more arguments for "cmake --install" (a --prefix, say). An
// empty string when it worked, else what the install printed.
QString installComponent(const QString &destDir, const QString &component, const QStringList &more = {});

} // namespace KwbTest

// Every skip of the tests goes through KWB_SKIP or KWB_SKIP_HOST_LIMIT, never QSKIP itself.
//
// KWB_SKIP(reason): this machine lacks a piece the test needs (a program, root, a file
// system that keeps holes, a display). Skipped with the reason on a developer's machine; in
// a full run (KWB_REQUIRE_ALL=1, as scripts/test.sh and CI run) a failure, since a green run
// must have run everything.
// KWB_SKIP_HOST_LIMIT(reason): a stated limit of the host that no set-up can lift (its
// kernel runs no 32-bit code). Skipped with the reason, also in a full run.
#define KWB_SKIP_WHEN_(reason, allowedInFullRun)                                       \
    do {                                                                               \
        const QString kwbReason = (reason);                                            \
        if (!(allowedInFullRun) && KwbTest::requireAll())                              \
            QFAIL(qPrintable(kwbReason + QStringLiteral(" (a full run skips nothing)"))); \
        QSKIP(qPrintable(kwbReason));                                                  \
    } while (0)
#define KWB_SKIP(reason) KWB_SKIP_WHEN_(reason, false)
#define KWB_SKIP_HOST_LIMIT(reason) KWB_SKIP_WHEN_(reason, true)

// A wait that fails the test at once with the failure's text when a failure shows first
// (see KwbTest::waitUnlessFailed): KWB_WAIT_UNLESS_FAILED(done, failure, timeoutMs), where
// done is a condition and failure an expression giving a QString (empty: none yet).
#define KWB_WAIT_UNLESS_FAILED(done, failure, timeoutMs)                                       \
    do {                                                                                       \
        const QString kwbWhy = KwbTest::waitUnlessFailed([&]() -> bool { return (done); },     \
                                                         [&]() -> QString { return (failure); }, \
                                                         (timeoutMs));                         \
        if (!kwbWhy.isEmpty())                                                                 \
            QFAIL(qPrintable(QStringLiteral(#done ": ") + kwbWhy));                            \
    } while (0)

// Skip (or, in a full run, fail) a test that needs Wine or an X display.
#define KWB_REQUIRE(missing)                                   \
    do {                                                       \
        const QString kwbMissing = (missing);                  \
        if (!kwbMissing.isEmpty())                             \
            KWB_SKIP(kwbMissing);                              \
    } while (0)
#define KWB_REQUIRE_WINE() KWB_REQUIRE(KwbTest::missingForWine())
#define KWB_REQUIRE_X11() KWB_REQUIRE(KwbTest::missingForX11())
// A 32-bit case on a machine whose kernel runs no 32-bit code is skipped with the reason,
// also in a full run: the machine's limit, not a missing piece of the test set-up. A
// machine that could run it but lacks 32-bit Wine is a missing piece (KWB_SKIP).
#define KWB_REQUIRE_32BIT()                                                              \
    do {                                                                                 \
        const QString kwbNo32 = KwbTest::missingFor32Bit();                              \
        if (!kwbNo32.isEmpty()) {                                                        \
            if (KwbTest::hostRunsNo32BitCode())                                          \
                KWB_SKIP_HOST_LIMIT(QStringLiteral("32-bit case skipped: ") + kwbNo32);  \
            KWB_SKIP(QStringLiteral("32-bit case skipped: ") + kwbNo32);                 \
        }                                                                                \
    } while (0)
