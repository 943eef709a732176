#include "daemonclient.h"
#include "kwbtest.h"

#include <machinepaths.h>

#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace DaemonClient;

// The runner's prefix template that new bottles are copied from, and the making of a
// prefix with Wine: what another process holds or planted there ends a creation cleanly
// or is replaced, never waited on for good, and a failed first start of Wine is tried once
// more.
class TestDaemonTemplates : public QObject
{
    Q_OBJECT

    const QString m_runner = QStringLiteral("kavlin-wine10-stable");
    // How long a creation waits for a template lock that another process holds (seconds).
    static constexpr int lockBound = 20;

    static QString templatesDir()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
               + QStringLiteral("/kavlin-wine-launcher/templates");
    }

    static QDBusPendingCall createAsync(const QString &bottle, const QString &runner = QString())
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/com/kavlin/Manager/Bottles"),
                                                              QStringLiteral("com.kavlin.Manager.Bottles"),
                                                              QStringLiteral("createBottles"));
        message.setArguments({bottle, runner});
        return QDBusConnection::sessionBus().asyncCall(message, 900000);
    }

    // The reply of a call, waited for with the event loop running.
    static QJsonObject replyOf(const QDBusPendingCall &call)
    {
        QDBusPendingCallWatcher watcher(call);
        if (!watcher.isFinished()) {
            QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
            if (!finished.wait(900000))
                return QJsonObject{{QStringLiteral("error"), QStringLiteral("no reply within 900 s")}};
        }
        const QDBusMessage reply = watcher.reply();
        return reply.type() == QDBusMessage::ReplyMessage ? object(reply)
                                                           : QJsonObject{{QStringLiteral("error"), reply.errorMessage()}};
    }

    static QStringList stagingFolders()
    {
        return QDir(MachinePaths::bottlesDir()).entryList({QStringLiteral(".creating-*")}, QDir::Dirs | QDir::Hidden);
    }

private Q_SLOTS:
    void initTestCase()
    {
        KWB_REQUIRE_WINE();
        QVERIFY(setActivationEnvironment({{QStringLiteral("KAVLIN_WINE_TEMPLATE_LOCK_TIMEOUT"), QString::number(lockBound)}}));
        QVERIFY(QDir().mkpath(templatesDir()));
    }

    // Another process holds the template lock: the creation ends with "busy" after the
    // bound, the daemon answers other calls meanwhile, and nothing of the bottle is left.
    void heldTemplateLockEndsTheCreationBusy()
    {
        const QString lockPath = templatesDir() + QLatin1Char('/') + m_runner + QStringLiteral(".lock");
        const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX), 0);
        const QDBusPendingCall creation = createAsync(QStringLiteral("locked-out"));
        const QDBusMessage list = bottles(QStringLiteral("list"), {}, 60000);
        QCOMPARE(list.type(), QDBusMessage::ReplyMessage);
        QVERIFY2(!creation.isFinished(), "the creation ended before the lock's bound");
        const QJsonObject result = replyOf(creation);
        ::close(fd);
        QVERIFY2(!result.value(QStringLiteral("ok")).toBool(), QJsonDocument(result).toJson().constData());
        QVERIFY2(result.value(QStringLiteral("error")).toString().startsWith(QStringLiteral("busy:")),
                 QJsonDocument(result).toJson().constData());
        QVERIFY(!array(bottles(QStringLiteral("list"))).contains(QStringLiteral("locked-out")));
        QVERIFY(stagingFolders().isEmpty());
    }

    // A pipe in the place of the template's stamp is never opened for a read that would wait
    // for a writer: the first creation makes the template and writes its stamp in the pipe's
    // place, and the next one is copied from the template.
    void pipeAtTheStampIsReplaced()
    {
        const QString stamp = templatesDir() + QLatin1Char('/') + m_runner + QStringLiteral(".stamp");
        QFile::remove(stamp);
        QCOMPARE(::mkfifo(QFile::encodeName(stamp).constData(), 0600), 0);
        const QDBusPendingCall creation = createAsync(QStringLiteral("first"));
        QCOMPARE(bottles(QStringLiteral("list"), {}, 60000).type(), QDBusMessage::ReplyMessage);
        const QJsonObject first = replyOf(creation);
        QVERIFY2(first.value(QStringLiteral("ok")).toBool(), QJsonDocument(first).toJson().constData());
        const QFileInfo written(stamp);
        QVERIFY(written.isFile() && !written.isSymLink());
        QFile file(stamp);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll().startsWith("wine-"), "the stamp does not name the runner's Wine");
        QVERIFY(QFileInfo::exists(templatesDir() + QLatin1Char('/') + m_runner + QStringLiteral("/system.reg")));

        const QJsonObject second = replyOf(createAsync(QStringLiteral("second")));
        QVERIFY2(second.value(QStringLiteral("ok")).toBool(), QJsonDocument(second).toJson().constData());
        QVERIFY(QFileInfo::exists(MachinePaths::bottlesDir() + QStringLiteral("/second/system.reg")));
    }

    // Wine's own start fails the first time ("could not load kernel32.dll"): the prefix is
    // made anew in a clean folder, and the creation succeeds.
    void failedFirstWineStartIsRetried()
    {
        const QString runner = QStringLiteral("flaky");
        const QString bin = MachinePaths::runnersDir() + QLatin1Char('/') + runner + QStringLiteral("/bin");
        QVERIFY(QDir().mkpath(bin));
        const QString failedOnce = MachinePaths::runnersDir() + QLatin1Char('/') + runner + QStringLiteral("/failed-once");
        QFile loader(bin + QStringLiteral("/wine64"));
        QVERIFY(loader.open(QIODevice::WriteOnly));
        loader.write("#!/bin/sh\n"
                     "if [ \"$1\" = wineboot ] && [ \"$2\" = --init ] && mkdir \"" + QFile::encodeName(failedOnce) + "\" 2>/dev/null; then\n"
                     "  mkdir -p \"$WINEPREFIX/drive_c/windows\"\n"
                     "  echo 'wine: could not load kernel32.dll, status c0000135' >&2\n"
                     "  exit 53\n"
                     "fi\n"
                     "exec \"" + QFile::encodeName(KwbTest::wine()) + "\" \"$@\"\n");
        loader.close();
        QVERIFY(loader.setPermissions(loader.permissions() | QFileDevice::ExeOwner));
        QVERIFY(QFile::link(QStringLiteral("/usr/bin/wine"), bin + QStringLiteral("/wine")));
        QVERIFY(QFile::link(QStringLiteral("/usr/bin/wineserver"), bin + QStringLiteral("/wineserver")));

        const QJsonObject result = replyOf(createAsync(QStringLiteral("retried"), runner));
        QVERIFY2(result.value(QStringLiteral("ok")).toBool(), QJsonDocument(result).toJson().constData());
        QVERIFY2(QFileInfo(failedOnce).isDir(), "the first start of Wine was not made");
        const QString prefix = MachinePaths::bottlesDir() + QStringLiteral("/retried");
        QVERIFY(QFileInfo::exists(prefix + QStringLiteral("/system.reg")));
        QVERIFY(stagingFolders().isEmpty());
    }

    void cleanupTestCase()
    {
        for (const QString &bottle : {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("retried")})
            KwbTest::run(QStringLiteral("wineserver"), {QStringLiteral("-k")}, 30000,
                         {QStringLiteral("WINEPREFIX=") + MachinePaths::bottlesDir() + QLatin1Char('/') + bottle});
    }
};

QTEST_GUILESS_MAIN(TestDaemonTemplates)
#include "tst_daemontemplates.moc"
