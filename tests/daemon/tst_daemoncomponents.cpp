/*
 * Runs the daemon's component and dependency installs end to end: this process serves a small
 * repository over loopback HTTP, calls the daemon over D-Bus, and checks replies, recorded
 * signals, files in the bottle, registry values and the server's request counts. initTestCase
 * builds the archives and the index, sets the daemon's environment before the call that starts it,
 * then creates one bottle. The test slots run in declaration order and share that bottle, the HTTP
 * fixture and the two signal recorders. Later slots build on earlier ones, for example on a
 * component that is already unpacked or on how often an archive was fetched, so moving a slot can
 * break others.
 */
#include "daemonclient.h"
#include "httpfixture.h"
#include "kwbtest.h"

#include <QCryptographicHash>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace DaemonClient;

// Components and dependencies from a loopback component repository built here: a runner
// that wraps the system Wine, a DXVK-like archive, a dependency (with one of its own)
// holding DLLs and a registry entry, an archive with a wrong checksum and one with a
// "../" entry.
class TestDaemonComponents : public QObject
{
    Q_OBJECT

    const QString m_bottle = QStringLiteral("comp");
    // It is both the number of trickle-N entries put in the index and the number of installs
    // hangingRepository starts, so the names asked for, trickle-0 to trickle-16, are there to be
    // found.
    static constexpr int slowInstalls = 17; // more than the daemon's job threads used to be
    // The daemon's download limits here (answer, silence, window), in seconds: short, so
    // that the hanging servers are given up soon, and long enough for this process's own
    // server to answer on two loaded cores (3 s were not: "did not answer within 3 s" for
    // an index that was there).
    static constexpr int downloadLimit = 10;
    // The bottle's folder as the daemon reports it. It is empty until initTestCase has created the
    // bottle, and wineEnv and the file checks depend on it.
    QString m_path;
    QTemporaryDir m_dir;
    HttpFixture m_http;
    // Both recorders are null until initTestCase makes them, which it does after setting the
    // activation environment and before the first install.
    SignalRecorder *m_bottles = nullptr;
    SignalRecorder *m_components = nullptr;

    // Runs the given Python statements, which call add() for each entry, and returns the bytes of
    // the finished archive. The archive is gzipped whatever name it is later published under. A
    // script that fails, or a file that cannot be opened, gives an empty array.
    QByteArray tar(const QString &script)
    {
        // One path is reused for each archive. Removing the old file first means that a python3
        // which never starts leaves nothing to open, so the result is empty instead of the
        // previous archive.
        const QString path = m_dir.filePath(QStringLiteral("fixture.tar.gz"));
        QFile::remove(path);
        QProcess python;
        // After -c and the program text, the next argument becomes sys.argv[1], the output path.
        // add() defaults to a regular file holding one byte. For other kinds, such as symbolic
        // links, it declares size 0 and passes no data, because a tar reader would take a declared
        // size as content that follows the header.
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import io, sys, tarfile\n"
                                     "t = tarfile.open(sys.argv[1], 'w:gz')\n"
                                     "def add(n, data=b'x', mode=0o644, kind=tarfile.REGTYPE, link=''):\n"
                                     "    i = tarfile.TarInfo(n); i.mode = mode; i.type = kind; i.linkname = link\n"
                                     "    i.size = len(data) if kind == tarfile.REGTYPE else 0\n"
                                     "    t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)\n")
                          + script + QStringLiteral("\nt.close()\n"),
                      path});
        python.waitForFinished();
        QFile file(path);
        return python.exitCode() == 0 && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Gives 64 lower-case hex digits, the form the index uses. The entries below with made-up sums
    // keep that length, so they differ from a real sum in value and not in form.
    static QString sha(const QByteArray &data)
    {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    }

    // Publishes the data on the fixture and returns the index entry describing it, so building the
    // index also fills the server. The url is just the file name, not a full address, and the
    // checksum is taken from the same bytes that are served.
    QJsonObject item(const QString &file, const QByteArray &data, const QJsonObject &extra = {})
    {
        m_http.setFile(file, data);
        QJsonObject entry{{QStringLiteral("version"), QStringLiteral("1.0")}, {QStringLiteral("url"), file},
                          {QStringLiteral("sha256"), sha(data)}};
        // insert() replaces a key that is already there, so extra can override the three standard
        // fields as well as add new ones such as "depends", "overrides" or "size".
        for (auto it = extra.begin(); it != extra.end(); ++it)
            entry.insert(it.key(), it.value());
        return entry;
    }

    // Points Wine at the test bottle instead of the user's default prefix and turns its debug
    // channels off. It reads m_path at the time of the call, so it is of use only once
    // initTestCase has set that.
    QStringList wineEnv() const
    {
        return {QStringLiteral("WINEPREFIX=") + m_path, QStringLiteral("WINEDEBUG=-all")};
    }

    // A missing file, a folder, an unreadable file and an empty file all give an empty array. Two
    // empty reads compare as equal, which is why dxvkOnAndOff checks that its first read is not
    // empty before comparing against it.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Asks the system Wine's reg tool about one value in the bottle, whichever runner the bottle
    // is set to. The whole printed output comes back, so callers search it with contains(). A
    // query that fails, as for a value that does not exist, gives an empty string.
    QString regQuery(const QString &key, const QString &name) const
    {
        const KwbTest::RunResult r = KwbTest::run(KwbTest::wine(), {QStringLiteral("reg"), QStringLiteral("query"), key,
                                                                         QStringLiteral("/v"), name},
                                                  60000, wineEnv());
        return r.exitCode == 0 ? QString::fromUtf8(r.out) : QString();
    }

private Q_SLOTS:
    // QtTest runs this once before the other slots and skips them if a check in here fails. The
    // order matters: the fixture must be up before its address goes into the environment, and the
    // environment must be set before the first D-Bus call starts the daemon.
    void initTestCase()
    {
        KWB_REQUIRE_WINE();
        QVERIFY(m_dir.isValid());
        QVERIFY(m_http.start());
        // A runner with a single loader, as recent Wine builds are: its "wine" is the
        // 64-bit loader.
        const QByteArray wrapper = "#!/bin/sh\nexec %1 \"$@\"\n";
        // The index maps type to name to entry. Each wrapper script becomes a Python bytes
        // literal: the program path replaces %1, then newlines and double quotes are escaped. With
        // /usr/bin/wineserver the literal is b'#!/bin/sh\nexec /usr/bin/wineserver \"$@\"\n', with
        // each \n still two characters until Python reads it. Mode 0o755 is needed because the
        // unpacked files are executed.
        const QJsonObject index{
            {QStringLiteral("runner"),
             QJsonObject{{QStringLiteral("kwb-test-runner"),
                          item(QStringLiteral("runner.tar.gz"),
                               tar(QStringLiteral("add('kwb-test-runner/bin/wine', %1, 0o755)\n"
                                                  "add('kwb-test-runner/bin/wineserver', %2, 0o755)")
                                       .arg(QString::fromLatin1("b'" + QByteArray(wrapper).replace("%1", KwbTest::wine().toUtf8()).replace("\n", "\\n").replace("\"", "\\\"") + "'"),
                                            QString::fromLatin1("b'" + QByteArray(wrapper).replace("%1", "/usr/bin/wineserver").replace("\n", "\\n").replace("\"", "\\\"") + "'"))))}}},
            {QStringLiteral("dxvk"),
             QJsonObject{{QStringLiteral("dxvk-test"),
                          item(QStringLiteral("dxvk.tar.gz"),
                               tar(QStringLiteral("add('dxvk-test/x64/d3d9.dll', b'KWB-DXVK-64')\n"
                                                  "add('dxvk-test/x32/d3d9.dll', b'KWB-DXVK-32')")))}}},
            {QStringLiteral("vkd3d"), QJsonObject{{QStringLiteral("vkd3d-slow"),
                                                   item(QStringLiteral("vkd3d-slow.tar"),
                                                        tar(QStringLiteral("add('x64/d3d12.dll', __import__('os').urandom(1024 * 1024))")))}}},
            {QStringLiteral("dependencies"),
             QJsonObject{
                 {QStringLiteral("kwbbase"), item(QStringLiteral("kwbbase.tar.gz"), tar(QStringLiteral("add('system32/kwbbase.dll', b'BASE')")))},
                 {QStringLiteral("kwbdep"),
                  item(QStringLiteral("kwbdep.tar.gz"),
                       tar(QStringLiteral("add('syswow64/kwbdep.dll', b'DEP32')\n"
                                          "add('kwbdep.reg', b'REGEDIT4\\r\\n\\r\\n[HKEY_CURRENT_USER\\\\Software\\\\KavlinTest]\\r\\n\"Installed\"=\"kwbdep\"\\r\\n')")),
                       QJsonObject{{QStringLiteral("depends"), QJsonArray{QStringLiteral("kwbbase")}},
                                   {QStringLiteral("overrides"), QJsonObject{{QStringLiteral("kwbdep"), QStringLiteral("n,b")}}}})},
                 {QStringLiteral("badreg"), item(QStringLiteral("badreg.tar.gz"), tar(QStringLiteral("add('broken.reg', b'not a registry file')")))},
                 {QStringLiteral("escape"), item(QStringLiteral("escape.tar.gz"),
                                                 tar(QStringLiteral("add('system32/ok.dll')\nadd('../escaped.dll')")))},
             }},
        };
        // QJsonObject has value semantics, so this is a copy. The entries added to it reach the
        // published index only through the insert into "full" further down.
        QJsonObject dependencies = index.value(QStringLiteral("dependencies")).toObject();
        // The archive itself is well formed and is served as it is. Only the recorded sum is
        // replaced, so the install has to be refused by comparing checksums, not by a failure to
        // unpack.
        QJsonObject bad = item(QStringLiteral("badsum.tar.gz"), tar(QStringLiteral("add('system32/bad.dll')")));
        bad.insert(QStringLiteral("sha256"), QString(64, QLatin1Char('0')));
        dependencies.insert(QStringLiteral("badsum"), bad);
        // A hostile repository: a chain of dependencies far too long, a "drive_c" that
        // leads out of the component through links that look harmless one by one, and an
        // archive that unpacks to much more than it declares.
        const int chain = 60000;
        // Entry i depends on entry i + 1: chain0 needs chain1, and so on to chain59999, which
        // needs chain60000. These links name chain.tar.gz, which is never given to the fixture,
        // and the test expects the refusal to speak of the depth, not of a download.
        for (int i = 0; i < chain; ++i) {
            dependencies.insert(QStringLiteral("chain%1").arg(i),
                                QJsonObject{{QStringLiteral("url"), QStringLiteral("chain.tar.gz")},
                                            {QStringLiteral("sha256"), QString(64, QLatin1Char('1'))},
                                            {QStringLiteral("depends"), QJsonArray{QStringLiteral("chain%1").arg(i + 1)}}});
        }
        // The end of the chain is a real, installable entry, so the chain is complete and its
        // length is the one thing wrong with it.
        dependencies.insert(QStringLiteral("chain%1").arg(chain), item(QStringLiteral("chainend.tar.gz"), tar(QStringLiteral("add('system32/chainend.dll')"))));
        // Read as plain text, the target goes four names down and four up and stays inside the
        // component. On disk, a/s leads back to the component's own folder each time, so the four
        // ".." climb from there. With the layout share/kavlin-wine-launcher/components/type/name
        // they end in share, where kwb-outside lies.
        dependencies.insert(QStringLiteral("linkout"),
                            item(QStringLiteral("linkout.tar.gz"),
                                 tar(QStringLiteral("add('a/f'); add('a/s', kind=tarfile.SYMTYPE, link='..')\n"
                                                    "add('drive_c', kind=tarfile.SYMTYPE, link='a/s/a/s/../../../../kwb-outside')"))));
        // bytes(n) yields zeros, which compress to very little, so the download stays small while
        // the content is 8388608 bytes, 2048 times the 4096 declared in "size".
        dependencies.insert(QStringLiteral("bomb"),
                            item(QStringLiteral("bomb.tar.gz"), tar(QStringLiteral("add('system32/bomb.dll', bytes(8 * 1024 * 1024))")),
                                 QJsonObject{{QStringLiteral("size"), 4096}}));
        QJsonObject full = index;
        full.insert(QStringLiteral("dependencies"), dependencies);
        // Components whose server hangs: one byte a second, or no answer at all.
        QJsonObject vkd3d = full.value(QStringLiteral("vkd3d")).toObject();
        // The entries have different names but one url, so each is an install of its own while the
        // fixture counts all their requests under trickle.tar. No archive is built for them,
        // because setTrickle below decides how the fixture answers.
        for (int i = 0; i < slowInstalls; ++i) {
            vkd3d.insert(QStringLiteral("trickle-%1").arg(i), QJsonObject{{QStringLiteral("url"), QStringLiteral("trickle.tar")},
                                                                          {QStringLiteral("sha256"), QString(64, QLatin1Char('2'))}});
        }
        vkd3d.insert(QStringLiteral("silent"), QJsonObject{{QStringLiteral("url"), QStringLiteral("silent.tar")},
                                                           {QStringLiteral("sha256"), QString(64, QLatin1Char('3'))}});
        full.insert(QStringLiteral("vkd3d"), vkd3d);
        // The index is serialized only here, after the last change to it; anything added to "full"
        // later would not be served.
        m_http.setFile(QStringLiteral("index.json"), QJsonDocument(full).toJson(QJsonDocument::Compact));
        // This archive holds 1 MiB of random bytes, which gzip cannot shrink. Together with slow
        // serving, that keeps the download running long enough for cancelledDownload to step in.
        m_http.setSlow(QStringLiteral("vkd3d-slow.tar"));
        m_http.setTrickle(QStringLiteral("trickle.tar"));
        m_http.setSilent(QStringLiteral("silent.tar"));
        // What a link out of a component would reach.
        QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/.local/share/kwb-outside")));
        // refusedDependencies searches the bottle for this name. Finding it there would show that
        // the linked folder's content had been copied in. Only the name is looked for, so an empty
        // file is enough.
        QFile canary(QDir::homePath() + QStringLiteral("/.local/share/kwb-outside/kwb-canary.txt"));
        QVERIFY(canary.open(QIODevice::WriteOnly));
        canary.close();
        QVERIFY(!m_http.url(QStringLiteral("runner.tar.gz")).isEmpty());

        // The daemon is started by the first call below, with the repository address.
        // Short download limits, so that the hanging servers are given up within seconds.
        QVERIFY(setActivationEnvironment({{QStringLiteral("KAVLIN_WINE_COMPONENTS_URL"), m_http.url(QStringLiteral("index.json"))},
                                          {QStringLiteral("KAVLIN_WINE_DOWNLOAD_TIMEOUT"), QString::number(downloadLimit)}}));
        // The names listed here and for m_components are the signals the slots below wait for or
        // look up. Recording starts before the first install, so that a quick signal is not
        // missed.
        m_bottles = new SignalRecorder(QStringLiteral("Bottles"),
                                       {QStringLiteral("component_waiting_downloaded"), QStringLiteral("component_setup_start"),
                                        QStringLiteral("component_setup_done"), QStringLiteral("dependencySetupDone"),
                                        QStringLiteral("dependencyDownloadProgress"), QStringLiteral("dependencySetupStepNotify")},
                                       this);
        m_components = new SignalRecorder(QStringLiteral("Components"),
                                          {QStringLiteral("updateProgress"), QStringLiteral("installed"), QStringLiteral("refresh")}, this);
        QVERIFY(object(bottles(QStringLiteral("createBottles"), {m_bottle, QString()})).value(QStringLiteral("ok")).toBool());
        // The path is taken from the daemon's answer, not put together here, so the tests do not
        // depend on where bottles are kept.
        m_path = object(bottles(QStringLiteral("get"), {m_bottle})).value(QStringLiteral("Path")).toString();
        QVERIFY(!m_path.isEmpty());
    }

    // The first answers may come before the daemon has read the index. The condition is evaluated
    // again on each try, so each one makes a new "list" call, for up to 30 seconds.
    void listsTheRepository()
    {
        QTRY_VERIFY_WITH_TIMEOUT(object(call(QStringLiteral("Components"), QStringLiteral("list")))
                                     .value(QStringLiteral("runner")).toObject().value(QStringLiteral("supported")).toArray()
                                     .contains(QStringLiteral("kwb-test-runner")),
                                 30000);
        // One further answer serves the remaining checks, so they look at the same state.
        // Comparing with QJsonValue(true) also fails when the key is missing or holds something
        // other than a boolean.
        const QJsonObject lists = object(call(QStringLiteral("Components"), QStringLiteral("list")));
        QCOMPARE(lists.value(QStringLiteral("repository")), QJsonValue(true));
        QVERIFY(lists.value(QStringLiteral("runner")).toObject().value(QStringLiteral("installed")).toArray()
                    .contains(QStringLiteral("kavlin-wine10-stable")));
        QVERIFY(lists.value(QStringLiteral("dxvk")).toObject().value(QStringLiteral("supported")).toArray().contains(QStringLiteral("dxvk-test")));
        // This holds because no slot before this one installs a vkd3d component.
        QVERIFY(lists.value(QStringLiteral("vkd3d")).toObject().value(QStringLiteral("installed")).toArray().isEmpty());
        QVERIFY(lists.value(QStringLiteral("vkd3d")).toObject().value(QStringLiteral("supported")).toArray().contains(QStringLiteral("vkd3d-slow")));
    }

    // Installs the runner, then moves the bottle to it. The bottle stays on this runner for the
    // slots that follow, so their Wine work goes through the wrapper scripts.
    void installRunner()
    {
        const QJsonObject reply = object(call(QStringLiteral("Components"), QStringLiteral("install"),
                                              {QStringLiteral("runner"), QStringLiteral("kwb-test-runner")}));
        QVERIFY2(reply.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(reply).toJson()));
        // The first argument of "installed" is 1 for success and 0 for failure. The 0 form is
        // passed along as the failed outcome, and a wait that succeeds returns an empty string,
        // which is why the result is compared with QString().
        QCOMPARE(m_components->waitFor(QStringLiteral("installed"), {1, QStringLiteral("runner"), QStringLiteral("kwb-test-runner")}, 300000,
                                       {{QStringLiteral("installed"), {0, QStringLiteral("runner"), QStringLiteral("kwb-test-runner")}}}),
                 QString());
        // The arguments are type, name, amount done and total. The last report must have done
        // equal to total, and the total is checked to be above 0 first, since 0 of 0 would compare
        // as equal too.
        const QVariantList progress = m_components->last(QStringLiteral("updateProgress"), {QStringLiteral("runner"), QStringLiteral("kwb-test-runner")});
        QVERIFY(!progress.isEmpty());
        QVERIFY(progress.at(3).toUInt() > 0);
        QCOMPARE(progress.at(2).toUInt(), progress.at(3).toUInt());
        QCOMPARE(m_components->waitFor(QStringLiteral("refresh"), {}), QString());
        QVERIFY(m_components->last(QStringLiteral("refresh"), {}).at(0).toString().contains(QStringLiteral("kwb-test-runner")));
        QVERIFY(text(call(QStringLiteral("Components"), QStringLiteral("getRunnerVersion"), {QStringLiteral("kwb-test-runner")}))
                    .startsWith(QStringLiteral("wine-")));

        // The bottle switches to it and runs its Wine tools through it.
        QCOMPARE(bottles(QStringLiteral("setRunner"), {m_bottle, QStringLiteral("kwb-test-runner"), true}).type(),
                 QDBusMessage::ReplyMessage);
        QCOMPARE(m_bottles->waitFor(QStringLiteral("component_setup_done"), {m_bottle, QStringLiteral("runner"), QStringLiteral("kwb-test-runner")}), QString());
        QCOMPARE(object(bottles(QStringLiteral("get"), {m_bottle})).value(QStringLiteral("Runner")).toString(), QStringLiteral("kwb-test-runner"));
        QCOMPARE(bottles(QStringLiteral("setDPI"), {m_bottle, 120}).type(), QDBusMessage::ReplyMessage);
        // reg prints the number in hex: 120 is 7 * 16 + 8, hence 0x78.
        QVERIFY(regQuery(QStringLiteral("HKCU\\Control Panel\\Desktop"), QStringLiteral("LogPixels")).contains(QStringLiteral("0x78")));
    }

    // Switches the component on, off and on again, and checks three places each way: the DLLs in
    // the bottle, the override in the registry and the state the daemon reports.
    void dxvkOnAndOff()
    {
        const QString dll64 = m_path + QStringLiteral("/drive_c/windows/system32/d3d9.dll");
        const QString dll32 = m_path + QStringLiteral("/drive_c/windows/syswow64/d3d9.dll");
        // Wine's own DLL has to be read before the first switch, because it is the reference for
        // what switching off must bring back.
        const QByteArray wine64 = read(dll64);
        QVERIFY(!wine64.isEmpty());
        QCOMPARE(bottles(QStringLiteral("setDxvk"), {m_bottle, QStringLiteral("dxvk-test"), true}).type(), QDBusMessage::ReplyMessage);
        // The signal may already be recorded when the reply arrives or may still have to be
        // delivered by the event loop. The wait is needed only in the second case.
        const QVariantList done = m_bottles->last(QStringLiteral("component_setup_done"), {m_bottle, QStringLiteral("dxvk"), QStringLiteral("dxvk-test")});
        if (done.isEmpty())
            QCOMPARE(m_bottles->waitFor(QStringLiteral("component_setup_done"), {m_bottle, QStringLiteral("dxvk")}), QString());
        QVERIFY(m_bottles->last(QStringLiteral("component_setup_done"), {m_bottle, QStringLiteral("dxvk")}).at(3).toString().contains(QStringLiteral("\"ok\":true")));
        QVERIFY(!m_bottles->last(QStringLiteral("component_waiting_downloaded"), {m_bottle, QStringLiteral("dxvk"), QStringLiteral("dxvk-test")}).isEmpty());
        QVERIFY(!m_bottles->last(QStringLiteral("component_setup_start"), {m_bottle, QStringLiteral("dxvk"), QStringLiteral("dxvk-test")}).isEmpty());
        // On 64-bit Windows, and so in a 64-bit Wine prefix, system32 holds the 64-bit DLLs and
        // syswow64 the 32-bit ones. The archive's x64 file therefore goes to the first and its x32
        // file to the second.
        QCOMPARE(read(dll64), QByteArray("KWB-DXVK-64"));
        QCOMPARE(read(dll32), QByteArray("KWB-DXVK-32"));
        // "n" tells Wine to load the native DLL, not its built-in one; without it the copied file
        // could be passed over. The four spaces are the gap reg prints between the type and the
        // value.
        QVERIFY(regQuery(QStringLiteral("HKCU\\Software\\Wine\\DllOverrides"), QStringLiteral("d3d9")).contains(QStringLiteral("REG_SZ    n")));
        QCOMPARE(object(bottles(QStringLiteral("get"), {m_bottle})).value(QStringLiteral("DXVK")).toString(), QStringLiteral("dxvk-test"));

        // A dash as the name means no component. Wine's DLL must come back byte for byte, and the
        // override must be gone, or Wine would go on looking for a native DLL.
        QCOMPARE(bottles(QStringLiteral("setDxvk"), {m_bottle, QStringLiteral("-"), true}).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(read(dll64), wine64);
        QVERIFY(regQuery(QStringLiteral("HKCU\\Software\\Wine\\DllOverrides"), QStringLiteral("d3d9")).isEmpty());
        QCOMPARE(object(bottles(QStringLiteral("get"), {m_bottle})).value(QStringLiteral("DXVK")).toString(), QString());

        // Installed once: switching on again downloads nothing.
        QCOMPARE(bottles(QStringLiteral("setDxvk"), {m_bottle, QStringLiteral("dxvk-test"), true}).type(), QDBusMessage::ReplyMessage);
        // The fixture counts over the whole run, so exactly 1 also relies on no earlier slot
        // having fetched this archive.
        QCOMPARE(m_http.requests(QStringLiteral("dxvk.tar.gz")), 1);
        QCOMPARE(read(dll64), QByteArray("KWB-DXVK-64"));
    }

    // The backups of Wine's DLLs stay in the bottle: a link planted at their folder is
    // replaced, and nothing is copied to or removed from where it leads.
    void dxvkBackupsBehindALink()
    {
        const QString dll64 = m_path + QStringLiteral("/drive_c/windows/system32/d3d9.dll");
        // Switching off first makes the slot independent of the state left before it; the previous
        // slot ends with the component on. Only then is the DLL read below Wine's own.
        QCOMPARE(bottles(QStringLiteral("setDxvk"), {m_bottle, QStringLiteral("-"), true}).type(), QDBusMessage::ReplyMessage);
        const QByteArray wine64 = read(dll64);
        QVERIFY(!wine64.isEmpty() && wine64 != QByteArray("KWB-DXVK-64"));
        const QString outside = QDir::homePath() + QStringLiteral("/kwb-backup-outside");
        // The folders repeat the layout of the backup folder. A backup written through the link
        // would land next to keep.txt, and a clean-up through the link would take keep.txt away.
        QVERIFY(QDir().mkpath(outside + QStringLiteral("/dxvk/system32")));
        QFile keep(outside + QStringLiteral("/dxvk/system32/keep.txt"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        // The real backup folder has to go first, because a link cannot be created where something
        // already exists.
        QDir(m_path + QStringLiteral("/.kwb-backup")).removeRecursively();
        QVERIFY(QFile::link(outside, m_path + QStringLiteral("/.kwb-backup")));

        QCOMPARE(bottles(QStringLiteral("setDxvk"), {m_bottle, QStringLiteral("dxvk-test"), true}).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(read(dll64), QByteArray("KWB-DXVK-64"));
        // An exact list, so it fails if a file was added as well as if keep.txt was removed.
        QCOMPARE(QDir(outside + QStringLiteral("/dxvk/system32")).entryList(QDir::Files), QStringList{QStringLiteral("keep.txt")});
        QVERIFY(!QFileInfo(m_path + QStringLiteral("/.kwb-backup")).isSymLink());
        QCOMPARE(bottles(QStringLiteral("setDxvk"), {m_bottle, QStringLiteral("-"), true}).type(), QDBusMessage::ReplyMessage);
        // The backup made after the link was replaced must be usable: this switch off takes Wine's
        // DLL from it.
        QCOMPARE(read(dll64), wine64);
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/dxvk/system32/keep.txt")));
    }

    // Wine's DLL cannot be put back (a folder stands in its place): switching the component
    // off fails and says why, and the kept copy of Wine's DLL and the bottle's state stay
    // for the next try, which puts it back.
    void dxvkRestoreThatFails()
    {
        const QString dll64 = m_path + QStringLiteral("/drive_c/windows/system32/d3d9.dll");
        // Kept copies repeat the component type, the Windows folder and the file name below
        // .kwb-backup.
        const QString kept = m_path + QStringLiteral("/.kwb-backup/dxvk/system32/d3d9.dll");
        QCOMPARE(bottles(QStringLiteral("setDxvk"), {m_bottle, QStringLiteral("-"), true}).type(), QDBusMessage::ReplyMessage);
        const QByteArray wine64 = read(dll64);
        QCOMPARE(bottles(QStringLiteral("setDxvk"), {m_bottle, QStringLiteral("dxvk-test"), true}).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(read(dll64), QByteArray("KWB-DXVK-64"));
        QCOMPARE(read(kept), wine64);
        QVERIFY(QFile::remove(dll64));
        // The folder gets a child so that it is not empty: neither a plain remove nor a rename of
        // a file onto it can then clear the way.
        QVERIFY(QDir().mkpath(dll64 + QStringLiteral("/in the way")));

        const QDBusMessage reply = bottles(QStringLiteral("setDxvk"), {m_bottle, QStringLiteral("-"), true});
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QVERIFY2(reply.errorMessage().contains(QStringLiteral("d3d9.dll")), qPrintable(reply.errorMessage()));
        QCOMPARE(read(kept), wine64);
        // The bottle must still name the component after the failed switch. If it were recorded as
        // off, the daemon would have no reason to try the restore again.
        QCOMPARE(object(bottles(QStringLiteral("get"), {m_bottle})).value(QStringLiteral("DXVK")).toString(), QStringLiteral("dxvk-test"));

        // With the obstacle gone, the same call has to succeed from the state the failed one left.
        // The kept copy is given up only after Wine's DLL is back.
        QVERIFY(QDir(dll64).removeRecursively());
        QCOMPARE(bottles(QStringLiteral("setDxvk"), {m_bottle, QStringLiteral("-"), true}).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(read(dll64), wine64);
        QVERIFY(!QFileInfo::exists(kept));
    }

    // The unpacked component lies where a Windows program can write too: a DLL of it swapped
    // for a pipe is not waited on (it is left out), one swapped for a hard link to a file
    // elsewhere is not copied (the switch fails and says why). The bottle keeps Wine's DLL.
    void plantedInAnUnpackedComponent_data()
    {
        QTest::addColumn<QString>("planted");
        // An empty text means the switch is expected to succeed; otherwise it is the part of the
        // error message that must appear.
        QTest::addColumn<QString>("error");
        QTest::newRow("pipe") << "pipe" << "";
        QTest::newRow("hard link") << "hard link" << "d3d9.dll has more than one name";
    }
    void plantedInAnUnpackedComponent()
    {
        QFETCH(QString, planted);
        QFETCH(QString, error);
        const QString dll64 = m_path + QStringLiteral("/drive_c/windows/system32/d3d9.dll");
        QCOMPARE(bottles(QStringLiteral("setDxvk"), {m_bottle, QStringLiteral("-"), true}).type(), QDBusMessage::ReplyMessage);
        const QByteArray wine64 = read(dll64);
        const QString unpacked = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/kavlin-wine-launcher/components/dxvk/dxvk-test/x64/d3d9.dll");
        // Nothing is installed here: the slot needs the component as earlier slots unpacked it,
        // and checks that before changing anything. It also shows that the previous row's guard
        // put the file back.
        QCOMPARE(read(unpacked), QByteArray("KWB-DXVK-64"));
        QVERIFY(QFile::remove(unpacked));
        // A failed QCOMPARE or QVERIFY returns from the slot at once, so the original file is put
        // back by a guard. Removing first is essential: opening the pipe for writing would block
        // without a reader, and writing to the hard link would change secret.dll, which is the
        // same file.
        const auto restore = qScopeGuard([&] {
            QFile::remove(unpacked);
            QFile file(unpacked);
            if (file.open(QIODevice::WriteOnly))
                file.write("KWB-DXVK-64");
        });
        if (planted == QLatin1String("pipe")) {
            // Opening a pipe for reading normally blocks until someone opens it for writing, which
            // nobody does here. A daemon that waited on it would run into the 120-second limit of
            // the call below.
            QCOMPARE(::mkfifo(QFile::encodeName(unpacked).constData(), 0600), 0);
        } else {
            const QString secret = QDir::homePath() + QStringLiteral("/secret.dll");
            QFile file(secret);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("SECRET") == 6);
            // Closing writes the six bytes out before the second name is made. link() works only
            // within one file system, so the home folder and the data folder have to share one.
            file.close();
            QCOMPARE(::link(QFile::encodeName(secret).constData(), QFile::encodeName(unpacked).constData()), 0);
        }

        const QDBusMessage reply = bottles(QStringLiteral("setDxvk"), {m_bottle, QStringLiteral("dxvk-test"), true}, 120000);
        if (error.isEmpty()) {
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        } else {
            QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
            QVERIFY2(reply.errorMessage().contains(error), qPrintable(reply.errorMessage()));
        }
        // Checked for both rows: whether the DLL was left out or the switch was refused, neither
        // the pipe's nor the linked file's content may reach the bottle.
        QCOMPARE(read(dll64), wine64);
        QCOMPARE(bottles(QStringLiteral("setDxvk"), {m_bottle, QStringLiteral("-"), true}).type(), QDBusMessage::ReplyMessage);
    }

    // A cancelled download still ends with its done signal, and nothing is left installed.
    void cancelledDownload()
    {
        const QString name = QStringLiteral("vkd3d-slow");
        // The call is put together by hand and sent asynchronously, because this slot has to watch
        // and cancel the install while the reply is still outstanding. Its limit of 10 minutes is
        // above the 5 minutes allowed for the first progress signal.
        QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/com/kavlin/Manager/Bottles"),
                                                              QStringLiteral("com.kavlin.Manager.Bottles"), QStringLiteral("setVkD3D"));
        message.setArguments({m_bottle, name, true});
        const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message, 600000);
        // The first progress signal shows that the download is under way. If the call ends before
        // that, ended(pending) lets the wait stop without using up its 5 minutes.
        QCOMPARE(m_components->waitFor(QStringLiteral("updateProgress"), {QStringLiteral("vkd3d"), name}, 300000, {},
                                       [&pending] { return ended(pending); }),
                 QString());
        // This looks between the first progress and the cancel, so it needs the download to be
        // still running; the slowly served archive provides for that.
        QCOMPARE(object(bottles(QStringLiteral("getInstallingComponents"), {m_bottle, QStringLiteral("vkd3d")}))
                     .value(name).toString(),
                 QStringLiteral("DOWNLOADING"));
        QCOMPARE(bottles(QStringLiteral("cancelInstallingComponent"), {m_bottle, QStringLiteral("vkd3d"), name}).type(),
                 QDBusMessage::ReplyMessage);
        QCOMPARE(m_bottles->waitFor(QStringLiteral("component_setup_done"), {m_bottle, QStringLiteral("vkd3d"), name}), QString());
        QVERIFY(m_bottles->last(QStringLiteral("component_setup_done"), {m_bottle, QStringLiteral("vkd3d"), name}).at(3).toString()
                    .contains(QStringLiteral("\"ok\":false")));
        // The interrupted call must get its reply too. The macro processes events while it waits,
        // and the checks for leftovers come only after the install has really ended.
        QTRY_VERIFY_WITH_TIMEOUT(pending.isFinished(), 30000);
        QVERIFY(object(bottles(QStringLiteral("getInstallingComponents"), {m_bottle, QStringLiteral("vkd3d")})).isEmpty());
        QVERIFY(!object(call(QStringLiteral("Components"), QStringLiteral("list")))
                     .value(QStringLiteral("vkd3d")).toObject().value(QStringLiteral("installed")).toArray().contains(name));
        QCOMPARE(object(bottles(QStringLiteral("get"), {m_bottle})).value(QStringLiteral("VKD3D")).toString(), QString());
    }

    void dependencyWithItsDependency()
    {
        // The reply only shows that the call was taken: refusedDependencies gets the same reply
        // type for installs that fail. The outcome is in the dependencySetupDone signal.
        QCOMPARE(bottles(QStringLiteral("installDependency"), {m_bottle, QStringLiteral("kwbdep")}).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(m_bottles->waitFor(QStringLiteral("dependencySetupDone"), {m_bottle, QStringLiteral("kwbdep")}), QString());
        const QJsonObject result = QJsonDocument::fromJson(
            m_bottles->last(QStringLiteral("dependencySetupDone"), {m_bottle, QStringLiteral("kwbdep")}).at(2).toString().toUtf8()).object();
        QVERIFY2(result.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(result).toJson()));
        // "data" is JSON text inside a JSON string, so it has to be parsed a second time. It lists
        // what was installed, both the dependency asked for and the one it needs.
        const QJsonArray data = QJsonDocument::fromJson(result.value(QStringLiteral("data")).toString().toUtf8()).array();
        QVERIFY(data.contains(QStringLiteral("kwbdep")) && data.contains(QStringLiteral("kwbbase")));
        // One step for kwbbase and one for kwbdep. The recorder has not been cleared up to here,
        // so the count also relies on no earlier slot having installed a dependency.
        QCOMPARE(m_bottles->of(QStringLiteral("dependencySetupStepNotify")).size(), 2);
        QVERIFY(!m_bottles->last(QStringLiteral("dependencyDownloadProgress"), {m_bottle, QStringLiteral("kwbbase")}).isEmpty());
        QCOMPARE(read(m_path + QStringLiteral("/drive_c/windows/system32/kwbbase.dll")), QByteArray("BASE"));
        QCOMPARE(read(m_path + QStringLiteral("/drive_c/windows/syswow64/kwbdep.dll")), QByteArray("DEP32"));
        // The value comes from the .reg file inside the archive, while the override checked next
        // comes from the entry in the index.
        QVERIFY(regQuery(QStringLiteral("HKCU\\Software\\KavlinTest"), QStringLiteral("Installed")).contains(QStringLiteral("kwbdep")));
        QVERIFY(regQuery(QStringLiteral("HKCU\\Software\\Wine\\DllOverrides"), QStringLiteral("kwbdep")).contains(QStringLiteral("n,b")));
        const QJsonArray installed = object(bottles(QStringLiteral("get"), {m_bottle})).value(QStringLiteral("Installed_Dependencies")).toArray();
        QVERIFY(installed.contains(QStringLiteral("kwbdep")) && installed.contains(QStringLiteral("kwbbase")));
        QCOMPARE(text(bottles(QStringLiteral("getInstallingDependency"), {m_bottle})), QString());
    }

    void refusedDependencies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file"); // must not appear anywhere (in the bottle, for "outside")
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong checksum") << "badsum" << "bad.dll" << "SHA-256";
        QTest::newRow("entry leaving its folder") << "escape" << "escaped.dll" << "leave";
        // Wine's reg prints nothing for a file it cannot read: the message still says why.
        QTest::newRow("registry file Wine refuses") << "badreg" << "" << "cannot import broken.reg: exit code 1";
        QTest::newRow("not in the repository") << "nosuchthing" << "" << "not in the component repository";
        QTest::newRow("60000 dependencies in a chain") << "chain0" << "" << "levels deep";
        QTest::newRow("drive_c linked outside") << "linkout" << "outside:kwb-canary.txt" << "points out of its folder";
        QTest::newRow("unpacks beyond its size") << "bomb" << "bomb.dll" << "unpacks to more than";
    }
    void refusedDependencies()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QFETCH(QString, message);
        QCOMPARE(bottles(QStringLiteral("installDependency"), {m_bottle, name}).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(m_bottles->waitFor(QStringLiteral("dependencySetupDone"), {m_bottle, name}), QString());
        const QJsonObject result = QJsonDocument::fromJson(
            m_bottles->last(QStringLiteral("dependencySetupDone"), {m_bottle, name}).at(2).toString().toUtf8()).object();
        // The default of true makes a missing or non-boolean "ok" fail the comparison, so the
        // daemon has to say false explicitly.
        QCOMPARE(result.value(QStringLiteral("ok")).toBool(true), false);
        QVERIFY2(result.value(QStringLiteral("error")).toString().contains(message),
                 qPrintable(result.value(QStringLiteral("error")).toString()));
        QVERIFY(!object(bottles(QStringLiteral("get"), {m_bottle})).value(QStringLiteral("Installed_Dependencies")).toArray().contains(name));
        if (!file.isEmpty()) {
            // section() with -1 takes the text after the last colon, or the whole text if there is
            // none: "outside:kwb-canary.txt" gives kwb-canary.txt and "bad.dll" stays as it is.
            // The canary does exist in the home folder, so it is looked for only in the bottle.
            // The other names may not turn up anywhere below home.
            const bool outside = file.startsWith(QLatin1String("outside:"));
            QDirIterator it(outside ? m_path : QDir::homePath(), {file.section(QLatin1Char(':'), -1)}, QDir::Files,
                            QDirIterator::Subdirectories);
            QVERIFY2(!it.hasNext(), qPrintable(it.hasNext() ? it.next() : QString()));
        }
    }

    void downloadsAreCached()
    {
        // The one request was made by dependencyWithItsDependency. The reinstall below must leave
        // the count at 1, which shows that the archive was not fetched again.
        QCOMPARE(m_http.requests(QStringLiteral("kwbdep.tar.gz")), 1);
        QCOMPARE(bottles(QStringLiteral("reinstallDependency"), {m_bottle, QStringLiteral("kwbdep")}).type(), QDBusMessage::ReplyMessage);
        // waitFor also accepts signals that are already recorded, so without this the done signal
        // from the first install of kwbdep would satisfy the wait below.
        m_bottles->clear();
        QCOMPARE(m_bottles->waitFor(QStringLiteral("dependencySetupDone"), {m_bottle, QStringLiteral("kwbdep")}), QString());
        QVERIFY(m_bottles->last(QStringLiteral("dependencySetupDone"), {m_bottle, QStringLiteral("kwbdep")}).at(2).toString().contains(QStringLiteral("\"ok\":true")));
        QCOMPARE(m_http.requests(QStringLiteral("kwbdep.tar.gz")), 1);
        // A checksum that failed once is fetched again, never taken from the cache.
        QCOMPARE(bottles(QStringLiteral("installDependency"), {m_bottle, QStringLiteral("badsum")}).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(m_bottles->waitFor(QStringLiteral("dependencySetupDone"), {m_bottle, QStringLiteral("badsum")}), QString());
        // One request comes from refusedDependencies and one from here, so the count is tied to
        // both slots having run.
        QCOMPARE(m_http.requests(QStringLiteral("badsum.tar.gz")), 2);
    }

    // A repository that hangs: installs from it end with a message that says so, and
    // meanwhile the work of bottles that need none of it goes on.
    void hangingRepository()
    {
        QList<QDBusPendingCall> installs;
        // Sends the request without waiting for the reply, so that the installs overlap. The
        // 10-minute limit keeps D-Bus from ending a call before the daemon's own download limit
        // does.
        auto install = [](const QString &name) {
            QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/com/kavlin/Manager/Components"),
                                                                  QStringLiteral("com.kavlin.Manager.Components"), QStringLiteral("install"));
            message.setArguments({QStringLiteral("vkd3d"), name});
            return QDBusConnection::sessionBus().asyncCall(message, 600000);
        };
        for (int i = 0; i < slowInstalls; ++i)
            installs << install(QStringLiteral("trickle-%1").arg(i));
        installs << install(QStringLiteral("silent"));
        // Seeing 17 requests at the server proves that the downloads are in progress side by side.
        // If they queued for fewer workers, the count would stop short, and the calls below would
        // not be tested under full load.
        QTRY_COMPARE_WITH_TIMEOUT(m_http.requests(QStringLiteral("trickle.tar")), slowInstalls, 30000);

        // These calls for the bottle are made while the downloads hang, and have to be answered
        // within their own 60 seconds.
        const QDBusMessage dpi = bottles(QStringLiteral("setDPI"), {m_bottle, 96}, 60000);
        QVERIFY2(dpi.type() == QDBusMessage::ReplyMessage, qPrintable(dpi.errorMessage()));
        const QDBusMessage listed = bottles(QStringLiteral("listBottlesAllPrograms"), {m_bottle}, 60000);
        QVERIFY2(listed.type() == QDBusMessage::ReplyMessage, qPrintable(listed.errorMessage()));

        // (Waiting with events, so that the fixture goes on trickling meanwhile.)
        for (QDBusPendingCall &call : installs) {
            QTRY_VERIFY_WITH_TIMEOUT(call.isFinished(), 120000);
            // A failed install still gets a normal reply; the failure is reported by the
            // "installed" signal checked below.
            QVERIFY(!call.isError());
        }
        // (The signals come before the replies, but are delivered to the recorder by events.)
        for (int i = 0; i < slowInstalls; ++i) {
            // The leading 0 is the failed outcome, and argument 3 of the signal is the message.
            // Installs may end in a different order than they were started, which does no harm
            // because waitFor finds signals recorded earlier.
            const QVariantList key{0, QStringLiteral("vkd3d"), QStringLiteral("trickle-%1").arg(i)};
            QCOMPARE(m_components->waitFor(QStringLiteral("installed"), key, 30000), QString());
            const QVariantList done = m_components->last(QStringLiteral("installed"), key);
            // Too slow, or (on a busy machine) silent for longer than allowed: both say so.
            QVERIFY2(done.at(3).toString().contains(QStringLiteral("too slow"))
                         || done.at(3).toString().contains(QStringLiteral("sent nothing for %1 s").arg(downloadLimit)),
                     qPrintable(done.at(3).toString()));
        }
        // Here one message is accepted, unlike for the trickling installs: this server never
        // begins to answer, so the limit for the answer applies, giving "did not answer within 10
        // s".
        const QVariantList silentKey{0, QStringLiteral("vkd3d"), QStringLiteral("silent")};
        QCOMPARE(m_components->waitFor(QStringLiteral("installed"), silentKey, 30000), QString());
        const QVariantList silent = m_components->last(QStringLiteral("installed"), silentKey);
        QVERIFY2(silent.at(3).toString().contains(QStringLiteral("did not answer within %1 s").arg(downloadLimit)), qPrintable(silent.at(3).toString()));
    }

    // An unknown type is rejected by the call itself with a D-Bus error, whereas a known type that
    // fails to install reports it through the signal.
    void unknownComponentType()
    {
        QCOMPARE(call(QStringLiteral("Components"), QStringLiteral("install"), {QStringLiteral("compiler"), QStringLiteral("x")}).type(),
                 QDBusMessage::ErrorMessage);
    }

    // Ends the Wine server of this bottle, so that its processes do not outlive the test. m_path
    // is still empty if set-up stopped before the bottle was made, and then there is no prefix to
    // act on.
    void cleanupTestCase()
    {
        if (!m_path.isEmpty())
            KwbTest::run(QStringLiteral("wineserver"), {QStringLiteral("-k")}, 30000, wineEnv());
    }
};

// Runs the tests with a QCoreApplication: D-Bus signals, the HTTP fixture and the waiting macros
// need an event loop, but no display. The include after it brings in the moc output that a
// Q_OBJECT class defined in a .cpp file needs.
QTEST_GUILESS_MAIN(TestDaemonComponents)
#include "tst_daemoncomponents.moc"
