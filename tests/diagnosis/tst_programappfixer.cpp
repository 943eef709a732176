// The program fixer against a scripted backend and a fake notification server on the
// test's private bus.
#include "programappfixer.h"

#include "fakebackend.h"
#include "fakedesktopservices.h"

#include <componentmanager.h>

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Each of these three log lines stands for one component in the expectations below: mono11,
// vcredist2015 and gecko, in this order.
const QString kMonoLine = "0024:err:mscoree:load_mono Wine Mono is not installed";
const QString kMsvcpLine =
    "0024:err:module:import_dll Library MSVCP140.dll (which is needed by L\"C:\\\\a.exe\") not found";
const QString kGeckoLine =
    "0024:err:mshtml:create_document_object Failed to init Gecko, returning CLASS_E_CLASSNOTAVAILABLE";

// The scripted backend hands out its objects as JSON text, so replies are built through this
// helper.
QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

// The fixer finds its log through the bottle's "Path", which the scripted backend answers with the
// temporary folder. A test thus sets the scene with setBottle(), setRepository() and writeLog()
// before it calls fetchMissingComponents().
class TestProgramAppFixer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void fetch_data();
    void fetch();
    void unsafeNamesGetNoAction();
    void bottleWithoutFolder();
    void recordJson();

private:
    void setBottle(const QString &path);
    void setRepository(bool setUp);
    void writeLog(const QString &uuid, const QStringList &lines);

    // Serves as the bottle's folder for all tests, so a log written by one test or row is still
    // there for the next.
    QTemporaryDir m_dir;
    FakeBackend m_backend;
    FakeDesktopServices m_desktop;
};

void TestProgramAppFixer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_backend.start());
    QVERIFY(m_desktop.start(FakeDesktopServices::Notifications));
    QVERIFY(QDir().mkpath(m_dir.filePath("logs")));
}

// The notifications are counted per row, so those of the row before must go. The bottle's path is
// set again because bottleWithoutFolder() empties it.
void TestProgramAppFixer::init()
{
    m_desktop.clear();
    setBottle(m_dir.path());
}

// What the backend's component list says of its repository.
void TestProgramAppFixer::setRepository(bool setUp)
{
    m_backend.setReply("Components", "list", {json({{"repository", setUp}})});
    // Asked after the reply is in place, so that the component manager gets the new repository
    // state and not that of an earlier row.
    ComponentManager::instance()->list();
}

void TestProgramAppFixer::setBottle(const QString &path)
{
    // The name, not the id, is what the notification's text shows later on.
    QJsonObject entry{{"id", "U1"}, {"name", "Notepad Plus"}, {"path", "C:\\np.exe"}};
    m_backend.setReply("Bottles", "get",
                       {json({{"Path", path}, {"Runner", "r"}, {"External_Programs", QJsonObject{{"U1", entry}}}})});
}

// A failed QVERIFY in here leaves only this helper: the failure is recorded, but the calling test
// goes on.
void TestProgramAppFixer::writeLog(const QString &uuid, const QStringList &lines)
{
    QFile log(m_dir.filePath("logs/wine-program-" + uuid + ".txt"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write((lines.join('\n') + '\n').toUtf8());
}

void TestProgramAppFixer::fetch_data()
{
    QTest::addColumn<QStringList>("log"); // empty: no log file
    QTest::addColumn<bool>("notify");
    QTest::addColumn<QStringList>("components");
    QTest::addColumn<bool>("repository"); // a component repository is set up

    const QString plain = "0024:trace:seh:nothing here";
    QTest::newRow("mono only") << QStringList{plain, kMonoLine} << true << QStringList{"mono11"} << true;
    // Mono is reported only when nothing else is missing: the log has all three lines, yet mono11
    // is not expected. The expected names are in alphabetical order because fetch() sorts what it
    // finds.
    QTest::newRow("components win over mono")
        << QStringList{kMonoLine, kMsvcpLine, kGeckoLine} << true << QStringList{"gecko", "vcredist2015"} << true;
    // Switching the notification off must not empty the record: the component is still expected.
    QTest::newRow("notify off") << QStringList{kMsvcpLine} << false << QStringList{"vcredist2015"} << true;
    QTest::newRow("nothing found") << QStringList{plain, "0024:fixme:x:y"} << true << QStringList() << true;
    QTest::newRow("no log") << QStringList() << true << QStringList() << true;
    // The repair would install the components: with no repository to install them from,
    // it is not offered.
    QTest::newRow("no component repository") << QStringList{kMsvcpLine} << true << QStringList{"vcredist2015"} << false;
}

void TestProgramAppFixer::fetch()
{
    QFETCH(QStringList, log);
    QFETCH(bool, notify);
    QFETCH(QStringList, components);
    QFETCH(bool, repository);
    setRepository(repository);

    const QString uuid = QString("U1");
    // The rows share one log path. Without the removal, "no log" would read the file of the row
    // before.
    QFile::remove(m_dir.filePath("logs/wine-program-U1.txt"));
    if (!log.isEmpty())
        writeLog(uuid, log);

    ProgramAppFixer fixer("My Bottle", uuid, notify);
    const ProgramFixRecord record = fixer.fetchMissingComponents();
    QStringList found = record.missingComponents;
    // Only a copy is sorted. The record keeps its own order, which the command line at the end is
    // compared with.
    found.sort();
    QCOMPARE(found, components);

    if (components.isEmpty()) {
        QVERIFY(record.isEmpty());
    } else {
        QCOMPARE(record.bottlesName, QString("My Bottle"));
        QCOMPARE(record.uuid, uuid);
        QVERIFY(!record.parsedLogs.isEmpty());
        // The record keeps the lines that led to a finding, not the whole log: the "mono only" row
        // has this unrelated line in its log.
        QVERIFY(!record.parsedLogs.contains("0024:trace:seh:nothing here"));
    }
    // Any one of these is enough to keep the desktop quiet. The record has been checked by now, so
    // it does not depend on the notification or on the repository.
    if (!notify || components.isEmpty() || !repository) {
        QCOMPARE(m_desktop.notifications().size(), 0);
        return;
    }
    // Counted right after the call with no waiting, so the notification must have reached the
    // server by the time fetchMissingComponents() returns.
    QCOMPARE(m_desktop.notifications().size(), 1);
    const FakeDesktopServices::NotifyCall call = m_desktop.notifications().first();
    QCOMPARE(call.appName, QString("kavlin-wine-builder"));
    QCOMPARE(call.summary, QString("PELM Vexaria"));
    QCOMPARE(call.body, QString("The program Notepad Plus is running abnormally, you can try to fix it"));
    // The notification protocol lists actions as pairs of a key and a label: "_open" is the key,
    // "View" the text on the button.
    QCOMPARE(call.actions, (QStringList{"_open", "View"}));
    // Components in the record's order, joined without blanks.
    QCOMPARE(call.actionCommand("_open"),
             "kavlin-wine-builder,--fixup,My Bottle,U1," + record.missingComponents.join(','));
}

void TestProgramAppFixer::unsafeNamesGetNoAction()
{
    // With a repository and notify on, the bottle's name is the only thing left that can hold the
    // notification back.
    setRepository(true);
    writeLog("U1", {kMsvcpLine});
    // A bottle name with a comma would add an argument of its own when the desktop splits
    // the command line.
    ProgramAppFixer fixer("evil,--other", "U1", true);
    const ProgramFixRecord record = fixer.fetchMissingComponents();
    // The finding is still returned to the caller; only the notification is dropped.
    QCOMPARE(record.missingComponents, QStringList{"vcredist2015"});
    QCOMPARE(m_desktop.notifications().size(), 0);
}

void TestProgramAppFixer::bottleWithoutFolder()
{
    writeLog("U1", {kMsvcpLine});
    // Replaces the path that init() has set. The log written above still exists, so the empty
    // record comes from the missing path and not from a missing log.
    setBottle(QString());
    // Has to come before the call that warns. The test also fails if the warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no folder for bottle"));
    ProgramAppFixer fixer("B", "U1", true);
    QVERIFY(fixer.fetchMissingComponents().isEmpty());
    QCOMPARE(m_desktop.notifications().size(), 0);
}

void TestProgramAppFixer::recordJson()
{
    ProgramFixRecord record;
    record.bottlesName = "B";
    record.uuid = "U";
    record.missingComponents = QStringList{"a", "b"};
    record.parsedLogs = QStringList{"line 1", "line 2"};
    // This local hides the json() helper for the rest of the function.
    const QJsonObject json = record.toJson();
    // QJsonObject returns its keys sorted, so the list does not tell the order of insertion.
    QCOMPARE(json.keys(), (QStringList{"bottlesName", "missingComponents", "parsedLogs", "uuid"}));
    const ProgramFixRecord back = ProgramFixRecord::fromJson(json);
    QCOMPARE(back.bottlesName, record.bottlesName);
    QCOMPARE(back.uuid, record.uuid);
    QCOMPARE(back.missingComponents, record.missingComponents);
    QCOMPARE(back.parsedLogs, record.parsedLogs);

    // A wrongly typed entry keeps its place as an empty string, so the number 3 becomes "" and the
    // list still has two entries. An absent member gives an empty list.
    const ProgramFixRecord partial =
        ProgramFixRecord::fromJson(QJsonObject{{"uuid", "U"}, {"missingComponents", QJsonArray{"a", 3}}});
    QCOMPARE(partial.missingComponents, (QStringList{"a", ""}));
    QVERIFY(partial.parsedLogs.isEmpty());
}

QTEST_GUILESS_MAIN(TestProgramAppFixer)
#include "tst_programappfixer.moc"
