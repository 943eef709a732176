#pragma once

#include <QString>
#include <QStringList>
#include <QtTest>

// Helpers shared by the tests.
namespace KwbTest {

// The build tree's files: the 32-bit Windows test programs ("console.exe", ...), the
// daemon, the share folder.
QString winprog(const QString &name);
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

// Environment for running Wine in the shared test prefix, quiet unless asked.
QStringList wineEnv(const QString &winedebug = QStringLiteral("-all"));

// A prefix of its own at the given path for a test that would change the shared one
// (its registry, or a Wine server started without a display): copies of the shared
// prefix's registry files, its drive_c linked. Its Wine server is started and stays
// until endPrefix(). Returns false when it cannot be made.
bool makePrivatePrefix(const QString &prefix);
void endPrefix(const QString &prefix);

} // namespace KwbTest

// Skip (or, in a full run, fail) a test that needs Wine or an X display.
#define KWB_REQUIRE(missing)                                   \
    do {                                                       \
        const QString kwbMissing = (missing);                  \
        if (!kwbMissing.isEmpty()) {                           \
            if (KwbTest::requireAll())                         \
                QFAIL(qPrintable(kwbMissing));                 \
            QSKIP(qPrintable(kwbMissing));                     \
        }                                                      \
    } while (0)
#define KWB_REQUIRE_WINE() KWB_REQUIRE(KwbTest::missingForWine())
#define KWB_REQUIRE_X11() KWB_REQUIRE(KwbTest::missingForX11())
