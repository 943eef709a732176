// The runner's end against a scripted backend: the installer clean-up deletes a bottle only
// when it surely holds nothing, the end is reported with one usage event however often it
// is asked for, the executable is added to its bottle once, and runs in a shared public
// bottle are registered apart.
#include "exefileexecutor.h"
#include "exefilerunner.h"
#include "wineexelaunchbanner.h"
#include <logswidget.h>

#include <componentmanager.h>
#include <fakebackend.h>
#include <kwbtest.h>

#include <QDBusConnection>
#include <QDialog>
#include <QDBusConnectionInterface>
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

// Stands in for the bottle settings window, which lives in a layer above the runs.
class SettingsWindow : public QDialog
{
    Q_OBJECT

public:
    using QDialog::QDialog;

Q_SIGNALS:
    void closed();
};

} // namespace

class TestRunnerCleanup : public QObject
{
    Q_OBJECT

    FakeBackend m_fake;
    QTemporaryDir m_dir;
    QList<QJsonObject> m_events;

    QString copy(const QString &name, const QString &as)
    {
        const QString target = m_dir.filePath(as);
        if (!QFile::exists(target))
            QFile::copy(KwbTest::winprog(name), target);
        return target;
    }

    // Scripts a backend where the default runner is missing, so an executable run waits
    // for its download and never launches.
    void scriptWaitingRun(const QString &publicBottle = QString())
    {
        m_fake.setReply("Components", "list", {json({{"runner", QJsonObject{{"installed", QJsonArray()}}}})});
        ComponentManager::instance()->list();
        m_fake.setReply("Components", "install", {json({{"ok", true}})});
        m_fake.setReply("Bottles", "list", {QString("[]")});
        m_fake.setReply("Bottles", "checkPublicBottles", {publicBottle});
        m_fake.setReply("Bottles", "delete", {QString()});
        m_fake.setReply("Bottles", "updateExternalProgram", {json({{"ok", true}})});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!QDBusConnection::sessionBus().interface()->activatableServiceNames().value().contains(
            "com.kavlin.KavlinWineLauncher"));
        QVERIFY(m_fake.start());
        setExeFileRunnerEventSink([this](const QJsonObject &event) { m_events << event; });
    }

    void init()
    {
        m_fake.clearScripts();
        m_fake.clearCalls();
        m_events.clear();
    }

    // An installer's bottle is deleted only when its configuration is readable, lists no
    // program and the link scan finds none either.
    void installerBottle_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("programs");
        QTest::addColumn<bool>("links");
        QTest::addColumn<int>("deletes");
        QTest::newRow("empty") << true << false << false << 1;
        QTest::newRow("program registered") << true << true << false << 0;
        QTest::newRow("link not yet registered") << true << false << true << 0;
        QTest::newRow("configuration unreadable") << false << false << false << 0;
    }

    void installerBottle()
    {
        QFETCH(bool, readable);
        QFETCH(bool, programs);
        QFETCH(bool, links);
        QFETCH(int, deletes);
        scriptWaitingRun();
        QJsonObject config{{"Path", m_dir.filePath(QStringLiteral("prefix"))}, {"Runner", "kavlin-wine10-stable"}};
        config.insert("External_Programs",
                      programs ? QJsonObject{{"p1", QJsonObject{{"path", "C:\\\\app.exe"}}}} : QJsonObject());
        if (readable)
            m_fake.setReply("Bottles", "get", {json(config)});
        else
            m_fake.setError("Bottles", "get");
        m_fake.setReply("Bottles", "scanApplicationLinks", {links ? QString("[{\"name\":\"App\"}]") : QString("[]")});

        auto *runner = new ExeFileRunner(copy(QStringLiteral("kwbsetup.exe"), QStringLiteral("kwbsetup.exe")));
        const QPointer<ExeFileRunner> guard(runner);
        QSignalSpy finished(runner, &ProgramRun::emit_finished);
        QCOMPARE(runner->runExeFile(), 0);
        QVERIFY(m_fake.waitForCalls("Components", "install"));
        runner->cleanupInstaller(true);
        QVERIFY(finished.count() >= 1);
        QCOMPARE(m_fake.calls("Bottles", "delete").size(), deletes);
        QCOMPARE(m_events.size(), 1);
        QCOMPARE(m_events.first().value("action").toString(), QStringLiteral("launch_exe"));
        // Asked again (the banner's close, the bottle's deletion): no second clean-up or event.
        runner->cleanupInstaller(true);
        QCOMPARE(m_fake.calls("Bottles", "delete").size(), deletes);
        QCOMPARE(m_events.size(), 1);
        QTRY_VERIFY(guard.isNull());
    }

    // A run of a file starts before its banner is built: the banner then shows what the
    // start reported meanwhile, and the log view has it too.
    void bannerShowsWhatTheStartReported()
    {
        scriptWaitingRun();
        auto *runner = new ExeFileRunner(copy(QStringLiteral("window.exe"), QStringLiteral("kwbbanner.exe")));
        const QPointer<ExeFileRunner> guard(runner);
        QStringList steps;
        QStringList messages;
        connect(runner->exeExecutor(), &ExeFileExecutor::emitStep, this,
                [&steps](const QString &text) { steps << text; });
        connect(runner->exeExecutor(), &ExeFileExecutor::emitMsg, this,
                [&messages](const QString &text) { messages << text; });
        QCOMPARE(runner->runExeFile(), 0);
        QVERIFY(!steps.isEmpty());
        QVERIFY(!messages.isEmpty());
        WineExeLaunchBanner *banner = runner->launchBanner();
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->statusText(), steps.last());
        QCOMPARE(banner->messageText(), messages.last());
        QVERIFY(runner->logs()->toPlainText().contains(steps.first()));
        runner->cleanupInstaller(false);
        QTRY_VERIFY(guard.isNull());
    }

    // Windows reported twice (and a failure after them) add the executable once.
    void addedOnce()
    {
        scriptWaitingRun();
        m_fake.setReply("Bottles", "get", {json({{"Path", m_dir.filePath(QStringLiteral("prefix"))}})});
        auto *runner = new ExeFileRunner(copy(QStringLiteral("window.exe"), QStringLiteral("kwbadd.exe")));
        const QPointer<ExeFileRunner> guard(runner);
        QCOMPARE(runner->runExeFile(), 0);
        QVERIFY(m_fake.waitForCalls("Components", "install"));
        ExeFileExecutor *executor = runner->exeExecutor();
        emit executor->windowPopuped();
        emit executor->windowPopuped();
        emit executor->runFailed(false, false);
        QVERIFY(m_fake.waitForCalls("Bottles", "updateExternalProgram"));
        QTest::qWait(300);
        QCOMPARE(m_fake.calls("Bottles", "updateExternalProgram").size(), 1);
        QVERIFY(!runner->addedProgram().isEmpty());
        runner->launchBanner()->close();
        QTRY_VERIFY(guard.isNull());
    }

    // Debugging an executable: its bottle is created first, the settings window loads it,
    // and closing the window ends the run without a usage event; the bottle keeps the
    // executable's size once.
    void bottleSettingsRun()
    {
        scriptWaitingRun();
        QDir().mkpath(m_dir.filePath(QStringLiteral("settingsprefix")));
        m_fake.setReply("Bottles", "get", {json({{"Path", m_dir.filePath(QStringLiteral("settingsprefix"))}})});
        m_fake.setReply("Bottles", "createBottles", {json({{"ok", true}})});
        QPointer<SettingsWindow> window;
        QString loaded;
        const QString exe = copy(QStringLiteral("window.exe"), QStringLiteral("kwbdebug.exe"));
        auto *runner = new ExeFileRunner(exe);
        connect(runner, &ExeFileRunner::bottleSettingsWanted, this,
                [&window, runner](const QString &, QWidget *parent, bool) {
                    window = new SettingsWindow(parent);
                    runner->setBottleSettingsWindow(window);
                });
        connect(runner, &ExeFileRunner::bottleSettingsBottleReady, this,
                [&loaded](QWidget *, const QString &bottle) { loaded = bottle; });
        const QPointer<ExeFileRunner> guard(runner);
        QSignalSpy finished(runner, &ProgramRun::emit_finished);
        QCOMPARE(runner->runInBottleConfig(), 0);
        QCOMPARE(m_fake.calls("Bottles", "createBottles").size(), 1);
        QCOMPARE(loaded, runner->runBottleName());
        QVERIFY(window && window->isVisible());
        QVERIFY(!runner->launchBanner()->isVisible());

        emit window->closed();
        QVERIFY(finished.count() >= 1);
        QVERIFY(m_events.isEmpty());
        QFile size(m_dir.filePath(QStringLiteral("settingsprefix/.installer_size")));
        QVERIFY(size.open(QIODevice::ReadOnly));
        QCOMPARE(size.readAll(), QByteArray::number(QFileInfo(exe).size()));
        QTRY_VERIFY(guard.isNull());
    }

    // The installer's size goes into the bottle once: whatever is at its name already (an
    // earlier size, or a link a program planted to have a file of the user written) stays
    // as it is.
    void installerSizeIsWrittenOnce_data()
    {
        QTest::addColumn<QString>("present"); // "", "file" or "link"
        QTest::newRow("nothing there") << "";
        QTest::newRow("an earlier size") << "file";
        QTest::newRow("a planted link") << "link";
    }
    void installerSizeIsWrittenOnce()
    {
        QFETCH(QString, present);
        QTemporaryDir prefix;
        QTemporaryDir outside;
        const QString exe = copy(QStringLiteral("window.exe"), QStringLiteral("kwbsize.exe"));
        const QString name = prefix.filePath(QStringLiteral(".installer_size"));
        const QString victim = outside.filePath(QStringLiteral("victim"));
        QFile kept(present == QLatin1String("link") ? victim : name);
        if (!present.isEmpty()) {
            QVERIFY(kept.open(QIODevice::WriteOnly));
            kept.write("7");
            kept.close();
        }
        if (present == QLatin1String("link"))
            QVERIFY(QFile::link(victim, name));
        ExeFileRunner::writeInstallerSize(prefix.path(), exe);
        QCOMPARE(QFileInfo(name).isSymLink(), present == QLatin1String("link"));
        QFile written(present == QLatin1String("link") ? victim : name);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), present.isEmpty() ? QByteArray::number(QFileInfo(exe).size()) : QByteArray("7"));
    }

    // Two executables sent to the same public bottle are two registered runs; the bottle
    // itself is the run's bottle, and its failed view offers no debugging.
    void publicBottleRuns()
    {
        scriptWaitingRun(QStringLiteral("public/shared"));
        m_fake.setReply("Bottles", "get", {json({{"Path", m_dir.filePath(QStringLiteral("prefix"))}})});
        auto *first = new ExeFileRunner(copy(QStringLiteral("window.exe"), QStringLiteral("kwbpub1.exe")));
        auto *second = new ExeFileRunner(copy(QStringLiteral("console.exe"), QStringLiteral("kwbpub2.exe")));
        QCOMPARE(first->runExeFile(), 0);
        QCOMPARE(second->runExeFile(), 0);
        QCOMPARE(first->runBottleName(), QStringLiteral("public/shared"));
        QCOMPARE(second->runBottleName(), QStringLiteral("public/shared"));
        QVERIFY(first->bottleName() != second->bottleName());
        QVERIFY(!first->launchBanner()->debugActionsEnabled);
        first->cleanupInstaller(false);
        second->cleanupInstaller(false);
    }
};

QTEST_MAIN(TestRunnerCleanup)
#include "tst_runnercleanup.moc"
