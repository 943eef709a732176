#include "daemonclient.h"
#include "kwbtest.h"

#include <QDBusPendingCall>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <csignal>

using namespace DaemonClient;

// The daemon killed in the middle of its work: the next start (by the next call) shows
// a consistent set of bottles and no broken configuration file.
class TestDaemonRecovery : public QObject
{
    Q_OBJECT

    const QString m_bottle = QStringLiteral("victim");

    static QString bottlesDir()
    {
        return QDir::homePath() + QStringLiteral("/.local/share/kavlin-wine-bottles");
    }

    static QStringList hidden(const QString &dir, const QString &pattern)
    {
        return QDir(dir).entryList({pattern}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    static void killDaemon()
    {
        const uint pid = daemonPid();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(daemonPid() == 0, 10000);
    }

    static QDBusPendingCall asyncBottles(const QString &member, const QVariantList &args)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/com/kavlin/Manager/Bottles"),
                                                              QStringLiteral("com.kavlin.Manager.Bottles"), member);
        message.setArguments(args);
        return QDBusConnection::sessionBus().asyncCall(message, 600000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        KWB_REQUIRE_WINE();
    }

    void killedDuringCreation()
    {
        const QDBusPendingCall pending = asyncBottles(QStringLiteral("createBottles"), {m_bottle, QString()});
        // Wait until the prefix is being built, then kill the daemon.
        QTRY_VERIFY_WITH_TIMEOUT(!hidden(bottlesDir(), QStringLiteral(".creating-*")).isEmpty()
                                     && QFileInfo::exists(bottlesDir() + QLatin1Char('/') + hidden(bottlesDir(), QStringLiteral(".creating-*")).value(0)
                                                          + QStringLiteral("/drive_c")),
                                 60000);
        killDaemon();
        QVERIFY(!array(bottles(QStringLiteral("list"))).contains(m_bottle));
        QVERIFY(hidden(bottlesDir(), QStringLiteral(".creating-*")).isEmpty());
        QVERIFY(!QFileInfo::exists(bottlesDir() + QLatin1Char('/') + m_bottle));
        QCOMPARE(bottles(QStringLiteral("get"), {m_bottle}).type(), QDBusMessage::ErrorMessage);

        // The name is free again.
        QVERIFY(object(bottles(QStringLiteral("createBottles"), {m_bottle, QString()})).value(QStringLiteral("ok")).toBool());
        QVERIFY(array(bottles(QStringLiteral("list"))).contains(m_bottle));
    }

    void killedDuringConfigurationWrites()
    {
        const int count = 100; // below the bus's limit of pending replies
        QList<QDBusPendingCall> calls;
        for (int i = 0; i < count; ++i) {
            calls << asyncBottles(QStringLiteral("updateExternalProgram"),
                                  {m_bottle, QStringLiteral("{\"id\":\"p%1\",\"name\":\"Program %1\",\"path\":\"C:\\\\p%1.exe\"}").arg(i)});
        }
        // Kill while the writes are going on: some have been answered, others not.
        QTRY_VERIFY_WITH_TIMEOUT(std::count_if(calls.begin(), calls.end(), [](const QDBusPendingCall &c) { return c.isFinished(); }) >= 10,
                                 60000);
        killDaemon();
        for (QDBusPendingCall &c : calls)
            c.waitForFinished();
        const int answered = std::count_if(calls.begin(), calls.end(), [](const QDBusPendingCall &c) { return !c.isError(); });
        QVERIFY2(answered >= 10, qPrintable(calls.first().error().message()));

        const QDBusMessage reply = bottles(QStringLiteral("get"), {m_bottle});
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        const QJsonObject programs = object(reply).value(QStringLiteral("External_Programs")).toObject();
        // Every answered write is in the file, and each entry is whole.
        QVERIFY2(programs.size() >= answered, qPrintable(QStringLiteral("%1 < %2").arg(programs.size()).arg(answered)));
        for (const QJsonValue &p : programs)
            QVERIFY(p.toObject().value(QStringLiteral("name")).toString().startsWith(QStringLiteral("Program ")));
        QVERIFY(hidden(bottlesDir() + QLatin1Char('/') + m_bottle, QStringLiteral("bottle.yml.*")).isEmpty());
    }

    // A kill -9 while a registry change is imported leaves its registry file in the prefix:
    // the next daemon removes it, and a link planted under such a name goes as a link,
    // its target untouched.
    void killedDuringRegistryChange()
    {
        const QString prefix = bottlesDir() + QLatin1Char('/') + m_bottle;
        const QString outside = QDir::homePath() + QStringLiteral("/outside.reg");
        QFile target(outside);
        QVERIFY(target.open(QIODevice::WriteOnly) && target.write("precious") == 8);
        target.close();
        QVERIFY(QFile::link(outside, prefix + QStringLiteral("/.kwb-Plantd.reg")));
        QVERIFY(QDir().mkpath(prefix + QStringLiteral("/.kwb-Folder.reg")));
        const QDBusPendingCall pending = asyncBottles(QStringLiteral("setDPI"), {m_bottle, 120});
        // Kill while "wine reg import" reads the file.
        // (Once the call is answered, the import is over and its file gone.)
        KWB_WAIT_UNLESS_FAILED(hidden(prefix, QStringLiteral(".kwb-*.reg")).size() > 2, ended(pending), 120000);
        killDaemon();

        QCOMPARE(bottles(QStringLiteral("list")).type(), QDBusMessage::ReplyMessage);
        // Only the folder, which is not one of the daemon's files, stays.
        QCOMPARE(hidden(prefix, QStringLiteral(".kwb-*.reg")), QStringList{QStringLiteral(".kwb-Folder.reg")});
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray("precious"));
        QDir(prefix + QStringLiteral("/.kwb-Folder.reg")).removeRecursively();
    }

    // A kill -9 during a creation can leave a child of the daemon (the copy of a prefix
    // template, a Wine process) writing into the staging folder: the next daemon ends it
    // and removes the folder for good, not just until the child writes again.
    void orphanWriterOfAStagingFolder()
    {
        if (daemonPid())
            killDaemon();
        const QString staging = bottlesDir() + QStringLiteral("/.creating-orphan");
        QVERIFY(QDir().mkpath(staging + QStringLiteral("/drive_c")));
        QProcess writer;
        writer.setWorkingDirectory(staging);
        writer.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                            QStringLiteral("while :; do mkdir -p \"$0/drive_c/$(date +%N)\"; sleep 0.05; done"), staging});
        QVERIFY(writer.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QDir(staging + QStringLiteral("/drive_c")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() > 2, 10000);

        // The next call starts the daemon.
        QCOMPARE(bottles(QStringLiteral("list")).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE_WITH_TIMEOUT(writer.state(), QProcess::NotRunning, 30000);
        // Nothing writes into the folder any more: once gone, it stays gone.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(staging), 30000);
        QVERIFY(hidden(bottlesDir(), QStringLiteral(".creating-*")).isEmpty());
    }

    // A bottle made by an older daemon (Wine's crash dialog on, its desktop linked to the
    // home folder though the user has a desktop folder, an association file older than its
    // registry) is brought up to date by the next daemon's start, before any program of it
    // runs.
    void olderBottleBroughtUpToDate()
    {
        if (daemonPid())
            killDaemon();
        const QString prefix = bottlesDir() + QLatin1Char('/') + m_bottle;
        const QStringList env{QStringLiteral("WINEPREFIX=") + prefix, QStringLiteral("WINEDEBUG=-all"),
                              QStringLiteral("WINEDLLOVERRIDES=mscoree,mshtml=")};
        // A registry change the killed daemon had started (it turns the crash dialog off in
        // the bottles it finds at its start) goes on without it: it ends first, or it would
        // set the value again after the delete below, or before it.
        KwbTest::run(QStringLiteral("wineserver"), {QStringLiteral("-w")}, 120000, env);
        QCOMPARE(KwbTest::run(KwbTest::wine(), {QStringLiteral("reg"), QStringLiteral("delete"), QStringLiteral("HKCU\\Software\\Wine\\WineDbg"),
                                                QStringLiteral("/v"), QStringLiteral("ShowCrashDialog"), QStringLiteral("/f")},
                              120000, env)
                     .exitCode,
                 0);
        // Wine's debugger as an older bottle has it: started for a crash, in a console window.
        QCOMPARE(KwbTest::run(KwbTest::wine(), {QStringLiteral("reg"), QStringLiteral("add"),
                                                QStringLiteral("HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug"),
                                                QStringLiteral("/v"), QStringLiteral("Debugger"), QStringLiteral("/d"),
                                                QStringLiteral("winedbg --auto %ld %ld"), QStringLiteral("/f")},
                              120000, env)
                     .exitCode,
                 0);
        KwbTest::run(QStringLiteral("wineserver"), {QStringLiteral("-w")}, 60000, env);
        auto crashDialogOff = [&prefix] {
            QFile reg(prefix + QStringLiteral("/user.reg"));
            return reg.open(QIODevice::ReadOnly) && reg.readAll().toLower().contains("\"showcrashdialog\"=dword:00000000");
        };
        auto debuggerOff = [&prefix] {
            QFile reg(prefix + QStringLiteral("/system.reg"));
            const QByteArray text = reg.open(QIODevice::ReadOnly) ? reg.readAll() : QByteArray();
            const int key = text.indexOf("[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\AeDebug]");
            return key >= 0 && text.mid(key, text.indexOf("\n[", key) - key).contains("\n\"Debugger\"=\"\"\n");
        };
        QVERIFY(!crashDialogOff());
        QVERIFY(!debuggerOff());
        QStringList users = QDir(prefix + QStringLiteral("/drive_c/users")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        users.removeAll(QStringLiteral("Public"));
        QCOMPARE(users.size(), 1);
        // The state an older daemon left, set up whatever Wine made of the folder (a link to
        // the home folder where the home has no desktop folder, but a folder of its own or
        // nothing at all where its making of the user folders did not run to its end).
        const QString desktopLink = prefix + QStringLiteral("/drive_c/users/") + users.first() + QStringLiteral("/Desktop");
        const QFileInfo desktop(desktopLink);
        if (desktop.isDir() && !desktop.isSymLink())
            QVERIFY(QDir(desktopLink).removeRecursively());
        else if (desktop.exists() || desktop.isSymLink())
            QVERIFY(QFile::remove(desktopLink));
        QVERIFY(QFile::link(QDir::homePath(), desktopLink));
        QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/Desktop")));
        QFile associations(prefix + QStringLiteral("/assosiate.json"));
        QVERIFY(associations.open(QIODevice::WriteOnly));
        associations.write("{}");
        const QDateTime old = QDateTime::currentDateTime().addDays(-1);
        QVERIFY(associations.setFileTime(old, QFileDevice::FileModificationTime));
        associations.close();

        // The next call starts the daemon.
        QCOMPARE(bottles(QStringLiteral("list")).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(desktopLink).symLinkTarget(), QDir::homePath() + QStringLiteral("/Desktop"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(associations.fileName()).lastModified() > old.addSecs(3600), 60000);
        // Saved by Wine's server a few seconds after the change.
        QTRY_VERIFY_WITH_TIMEOUT(crashDialogOff() && debuggerOff(), 120000);
    }

    void cleanupTestCase()
    {
        KwbTest::run(QStringLiteral("wineserver"), {QStringLiteral("-k")}, 30000,
                     {QStringLiteral("WINEPREFIX=") + bottlesDir() + QLatin1Char('/') + m_bottle});
    }
};

QTEST_GUILESS_MAIN(TestDaemonRecovery)
#include "tst_daemonrecovery.moc"
