#include "kwbtest.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace KwbTest {

QString winprog(const QString &name)
{
    return qEnvironmentVariable("KWB_WINPROGS_DIR") + QLatin1Char('/') + name;
}

QString daemonPath()
{
    return qEnvironmentVariable("KWB_DAEMON");
}

QString shareDir()
{
    return qEnvironmentVariable("KAVLIN_WINE_BUILDER_SHARE_DIR");
}

QString winePrefix()
{
    return qEnvironmentVariable("KWB_TEST_WINEPREFIX");
}

bool requireAll()
{
    return qEnvironmentVariable("KWB_REQUIRE_ALL") == QLatin1String("1");
}

QString missingForWine()
{
    if (QStandardPaths::findExecutable(QStringLiteral("wine")).isEmpty())
        return QStringLiteral("wine is not installed");
    if (winePrefix().isEmpty() || !QFileInfo::exists(winePrefix() + QStringLiteral("/system.reg")))
        return QStringLiteral("no test Wine prefix (run the tests through scripts/test.sh)");
    if (!QFileInfo::exists(winprog(QStringLiteral("console.exe"))))
        return QStringLiteral("the Windows test programs were not built (mingw-w64 missing)");
    return {};
}

QString missingForX11()
{
    if (qEnvironmentVariable("DISPLAY").isEmpty())
        return QStringLiteral("no X display (run the tests through scripts/test.sh)");
    return {};
}

RunResult run(const QString &program, const QStringList &args, int timeoutMs,
              const QStringList &extraEnv)
{
    RunResult result;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &entry : extraEnv) {
        const int eq = entry.indexOf(QLatin1Char('='));
        env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QStringList wineEnv(const QString &winedebug)
{
    return {QStringLiteral("WINEPREFIX=") + winePrefix(), QStringLiteral("WINEDEBUG=") + winedebug,
            QStringLiteral("WINEDLLOVERRIDES=mscoree,mshtml=")};
}

} // namespace KwbTest
