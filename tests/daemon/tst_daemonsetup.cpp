/*
 * Drives installations over D-Bus: scripts go to the daemon as base64 YAML, and recorded signals
 * tell how a run ended. Qt Test runs the slots in the order they are declared, and the later ones
 * build on the earlier: installsTheNsisSetup() makes program-101, dumpedManifestInstallsAgain()
 * makes program-102 from it, and offlineExportAndImport() needs both. Recorders keep what they
 * heard until they are cleared, so a test clears the one it waits on before it makes the call.
 * Request counts of the HTTP server tell a reused download from a new one.
 */
#include "daemonclient.h"
#include "httpfixture.h"
#include "kwbtest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace DaemonClient;

// Install scripts, manifests, offline components, file associations and public bottles,
// against the real daemon, Debian's Wine and a loopback server that serves the component
// repository and the test's NSIS installer. Two bottles are made: one by a script, one by
// the manifest dumped from it.
class TestDaemonSetup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    HttpFixture m_http;
    // The recorders are made in initTestCase(), after the repository's address is handed to the
    // bus, and belong to this object.
    SignalRecorder *m_setup = nullptr;
    // Not cleared by the tests, unlike the other two: programId() looks up program_added signals
    // here that came during an earlier test.
    SignalRecorder *m_bottles = nullptr;
    SignalRecorder *m_offline = nullptr;
    // Kept in memory because the scripts need its SHA-256 as well as the server its bytes.
    QByteArray m_installer;
    const QString m_first = QStringLiteral("program-101");
    const QString m_second = QStringLiteral("program-102");
    // The path as Windows programs see it. The same file is checked on the Linux side below
    // drive_c, and the association test uses it in its open command.
    const QString m_programPath = QStringLiteral("C:\\Program Files\\Kavlin Test Setup\\console.exe");

    static QString sha(const QByteArray &data)
    {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    }

    // A tar made by Python's tarfile from a few add() lines (see tst_daemoncomponents).
    QByteArray tar(const QString &script, const QString &name = QStringLiteral("fixture.tar"))
    {
        const QString path = m_dir.filePath(name);
        // Calls without a name share fixture.tar. Removing it first means that a failed Python run
        // yields no file, not the archive of the call before.
        QFile::remove(path);
        QProcess python;
        // With -c, sys.argv[0] is "-c", so the path arrives as sys.argv[1]. Only regular entries
        // get a size and a data stream: tarfile reads as many bytes as the size says, and links or
        // folders have none.
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import io, sys, tarfile\n"
                                     "t = tarfile.open(sys.argv[1], 'w')\n"
                                     "def add(n, data=b'x', kind=tarfile.REGTYPE, link=''):\n"
                                     "    i = tarfile.TarInfo(n); i.type = kind; i.linkname = link\n"
                                     "    i.size = len(data) if kind == tarfile.REGTYPE else 0\n"
                                     "    t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)\n")
                          + script + QStringLiteral("\nt.close()\n"),
                      path});
        python.waitForFinished();
        QFile file(path);
        // The condition is the whole && expression, so a failed script or an unreadable file gives
        // an empty array. The archive also stays on disk under its name, which the offline test
        // relies on.
        return python.exitCode() == 0 && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString script(const QString &url, const QString &sum, const QString &extra = QString()) const
    {
        // The program path stands in single quotes, where YAML leaves backslashes alone. The four
        // values are filled in by one arg() call, so a percent sign and digit inside a URL are not
        // taken for a placeholder. /S is the silent switch of NSIS installers.
        return QStringLiteral("Name: Kavlin Console\ndevName: Kavlin\nDebInfo:\n  wine_cmd: kavlin-wine10-stable\n"
                              "installer:\n  url: %1\n  sha256: %2\n  arguments: [\"/S\"]\n"
                              "programs:\n  - path: '%3'\n    name: Kavlin Console\n%4")
            .arg(url, sum, m_programPath, extra);
    }

    // Base64 carries the bytes unchanged, broken YAML included. The reply is not looked at, since
    // the result of a run comes as a signal, which outcome() waits for.
    void setup(const QString &bottle, const QByteArray &yaml)
    {
        call(QStringLiteral("InstallerManager"), QStringLiteral("setupYaml"), {bottle, QString::fromLatin1(yaml.toBase64())});
    }

    // The end of a run: exactly one of the two signals, with the failure text.
    QString outcome(const QString &bottle)
    {
        // An empty string means the awaited signal came. The signals in the last argument end the
        // wait early, so a failed run does not take the full ten minutes.
        const QString waited = m_setup->waitFor(QStringLiteral("setupSuccessed"), {bottle}, 600000,
                                                {{QStringLiteral("setupFailed"), {bottle}}});
        // A setupFailed for this bottle is a proper end and is handled below; only a wait that saw
        // neither signal is returned as its own error text.
        if (!waited.isEmpty() && m_setup->last(QStringLiteral("setupFailed"), {bottle}).isEmpty())
            return waited;
        // Leaves time for a second end signal to arrive, so that a run which reports both success
        // and failure is caught by the count.
        QTest::qWait(200);
        // Counts the signals of every bottle since the last clear(). Without clearing m_setup
        // before setup(), an earlier run would make this 2.
        const int ends = m_setup->of(QStringLiteral("setupSuccessed")).size() + m_setup->of(QStringLiteral("setupFailed")).size();
        if (ends != 1)
            return QStringLiteral("%1 end signals").arg(ends);
        const QVariantList failed = m_setup->last(QStringLiteral("setupFailed"), {bottle});
        // Gives "ok" for success and otherwise the message, the signal's second argument after the
        // bottle's name.
        return failed.isEmpty() ? QStringLiteral("ok") : failed.at(1).toString();
    }

    // Takes the id from the latest program_added signal for the bottle, whose second argument it
    // is. An empty result means that no program was registered, which the callers check for.
    QString programId(const QString &bottle)
    {
        const QVariantList added = m_bottles->last(QStringLiteral("program_added"), {bottle});
        return added.isEmpty() ? QString() : added.at(1).toString();
    }

    // Asks the daemon each time instead of building the path, so the tests do not depend on where
    // a bottle is kept.
    QString bottlePath(const QString &bottle)
    {
        return object(bottles(QStringLiteral("get"), {bottle})).value(QStringLiteral("Path")).toString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        KWB_REQUIRE_WINE();
        QVERIFY(m_dir.isValid());
        QVERIFY(m_http.start());
        QFile setupExe(KwbTest::winprog(QStringLiteral("kwbsetup.exe")));
        // A failure in initTestCase() keeps the test functions from running, so a missing
        // installer is reported once, with its reason.
        QVERIFY2(setupExe.open(QIODevice::ReadOnly), "kwbsetup.exe is not built (install nsis)");
        m_installer = setupExe.readAll();
        m_http.setFile(QStringLiteral("kwbsetup.exe"), m_installer);
        // The same bytes under a second path that answers slowly: the cancel test gets time to
        // act, and its requests stay out of the count for kwbsetup.exe.
        m_http.setFile(QStringLiteral("slow/kwbsetup.exe"), m_installer);
        m_http.setSlow(QStringLiteral("slow/kwbsetup.exe"));
        // Both calls write the same fixture.tar, so the bytes returned are what is kept and
        // served, not the file.
        const QByteArray base = tar(QStringLiteral("add('system32/kwboffbase.dll', b'BASE')"));
        const QByteArray dep = tar(QStringLiteral("add('system32/kwboff.dll', b'OFF')"));
        m_http.setFile(QStringLiteral("kwboffbase.tar"), base);
        m_http.setFile(QStringLiteral("kwboff.tar"), dep);
        // kwboff lists kwboffbase in depends, which getDependencies is asked for later. The sums
        // are computed from the served archives, so the two cannot drift apart.
        const QJsonObject index{{QStringLiteral("dependencies"),
                                 QJsonObject{{QStringLiteral("kwboffbase"), QJsonObject{{QStringLiteral("url"), QStringLiteral("kwboffbase.tar")},
                                                                                        {QStringLiteral("sha256"), sha(base)}}},
                                             {QStringLiteral("kwboff"), QJsonObject{{QStringLiteral("url"), QStringLiteral("kwboff.tar")},
                                                                                    {QStringLiteral("sha256"), sha(dep)},
                                                                                    {QStringLiteral("depends"), QJsonArray{QStringLiteral("kwboffbase")}}}}}}};
        m_http.setFile(QStringLiteral("index.json"), QJsonDocument(index).toJson(QJsonDocument::Compact));
        // A running process does not see a later change of the bus's activation environment, so
        // the address has to be set before a call starts the daemon.
        QVERIFY(setActivationEnvironment({{QStringLiteral("KAVLIN_WINE_COMPONENTS_URL"), m_http.url(QStringLiteral("index.json"))}}));
        m_setup = new SignalRecorder(QStringLiteral("InstallerManager"),
                                     {QStringLiteral("setupSuccessed"), QStringLiteral("setupFailed"), QStringLiteral("setupTitleChanged"),
                                      QStringLiteral("setupProgressChanged")}, this);
        m_bottles = new SignalRecorder(QStringLiteral("Bottles"), {QStringLiteral("program_added"), QStringLiteral("bottles_deleted")}, this);
        m_offline = new SignalRecorder(QStringLiteral("OfflineDependency"), {QStringLiteral("notifyProgress")}, this);
    }

    // Bad scripts end with setupFailed and a message, and leave no bottle behind.
    void refusesBadScripts_data()
    {
        // The message column holds only a part of the expected text, since refusesBadScripts()
        // looks for it inside the failure message.
        QTest::addColumn<QByteArray>("yaml");
        QTest::addColumn<QString>("message");
        QTest::newRow("not YAML") << QByteArray("Name: [unclosed\n  - {") << QStringLiteral("not valid YAML");
        QTest::newRow("a list") << QByteArray("- Name: x\n") << QStringLiteral("not a YAML mapping");
        QTest::newRow("no Name") << QByteArray("devName: x\n") << QStringLiteral("no \"Name\"");
        // Forty lists, one inside the other, with their brackets balanced: the YAML is valid and
        // only its depth can be refused.
        QTest::newRow("deep") << QByteArray("Name: x\nprograms: ") + QByteArray(40, '[') + QByteArray(40, ']') + '\n'
                              << QStringLiteral("nested too deeply");
        QTest::newRow("unknown component") << QByteArray("Name: x\ndependencies: [nosuchthing]\n")
                                           << QStringLiteral("\"nosuchthing\" that the install script needs is unknown");
        // The path starts on drive C: but climbs out of it: from C:\windows the first ".." reaches
        // the root of the drive and the second goes above it, towards etc\passwd.
        QTest::newRow("program outside the bottle")
            << QByteArray("Name: x\nprograms:\n  - path: 'C:\\windows\\..\\..\\etc\\passwd'\n") << QStringLiteral("on drive C:");
        // The sum has the right form, 64 hex digits, so the scheme of the URL is what is left to
        // refuse.
        QTest::newRow("file URL") << script(QStringLiteral("file:///etc/passwd"), QString(64, QLatin1Char('a'))).toUtf8()
                                  << QStringLiteral("http or https");
        // The URL is a real one on the test's server, so this row gets as far as the comparison of
        // the downloaded bytes with the sum.
        QTest::newRow("wrong checksum") << script(m_http.url(QStringLiteral("kwbsetup.exe")), QString(64, QLatin1Char('0'))).toUtf8()
                                        << QStringLiteral("does not match the SHA-256");
    }

    void refusesBadScripts()
    {
        QFETCH(QByteArray, yaml);
        QFETCH(QString, message);
        // outcome() accepts exactly one end signal, so those of the row before have to go first.
        m_setup->clear();
        const QString bottle = QStringLiteral("program-bad");
        setup(bottle, yaml);
        const QString result = outcome(bottle);
        QVERIFY2(result.contains(message), qPrintable(result));
        // Rows share one bottle name, so a bottle left behind by one row would also be there for
        // the next.
        QVERIFY(text(bottles(QStringLiteral("list"))).indexOf(bottle) < 0);
    }

    void cancelStopsTheRun()
    {
        m_setup->clear();
        const QString bottle = QStringLiteral("program-cancel");
        // The sum is the right one, so nothing but the cancel can be expected to end this run with
        // a failure.
        setup(bottle, script(m_http.url(QStringLiteral("slow/kwbsetup.exe")), sha(m_installer)).toUtf8());
        // The title shows that the download has begun, so the cancel meets it under way and not
        // before it. It names the last part of the URL, kwbsetup.exe, without the folder slow. An
        // end signal at this point is a failure of the test.
        QCOMPARE(m_setup->waitFor(QStringLiteral("setupTitleChanged"), {bottle, QStringLiteral("Downloading kwbsetup.exe")}, 300000,
                                  {{QStringLiteral("setupFailed"), {bottle}}, {QStringLiteral("setupSuccessed"), {bottle}}}),
                 QString());
        call(QStringLiteral("InstallerManager"), QStringLiteral("cancelSetup"), {bottle});
        // A cancelled run ends like a failed one, with a single setupFailed whose text is compared
        // in full.
        QCOMPARE(outcome(bottle), QStringLiteral("The installation was cancelled."));
        QVERIFY(text(bottles(QStringLiteral("list"))).indexOf(bottle) < 0);
    }

    // The NSIS installer is downloaded, checked, run silently in a new bottle, and its
    // program is registered.
    void installsTheNsisSetup()
    {
        m_setup->clear();
        setup(m_first, script(m_http.url(QStringLiteral("kwbsetup.exe")), sha(m_installer)).toUtf8());
        QCOMPARE(outcome(m_first), QStringLiteral("ok"));
        const QString path = bottlePath(m_first);
        QVERIFY(QFile::exists(path + QStringLiteral("/drive_c/Program Files/Kavlin Test Setup/console.exe")));
        const QString id = programId(m_first);
        QVERIFY(!id.isEmpty());
        // External_Programs is keyed by the id that the program_added signal carried, so the
        // signal and the stored configuration are checked against each other.
        const QJsonObject program = object(bottles(QStringLiteral("get"), {m_first}))
                                        .value(QStringLiteral("External_Programs")).toObject().value(id).toObject();
        QCOMPARE(program.value(QStringLiteral("path")).toString(), m_programPath);
        QCOMPARE(program.value(QStringLiteral("name")).toString(), QStringLiteral("Kavlin Console"));
        const QVariantList progress = m_setup->last(QStringLiteral("setupProgressChanged"), {m_first});
        // The second and third argument of the last progress signal have to be equal, so the
        // display ends complete whatever number of steps the run had.
        QCOMPARE(progress.at(1).toInt(), progress.at(2).toInt());
    }

    // A dumped manifest installs again into a second bottle; the contributor stands only
    // in the manifest.
    void dumpedManifestInstallsAgain()
    {
        // Needs installsTheNsisSetup() to have run: the id comes from the signal recorded then.
        const QString id = programId(m_first);
        QVERIFY(!id.isEmpty());
        const QString folder = m_dir.filePath(QStringLiteral("dump"));
        QVERIFY(QDir().mkpath(folder));
        const QJsonObject request{{QStringLiteral("bottlesName"), m_first}, {QStringLiteral("programUuid"), id},
                                  {QStringLiteral("introduction"), QStringLiteral("A console")},
                                  {QStringLiteral("contributor"), QStringLiteral("Ann Example")},
                                  {QStringLiteral("contributorEmail"), QStringLiteral("ann@example.org")},
                                  {QStringLiteral("packageSize"), 1048576}, {QStringLiteral("savedToDir"), folder}};
        const QString manifest = text(bottles(QStringLiteral("dumpManifest"), {QString::fromUtf8(QJsonDocument(request).toJson())}));
        // The reply is the path of the written manifest. The slash makes sure that it lies inside
        // the folder and not in a neighbour whose name merely begins the same way.
        QVERIFY(manifest.startsWith(folder + QLatin1Char('/')));
        QFile file(manifest);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray yaml = file.readAll();
        QVERIFY(yaml.contains("ann@example.org"));
        // Looks through the YAML and JSON files of the whole bottle, subfolders included, as the
        // address could have been stored in another file than the bottle's configuration.
        QDirIterator it(bottlePath(m_first), {QStringLiteral("*.yml"), QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile stored(it.next());
            QVERIFY(stored.open(QIODevice::ReadOnly));
            QVERIFY2(!stored.readAll().contains("ann@example.org"), qPrintable(stored.fileName()));
        }
        // The bottle exists and only the program id is unknown, so the error has to come from the
        // lookup of the program.
        QCOMPARE(bottles(QStringLiteral("dumpManifest"), {QStringLiteral("{\"bottlesName\": \"program-101\", \"programUuid\": \"none\"}")}).type(),
                 QDBusMessage::ErrorMessage);

        // Taken before the second run because earlier tests have fetched this file too; only a
        // difference says something about this one.
        const int downloads = m_http.requests(QStringLiteral("kwbsetup.exe"));
        m_setup->clear();
        // The manifest goes back in byte for byte as it was dumped, with no editing in between.
        setup(m_second, yaml);
        QCOMPARE(outcome(m_second), QStringLiteral("ok"));
        QVERIFY(!programId(m_second).isEmpty());
        QCOMPARE(m_http.requests(QStringLiteral("kwbsetup.exe")), downloads); // the checked download is reused
    }

    // Dependencies exported from one bottle install into another from the archives alone;
    // a "../" entry and a dependency cycle are reported by name.
    void offlineExportAndImport()
    {
        QVERIFY(object(bottles(QStringLiteral("get"), {m_first})).contains(QStringLiteral("Path")));
        bottles(QStringLiteral("installDependency"), {m_first, QStringLiteral("kwboff")});
        // The installation is followed by asking for the bottle's list until kwboff is in it, as
        // the reply to installDependency is not taken as its end.
        QTRY_VERIFY_WITH_TIMEOUT(object(bottles(QStringLiteral("get"), {m_first})).value(QStringLiteral("Installed_Dependencies"))
                                     .toArray().contains(QStringLiteral("kwboff")), 120000);
        const QString out = m_dir.filePath(QStringLiteral("Exported_Components_test"));
        QVERIFY(QDir().mkpath(out));
        m_offline->clear();
        call(QStringLiteral("OfflineDependency"), QStringLiteral("exportDeps"),
             {QStringList{QStringLiteral("kwboff"), QStringLiteral("kwboffbase")}, out});
        // The failed status is given as the other end, so a broken export is reported at once and
        // not after 60 seconds.
        QCOMPARE(m_offline->waitFor(QStringLiteral("notifyProgress"), {QStringLiteral("export"), QStringLiteral("{\"status\":\"ok\"}")}, 60000,
                                    {{QStringLiteral("notifyProgress"), {QStringLiteral("export"), QStringLiteral("{\"status\":\"failed\"}")}}}),
                 QString());
        QVERIFY(QFile::exists(out + QStringLiteral("/kwboff.tar")));

        // Placeholders are the name, the payload's sum and the one dependency. The sum matches the
        // payload 'p', so the archives are whole and only their dependencies are at fault.
        const QString manifest = QStringLiteral("add('manifest.json', b'{\"name\": \"%1\", \"sha256\": \"%2\", \"depends\": [\"%3\"]}'); add('payload', b'p')");
        const QString payloadSha = sha("p");
        // cyca needs cycb and cycb needs cyca, so neither can be installed first.
        tar(manifest.arg(QStringLiteral("cyca"), payloadSha, QStringLiteral("cycb")), QStringLiteral("cyca.tar"));
        tar(manifest.arg(QStringLiteral("cycb"), payloadSha, QStringLiteral("cyca")), QStringLiteral("cycb.tar"));
        tar(QStringLiteral("add('manifest.json', b'{}'); add('../escaped.dll')"), QStringLiteral("evil.tar"));
        // The order matters below: the last entry is looked up as the invalid one, and the first
        // four are the ones imported.
        const QStringList files{out + QStringLiteral("/kwboff.tar"), out + QStringLiteral("/kwboffbase.tar"), m_dir.filePath(QStringLiteral("cyca.tar")),
                                m_dir.filePath(QStringLiteral("cycb.tar")), m_dir.filePath(QStringLiteral("evil.tar"))};
        // The string list is wrapped in a QVariant so that it travels as one argument; otherwise
        // its entries could be taken for the argument list itself.
        const QJsonObject check = object(call(QStringLiteral("OfflineDependency"), QStringLiteral("checkDeps"), QVariantList{QVariant(files)}));
        // QJsonObject returns its keys sorted, so the expected lists are alphabetical and do not
        // follow the order of the files.
        QCOMPARE(check.value(QStringLiteral("valid")).toObject().keys(), (QStringList{QStringLiteral("kwboff"), QStringLiteral("kwboffbase")}));
        QCOMPARE(check.value(QStringLiteral("missing")).toObject().keys(), (QStringList{QStringLiteral("cyca"), QStringLiteral("cycb")}));
        // The invalid part maps a file's path to the reason, which has to name the offending
        // entry.
        QVERIFY(check.value(QStringLiteral("invalid")).toObject().value(files.last()).toString().contains(QStringLiteral("../escaped.dll")));
        QCOMPARE(array(call(QStringLiteral("OfflineDependency"), QStringLiteral("getDependencies"), {QStringLiteral("kwboff")})),
                 QJsonArray{QStringLiteral("kwboffbase")});
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("escaped.dll"))));

        const int downloads = m_http.requests(QStringLiteral("kwboff.tar"));
        m_offline->clear();
        // mid(0, 4) takes the two good archives and the two of the cycle, and leaves evil.tar at
        // index 4 out.
        call(QStringLiteral("OfflineDependency"), QStringLiteral("importDeps"), QVariantList{m_second, QVariant(files.mid(0, 4))});
        // The import as a whole is expected to fail because of the cycle, so here "ok" is the
        // unwanted end. The status of single components, read next, shows that kwboff was
        // installed all the same.
        QCOMPARE(m_offline->waitFor(QStringLiteral("notifyProgress"), {QStringLiteral("import"), QStringLiteral("{\"status\":\"failed\"}")}, 120000,
                                    {{QStringLiteral("notifyProgress"), {QStringLiteral("import"), QStringLiteral("{\"status\":\"ok\"}")}}}),
                 QString());
        const QJsonObject status = object(call(QStringLiteral("OfflineDependency"), QStringLiteral("importingStatus")));
        QCOMPARE(status.value(QStringLiteral("kwboff")).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        QCOMPARE(status.value(QStringLiteral("cyca")).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
        QVERIFY(status.value(QStringLiteral("cyca")).toObject().value(QStringLiteral("error")).toString().contains(QStringLiteral("cycle")));
        QVERIFY(object(bottles(QStringLiteral("get"), {m_second})).value(QStringLiteral("Installed_Dependencies")).toArray()
                    .contains(QStringLiteral("kwboff")));
        QVERIFY(QFile::exists(bottlePath(m_second) + QStringLiteral("/drive_c/windows/system32/kwboff.dll")));
        // An unchanged count shows that kwboff came from the archive and was not fetched again
        // from the repository.
        QCOMPARE(m_http.requests(QStringLiteral("kwboff.tar")), downloads);
        QVERIFY(!call(QStringLiteral("OfflineDependency"), QStringLiteral("isImporting")).arguments().value(0).toBool());
    }

    // An association the program registered in the prefix is exported to the desktop:
    // xdg-mime answers with the bottle's entry until an empty export removes it.
    void exportsFileAssociations()
    {
        const QString path = bottlePath(m_first);
        // Wine is run on the bottle's prefix directly, not through the daemon, as a program of the
        // bottle would write its keys. WINEDEBUG=-all keeps Wine's messages quiet.
        const QStringList env{QStringLiteral("WINEPREFIX=") + path, QStringLiteral("WINEDEBUG=-all"),
                              QStringLiteral("WINELOADER=") + KwbTest::wine()};
        // The extension points to a program id and a MIME type; the program id holds the readable
        // name and the command that opens a document, with "%1" for its path.
        const QList<QStringList> adds{
            {QStringLiteral("HKCU\\Software\\Classes\\.kwbt"), QStringLiteral("/ve"), QStringLiteral("/d"), QStringLiteral("KavlinTest.Doc")},
            {QStringLiteral("HKCU\\Software\\Classes\\.kwbt"), QStringLiteral("/v"), QStringLiteral("Content Type"), QStringLiteral("/d"), QStringLiteral("application/x-kwbtest")},
            {QStringLiteral("HKCU\\Software\\Classes\\KavlinTest.Doc"), QStringLiteral("/ve"), QStringLiteral("/d"), QStringLiteral("Kavlin Test Document")},
            {QStringLiteral("HKCU\\Software\\Classes\\KavlinTest.Doc\\shell\\open\\command"), QStringLiteral("/ve"), QStringLiteral("/d"),
             QStringLiteral("\"") + m_programPath + QStringLiteral("\" \"%1\"")}};
        for (const QStringList &add : adds) {
            // /f overwrites without asking; a question would leave the run waiting for an answer
            // until its time is up.
            const KwbTest::RunResult r = KwbTest::run(KwbTest::wine(), QStringList{QStringLiteral("reg"), QStringLiteral("add")} + add + QStringList{QStringLiteral("/f")}, 60000, env);
            QCOMPARE(r.exitCode, 0);
        }
        // Wine's server keeps registry changes in memory and writes them out when it ends. Waiting
        // for that puts the new keys into the prefix's files before the export.
        KwbTest::run(QStringLiteral("/usr/bin/wineserver"), {QStringLiteral("-w")}, 60000, env);

        QCOMPARE(bottles(QStringLiteral("exportFileAssociations"), {m_first, QStringList{QStringLiteral(".kwbt"), QStringLiteral(".txt")}}).type(),
                 QDBusMessage::ReplyMessage);
        QFile associations(path + QStringLiteral("/assosiate.json"));
        QVERIFY(associations.open(QIODevice::ReadOnly));
        const QJsonObject all = QJsonDocument::fromJson(associations.readAll()).object();
        const QJsonObject kwbt = all.value(QStringLiteral(".kwbt")).toObject();
        QCOMPARE(kwbt.value(QStringLiteral("mime")).toString(), QStringLiteral("application/x-kwbtest"));
        QCOMPARE(kwbt.value(QStringLiteral("progid")).toString(), QStringLiteral("KavlinTest.Doc"));
        QCOMPARE(kwbt.value(QStringLiteral("friendly_name")).toString(), QStringLiteral("Kavlin Test Document"));
        QVERIFY(!all.contains(QStringLiteral(".txt"))); // Wine's own notepad association
        QFile record(QDir::homePath() + QStringLiteral("/.local/share/kavlin-wine-bottles/exported_associations.json"));
        QVERIFY(record.open(QIODevice::ReadOnly));
        // The record maps an extension to the prefixes that export it, here .kwbt to a list with
        // this one bottle's path.
        QCOMPARE(QJsonDocument::fromJson(record.readAll()).object().value(QStringLiteral(".kwbt")).toArray(), QJsonArray{path});
        // The same QFile is opened again after the second export, and open() fails on a file that
        // is still open.
        record.close();
        const KwbTest::RunResult query = KwbTest::run(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/x-kwbtest")});
        QVERIFY2(query.out.startsWith("kavlin-wine-"), query.out + query.err);
        const KwbTest::RunResult type = KwbTest::run(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("filetype"), m_dir.filePath(QStringLiteral("x.kwbt"))});
        Q_UNUSED(type)

        QCOMPARE(bottles(QStringLiteral("exportFileAssociations"), {m_first, QStringList()}).type(), QDBusMessage::ReplyMessage);
        // An empty list takes back what the bottle exported before, so the extension has to be
        // gone from the record as well as from the desktop's answer.
        QVERIFY(record.open(QIODevice::ReadOnly));
        QVERIFY(!QJsonDocument::fromJson(record.readAll()).object().contains(QStringLiteral(".kwbt")));
        QVERIFY(KwbTest::run(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/x-kwbtest")})
                    .out.trimmed().isEmpty());
    }

    void publicBottles_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("bottle");
        // The file name matches no entry, so only the sum can find the bottle, and it does so
        // although it is written here in capitals and in the bottle's file in small letters.
        QTest::newRow("md5") << QStringLiteral("{\"filename\": \"other.exe\", \"md5sum\": \"ABCDEF\"}") << QStringLiteral("public/tools");
        // TOOL.exe matches tool.exe despite the capitals, and the version 2.0 equals the one
        // served. The next row differs from it in the version, 3.0, and finds no bottle.
        QTest::newRow("name and version") << QStringLiteral("{\"filename\": \"TOOL.exe\", \"peinfo\": {\"FileVersion\": \"2.0\"}}") << QStringLiteral("public/tools");
        QTest::newRow("other version") << QStringLiteral("{\"filename\": \"tool.exe\", \"peinfo\": {\"FileVersion\": \"3.0\"}}") << QString();
        // The name is served by the bottle half, but that bottle has no system.reg, so it must not
        // be offered.
        QTest::newRow("not ready") << QStringLiteral("{\"filename\": \"half.exe\"}") << QString();
        QTest::newRow("not JSON") << QStringLiteral("tool.exe") << QString();
    }

    void publicBottles()
    {
        QFETCH(QString, executable);
        QFETCH(QString, bottle);
        // Two public bottles written by hand: one ready, one whose prefix is not made.
        const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/kavlin-wine-bottles/public");
        // The files are written anew for each data row with the same content, so the rows do not
        // depend on their order.
        for (const QString &name : {QStringLiteral("tools"), QStringLiteral("half")}) {
            QVERIFY(QDir().mkpath(root + QLatin1Char('/') + name));
            QFile config(root + QLatin1Char('/') + name + QStringLiteral("/bottle.yml"));
            QVERIFY(config.open(QIODevice::WriteOnly));
            // tools has two separate entries, one with only a sum and one with a name and a
            // version, so either can match alone. The version is quoted to keep YAML from reading
            // 2.0 as a number.
            const QString serves = name == QLatin1String("tools")
                                       ? QStringLiteral("  - md5sum: abcdef\n  - filename: tool.exe\n    version: \"2.0\"\n")
                                       : QStringLiteral("  - filename: half.exe\n");
            config.write(QStringLiteral("Name: public/%1\nRunner: kavlin-wine10-stable\nPublic_Serves:\n%2").arg(name, serves).toUtf8());
        }
        // An empty system.reg is enough to mark the prefix of tools as made; half gets none, which
        // is the only thing missing for the "not ready" row.
        QFile ready(root + QStringLiteral("/tools/system.reg"));
        QVERIFY(ready.open(QIODevice::WriteOnly));
        ready.close();
        QCOMPARE(text(bottles(QStringLiteral("checkPublicBottles"), {executable})), bottle);
    }
};

QTEST_GUILESS_MAIN(TestDaemonSetup)
#include "tst_daemonsetup.moc"
