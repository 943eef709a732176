// A program of a real bottle, end to end: the daemon on the test's private bus creates
// the bottle and records the program; the launcher script, alone and through
// WineLauncher, runs it by uuid with the bottle's runner.
#include "kwbtest.h"
#include "winelauncher.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

const QString bottle = QStringLiteral("launch e2e");
// One fixed value ties the parts together: it is the key of the program entry, part of the log's
// name and the text the Windows process must print.
const QString uuid = QStringLiteral("7d3f6a52-1111-4c2e-9a00-00000000e2e0");

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

// initTestCase has to succeed first, as it creates the bottle, stores the program and learns the
// prefix. The two launching tests then run that same program and write the same log path.
class TestLaunchByUuid : public QObject
{
    Q_OBJECT

private:
    QString prefix;

    QString scriptPath() const { return KwbTest::shareDir() + QStringLiteral("/service/launcher.py"); }
    // Valid only once prefix is filled in. launcher() compares it with the path WineLauncher works
    // out by itself, so the two patterns must stay equal.
    QString log() const { return prefix + QStringLiteral("/logs/wine-program-") + uuid + QStringLiteral(".txt"); }

private Q_SLOTS:
    void initTestCase()
    {
        KWB_REQUIRE_WINE();
        QDBusInterface bottles(QStringLiteral("com.kavlin.KavlinWineLauncher"), QStringLiteral("/com/kavlin/Manager/Bottles"),
                               QStringLiteral("com.kavlin.Manager.Bottles"));
        // Ten minutes, because creating a bottle can take longer than the default wait for a D-Bus
        // reply.
        bottles.setTimeout(600000);
        const QDBusReply<QString> created = bottles.call(QStringLiteral("createBottles"), bottle, QString());
        QVERIFY2(created.isValid(), qPrintable(created.error().message()));
        const QJsonObject result = QJsonDocument::fromJson(created.value().toUtf8()).object();
        // A valid reply only means that the call went through; whether the bottle was made stands
        // in the "ok" field of the JSON.
        QVERIFY2(result.value(QStringLiteral("ok")).toBool(), qPrintable(created.value()));

        // cmd.exe expands the variable inside Wine and would print the name unchanged if it were
        // not set, so the uuid between brackets proves that it reached the Windows process.
        const QJsonObject program{{QStringLiteral("id"), uuid},
                                  {QStringLiteral("name"), QStringLiteral("Echo")},
                                  {QStringLiteral("path"), QStringLiteral("C:\\windows\\system32\\cmd.exe")},
                                  {QStringLiteral("arguments"), QStringLiteral("/c echo [%_ZEL_WINE_PROGRAM_UUID%]")}};
        const QDBusReply<QString> updated = bottles.call(QStringLiteral("updateExternalProgram"), bottle, compact(program));
        QVERIFY2(updated.isValid(), qPrintable(updated.error().message()));

        const QDBusReply<QString> config = bottles.call(QStringLiteral("get"), bottle);
        QVERIFY(config.isValid());
        // The daemon chooses the folder, so the path is read from the bottle's configuration
        // instead of being assumed.
        prefix = QJsonDocument::fromJson(config.value().toUtf8()).object().value(QStringLiteral("Path")).toString();
        QVERIFY(QFile::exists(prefix + QStringLiteral("/system.reg")));
    }

    // The script alone: the log appears in the bottle's "logs" folder, the Windows process
    // has the uuid in its environment, "--show-logs" copies Wine's output to stderr.
    void scriptAlone()
    {
        // The loaddll channel makes Wine write lines that can be searched for, which the checks
        // below expect both on stderr and in the log.
        const KwbTest::RunResult result =
            KwbTest::run(scriptPath(),
                         {bottle, QStringLiteral("--log-path"), log(), QStringLiteral("--show-logs"), QStringLiteral("--uuid"), uuid},
                         300000, {QStringLiteral("WINEDEBUG=+loaddll")});
        QVERIFY2(result.exitCode == 0, result.err.constData());
        QVERIFY2(result.out.contains("[" + uuid.toUtf8() + "]"), result.out.constData());
        QVERIFY(result.err.contains("loaddll"));
        QFile file(log());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("loaddll"));
    }

    // Through WineLauncher, which finds the bottle's logs folder itself.
    void launcher()
    {
        // Removes the log left by scriptAlone, so that its existence at the end proves this launch
        // wrote one.
        QFile::remove(log());
        WineLauncher launcher(bottle);
        launcher.launchByUuid(uuid);
        // The exit code has meaning only after the process has ended; the wait is limited to five
        // minutes.
        QVERIFY(launcher.waitForFinished(300000));
        QCOMPARE(launcher.exitCode(), 0);
        QCOMPARE(launcher.logPath, log());
        QVERIFY(QFile::exists(log()));
    }

    void unknownBottle()
    {
        const KwbTest::RunResult result =
            KwbTest::run(scriptPath(), {QStringLiteral("no such bottle"), QStringLiteral("--uuid"), uuid}, 120000);
        // The failure must show in the exit code as well as in the message, which names the bottle
        // asked for.
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains("bottle not found: no such bottle"), result.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestLaunchByUuid)
#include "tst_launchbyuuid.moc"
