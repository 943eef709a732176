// The five backend proxies against a scripted fake backend: the argument orders each
// call puts on the bus, replies read back, error replies, malformed JSON, signals relayed
// or parsed, and the absent daemon.
#include "appsubmissioninfo.h"
#include "bottlesconfig.h"
#include "componentmanager.h"
#include "installermanager.h"
#include "offlinedependency.h"

#include "fakebackend.h"

#include <QtConcurrent>
#include <QDBusMetaType>
#include <QDir>
#include <QXmlStreamReader>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QDBusConnectionInterface>
#include <QtTest>
#include <functional>

namespace {

// The backend's replies and signals carry JSON as a string, so the scripted objects are turned
// into text here before they are handed to the fake.
QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// One row of the argument test: the proxy method to call and what must then arrive at the fake.
// The object is named as the fake names it, and the member is the name of the method on the bus.
struct CallCase {
    const char *name;
    // The call is stored, not made: building the table must send nothing, because it is built once
    // for the row names and again for each row that runs.
    std::function<void()> call;
    QString object;
    QString member;
    // The expected arguments are compared by type as well as by value, so a literal has to be
    // written with the type that the proxy sends.
    QVariantList args;
};

QList<CallCase> callCases()
{
    // The milliseconds end in 999 on purpose: the proxy sends whole seconds, and 1700000000999
    // must become 1700000000. Rounding would give 1700000001 and fail the row.
    const QDateTime since = QDateTime::fromMSecsSinceEpoch(1700000000999);
    // The rows also pin down the arguments that the caller does not pass: setRunner("b1", "r2")
    // must reach the bus as "b1", "r2", true, and scanApplicationLinks() must also add a true at
    // the end.
    return {
        {"get", [] { BottlesConfig::instance()->get("b1"); }, "Bottles", "get", {"b1"}},
        {"list", [] { BottlesConfig::instance()->list(); }, "Bottles", "list", {}},
        {"getInstallingComponents",
         [] { BottlesConfig::instance()->getInstallingComponents("b1", "dxvk"); }, "Bottles",
         "getInstallingComponents", {"b1", "dxvk"}},
        {"getInstallingDependency", [] { BottlesConfig::instance()->getInstallingDependency("b1"); },
         "Bottles", "getInstallingDependency", {"b1"}},
        {"getEmulators", [] { BottlesConfig::instance()->getEmulators("b1"); }, "Bottles",
         "getEmulators", {"b1"}},
        {"createBottles", [] { BottlesConfig::instance()->createBottles("b1", "runner-x"); },
         "Bottles", "createBottles", {"b1", "runner-x"}},
        {"scanApplicationLinks",
         [since] { BottlesConfig::instance()->scanApplicationLinks("b1", since); }, "Bottles",
         "scanApplicationLinks", {"b1", qlonglong(1700000000), true}},
        {"setRunner", [] { BottlesConfig::instance()->setRunner("b1", "r2"); }, "Bottles",
         "setRunner", {"b1", "r2", true}},
        {"setDxvk", [] { BottlesConfig::instance()->setDxvk("b1", "2.3"); }, "Bottles", "setDxvk",
         {"b1", "2.3", true}},
        {"setVkD3D", [] { BottlesConfig::instance()->setVkD3D("b1", "2.11"); }, "Bottles",
         "setVkD3D", {"b1", "2.11", true}},
        {"installDependency", [] { BottlesConfig::instance()->installDependency("b1", "vcrun"); },
         "Bottles", "installDependency", {"b1", "vcrun"}},
        {"reinstallDependency",
         [] { BottlesConfig::instance()->reinstallDependency("b1", "vcrun"); }, "Bottles",
         "reinstallDependency", {"b1", "vcrun"}},
        {"setEmulator", [] { BottlesConfig::instance()->setEmulator("b1", "box64"); }, "Bottles",
         "setEmulator", {"b1", "box64"}},
        {"componentsInstall", [] { ComponentManager::instance()->install("runner", "wine-9"); },
         "Components", "install", {"runner", "wine-9"}},
        {"setupYaml", [] { InstallerManager::instance()->setupYaml("program-42", "c2NyaXB0"); },
         "InstallerManager", "setupYaml", {"program-42", "c2NyaXB0"}},
        {"cancelSetup", [] { InstallerManager::instance()->cancelSetup("program-42"); },
         "InstallerManager", "cancelSetup", {"program-42"}},
        {"exportDeps", [] { OfflineDependency::instance()->exportDeps({"a", "b"}, "/out"); },
         "OfflineDependency", "exportDeps", {QStringList{"a", "b"}, "/out"}},
        {"importDeps", [] { OfflineDependency::instance()->importDeps("/in", {"a", "b"}); },
         "OfflineDependency", "importDeps", {"/in", QStringList{"a", "b"}}},
        {"checkDeps", [] { OfflineDependency::instance()->checkDeps({"a"}); }, "OfflineDependency",
         "checkDeps", {QStringList{"a"}}},
        {"getDependencies", [] { OfflineDependency::instance()->getDependencies("a"); },
         "OfflineDependency", "getDependencies", {"a"}},
        {"setTipsLevel", [] { AppSubmissionInfo::instance()->setTipsLevel("u1", 2); },
         "AppSubmissionInfo", "setTipsLevel", {"u1", 2}},
        {"saveSubmitInfo",
         [] {
             // The object travels as text in the default, indented form of toJson(). The expected
             // value is made in the same way, so a proxy that sent the compact form would fail
             // although the JSON means the same.
             AppSubmissionInfo::instance()->saveSubmitInfo("u1", QJsonObject{{"contributor", "x"}});
         },
         "AppSubmissionInfo", "saveSubmitInfo",
         {"u1", QString::fromUtf8(QJsonDocument(QJsonObject{{"contributor", "x"}}).toJson())}},
        {"saveWishInfoEmptyKey",
         [] { AppSubmissionInfo::instance()->saveWishInfo(QString(), QJsonObject{{"a", 1}}); },
         "AppSubmissionInfo", "saveWishInfo",
         {QString(""), QString::fromUtf8(QJsonDocument(QJsonObject{{"a", 1}}).toJson())}},
        {"loadWishInfoEmptyKey", [] { AppSubmissionInfo::instance()->loadWishInfo(QString()); },
         "AppSubmissionInfo", "loadWishInfo", {QString("")}},
    };
}

} // namespace

// The daemon's contract (the introspection files of src/dbus): per object as the fake names
// it, each method's input signature.
QHash<QString, QHash<QString, QString>> contractMethods()
{
    // The outer key is the object, the inner key the method, and the value its input types written
    // one after the other, as in a D-Bus signature.
    QHash<QString, QHash<QString, QString>> methods;
    // The directory is found through an environment variable. If no contract file can be read
    // there, the result stays empty, and cleanup() fails on its first check.
    const QDir dir(qEnvironmentVariable("KWB_SOURCE_DIR") + QStringLiteral("/src/dbus"));
    for (const QString &file : dir.entryList({QStringLiteral("*.xml")}, QDir::Files)) {
        // The file name without its last four characters, ".xml", is taken as the interface name.
        const QString interface = file.chopped(4);
        // The last part of the dotted name is the object, so a name that ends in ".Bottles" gives
        // "Bottles". The manager interface is kept under an empty name instead.
        const QString object = interface == QLatin1String("com.kavlin.Manager") ? QString() : interface.section(QLatin1Char('.'), -1);
        QFile contract(dir.filePath(file));
        if (!contract.open(QIODevice::ReadOnly))
            continue;
        QXmlStreamReader xml(&contract);
        QString method;
        // The loop also ends on malformed XML, because atEnd() is true after a parse error. The
        // methods read up to there are kept.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            if (xml.name() == QLatin1String("method")) {
                method = a.value(QStringLiteral("name")).toString();
                // The method is entered at once with an empty signature, so that one without
                // inputs, which has no "arg" to add, can still be told from an unknown method.
                methods[object].insert(method, QString());
            } else if (xml.name() == QLatin1String("signal")) {
                // The arguments of a signal follow in the same file. Without this reset they would
                // be added to the signature of the method read before it.
                method.clear();
            } else if (xml.name() == QLatin1String("arg") && !method.isEmpty()
                       && a.value(QStringLiteral("direction")) != QLatin1String("out")) {
                // Input types are joined in file order: "s", "s" and "b" give "ssb". An argument
                // without a direction counts as an input, which is the D-Bus default for methods.
                methods[object][method] += a.value(QStringLiteral("type"));
            }
        }
    }
    return methods;
}

class TestBackendProxies : public QObject
{
    Q_OBJECT

private:
    // Shared by all functions. The scripts and the recorded calls are cleared in init(), while the
    // service itself stays on the bus until absentDaemonGivesEmptyResults() stops it.
    FakeBackend m_fake;
    // Read once, when the test object is made, and then compared with the recorded calls after
    // each test function or data row.
    QHash<QString, QHash<QString, QString>> m_contract = contractMethods();

private Q_SLOTS:
    void initTestCase()
    {
        // This bus never starts the real daemon: the fake is the only backend.
        QVERIFY(!QDBusConnection::sessionBus().interface()->activatableServiceNames().value().contains(
            "com.kavlin.KavlinWineLauncher"));
        QVERIFY(m_fake.start());
        // The component proxy lists the components once when it is first used.
        m_fake.setReply("Components", "list",
                        {json({{"runner", QJsonObject{{"installed", QJsonArray{"r1"}}}}})});
        // This is the first use of the component proxy, so the list it asks for on creation is
        // answered by the reply set just above. Setting that reply later would leave the proxy
        // with an empty list.
        QCOMPARE(ComponentManager::instance()->installedRunners, QStringList{"r1"});
        // One call and no more: creating the proxy lists the components, and reading
        // installedRunners does not ask again.
        QCOMPARE(m_fake.calls("Components", "list").size(), 1);
    }

    // Every call a proxy made is a method of the daemon's contract with its argument types.
    void cleanup()
    {
        // Without this check, a function that makes no calls would pass even if the contract had
        // not been found.
        QVERIFY(!m_contract.isEmpty());
        for (const FakeBackend::Call &call : m_fake.calls()) {
            // The signature is rebuilt from the types that really arrived. A string, a qlonglong
            // and a bool give "sxb", and a QStringList adds "as".
            QString signature;
            for (const QVariant &arg : call.args)
                signature += QLatin1String(QDBusMetaType::typeToSignature(arg.userType()));
            const auto methods = m_contract.value(call.object);
            QVERIFY2(methods.contains(call.member), qPrintable(call.object + QLatin1Char('.') + call.member + QStringLiteral(" is not in the contract")));
            // The comparison is exact, so a missing argument, an additional one or a different
            // order of types fails, even where the function itself did not look at the arguments.
            QVERIFY2(methods.value(call.member) == signature,
                     qPrintable(QStringLiteral("%1.%2(%3), the contract has (%4)").arg(call.object, call.member, signature, methods.value(call.member))));
        }
    }

    void init()
    {
        // Runs before each function and each data row, so a script left by one cannot answer the
        // next and the counts of calls start at zero. The list call made in initTestCase() is
        // dropped here as well.
        m_fake.clearScripts();
        m_fake.clearCalls();
    }

    void argumentsReachTheBackend_data()
    {
        // The table holds just the position of the case. The test function builds the list again
        // and takes the same position, so callCases() has to give the same order each time.
        QTest::addColumn<int>("index");
        const QList<CallCase> cases = callCases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(cases.at(i).name) << i;
    }

    void argumentsReachTheBackend()
    {
        QFETCH(int, index);
        const CallCase c = callCases().at(index);
        // Answer with something harmless so that waiting calls end.
        m_fake.setReply(c.object, c.member, {QString()});
        c.call();
        // Some proxy methods return before their call has been handled, so the recorded call is
        // read only after the fake has reported it.
        QVERIFY(m_fake.waitForCalls(c.object, c.member));
        const FakeBackend::Call call = m_fake.calls(c.object, c.member).constFirst();
        QCOMPARE(call.args.size(), c.args.size());
        for (int i = 0; i < c.args.size(); ++i) {
            // The type is compared on its own because QVariant treats equal numbers of different
            // integer types as equal: an int 2 and a qlonglong 2 would pass the next line but have
            // different D-Bus signatures.
            QCOMPARE(call.args.at(i).userType(), c.args.at(i).userType());
            QCOMPARE(call.args.at(i), c.args.at(i));
        }
    }

    void repliesAreReadBack()
    {
        BottlesConfig *bottles = BottlesConfig::instance();
        m_fake.setReply("Bottles", "get", {json({{"Path", "/p"}, {"Runner", "r"}})});
        QCOMPARE(bottles->get("b").value("Path").toString(), QString("/p"));
        m_fake.setReply("Bottles", "list", {QString("[\"b2\",\"a1\",\"b2\"]")});
        // The order and the duplicate of the reply are kept: the proxy neither sorts the names nor
        // drops the second "b2".
        QCOMPARE(bottles->list(), QStringList({"b2", "a1", "b2"}));
        m_fake.setReply("Bottles", "getEmulators",
                        {json({{"installed", QJsonObject{{"box64", "Box64 0.2"}, {"box86", "B86"}}},
                               {"using", "box64"}})});
        const EmulatorsInfo emulators = bottles->getEmulators("b");
        QCOMPARE(emulators.installed.keys(), QStringList({"box64", "box86"}));
        QCOMPARE(emulators.installed.value("box64"), QString("Box64 0.2"));
        // "using" in the reply is read into using_, since the plain word is a C++ keyword.
        QCOMPARE(emulators.using_, QString("box64"));
        m_fake.setReply("Bottles", "getInstallingDependency", {QString("vcrun2019")});
        QCOMPARE(bottles->getInstallingDependency("b"), QString("vcrun2019"));

        OfflineDependency *offline = OfflineDependency::instance();
        m_fake.setReply("OfflineDependency", "isExporting", {true});
        QVERIFY(offline->isExporting());
        m_fake.setReply("OfflineDependency", "getDependencies", {QString("[\"x\",\"y\"]")});
        // The reply is a JSON array inside a string, so a count of two shows that the text was
        // parsed and not taken as one name.
        QCOMPARE(offline->getDependencies("a").size(), 2);

        AppSubmissionInfo *submission = AppSubmissionInfo::instance();
        m_fake.setReply("AppSubmissionInfo", "shouldShowTipsDialog", {true});
        QVERIFY(submission->shouldShowTipsDialog("u"));
        // A boolean wrapped in a variant is still read as a boolean.
        m_fake.setReply("AppSubmissionInfo", "getCanAppSubmit",
                        {QVariant::fromValue(QDBusVariant(true))});
        QVERIFY(submission->getCanAppSubmit("u"));
        m_fake.setReply("AppSubmissionInfo", "loadSubmitInfo",
                        {json({{"contributor", "abc"}, {"contributorEmail", "def"}})});
        // Starts as false, so that the true checked below can only have been written by the call.
        bool loaded = false;
        QCOMPARE(submission->loadSubmitInfo("u", &loaded).value("contributorEmail").toString(), QString("def"));
        QVERIFY(loaded);
    }

    // An error reply gives the empty result and the operation's warning.
    void errorRepliesGiveEmptyResults_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("member");
        // An empty warning in this column means that the row names no message to expect.
        QTest::addColumn<QString>("warning");
        QTest::newRow("get") << "Bottles" << "get" << "Failed to fetch bottles config.";
        QTest::newRow("list") << "Bottles" << "list" << "Failed to fetch bottles list.";
        QTest::newRow("installing components")
            << "Bottles" << "getInstallingComponents" << "Failed to fetch bottles config.";
        QTest::newRow("emulators") << "Bottles" << "getEmulators" << "Failed to fetch emulators info.";
        QTest::newRow("components list") << "Components" << "list" << "Failed to get components list";
        QTest::newRow("tips") << "AppSubmissionInfo" << "shouldShowTipsDialog"
                              << "AppSubmissionInfo::shouldShowTipsDialog error: scripted failure";
        // The expected text has a small "s" in "submission", unlike the member. A plain string is
        // matched exactly, so it has to be spelled just as the proxy prints it.
        QTest::newRow("entry visible")
            << "AppSubmissionInfo" << "appSubmissionEntryVisible"
            << "AppSubmissionInfo::appsubmissionEntryVisible error: scripted failure";
        QTest::newRow("load submit") << "AppSubmissionInfo" << "loadSubmitInfo"
                                     << "AppSubmissionInfo::loadSubmitInfo error: scripted failure";
        QTest::newRow("exporting") << "OfflineDependency" << "isExporting" << "";
        QTest::newRow("check deps") << "OfflineDependency" << "checkDeps" << "";
    }

    void errorRepliesGiveEmptyResults()
    {
        QFETCH(QString, object);
        QFETCH(QString, member);
        QFETCH(QString, warning);
        // No error text is given here, so the fake uses its default. This is the "scripted
        // failure" that the AppSubmissionInfo rows expect at the end of their warnings.
        m_fake.setError(object, member);
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QVERIFY(callQuery(object, member));
    }

    // Reply text that is not JSON gives the empty result, without a warning.
    void malformedJsonGivesEmptyResults_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("member");
        // These rows have no warning column. A row can be added only for a pair that callQuery()
        // knows, because it reports any other pair as a failure.
        QTest::newRow("get") << "Bottles" << "get";
        QTest::newRow("list") << "Bottles" << "list";
        QTest::newRow("emulators") << "Bottles" << "getEmulators";
        QTest::newRow("components list") << "Components" << "list";
        QTest::newRow("load submit") << "AppSubmissionInfo" << "loadSubmitInfo";
        QTest::newRow("exporting status") << "OfflineDependency" << "exportingStatus";
        QTest::newRow("dependencies") << "OfflineDependency" << "getDependencies";
    }

    void malformedJsonGivesEmptyResults()
    {
        QFETCH(QString, object);
        QFETCH(QString, member);
        // The reply itself is valid, a string as expected, and just its content cannot be parsed.
        // This separates the JSON handling from the error replies tested above.
        m_fake.setReply(object, member, {QString("{not json")});
        QVERIFY(callQuery(object, member));
    }

    // Blocking queries also come from thread-pool tasks; each blocks only its own thread.
    void queriesFromPoolThreads()
    {
        m_fake.setReply("Bottles", "get", {json({{"Path", "/pool"}})});
        QList<QFuture<QString>> futures;
        for (int i = 0; i < 4; ++i) {
            // The proxy's instance is shared by the four tasks, so get() must be able to run in
            // several threads at the same time.
            futures << QtConcurrent::run(
                [] { return BottlesConfig::instance()->get("b").value("Path").toString(); });
        }
        // result() blocks the main thread without running its event loop. The answers must
        // therefore arrive without that loop, or the test would hang here.
        for (QFuture<QString> &future : futures)
            QCOMPARE(future.result(), QString("/pool"));
        // Four queries make four calls: the proxy must neither share one reply between threads nor
        // keep the first one for the others.
        QCOMPARE(m_fake.calls("Bottles", "get").size(), 4);
    }

    void createBottlesReportsTheReply()
    {
        BottlesConfig *bottles = BottlesConfig::instance();
        QSignalSpy created(bottles, &BottlesConfig::bottlesCreated);
        m_fake.setReply("Bottles", "createBottles", {json({{"ok", true}, {"path", "/x"}})});
        bottles->createBottles("b-ok", "r");
        // createBottles() does not hand back the result, so the reply is seen through the signal,
        // which needs the event loop that wait() runs.
        QVERIFY(created.wait());
        QCOMPARE(created.at(0).at(0).toString(), QString("b-ok"));
        QCOMPARE(created.at(0).at(1).toJsonObject().value("ok").toBool(), true);

        // An error reply is a failed creation that carries the error's text as its reason.
        m_fake.setError("Bottles", "createBottles");
        // The error's own text follows this prefix, so just the beginning of the warning is
        // matched.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^reply is invalid: "));
        bottles->createBottles("b-bad", "r");
        QVERIFY(created.wait());
        // The spy still holds the signal of the first creation, so the failed one is at index 1.
        QCOMPARE(created.at(1).at(0).toString(), QString("b-bad"));
        const QJsonObject failed = created.at(1).at(1).toJsonObject();
        // The default is true, so a result without an "ok" key fails here. With the usual default
        // of false, a missing key would look like a reported failure.
        QCOMPARE(failed.value("ok").toBool(true), false);
        QVERIFY(!failed.value("error").toString().isEmpty());
    }

    void scanApplicationLinks()
    {
        BottlesConfig *bottles = BottlesConfig::instance();
        m_fake.setReply("Bottles", "scanApplicationLinks", {QString("[{\"name\":\"x\"}]")});
        QCOMPARE(bottles->scanApplicationLinks("b", QDateTime::currentDateTime()).size(), 1);

        m_fake.setReply("Bottles", "scanApplicationLinks", {QString("oops")});
        // Unlike the queries in malformedJsonGivesEmptyResults(), this one also warns when the
        // text cannot be parsed. The warning for an error reply differs, so the two failures can
        // be told apart in the log.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to parse JSON: "));
        QVERIFY(bottles->scanApplicationLinks("b", QDateTime::currentDateTime()).isEmpty());

        m_fake.setError("Bottles", "scanApplicationLinks");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^DBUS call failed: "));
        QVERIFY(bottles->scanApplicationLinks("b", QDateTime::currentDateTime()).isEmpty());
    }

    void removeExternalProgramEditsTheCache_data()
    {
        QTest::addColumn<QByteArray>("before"); // empty: no file
        QTest::addColumn<QByteArray>("after");
        // The four rows cover the ways the cache can be found. An object loses the key "u1" and is
        // written back compactly, even if the key was not in it. A file that does not exist is
        // created as "{}". A file that holds no JSON object is not rewritten.
        QTest::newRow("key removed") << QByteArray("{\"u1\": {\"a\": 1}, \"u2\": 2}")
                                     << QByteArray("{\"u2\":2}");
        QTest::newRow("absent key, compact") << QByteArray("{ \"u2\" : 2 }") << QByteArray("{\"u2\":2}");
        QTest::newRow("no file") << QByteArray() << QByteArray("{}");
        QTest::newRow("not an object: left alone") << QByteArray("garbage") << QByteArray("garbage");
    }

    void removeExternalProgramEditsTheCache()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QTemporaryDir prefix;
        const QString cache = prefix.filePath("fileinfo.cache");
        // The file is closed at the end of this block, which writes its content out before the
        // proxy opens it.
        if (!before.isEmpty()) {
            QFile file(cache);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
        }
        // The proxy learns the bottle's folder from "get", so the temporary directory is given as
        // the path, and the cache is looked for inside it.
        m_fake.setReply("Bottles", "get", {json({{"Path", prefix.path()}})});
        // A reply without any value counts as an accepted removal, as the rows that expect an
        // edited cache show.
        m_fake.setReply("Bottles", "removeExternalProgram", {});
        BottlesConfig::instance()->removeExternalProgram("b", "u1");
        QFile file(cache);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), after);
        const auto calls = m_fake.calls("Bottles", "removeExternalProgram");
        // The daemon is told about the removal exactly once, whatever state the cache was in,
        // including the rows with no file and with garbage.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).args, QVariantList({"b", "u1"}));
    }

    // A removal the daemon refused (an error reply, such as a bottle busy past its bound, or
    // {"ok": false}) is reported and leaves the cache as it was; a link planted at the cache
    // is never written through.
    void removeExternalProgramRefusedOrLinked_data()
    {
        QTest::addColumn<bool>("isError");
        // Holds the text of the error when isError is set, and the JSON text of an ordinary reply
        // otherwise.
        QTest::addColumn<QString>("reply");
        // The reason that removeExternalProgram() must return. It is empty when the daemon
        // accepted the removal, as in the row with the link.
        QTest::addColumn<QString>("why");
        QTest::addColumn<bool>("link");
        QTest::newRow("error reply") << true << "bottle is busy" << "bottle is busy" << false;
        QTest::newRow("not ok") << false << R"({"ok":false,"error":"No space left on device"})"
                                << "No space left on device" << false;
        QTest::newRow("link at the cache") << false << R"({"ok":true})" << "" << true;
    }
    void removeExternalProgramRefusedOrLinked()
    {
        QFETCH(bool, isError);
        QFETCH(QString, reply);
        QFETCH(QString, why);
        QFETCH(bool, link);
        QTemporaryDir prefix;
        const QByteArray before("{\"u1\":1,\"u2\":2}");
        const QString cache = prefix.filePath("fileinfo.cache");
        // With a link, the content lies in another file and the cache is a link to it. Otherwise
        // both names are the same file. The checks at the end read this path, so they see a write
        // through the link too.
        const QString stored = link ? prefix.filePath("elsewhere") : cache;
        {
            // The inner scope closes the file, so that its content is complete before the link is
            // made and the proxy runs.
            QFile file(stored);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
        }
        if (link)
            QVERIFY(QFile::link(stored, cache));
        m_fake.setReply("Bottles", "get", {json({{"Path", prefix.path()}})});
        if (isError)
            m_fake.setError("Bottles", "removeExternalProgram", "com.kavlin.Error.Busy", reply);
        else
            m_fake.setReply("Bottles", "removeExternalProgram", {reply});
        // A refusal must leave a warning as well as a reason. The row with the link expects no
        // warning through this check, since its reason is empty.
        if (!why.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("removeExternalProgram.*failed"));
        // The caller gets the daemon's own words in both kinds of refusal: the text of the error
        // reply, or the "error" value of the JSON object.
        QCOMPARE(BottlesConfig::instance()->removeExternalProgram("b", "u1"), why);
        QFile file(stored);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The content still includes "u1" in all three rows. After a refusal the entry must
        // remain, and with a link the file it points to must not be changed even though the daemon
        // accepted the removal.
        QCOMPARE(file.readAll(), before);
        // The link must also still be a link, so replacing it with a regular file would fail as
        // well.
        QCOMPARE(QFileInfo(cache).isSymLink(), link);
    }

    void removeExternalProgramOfUnknownBottleWritesNoCache()
    {
        // An empty object is what the proxy sees for a bottle it cannot find: there is no "Path"
        // in it. Joining an empty path with the cache's name would give a file in the root
        // directory, which is what is looked for below.
        m_fake.setReply("Bottles", "get", {QString("{}")});
        m_fake.setReply("Bottles", "removeExternalProgram", {});
        BottlesConfig::instance()->removeExternalProgram("gone", "u1");
        QVERIFY(!QFile::exists("/fileinfo.cache"));
        // The missing folder stops just the work on the cache. The removal is still sent to the
        // daemon.
        QCOMPARE(m_fake.calls("Bottles", "removeExternalProgram").size(), 1);
    }

    // Each daemon signal reaches the proxy's signal of the same name, or the parsed form.
    void daemonSignalsAreRelayed_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("member");
        // The arguments as the daemon sends them. Counters are wrapped as unsigned values, because
        // a plain number would become an int and change the signature of the signal.
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("relayed"); // the proxy's signal, when it differs
        QTest::newRow("program_added") << "Bottles" << "program_added"
                                       << QVariantList{"b", "u", "{\"name\":\"n\"}"} << "";
        QTest::newRow("download progress")
            << "Bottles" << "dependencyDownloadProgress"
            << QVariantList{"b", "d", QVariant::fromValue(10u), QVariant::fromValue(20u), "running"} << "";
        // When the third column names another signal, its last argument is the parsed JSON object
        // and no longer the text. The row after this one covers an empty text, which must arrive
        // as an empty object.
        QTest::newRow("setup done") << "Bottles" << "dependencySetupDone"
                                    << QVariantList{"b", "d", "{\"ok\":true}"} << "dependecyInstalled";
        QTest::newRow("setup done, empty result") << "Bottles" << "dependencySetupDone"
                                                  << QVariantList{"b", "d", ""} << "dependecyInstalled";
        QTest::newRow("bottles_deleted") << "Bottles" << "bottles_deleted" << QVariantList{"b"} << "";
        QTest::newRow("component done") << "Bottles" << "component_setup_done"
                                        << QVariantList{"b", "dxvk", "2.3", "{\"ok\":false}"} << "";
        QTest::newRow("setupFailed") << "InstallerManager" << "setupFailed"
                                     << QVariantList{"program-1", "no disk"} << "";
        QTest::newRow("setup description") << "InstallerManager" << "setupDescriptionChanged"
                                           << QVariantList{"program-1", "text", 2} << "";
        QTest::newRow("export progress") << "OfflineDependency" << "notifyProgress"
                                         << QVariantList{"export", "{\"name\":\"a\"}"}
                                         << "progressNotified";
        QTest::newRow("import progress, not json") << "OfflineDependency" << "notifyProgress"
                                                   << QVariantList{"import", "not json"}
                                                   << "progressNotified";
        QTest::newRow("component progress")
            << "Components" << "updateProgress"
            << QVariantList{"runner", "r", QVariant::fromValue(1u), QVariant::fromValue(2u), "s"} << "";
        QTest::newRow("component installed") << "Components" << "installed"
                                             << QVariantList{1, "runner", "r", ""} << "";
    }

    void daemonSignalsAreRelayed()
    {
        QFETCH(QString, object);
        QFETCH(QString, member);
        QFETCH(QVariantList, args);
        QFETCH(QString, relayed);
        // The object selects the proxy, with the offline proxy as the one left over. A row for an
        // object not named below would be looked up on that proxy and fail at the index check.
        QObject *proxy = OfflineDependency::instance();
        if (object == "Bottles")
            proxy = BottlesConfig::instance();
        else if (object == "Components")
            proxy = ComponentManager::instance();
        else if (object == "InstallerManager")
            proxy = InstallerManager::instance();
        const QString name = relayed.isEmpty() ? member : relayed;
        const QMetaObject *meta = proxy->metaObject();
        int index = -1;
        // The signal is known only by its name, so the meta object is searched for the first
        // signal called that, which also gives the full signature the spy needs.
        for (int i = 0; i < meta->methodCount() && index < 0; ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Signal && meta->method(i).name() == name.toLatin1())
                index = i;
        }
        QVERIFY(index >= 0);
        // The "2" is the prefix that the SIGNAL() macro puts before a signature. A spy built from
        // a string needs it to recognise a signal.
        QSignalSpy spy(proxy, QByteArray("2") + meta->method(index).methodSignature());
        QVERIFY(spy.isValid());
        // The subscription reaches the bus a moment after the connection: send probes until
        // one arrives; signals of one sender arrive in order, so the real one comes last.
        int marker = 0;
        // The first string argument is used to mark the probes, since a number could not hold the
        // word. It is index 0 in all rows but "component installed", whose first argument is the
        // number 1, so there it is index 1.
        while (args.at(marker).userType() != QMetaType::QString)
            ++marker;
        QVariantList probe = args;
        probe[marker] = QString("probe");
        // A probe sent before the subscription is in place is lost, so a new one follows each time
        // 200 ms pass without a signal.
        QVERIFY(QTest::qWaitFor([&] {
            m_fake.emitSignal(object, member, probe);
            return QTest::qWaitFor([&] { return !spy.isEmpty(); }, 200);
        }));
        m_fake.emitSignal(object, member, args);
        // Further probes may still arrive after the first one, so the test waits until the marker
        // of the last signal is the real value and not "probe".
        QTRY_COMPARE(spy.last().at(marker), args.at(marker));
        const QVariantList got = spy.last();
        QCOMPARE(got.size(), args.size());
        const int last = args.size() - 1;
        // The last argument is left out here because it may have been parsed. With one argument,
        // as for bottles_deleted, the loop does not run at all.
        for (int i = 0; i < last; ++i)
            QCOMPARE(got.at(i), args.at(i));
        // A signal relayed under its own name must carry the text unchanged. For the others the
        // expected object is parsed from the same text, and text that is not JSON, such as "not
        // json", gives an empty object on both sides.
        if (relayed.isEmpty())
            QCOMPARE(got.at(last), args.at(last));
        else
            QCOMPARE(got.at(last).toJsonObject(),
                     QJsonDocument::fromJson(args.at(last).toString().toUtf8()).object());
    }

    void componentLists_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("installedRunners");
        QTest::addColumn<QStringList>("supportedDxvk");
        QTest::addColumn<QStringList>("installedVkd3d");
        // Duplicates are kept, so "a" is listed twice, and an entry that is not a string becomes
        // an empty one: ["2.3", 5] is read as "2.3" and "". A list that the text does not mention
        // is empty.
        QTest::newRow("all") << R"({"runner":{"installed":["a","a"],"supported":["b"]},
                                     "dxvk":{"supported":["2.3",5]},"vkd3d":{"installed":["v"]}})"
                             << QStringList{"a", "a"} << QStringList{"2.3", ""} << QStringList{"v"};
        QTest::newRow("runner only") << R"({"runner":{"installed":["a"]}})" << QStringList{"a"}
                                     << QStringList{} << QStringList{};
        QTest::newRow("invalid") << "nope" << QStringList{} << QStringList{} << QStringList{};
    }

    void componentLists()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, installedRunners);
        QFETCH(QStringList, supportedDxvk);
        QFETCH(QStringList, installedVkd3d);
        ComponentManager *components = ComponentManager::instance();
        // The refresh signal replaces every list.
        components->installedDxvk = QStringList{"stale"};
        m_fake.emitSignal("Components", "refresh", {text});
        // None of the rows names an installed dxvk, so the stale entry disappears as soon as the
        // signal has been handled. From then on the other lists can be compared without waiting.
        QTRY_VERIFY(components->installedDxvk.isEmpty());
        QCOMPARE(components->installedRunners, installedRunners);
        QCOMPARE(components->supportedDxvk, supportedDxvk);
        QCOMPARE(components->installedVkd3d, installedVkd3d);
    }

    // Only a reply {"ok": true} to "install" lists the components again. An install the
    // backend refused or never answered ends as a failed install: it will send no signal.
    void installRelistsOnSuccess_data()
    {
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("reply");
        // How many times the components must be listed again after the install was answered.
        QTest::addColumn<int>("lists");
        QTest::newRow("ok") << false << "{\"ok\":true}" << 1;
        QTest::newRow("not ok") << false << "{\"ok\":false}" << 0;
        QTest::newRow("empty") << false << "" << 0;
        QTest::newRow("error") << true << "" << 0;
    }

    void installRelistsOnSuccess()
    {
        QFETCH(bool, error);
        QFETCH(QString, reply);
        QFETCH(int, lists);
        if (error)
            m_fake.setError("Components", "install");
        else
            m_fake.setReply("Components", "install", {reply});
        // The list needs an answer of its own, because the row "ok" makes the proxy ask for it.
        m_fake.setReply("Components", "list", {QString("{}")});
        QSignalSpy installed(ComponentManager::instance(), &ComponentManager::installed);
        if (error)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot install runner r : "));
        ComponentManager::instance()->install("runner", "r");
        QVERIFY(m_fake.waitForCalls("Components", "install"));
        // The reply handler has run once its watcher is gone.
        QTRY_VERIFY(ComponentManager::instance()->findChildren<QDBusPendingCallWatcher *>().isEmpty());
        // The count is final at this point: with no watcher left, no reply handler remains that
        // could still ask for the list.
        QCOMPARE(m_fake.calls("Components", "list").size(), lists);
        // Just the error reply is turned into a signal by the proxy itself. The rows "not ok" and
        // "empty" were answered, and for them the proxy neither lists again nor reports a failed
        // install.
        QCOMPARE(installed.size(), error ? 1 : 0);
        if (error) {
            // The signal has the form of the daemon's own "installed" signal, with 0 in first
            // place for the failure, then the type, the name and the reason.
            QCOMPARE(installed.at(0).at(0).toInt(), 0);
            QCOMPARE(installed.at(0).at(1).toString(), QString("runner"));
            QCOMPARE(installed.at(0).at(2).toString(), QString("r"));
            QVERIFY(!installed.at(0).at(3).toString().isEmpty());
        }
    }

    // Runs last: the backend leaves the bus.
    void absentDaemonGivesEmptyResults()
    {
        // From here on no service answers on this bus, and initTestCase() has made sure that none
        // can be started on demand. A function placed after this one would find no backend.
        m_fake.stop();
        QTest::ignoreMessage(QtWarningMsg, "Failed to fetch bottles config.");
        QVERIFY(BottlesConfig::instance()->get("b").isEmpty());
        // The text after the prefix comes from the bus and not from a script, so just the
        // beginning can be expected.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^AppSubmissionInfo::shouldShowTipsDialog error: "));
        QVERIFY(!AppSubmissionInfo::instance()->shouldShowTipsDialog("u"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^AppSubmissionInfo::loadSubmitInfo error: "));
        // Starts as true, the opposite of the earlier test, so that the failed load has to write
        // false itself.
        bool loaded = true;
        QVERIFY(AppSubmissionInfo::instance()->loadSubmitInfo("u", &loaded).isEmpty());
        QVERIFY(!loaded);
        QVERIFY(!OfflineDependency::instance()->isExporting());
        QTest::ignoreMessage(QtWarningMsg, "Failed to get components list");
        ComponentManager::instance()->list();
        QVERIFY(ComponentManager::instance()->installedRunners.isEmpty());
    }

private:
    // Calls one query and tells whether its result is empty.
    static bool callQuery(const QString &object, const QString &member)
    {
        // The proxies are called with fixed arguments, as the scripted reply depends on the object
        // and the member alone. For the queries that return a boolean, false counts as the empty
        // result.
        if (object == "Bottles" && member == "get")
            return BottlesConfig::instance()->get("b").isEmpty();
        if (object == "Bottles" && member == "list")
            return BottlesConfig::instance()->list().isEmpty();
        if (object == "Bottles" && member == "getInstallingComponents")
            return BottlesConfig::instance()->getInstallingComponents("b", "dxvk").isEmpty();
        if (object == "Bottles" && member == "getEmulators") {
            // The emulators info has no single test for being empty, so both the installed ones
            // and the chosen one are looked at.
            const EmulatorsInfo info = BottlesConfig::instance()->getEmulators("b");
            return info.installed.isEmpty() && info.using_.isEmpty();
        }
        if (object == "Components" && member == "list") {
            ComponentManager *components = ComponentManager::instance();
            // list() stores its result in the proxy and the lists outlive a call. An entry is put
            // in first, so that an empty list proves that the failed call cleared it and not that
            // it was empty before.
            components->installedRunners = QStringList{"stale"};
            components->list();
            return components->installedRunners.isEmpty();
        }
        if (object == "AppSubmissionInfo" && member == "shouldShowTipsDialog")
            return !AppSubmissionInfo::instance()->shouldShowTipsDialog("u");
        if (object == "AppSubmissionInfo" && member == "appSubmissionEntryVisible")
            return !AppSubmissionInfo::instance()->appSubmissionEntryVisible("u");
        if (object == "AppSubmissionInfo" && member == "loadSubmitInfo")
            return AppSubmissionInfo::instance()->loadSubmitInfo("u").isEmpty();
        if (object == "OfflineDependency" && member == "isExporting")
            return !OfflineDependency::instance()->isExporting();
        if (object == "OfflineDependency" && member == "checkDeps")
            return OfflineDependency::instance()->checkDeps({"a"}).isEmpty();
        if (object == "OfflineDependency" && member == "exportingStatus")
            return OfflineDependency::instance()->exportingStatus().isEmpty();
        if (object == "OfflineDependency" && member == "getDependencies")
            return OfflineDependency::instance()->getDependencies("a").isEmpty();
        // A pair without a branch above gives false, so a new data row that was not added here
        // fails and cannot pass without having called anything.
        qWarning() << "no query for" << object << member;
        return false;
    }
};

// Runs the private slots in the order of their declaration, without a display.
// absentDaemonGivesEmptyResults() relies on that order to come last.
QTEST_GUILESS_MAIN(TestBackendProxies)
#include "tst_backendproxies.moc"
