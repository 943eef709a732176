// The "run_exe" usage event and the bottle's information cache, against a scripted backend.
#include "runexeevent.h"

#include "fakebackend.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Undoes the encoding of "winelogs" and "fileinfo_64": Base64 first, then the local 8-bit
// encoding.
QString decoded(const QJsonValue &base64)
{
    return QString::fromLocal8Bit(QByteArray::fromBase64(base64.toString().toLatin1()));
}

} // namespace

// Each test calls buildRunExeEvent() and looks at the returned object, at the cache file left in
// the bottle's folder, or at both. State passes from one launch to the next through that file, so
// the order of the calls within a test matters.
class TestRunExeEvent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void outcomesAndCache();
    void bottleFields();
    void runnerVersionFailure();
    void catalogueBottle_data();
    void catalogueBottle();
    void invalidCacheReplaced();
    void bottleWithoutFolder();
    void logTail_data();
    void logTail();
    void plantedCacheAndLog_data();
    void plantedCacheAndLog();
    void lastLines_data();
    void lastLines();

private:
    QJsonObject readCache() const;
    void setConfig(const QJsonObject &extra = {});

    // The bottle's folder for the whole run. Of its files init() removes only the cache, so logs
    // stay unless a test deletes them.
    QTemporaryDir m_dir;
    FakeBackend m_backend;
    QString m_exe;
    // One "bottle/uuid" entry for each startedWell signal since init().
    QStringList m_tips;
};

void TestRunExeEvent::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_backend.start());
    QVERIFY(QDir().mkpath(m_dir.filePath("logs")));
    QVERIFY(QDir().mkpath(m_dir.filePath("drive_c/app")));
    m_exe = m_dir.filePath("drive_c/app/App.exe");
    QFile exe(m_exe);
    QVERIFY(exe.open(QIODevice::WriteOnly));
    // Not a valid executable, yet the file information built from it must still have its "verinfo"
    // member.
    exe.write("MZ not really a program");
    // Connected once here and not in init(): the sender is a single shared instance, and a
    // connection per test would add every tip several times.
    connect(RunExeEvents::instance(), &RunExeEvents::startedWell, this,
            [this](const QString &uuid, const QString &bottle) { m_tips << bottle + "/" + uuid; });
}

void TestRunExeEvent::init()
{
    // A cached outcome from the test before would decide whether the next success counts as a
    // repair.
    QFile::remove(m_dir.filePath("fileinfo.cache"));
    m_tips.clear();
    // Comes before the replies below, so that errors scripted by runnerVersionFailure() or
    // bottleWithoutFolder() do not reach the next test.
    m_backend.clearScripts();
    setConfig();
    m_backend.setReply("Components", "getRunnerVersion", {QString("8.0-kavlin")});
}

// A member in extra replaces the default one as a whole; nested objects are not merged. Passing
// "External_Programs" with only a path thus also drops the program's name and stars.
void TestRunExeEvent::setConfig(const QJsonObject &extra)
{
    QJsonObject config{{"Path", m_dir.path()},
                       {"Runner", "kavlin-wine10-stable"},
                       {"External_Programs",
                        QJsonObject{{"U1", QJsonObject{{"id", "U1"}, {"name", "App"}, {"path", m_exe}, {"stars", 4}}}}},
                       {"Installed_Dependencies", QJsonArray{"vcredist2015", "gecko"}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        config.insert(it.key(), it.value());
    m_backend.setReply("Bottles", "get", {json(config)});
}

// A missing or unreadable cache gives an empty object. The comparisons then fail on default
// values, with no crash.
QJsonObject TestRunExeEvent::readCache() const
{
    QFile file(m_dir.filePath("fileinfo.cache"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void TestRunExeEvent::outcomesAndCache()
{
    // The test runs three launches of one program: success, failure, success. Only the third may
    // count as repaired, because "repaired" needs a cached failure followed by a success, and the
    // first success has nothing cached before it.
    const QJsonObject first = buildRunExeEvent("B", "U1", true, 1.5f);
    QCOMPARE(first.value("successed").toBool(), true);
    QCOMPARE(first.value("repaired").toBool(), false);
    QVERIFY(!first.contains("fixed_deps"));
    QCOMPARE(first.value("exename").toString(), QString("App.exe"));
    QCOMPARE(first.value("boottime").toDouble(), 1.5);
    const QJsonObject info = QJsonDocument::fromJson(decoded(first.value("fileinfo_64")).toUtf8()).object();
    QVERIFY(info.contains("verinfo"));
    // The tip has been recorded by the time the call returns, so the signal is emitted while the
    // event is being built.
    QCOMPARE(m_tips, QStringList{"B/U1"});
    QJsonObject cached = readCache().value("U1").toObject();
    QCOMPARE(cached.value("exename").toString(), QString("App.exe"));
    QCOMPARE(cached.value("fileinfo_64"), first.value("fileinfo_64"));
    QCOMPARE(cached.value("successed").toBool(), true);

    // The executable is taken from the cache from now on, even when its entry changes.
    setConfig({{"External_Programs", QJsonObject{{"U1", QJsonObject{{"path", "/elsewhere/Other.exe"}}}}}});
    const QJsonObject failed = buildRunExeEvent("B", "U1", false, 20.0f);
    QCOMPARE(failed.value("exename").toString(), QString("App.exe"));
    QCOMPARE(failed.value("boottime").toDouble(), 20.0);
    QCOMPARE(failed.value("repaired").toBool(), false);
    // Still the one tip of the first launch: a failure sends none.
    QCOMPARE(m_tips.size(), 1);
    // This stored failure is what turns the next success into a repair.
    QCOMPARE(readCache().value("U1").toObject().value("successed").toBool(), false);

    setConfig();
    const QJsonObject repaired = buildRunExeEvent("B", "U1", true, 3.0f);
    QCOMPARE(repaired.value("repaired").toBool(), true);
    // The list is the bottle's "Installed_Dependencies" in the same order. It goes with a repair
    // only; the first success had no such member.
    QCOMPARE(repaired.value("fixed_deps").toArray(), (QJsonArray{"vcredist2015", "gecko"}));
    QCOMPARE(readCache().value("U1").toObject().value("successed").toBool(), true);
}

void TestRunExeEvent::bottleFields()
{
    QFile log(m_dir.filePath("logs/wine-program-U1.txt"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("0024:trace:seh:skipped\nfixme:kept\n");
    log.close();

    // A failed launch in a bottle with a plain name, so neither "fixed_deps" nor "appinfoid" is
    // added and the number of members can be checked below.
    const QJsonObject event = buildRunExeEvent("B", "U1", false, 20.0f);
    QCOMPARE(event.value("tid").toDouble(), 1001400001.0);
    QCOMPARE(event.value("action").toString(), QString("run_exe"));
    QCOMPARE(event.value("version").toString(), QString("3.5.0.4"));
    // The writer adds the machine's description, only for an event it writes.
    QVERIFY(!event.contains("machine"));
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(event.value("time").toString()).hasMatch());
    QCOMPARE(event.value("runner").toString(), QString("kavlin-wine10-stable"));
    QCOMPARE(event.value("runner_version").toString(), QString("8.0-kavlin"));
    // The default configuration has no "Parameters", and that counts as switched on. Only the
    // explicit false set further down switches it off.
    QCOMPARE(event.value("memory_optimization").toBool(), true);
    // Taken from the "stars" of the program's entry, which setConfig() sets to 4.
    QCOMPARE(event.value("raiting").toInt(), 4);
    QCOMPARE(decoded(event.value("winelogs")), QString("fixme:kept\n"));
    QVERIFY(!event.contains("appinfoid"));
    // Guards against members that slip in unnoticed. Whoever adds a member to the event has to
    // raise this number.
    QCOMPARE(event.keys().size(), 14);
    const QList<FakeBackend::Call> calls = m_backend.calls("Components", "getRunnerVersion");
    // last() must not be called on an empty list, so a call that never came has to end the test
    // here.
    QVERIFY(!calls.isEmpty());
    QCOMPARE(calls.last().args, QVariantList{"kavlin-wine10-stable"});

    setConfig({{"Parameters", QJsonObject{{"mem_optimized", false}}}});
    QCOMPARE(buildRunExeEvent("B", "U1", false, 20.0f).value("memory_optimization").toBool(), false);
}

void TestRunExeEvent::runnerVersionFailure()
{
    // The event is still built when the version cannot be had; the member is then just empty.
    m_backend.setError("Components", "getRunnerVersion");
    QCOMPARE(buildRunExeEvent("B", "U1", true, 1.0f).value("runner_version").toString(), QString());
}

void TestRunExeEvent::catalogueBottle_data()
{
    QTest::addColumn<QString>("bottle");
    QTest::addColumn<bool>("present");
    // What counts is "program-" followed by eight lower-case hex digits, anywhere in the name.
    // "deadbeef99" passes because more characters may follow, "0123abc" fails with seven. The
    // whole bottle name is sent, not just the matching part.
    QTest::newRow("catalogue bottle") << "program-0123abcd" << true;
    QTest::newRow("inside a longer name") << "x-program-deadbeef99-y" << true;
    QTest::newRow("upper-case digits") << "program-0123ABCD" << false;
    QTest::newRow("too short") << "program-0123abc" << false;
}

void TestRunExeEvent::catalogueBottle()
{
    QFETCH(QString, bottle);
    QFETCH(bool, present);
    const QJsonObject event = buildRunExeEvent(bottle, "U1", false, 20.0f);
    QCOMPARE(event.contains("appinfoid"), present);
    if (present)
        QCOMPARE(event.value("appinfoid").toString(), bottle);
}

void TestRunExeEvent::invalidCacheReplaced()
{
    QFile cache(m_dir.filePath("fileinfo.cache"));
    QVERIFY(cache.open(QIODevice::WriteOnly));
    // Text that does not parse is treated as no cache at all: the next event writes a new file
    // that holds only its own program.
    cache.write("{not json");
    cache.close();
    buildRunExeEvent("B", "U1", true, 1.0f);
    QCOMPARE(readCache().keys(), QStringList{"U1"});

    // Other programs' members are written back unchanged.
    QJsonObject withOther = readCache();
    withOther.insert("U2", QJsonObject{{"exename", "x.exe"}, {"fileinfo_64", "e30="}, {"successed", false}});
    QVERIFY(cache.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cache.write(QJsonDocument(withOther).toJson());
    cache.close();
    buildRunExeEvent("B", "U1", false, 20.0f);
    // Compared as JSON values, so the file's layout may change while the content may not.
    QCOMPARE(readCache().value("U2"), withOther.value("U2"));
}

void TestRunExeEvent::bottleWithoutFolder()
{
    // Takes the place of the configuration reply from init(). Without a configuration there is no
    // folder, runner or program entry, but the event is still returned, with these fields empty.
    m_backend.setError("Bottles", "get");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("run_exe: no folder for bottle"));
    const QJsonObject event = buildRunExeEvent("B", "U1", false, 20.0f);
    QCOMPARE(event.value("winelogs").toString(), QString());
    QCOMPARE(event.value("runner").toString(), QString());
    QCOMPARE(event.value("exename").toString(), QString());
}

void TestRunExeEvent::logTail_data()
{
    QTest::addColumn<QStringList>("lines"); // empty: no log file
    QTest::addColumn<QString>("expected");  // decoded "winelogs"

    QStringList mixed;
    QStringList mixedKept;
    QStringList plain;
    for (int i = 1; i <= 100; ++i) {
        const bool trace = i % 10 < 7;
        mixed << (trace ? QString("0024:trace:seh:line %1").arg(i) : QString("line %1").arg(i));
        if (!trace)
            mixedKept << QString("line %1").arg(i);
        plain << QString("line %1").arg(i);
    }
    QTest::newRow("70 trace lines of 100") << mixed << mixedKept.join('\n') + '\n';
    QTest::newRow("100 plain lines") << plain << plain.mid(60).join('\n') + '\n';
    // A log with nothing worth keeping gives a single line feed, which sets it apart from the
    // missing log below with its empty text.
    QTest::newRow("only traces") << QStringList{"a:trace:b", "c:trace:d"} << "\n";
    // The limit is 1024 characters inclusive: the line of 1025 goes as a whole and is not cut, and
    // the lines around it stay.
    QTest::newRow("long lines dropped") << QStringList{"short", QString(1025, 'x'), QString(1024, 'y')}
                                        << "short\n" + QString(1024, 'y') + '\n';
    QTest::newRow("missing log") << QStringList() << QString();
}

void TestRunExeEvent::logTail()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, expected);
    const QString path = m_dir.filePath("logs/tail.txt");
    // All rows use this path, and the row without a log needs it to be absent.
    QFile::remove(path);
    if (!lines.isEmpty()) {
        QFile log(path);
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write((lines.join('\n') + '\n').toUtf8());
    }
    const QString tail = wineLogTailBase64(m_dir.path(), "logs/tail.txt");
    // Text that is not valid Base64 could also decode to nothing, so the encoded form is checked
    // for emptiness by itself.
    QCOMPARE(tail.isEmpty(), expected.isEmpty());
    QCOMPARE(decoded(tail), expected);
}

// What a program of the bottle may put in place of the information cache or of the log:
// a link is neither read nor written through, a named pipe does not block the event.
void TestRunExeEvent::plantedCacheAndLog_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // link, fifo
    QTest::newRow("cache a link to a file elsewhere") << "fileinfo.cache" << "link";
    QTest::newRow("cache a named pipe") << "fileinfo.cache" << "fifo";
    QTest::newRow("log a link to a secret") << "logs/wine-program-U1.txt" << "link";
    QTest::newRow("log a named pipe") << "logs/wine-program-U1.txt" << "fifo";
}

void TestRunExeEvent::plantedCacheAndLog()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("id_rsa");
    // The word SECRET marks the content: wherever it turns up in the event, the linked file has
    // been read.
    const QByteArray secret = "{\"U1\":{\"exename\":\"SECRET\"}}\nSECRET KEY\n";
    QFile file(victim);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(secret);
    file.close();
    const QString path = m_dir.filePath(name);
    // Neither a link nor a pipe can be created over an existing file, and bottleFields() leaves a
    // log at this very path.
    QFile::remove(path);
    // A pipe with no one at its other end makes a plain open wait. A blocking open in
    // buildRunExeEvent() would therefore show as a test that hangs, not as a failed comparison.
    if (kind == "link")
        QVERIFY(QFile::link(victim, path));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    const QJsonObject event = buildRunExeEvent("B", "U1", true, 1.0f);
    QVERIFY(!QJsonDocument(event).toJson().contains("SECRET"));
    // Checked apart from the JSON text above, where the Base64 encoding would hide the word.
    QVERIFY(!decoded(event.value("winelogs")).contains("SECRET"));
    QCOMPARE(event.value("exename").toString(), QString("App.exe"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Writing the cache through the link would have changed this file.
    QCOMPARE(file.readAll(), secret);
    // The cache is a file of its own again.
    const QFileInfo cache(m_dir.filePath("fileinfo.cache"));
    QVERIFY(cache.isFile() && !cache.isSymLink());
    QCOMPARE(readCache().value("U1").toObject().value("exename").toString(), QString("App.exe"));
    // init() removes only the cache, so a link or pipe in place of the log would stay for the
    // tests that follow.
    QFile::remove(path);
}

void TestRunExeEvent::lastLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("last two") << "a\nb\nc" << 2 << "b\nc";
    QTest::newRow("all three") << "a\nb\nc" << 3 << "a\nb\nc";
    QTest::newRow("more than there are") << "a\nb\nc" << 9 << "a\nb\nc";
    // A negative count stands for five lines, so seven lines lose "1" and "2".
    QTest::newRow("negative means five") << "1\n2\n3\n4\n5\n6\n7" << -1 << "3\n4\n5\n6\n7";
    // The text after the last line feed is an empty line of its own: "a", "b" and "". The last two
    // of these, joined again, give "b" with its line feed.
    QTest::newRow("final line feed counts") << "a\nb\n" << 2 << "b\n";
}

void TestRunExeEvent::lastLines()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(QString, expected);
    QCOMPARE(joinLastLines(text, count), expected);
}

QTEST_GUILESS_MAIN(TestRunExeEvent)
#include "tst_runexeevent.moc"
