// The executor's repairs against a scripted backend: every fix is applied once per run, the
// runner switch happens once, and a failed runner download falls back to a runner that is
// installed. The bottle's runner does not exist, so each launch ends at once (the launcher
// script refuses it) with the Wine log written here beforehand.
#include "exefileexecutor.h"

#include <componentmanager.h>
#include <fakebackend.h>
#include <kwbtest.h>

#include <QDBusConnection>
#include <QScopedPointer>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

const QString bottle = QStringLiteral("repair-bottle");

} // namespace

class TestExecutorRepair : public QObject
{
    Q_OBJECT

    FakeBackend m_fake;
    QTemporaryDir m_dir;
    QString m_exe;

    QString logFile() const { return m_dir.filePath(QStringLiteral("prefix/logs/wine-kwbprogram.exe.txt")); }

    void writeLog(const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(logFile()).path());
        QFile file(logFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    void setComponents(const QStringList &installed, const QStringList &supported, bool repository = true)
    {
        m_fake.setReply("Components", "list",
                        {json({{"runner", QJsonObject{{"installed", QJsonArray::fromStringList(installed)},
                                                       {"supported", QJsonArray::fromStringList(supported)}}},
                               {"repository", repository}})});
        ComponentManager::instance()->list();
    }

    void scriptBottle(const QString &runner)
    {
        m_fake.setReply("Bottles", "get",
                        {json({{"Path", m_dir.filePath(QStringLiteral("prefix"))}, {"Runner", runner}})});
        m_fake.setReply("Bottles", "list", {QString("[\"%1\"]").arg(bottle)});
        m_fake.setReply("Bottles", "checkPublicBottles", {QString()});
    }

    // Each end of a launch: the outcome signals, recorded.
    struct Outcome {
        QList<QPair<bool, bool>> failures;
        int successes = 0;
    };

    ExeFileExecutor *makeExecutor(Outcome &outcome)
    {
        auto *executor = new ExeFileExecutor(m_exe, this);
        executor->setBottleName(bottle);
        connect(executor, &ExeFileExecutor::runFailed, this,
                [&outcome](bool canFix, bool successed) { outcome.failures << qMakePair(canFix, successed); });
        connect(executor, &ExeFileExecutor::runSuccessed, this, [&outcome] { ++outcome.successes; });
        return executor;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!QDBusConnection::sessionBus().interface()->activatableServiceNames().value().contains(
            "com.kavlin.KavlinWineLauncher"));
        QVERIFY(m_fake.start());
        m_exe = m_dir.filePath(QStringLiteral("kwbprogram.exe"));
        QVERIFY(QFile::copy(KwbTest::winprog(QStringLiteral("window.exe")), m_exe));
    }

    void init()
    {
        m_fake.clearScripts();
        m_fake.clearCalls();
        QFile::remove(logFile());
    }

    // A log that names a component and a DLL to override: Repair applies both, the
    // relaunch finds the same lines, and nothing is applied again; the run ends.
    void eachFixOnce()
    {
        scriptBottle(QStringLiteral("no-such-runner"));
        setComponents({QStringLiteral("kavlin-wine10-stable")}, {});
        m_fake.setReply("Bottles", "getExternalProgramsDllList", {QString("[\"kwbdll\"]")});
        m_fake.setReply("Bottles", "installDependency", {});
        m_fake.setReply("Bottles", "updateDllOverride", {QString()});
        writeLog("err:module:import_dll Library MFC42.DLL (which is needed by L\"C:\\\\x.exe\") not found\n"
                 "wine: Call from 7BC2BA20 to unimplemented function ntdll.dll.RtlFoo, aborting\n");
        Outcome outcome;
        ExeFileExecutor *executor = makeExecutor(outcome);
        executor->initEnvironment();
        QTRY_COMPARE_WITH_TIMEOUT(outcome.failures.size(), 1, 60000);
        QCOMPARE(outcome.failures.first(), qMakePair(true, false));
        QCOMPARE(executor->pendingComponents(), QStringList{QStringLiteral("mfc42")});
        QCOMPARE(executor->pendingDllOverrides(), QStringList{QStringLiteral("kwbdll")});

        executor->applyFixesOrRetry();
        QVERIFY(m_fake.waitForCalls("Bottles", "installDependency"));
        m_fake.emitSignal("Bottles", "dependencySetupDone", {bottle, QString("mfc42"), QString("{\"ok\":true}")});
        QTRY_COMPARE_WITH_TIMEOUT(outcome.failures.size(), 2, 60000);
        QCOMPARE(outcome.failures.last(), qMakePair(false, false));
        QTest::qWait(500);
        QCOMPARE(outcome.failures.size(), 2);
        QCOMPARE(m_fake.calls("Bottles", "installDependency").size(), 1);
        QCOMPARE(m_fake.calls("Bottles", "updateDllOverride").size(), 1);
        QCOMPARE(m_fake.calls("Bottles", "updateDllOverride").first().args.mid(0, 3),
                 QVariantList({bottle, QString("kwbdll"), QString("n,b")}));
        QCOMPARE(m_fake.calls("Bottles", "setRunner").size(), 0);
        delete executor;
    }

    // The same log where the backend has no component repository: a repair would have to
    // install the component, so none is offered, and the reason names the missing file in
    // the words a start from the library uses (not the component's name of our own).
    void noRepairWithoutRepository()
    {
        scriptBottle(QStringLiteral("no-such-runner"));
        setComponents({QStringLiteral("kavlin-wine10-stable")}, {QStringLiteral("kavlin-wine-staging")}, false);
        m_fake.setReply("Bottles", "getExternalProgramsDllList", {QString("[\"kwbdll\"]")});
        writeLog("err:module:import_dll Library MFC42.DLL (which is needed by L\"C:\\\\x.exe\") not found\n"
                 "wine: Call from 7BC2BA20 to unimplemented function ntdll.dll.RtlFoo, aborting\n");
        Outcome outcome;
        QScopedPointer<ExeFileExecutor> executor(makeExecutor(outcome));
        executor->initEnvironment();
        QTRY_COMPARE_WITH_TIMEOUT(outcome.failures.size(), 1, 60000);
        QCOMPARE(outcome.failures.first(), qMakePair(false, false));
        QCOMPARE(executor->failureReason(), QStringLiteral("MFC42.DLL, which the program needs, is missing."));
        QVERIFY(m_fake.calls("Bottles", "installDependency").isEmpty());
        QVERIFY(m_fake.calls("Bottles", "setRunner").isEmpty());
    }

    // No window and nothing in the log: one switch to the staging runner, then the final
    // failure; asking again does not switch again.
    void stagingOnce()
    {
        scriptBottle(QStringLiteral("no-such-runner"));
        setComponents({QStringLiteral("kavlin-wine10-stable")}, {QStringLiteral("kavlin-wine-staging")});
        m_fake.setReply("Bottles", "setRunner", {QString()});
        writeLog("nothing to see\n");
        Outcome outcome;
        ExeFileExecutor *executor = makeExecutor(outcome);
        QSignalSpy messages(executor, &ExeFileExecutor::emitMsg);
        executor->initEnvironment();
        QTRY_COMPARE_WITH_TIMEOUT(outcome.failures.size(), 1, 60000);
        QCOMPARE(outcome.failures.first(), qMakePair(true, false));

        executor->applyFixesOrRetry();
        QVERIFY(m_fake.waitForCalls("Bottles", "setRunner"));
        QCOMPARE(m_fake.calls("Bottles", "setRunner").first().args.mid(0, 2),
                 QVariantList({bottle, QString("kavlin-wine-staging")}));
        m_fake.emitSignal("Bottles", "component_setup_done",
                          {bottle, QString("runner"), QString("kavlin-wine-staging"), QString("{}")});
        QTRY_COMPARE_WITH_TIMEOUT(outcome.failures.size(), 2, 60000);
        QCOMPARE(outcome.failures.last(), qMakePair(false, false));

        executor->applyFixesOrRetry();
        QTRY_COMPARE(outcome.failures.size(), 3);
        QCOMPARE(outcome.failures.last(), qMakePair(false, false));
        QCOMPARE(m_fake.calls("Bottles", "setRunner").size(), 1);
        delete executor;
    }

    // A runner download that fails falls back to an installed runner, never to the one
    // that failed; with no other runner the run fails without creating a bottle.
    void downloadFallback_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("fallback");
        QTest::newRow("other runner installed") << QStringList{QStringLiteral("kwb-other")} << QStringLiteral("kwb-other");
        QTest::newRow("nothing installed") << QStringList() << QString();
    }

    void downloadFallback()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, fallback);
        m_fake.setReply("Bottles", "list", {QString("[]")});
        m_fake.setReply("Bottles", "checkPublicBottles", {QString()});
        m_fake.setReply("Bottles", "createBottles", {json({{"ok", true}})});
        m_fake.setReply("Components", "install", {json({{"ok", true}})});
        setComponents(installed, {QStringLiteral("kavlin-wine10-stable")});
        Outcome outcome;
        // Deleted however the row ends: a leftover would answer the next row's signals.
        QScopedPointer<ExeFileExecutor> executor(makeExecutor(outcome));
        executor->initEnvironment();
        QVERIFY(m_fake.waitForCalls("Components", "install"));
        QCOMPARE(m_fake.calls("Components", "install").first().args,
                 QVariantList({QString("runner"), QString("kavlin-wine10-stable")}));
        m_fake.emitSignal("Components", "installed",
                          {0, QString("runner"), QString("kavlin-wine10-stable"), QString("download failed")});
        if (fallback.isEmpty()) {
            QTRY_COMPARE(outcome.failures.size(), 1);
            QCOMPARE(outcome.failures.first(), qMakePair(false, false));
            QCOMPARE(m_fake.calls("Bottles", "createBottles").size(), 0);
        } else {
            QVERIFY(m_fake.waitForCalls("Bottles", "createBottles"));
            QCOMPARE(m_fake.calls("Bottles", "createBottles").first().args, QVariantList({bottle, fallback}));
        }
    }

    // A repair whose component cannot be installed ends without a pointless relaunch, with
    // one sentence for the banner. Without a component repository no repair can help; after
    // any other failure Repair installs that component again.
    void failedRepair_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("canRepairAgain");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no repository") << "no component repository is configured" << false
                                       << "The repair could not install mfc42 because no component repository is set up.";
        QTest::newRow("download broke off") << "download of mfc42 failed: timed out" << true
                                            << "The repair could not install mfc42.";
    }
    void failedRepair()
    {
        QFETCH(QString, error);
        QFETCH(bool, canRepairAgain);
        QFETCH(QString, reason);
        scriptBottle(QStringLiteral("kavlin-wine10-stable"));
        setComponents({QStringLiteral("kavlin-wine10-stable")}, {});
        m_fake.setReply("Bottles", "installDependency", {});
        Outcome outcome;
        QScopedPointer<ExeFileExecutor> executor(makeExecutor(outcome));
        QStringList messages;
        connect(executor.data(), &ExeFileExecutor::emitMsg, this, [&messages](const QString &text) { messages << text; });
        executor->setFixup(bottle, QStringLiteral("u1"), {QStringLiteral("mfc42")});
        executor->applyFixesOrRetry();
        QVERIFY(m_fake.waitForCalls("Bottles", "installDependency"));
        const QString result = json({{"ok", false}, {"error", error}});
        m_fake.emitSignal("Bottles", "dependencySetupDone", {bottle, QString("mfc42"), result});
        QTRY_COMPARE(outcome.failures.size(), 1);
        QCOMPARE(outcome.failures.first(), qMakePair(canRepairAgain, false));
        QCOMPARE(executor->failureReason(), reason);
        // The backend's own words are in the run's log.
        QVERIFY2(messages.contains("mfc42: " + error), qPrintable(messages.join('\n')));
        QVERIFY(!executor->isAwaitingEnd());
        if (canRepairAgain) {
            executor->applyFixesOrRetry();
            QVERIFY(m_fake.waitForCalls("Bottles", "installDependency", 2));
            QCOMPARE(m_fake.calls("Bottles", "installDependency").last().args,
                     QVariantList({bottle, QStringLiteral("mfc42")}));
            QVERIFY(executor->failureReason().isEmpty());
        }
    }

    // A bottle the backend could not make ends the run as failed, with the backend's
    // reason, and nothing is launched in it.
    void failedBottleCreation_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused with a reason")
            << json({{"ok", false}, {"error", "wineboot failed: no display"}})
            << QStringLiteral("could not be made: wineboot failed: no display");
        QTest::newRow("refused without a reason") << json({{"ok", false}}) << QStringLiteral("could not be made.");
    }

    void failedBottleCreation()
    {
        QFETCH(QString, reply);
        QFETCH(QString, reason);
        m_fake.setReply("Bottles", "list", {QString("[]")});
        m_fake.setReply("Bottles", "checkPublicBottles", {QString()});
        m_fake.setReply("Bottles", "createBottles", {reply});
        setComponents({QStringLiteral("kavlin-wine10-stable")}, {QStringLiteral("kavlin-wine10-stable")});
        Outcome outcome;
        QScopedPointer<ExeFileExecutor> executor(makeExecutor(outcome));
        executor->initEnvironment();
        QTRY_COMPARE(outcome.failures.size(), 1);
        QCOMPARE(outcome.failures.first(), qMakePair(false, false));
        QVERIFY2(executor->failureReason().contains(reason), qPrintable(executor->failureReason()));
        QCOMPARE(outcome.successes, 0);
        QVERIFY(!executor->isAwaitingEnd());
    }
};

QTEST_MAIN(TestExecutorRepair)
#include "tst_executorrepair.moc"
