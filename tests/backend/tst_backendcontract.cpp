// The backend client against the real daemon on the test's private bus (started on demand
// by D-Bus activation): each call reaches the daemon with the right arguments, and its
// reply or signal is read back. One bottle is created (a real Wine prefix) and shared by
// the test functions, in order.
#include "appsubmissioninfo.h"
#include "bottleactions.h"
#include "bottlereaders.h"
#include "bottlesconfig.h"
#include "componentmanager.h"
#include "dependencyinstallqueue.h"
#include "installermanager.h"
#include "offlinedependency.h"

#include "kwbtest.h"

#include <QDBusReply>
#include <QJsonObject>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

namespace {
// The one bottle that the functions below pass along. createBottle() requires that the name is not
// yet in the daemon's list, and removeProgramAndEmptyBottle() deletes the bottle again, so the
// functions between the two depend on running in the order they are declared.
const QString bottle = QStringLiteral("contract-bottle");
const QString runner = QStringLiteral("kavlin-wine10-stable");
} // namespace

class TestBackendContract : public QObject
{
    Q_OBJECT

private:
    // Set by addProgram() and read by the rating, submission and removal functions. It is empty
    // until then, so these cannot be run by themselves without addProgram() and createBottle()
    // before them.
    QString m_programId;

private Q_SLOTS:
    void initTestCase()
    {
        KWB_REQUIRE_WINE();
        // Keep the program signals subscribed from the start.
        BottlesConfig::instance();
    }

    void createBottle()
    {
        BottlesConfig *bottles = BottlesConfig::instance();
        QVERIFY(!bottles->list().contains(bottle));
        QVERIFY(bottles->get(bottle).isEmpty());
        // The spy is made before the call, so that the signal cannot arrive unobserved.
        // createBottles() gives its outcome through bottlesCreated: the bottle's name first, then
        // the daemon's result as a JSON object.
        QSignalSpy created(bottles, &BottlesConfig::bottlesCreated);
        const KwbTest::DaemonWatch daemon;
        bottles->createBottles(bottle, runner);
        KWB_WAIT_UNLESS_FAILED(!created.isEmpty(), daemon.left(), 120000);
        QCOMPARE(created.at(0).at(0).toString(), bottle);
        // The whole result is printed on failure, since a bare false for "ok" would not tell why
        // the creation failed.
        QVERIFY2(created.at(0).at(1).toJsonObject().value("ok").toBool(),
                 qPrintable(QJsonDocument(created.at(0).at(1).toJsonObject()).toJson()));
        // The signal alone is not enough: the daemon's own list must now hold the name that was
        // absent at the start of this function.
        QVERIFY(bottles->list().contains(bottle));
    }

    void readersSeeTheBottle()
    {
        const QString path = bottlePath(bottle);
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(QFileInfo(path + "/drive_c").isDir());
        QCOMPARE(bottleRunner(bottle), runner);
        // The programs info must agree with the single readers: the same folder that bottlePath()
        // gives, and no programs, because addProgram() has not run yet.
        const BottleProgramsInfo info = bottleProgramsInfo(bottle);
        QCOMPARE(info.bottleName, bottle);
        QCOMPARE(info.bottleFolder, path);
        QVERIFY(info.programs.isEmpty());
        // No install is under way in a bottle that was just created, so both "installing" readers
        // must answer with nothing. The dependency reader gives one name as a string, the
        // component reader a collection for one component type.
        QCOMPARE(BottlesConfig::instance()->getInstallingDependency(bottle), QString());
        QVERIFY(BottlesConfig::instance()->getInstallingComponents(bottle, "dxvk").isEmpty());
    }

    void componentsListTheRunner()
    {
        QVERIFY(ComponentManager::instance()->installedRunners.contains(runner));
    }

    // The new id reaches the client twice, as the return value of addProgramToBottle() and as the
    // second argument of program_added. Both must be the same, because the later functions address
    // the program by the returned one.
    void addProgram()
    {
        BottlesConfig *bottles = BottlesConfig::instance();
        QSignalSpy added(bottles, &BottlesConfig::program_added);
        const QString exe = KwbTest::winprog("console.exe");
        m_programId = addProgramToBottle(bottle, exe, "Console");
        // 36 characters is a UUID written with its hyphens and without braces: 32 hexadecimal
        // digits and 4 hyphens.
        QCOMPARE(m_programId.size(), 36);
        // The signal is delivered by the event loop and may still be on its way when the call
        // returns, so the size is polled and not read once.
        QTRY_COMPARE(added.size(), 1);
        QCOMPARE(added.at(0).at(0).toString(), bottle);
        QCOMPARE(added.at(0).at(1).toString(), m_programId);
        // The third argument is JSON text, not an object, and has to be parsed before the name can
        // be compared.
        const QJsonObject row = QJsonDocument::fromJson(added.at(0).at(2).toString().toUtf8()).object();
        QCOMPARE(row.value("name").toString(), QString("Console"));

        const auto entry = programEntry(bottleProgramsInfo(bottle), m_programId);
        QVERIFY(entry.has_value());
        QCOMPARE(entry->entry.value("path").toString(), exe);
        QCOMPARE(programExePath(bottle, m_programId), exe);
        // Ids are compared with their case: the same id in capitals must find no entry.
        QVERIFY(!programEntry(bottleProgramsInfo(bottle), m_programId.toUpper()).has_value());
    }

    // A program the daemon refuses is reported as refused, not as added.
    void refusedProgramHasNoId()
    {
        // The warning is part of the expectation: the test library fails the function if an
        // ignored message does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the backend refused the program"));
        QCOMPARE(addProgramToBottle("no-such-bottle", "/bin/true", "x"), QString());
    }

    void rating_data()
    {
        // The stored value is kept within 1 to 5: 9 comes down to 5, 3 stays, and both 0 and -3 go
        // up to 1. There is thus no stored rating of 0 through this call.
        QTest::addColumn<int>("stars");
        QTest::addColumn<int>("stored");
        QTest::newRow("9") << 9 << 5;
        QTest::newRow("3") << 3 << 3;
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("-3") << -3 << 1;
    }

    void rating()
    {
        QFETCH(int, stars);
        QFETCH(int, stored);
        QSignalSpy updated(BottlesConfig::instance(), &BottlesConfig::program_updated);
        updateProgramRating(bottle, m_programId, stars);
        // One update signal is expected for each row, also when the stored value does not change:
        // the row "-3" follows "0", which has already stored 1. The signal also marks the moment
        // from which the new value can be read.
        QTRY_COMPARE(updated.size(), 1);
        QCOMPARE(bottlePrograms(bottle).value(m_programId).toObject().value("stars").toInt(), stored);
    }

    void ratingOfUnknownProgramSendsNothing()
    {
        QSignalSpy updated(BottlesConfig::instance(), &BottlesConfig::program_updated);
        // The text is matched exactly, with the bottle's name at its end. The warning shows that
        // the unknown id was noticed, while the checks below show that no entry was made for it
        // and no update was signalled.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable("program nope not in bottles: " + bottle));
        updateProgramRating(bottle, "nope", 3);
        QVERIFY(!bottlePrograms(bottle).contains("nope"));
        QCOMPARE(updated.size(), 0);
    }

    void emulatorChoice()
    {
        BottlesConfig *bottles = BottlesConfig::instance();
        // A new bottle has no emulator chosen, which is read back as an empty name.
        QCOMPARE(bottles->getEmulators(bottle).using_, QString());
        bottles->setEmulator(bottle, "box64");
        // The choice is confirmed by asking again: the macro evaluates getEmulators() anew on each
        // attempt, until the daemon reports the emulator or the time runs out.
        QTRY_COMPARE(bottles->getEmulators(bottle).using_, QString("box64"));
    }

    void scanLinksAnswers()
    {
        // Nothing was installed: no new shortcuts, and no failure.
        const QJsonArray links =
            BottlesConfig::instance()->scanApplicationLinks(bottle, QDateTime::currentDateTime());
        QVERIFY(links.isEmpty());
    }

    void submissionBookkeeping()
    {
        // Any "AppSubmissionInfo::... error:" line means a call the daemon did not take.
        static QStringList errors;
        // The list is static because the handler below is passed as a plain function pointer: such
        // a lambda can capture nothing, but it can use a static local. A static keeps its content
        // between calls, hence the clearing.
        errors.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) {
                // Messages with another prefix are dropped while this handler is installed, as it
                // does not pass them on to the previous one.
                if (message.startsWith("AppSubmissionInfo::"))
                    errors << message;
            });
        AppSubmissionInfo *info = AppSubmissionInfo::instance();
        // The answers of these three queries are not checked, as they are the daemon's decision.
        // What counts is that no call leaves an error line in the list.
        info->shouldShowTipsDialog(m_programId);
        info->appSubmissionEntryVisible(m_programId);
        info->getCanAppSubmit(m_programId);
        info->setTipsLevel(m_programId, 2);
        const QJsonObject details{{"contributor", "c1"}, {"contributorEmail", "e1"}};
        info->saveSubmitInfo(m_programId, details);
        // What was saved under the program's id must come back unchanged, as an equal JSON object.
        QCOMPARE(info->loadSubmitInfo(m_programId), details);
        const QJsonObject wish{{"contributor", "w"}, {"contributorEmail", "we"}};
        // The wish info is saved and loaded under an empty key, so a null QString must be accepted
        // as an argument in both directions.
        info->saveWishInfo(QString(), wish);
        QCOMPARE(info->loadWishInfo(QString()), wish);
        // The flag is read before and after it is set. Without the first check, a reader that
        // gives true for any program would pass.
        QVERIFY(!info->hasAppSubmited(m_programId));
        info->setHasAppSubmited(m_programId);
        QVERIFY(info->hasAppSubmited(m_programId));
        // The previous handler is put back before the last check, so that messages from here on
        // are treated as usual again.
        qInstallMessageHandler(previous);
        QCOMPARE(errors, QStringList());
    }

    // Component changes: the call carries the constant true, the outcome comes back as
    // the component signals naming the bottle first.
    void componentChanges_data()
    {
        // The first row sets the runner that the bottle already has, so it changes nothing but
        // must still be answered. The other rows pass "-" and an empty string as the name, and
        // both must come back in the signal exactly as they were sent.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("same runner") << "runner" << runner;
        QTest::newRow("dxvk off") << "dxvk" << "-";
        QTest::newRow("vkd3d off") << "vkd3d" << "";
    }

    void componentChanges()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        BottlesConfig *bottles = BottlesConfig::instance();
        QSignalSpy started(bottles, &BottlesConfig::component_setup_start);
        QSignalSpy done(bottles, &BottlesConfig::component_setup_done);
        if (type == "runner")
            bottles->setRunner(bottle, name);
        else if (type == "dxvk")
            bottles->setDxvk(bottle, name);
        else
            bottles->setVkD3D(bottle, name);
        QVERIFY(done.wait(60000));
        // The start signal precedes the done signal, so once the latter is here the former must
        // have been counted, exactly once.
        QCOMPARE(started.size(), 1);
        // The first three arguments are the bottle, the type and the name. The fourth is the
        // result as JSON text, which is parsed below.
        QCOMPARE(done.at(0).mid(0, 3), QVariantList({bottle, type, name}));
        const QJsonObject result = QJsonDocument::fromJson(done.at(0).at(3).toString().toUtf8()).object();
        QVERIFY2(result.value("ok").toBool(), qPrintable(done.at(0).at(3).toString()));
        // This holds for all three rows: the runner row sets the same runner, and the other two
        // must not touch it.
        QCOMPARE(bottleRunner(bottle), runner);
    }

    void reinstallUnknownDependencyFails()
    {
        QSignalSpy installed(BottlesConfig::instance(), &BottlesConfig::dependecyInstalled);
        BottlesConfig::instance()->reinstallDependency(bottle, "no-such-dependency");
        QVERIFY(installed.wait(60000));
        QCOMPARE(installed.at(0).mid(0, 2), QVariantList({bottle, "no-such-dependency"}));
        // The result arrives here as a parsed JSON object, in contrast to component_setup_done,
        // whose result is text.
        QCOMPARE(installed.at(0).at(2).toJsonObject().value("ok").toBool(), false);
    }

    // The queue on the daemon's real signals: components it cannot find fail one after
    // the other, and the queue still ends.
    void dependencyQueueOnTheDaemon()
    {
        DependencyInstallQueue queue(nullptr);
        QStringList messages;
        connect(&queue, &DependencyInstallQueue::emitMsg, &queue,
                [&](const QString &text, MsgType) { messages << text; });
        QSignalSpy done(&queue, &DependencyInstallQueue::done);
        const KwbTest::DaemonWatch daemon;
        // Two unknown names are needed to show that the queue goes on: with a single one, a queue
        // that stops at its first failure would look the same.
        queue.start(bottle, {"no-such-dependency", "no-such-dependency-2"});
        KWB_WAIT_UNLESS_FAILED(!done.isEmpty(), daemon.left(), 120000);
        // The messages are narrowed down to those that contain the given text, so other output of
        // the queue does not matter. One failure is expected per component, in the order in which
        // they were queued.
        QCOMPARE(messages.filter("Setup "), QStringList({"Setup Failed", "Setup Failed"}));
        QCOMPARE(messages.filter("Fix: install components "),
                 QStringList({"Fix: install components no-such-dependency",
                              "Fix: install components no-such-dependency-2"}));
        // The end of the queue must also leave the daemon with no dependency marked as being
        // installed.
        QCOMPARE(BottlesConfig::instance()->getInstallingDependency(bottle), QString());
    }

    // The install-script and offline calls are answered by the daemon, and their outcome
    // reaches the program through the proxies' signals: a script that is no YAML mapping
    // fails with the reason, an export of an unknown component and an import into a name
    // that is no bottle end with a failed final report, archives that are not archives are
    // neither valid nor missing.
    void installAndOfflineCallsAreAnswered()
    {
        QSignalSpy failed(InstallerManager::instance(), &InstallerManager::setupFailed);
        QSignalSpy progress(OfflineDependency::instance(), &OfflineDependency::progressNotified);
        const KwbTest::DaemonWatch daemon;
        // All four calls are sent before the first one is waited for, so the daemon has them in
        // hand together and has to answer each.
        const QList<QDBusPendingCall> calls{
            InstallerManager::instance()->setupYaml("program-1", "c2NyaXB0"),
            InstallerManager::instance()->cancelSetup("program-1"),
            OfflineDependency::instance()->exportDeps({"no-such-component"}, "/tmp"),
            OfflineDependency::instance()->importDeps("/tmp", {"/tmp/none.tar"}),
        };
        // The loop takes a copy because waitForFinished() is not const. Copies of a
        // QDBusPendingCall share the same call, so the copy sees the same reply.
        for (QDBusPendingCall call : calls) {
            call.waitForFinished();
            // A reply without an error means that the daemon took the call. How the work ended is
            // told later by the signals checked below.
            QVERIFY2(!call.isError(), qPrintable(call.error().message()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 60000);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("program-1"));
        QVERIFY(failed.at(0).at(1).toString().contains(QStringLiteral("not a YAML mapping")));
        // Counts the final failed reports of one type among the progress received so far. A report
        // with a "name" is not counted. The spy is captured by reference, so that each new
        // evaluation in the waits below includes the reports that came in meanwhile.
        const auto finals = [&progress](const QString &type) {
            int count = 0;
            for (const QList<QVariant> &args : progress) {
                const QJsonObject info = args.at(1).toJsonObject();
                if (args.at(0).toString() == type && !info.contains(QStringLiteral("name"))
                    && info.value(QStringLiteral("status")).toString() == QLatin1String("failed"))
                    ++count;
            }
            return count;
        };
        KWB_WAIT_UNLESS_FAILED(finals(QStringLiteral("export")) == 1, daemon.left(), 120000);
        QTRY_COMPARE_WITH_TIMEOUT(finals(QStringLiteral("import")), 1, 60000);
        // Asked after the final export report, when the daemon must no longer consider the export
        // as running.
        QVERIFY(!OfflineDependency::instance()->isExporting());
        // The reply sorts the given archives into "valid", "missing" and "invalid", each an object
        // with the archives as its keys. This path must be found under the last one alone.
        const QJsonObject check = OfflineDependency::instance()->checkDeps({"/tmp/none.tar"});
        QVERIFY(check.value(QStringLiteral("valid")).toObject().isEmpty());
        QVERIFY(check.value(QStringLiteral("missing")).toObject().isEmpty());
        QVERIFY(check.value(QStringLiteral("invalid")).toObject().contains(QStringLiteral("/tmp/none.tar")));
    }

    // A member the callers send through the generic call.
    void runnerVersionThroughTheGenericCall()
    {
        const QDBusReply<QString> reply =
            ComponentManager::instance()->call(QStringLiteral("getRunnerVersion"), runner);
        // The reply is also invalid if its value is not a string, so this check covers the type as
        // well as a refused call.
        QVERIFY2(reply.isValid(), qPrintable(reply.error().message()));
        // The runner's name holds the number 10, not 8, so a version that was derived from the
        // name would not pass.
        QVERIFY(reply.value().contains("8."));
    }

    void removeProgramAndEmptyBottle()
    {
        BottlesConfig *bottles = BottlesConfig::instance();
        QSignalSpy programDeleted(bottles, &BottlesConfig::program_deleted);
        QSignalSpy bottleDeleted(bottles, &BottlesConfig::bottles_deleted);
        // A second program is added so that removing the first one leaves the bottle occupied.
        // This lets the flag of deleteAppEntry() be tried with programs left, and then its absence
        // with none left.
        const QString second = addProgramToBottle(bottle, KwbTest::winprog("window.exe"), "Window");
        QVERIFY(!second.isEmpty());

        // Programs left: the bottle stays.
        deleteAppEntry(bottle, m_programId, true);
        QTRY_COMPARE(programDeleted.size(), 1);
        QCOMPARE(programDeleted.at(0), QVariantList({bottle, m_programId}));
        QVERIFY(bottles->list().contains(bottle));

        // The last program without the flag: the bottle stays.
        deleteAppEntry(bottle, second, false);
        QTRY_COMPARE(programDeleted.size(), 2);
        QVERIFY(bottles->list().contains(bottle));
        // The bottle is now empty but still listed. The third program below is needed because the
        // bottle is deleted as part of removing an entry.
        QVERIFY(bottlePrograms(bottle).isEmpty());

        // Now with the flag on an emptied bottle: it goes.
        const QString third = addProgramToBottle(bottle, KwbTest::winprog("window.exe"), "Window");
        deleteAppEntry(bottle, third, true);
        // The deletion of the bottle is signalled separately from that of the program, so it is
        // waited for before the list is read again.
        QVERIFY(bottleDeleted.wait(60000));
        QCOMPARE(bottleDeleted.at(0).at(0).toString(), bottle);
        QVERIFY(!bottles->list().contains(bottle));
    }

    // A bottle that does not exist: readers give empty values, and no "delete" follows.
    void unknownBottle()
    {
        QVERIFY(bottlePath("no-such-bottle").isEmpty());
        QVERIFY(programExePath("no-such-bottle", "x").isEmpty());
        // programEntry() must cope with the info of a bottle that does not exist and return no
        // entry for it.
        QVERIFY(!programEntry(bottleProgramsInfo("no-such-bottle"), "x").has_value());
    }
};

// The functions need an event loop for D-Bus signals but no windows, so the test runs with a
// QCoreApplication and without a display.
QTEST_GUILESS_MAIN(TestBackendContract)
#include "tst_backendcontract.moc"
