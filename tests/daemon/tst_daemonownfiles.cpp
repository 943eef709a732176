/*
 * Puts a pipe, a link or an oversized file where the daemon keeps a file of its own, starts a
 * daemon on a private bus, and then checks its answers, the files it leaves and its error output.
 * The files are put in place before the Bus object is made, because the first call on that bus
 * starts the daemon that meets them. The HTTP server and the home folder are shared by the cases,
 * so scope guards take the files away again and request counts are compared as differences.
 */
#include "daemonclient.h"
#include "httpfixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QtTest>

#include <sys/stat.h>

using namespace DaemonClient;

// The daemon's own files in the user's home, which any program of the user can replace
// (through Wine's drive Z:) by a named pipe, a link to another file or a huge file: a new
// daemon still answers, says in its log what it refused, and never takes what a link
// leads to. Each case starts a daemon of its own, on a private bus whose output the test
// reads.
class TestDaemonOwnFiles : public QObject
{
    Q_OBJECT

    HttpFixture m_http;
    // Served as kwbdep.bin. Its SHA-256 stands in the index and is also the file name of the
    // cached download, so the three have to come from this one value.
    QByteArray m_payload = "a component payload\n";

    static QString sha(const QByteArray &data)
    {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    }

    // Creates the parent folders first, as QFile::open() does not, and then replaces what the file
    // held. The chain stops at the first step that fails, and a short write counts as a failure.
    static bool writeAll(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly)
               && file.write(bytes) == bytes.size();
    }

    // A session bus of one case, where the build tree's daemon is started on demand, with
    // what the daemon writes to its error output.
    class Bus
    {
    public:
        explicit Bus(const QString &componentsUrl)
        {
            // The bus starts the daemon as its own child, so a variable given to dbus-daemon here
            // is inherited by the daemon. Starting from the system environment keeps the test's
            // home folder and search path.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KAVLIN_WINE_COMPONENTS_URL"), componentsUrl);
            m_process.setProcessEnvironment(env);
            // With --nofork the bus stays the process that QProcess watches, so terminate() and
            // state() refer to the bus itself. The address goes to standard output as one line for
            // connect(), while error output stays apart for logged().
            m_process.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + qEnvironmentVariable("KWB_DBUS_CONFIG"),
                                                            QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        }
        ~Bus()
        {
            // The daemon quits when asked; the bus goes after it.
            if (m_connection.isConnected()) {
                QDBusMessage quit = QDBusMessage::createMethodCall(service, QStringLiteral("/com/kavlin/Manager"),
                                                                   QStringLiteral("com.kavlin.Manager"), QStringLiteral("Quit"));
                callMessageOn(m_connection, quit, 60000);
                // Qt keeps a named connection in its own table until it is dropped by name, so a
                // Bus takes its entry out before its process ends.
                QDBusConnection::disconnectFromBus(m_connection.name());
            }
            m_process.terminate();
            // QProcess kills a child that still runs when the object is destroyed; waiting here
            // lets the bus end by itself after the terminate request.
            m_process.waitForFinished(60000);
        }

        // Has to succeed before call() is used. It returns false when dbus-daemon cannot be
        // started, when no address line comes within 60 seconds of waiting, or when the connection
        // is refused.
        bool connect()
        {
            if (!m_process.waitForStarted())
                return false;
            // Output can arrive in pieces, so one readyRead is not enough: the loop goes on until
            // a line with its newline is there, or the address could be cut short.
            while (!m_process.canReadLine()) {
                if (!m_process.waitForReadyRead(60000))
                    return false;
            }
            // connectToBus() hands back the existing connection when a name is already in use. The
            // counter gives own-files-1, own-files-2 and so on, so a later case cannot end up on
            // the bus of an earlier one.
            static int count = 0;
            m_connection = QDBusConnection::connectToBus(QString::fromUtf8(m_process.readLine()).trimmed(),
                                                         QStringLiteral("own-files-%1").arg(++count));
            return m_connection.isConnected();
        }

        // The object name completes both the path and the interface: "Bottles" gives
        // /com/kavlin/Manager/Bottles and com.kavlin.Manager.Bottles. The reply is returned as it
        // came, errors included, so callers check its type.
        QDBusMessage call(const QString &object, const QString &member, const QVariantList &args = {})
        {
            QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/com/kavlin/Manager/") + object,
                                                                  QStringLiteral("com.kavlin.Manager.") + object, member);
            message.setArguments(args);
            return callMessageOn(m_connection, message, 120000);
        }

        // Waits (processing events) until the daemon's output holds the text.
        bool logged(const QString &text)
        {
            QElapsedTimer clock;
            clock.start();
            for (;;) {
                // Output is added to what earlier calls read and the whole is searched, so a
                // message that came in two reads, or before this call, is still found.
                m_log += m_process.readAllStandardError();
                if (QString::fromLocal8Bit(m_log).contains(text))
                    return true;
                // Tested after the search, so text that arrived just before the bus ended still
                // counts. The output is printed on failure to show what the daemon said instead.
                if (clock.elapsed() > 60000 || m_process.state() != QProcess::Running) {
                    qWarning().noquote() << "the daemon's output:" << m_log;
                    return false;
                }
                // The current read channel is standard output, so new error output is buffered
                // without having to end this wait. The limit of one second brings the loop back to
                // read it.
                m_process.waitForReadyRead(1000);
            }
        }

        QDBusConnection connection() const { return m_connection; }

    private:
        QProcess m_process;
        // QDBusConnection has no default constructor. A name under which nothing was opened gives
        // an unconnected object, so the destructor skips the Quit call when connect() failed
        // early.
        QDBusConnection m_connection{QStringLiteral("none")};
        QByteArray m_log;
    };

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_http.start());
        // The url is relative and equals the name the payload is served under, and the sum matches
        // the payload, so a fetch of kwbdep can succeed.
        const QJsonObject index{{QStringLiteral("dependencies"),
                                 QJsonObject{{QStringLiteral("kwbdep"),
                                              QJsonObject{{QStringLiteral("version"), QStringLiteral("1.0")},
                                                          {QStringLiteral("url"), QStringLiteral("kwbdep.bin")},
                                                          {QStringLiteral("sha256"), sha(m_payload)}}}}}};
        m_http.setFile(QStringLiteral("index.json"), QJsonDocument(index).toJson(QJsonDocument::Compact));
        m_http.setFile(QStringLiteral("kwbdep.bin"), m_payload);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("file"); // below the home
        QTest::addColumn<QString>("kind"); // "pipe", "link" (to a file of the user with what would be taken) or "huge"
        QTest::addColumn<QString>("said");
        const QString runners = QStringLiteral(".local/share/kavlin-wine-runners/system-runners.json");
        const QString index = QStringLiteral(".cache/kavlin-wine-launcher/index.json");
        // A cached download is found by the SHA-256 of its content, so the name is computed from
        // the payload and not written out.
        const QString download = QStringLiteral(".cache/kavlin-wine-launcher/downloads/") + sha(m_payload);
        const QString submissions = QStringLiteral(".local/share/kavlin-wine-launcher/app-submission.json");
        QTest::newRow("runner list, pipe") << runners << "pipe" << "ignoring the system runner list:";
        QTest::newRow("runner list, link") << runners << "link" << "ignoring the system runner list:";
        QTest::newRow("runner list, huge") << runners << "huge" << "ignoring the system runner list:";
        QTest::newRow("component index, pipe") << index << "pipe" << "ignoring the cached component index:";
        QTest::newRow("component index, link") << index << "link" << "ignoring the cached component index:";
        QTest::newRow("component index, huge") << index << "huge" << "ignoring the cached component index:";
        QTest::newRow("cached download, pipe") << download << "pipe" << "not using the cached download";
        QTest::newRow("cached download, link") << download << "link" << "not using the cached download";
        QTest::newRow("submission state, pipe") << submissions << "pipe" << "ignoring the submission state:";
        QTest::newRow("submission state, link") << submissions << "link" << "ignoring the submission state:";
    }
    void refused()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(QString, said);
        const QString path = QDir::homePath() + QLatin1Char('/') + file;
        const QString elsewhere = QDir::homePath() + QStringLiteral("/elsewhere/") + QFileInfo(file).fileName();
        // What a link leads to: content the daemon would take if it followed the link.
        QByteArray taken;
        // The content is shaped so that taking it would show: a runner linked-runner, a component
        // linked-dxvk, a program p1 marked as submitted, or the right payload, which would make a
        // new fetch needless.
        if (file.endsWith(QLatin1String("system-runners.json")))
            taken = "{\"linked-runner\": \"/usr/bin\"}";
        else if (file.endsWith(QLatin1String("index.json")))
            taken = "{\"dxvk\": {\"linked-dxvk\": {\"version\": \"1\", \"url\": \"x\", \"sha256\": \"" + QByteArray(64, '0') + "\"}}}";
        else if (file.endsWith(QLatin1String("app-submission.json")))
            taken = "{\"programs\": {\"p1\": {\"submitted\": true}}}";
        else
            taken = m_payload;
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        // mkfifo() and QFile::link() fail when the name is taken, so a file that is already there
        // goes first. Nothing to remove is no error here.
        QFile::remove(path);
        if (kind == QLatin1String("pipe")) {
            // Opening a pipe for reading blocks until some process opens it for writing, and no
            // writer ever comes here.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("link")) {
            QVERIFY(writeAll(elsewhere, taken));
            QVERIFY(QFile::link(elsewhere, path));
        } else {
            QFile huge(path);
            // Valid content stands at the front and resize() fills the rest with zero bytes up to
            // 128 * 1024 * 1024 = 134217728 bytes, so the size is what sets this file apart.
            QVERIFY(huge.open(QIODevice::WriteOnly) && huge.write(taken) == taken.size());
            QVERIFY(huge.resize(qint64(128) * 1024 * 1024));
        }
        // QVERIFY and QCOMPARE return from the method when they fail, so the removal hangs on the
        // end of the scope. Declared before the bus, the guard runs after the bus's destructor,
        // when the daemon has been asked to quit.
        const auto cleanup = qScopeGuard([&] {
            QFile::remove(path);
            QFile::remove(elsewhere);
        });

        // A repository only where the component is fetched: a refresh of the index at the
        // daemon's start would replace the cached one before it is read.
        const bool fetched = file.contains(QLatin1String("/downloads/"));
        Bus bus(fetched ? m_http.url(QStringLiteral("index.json")) : QString());
        QVERIFY(bus.connect());
        // A daemon that waited on what it found would answer nothing.
        QCOMPARE(bus.call(QStringLiteral("Bottles"), QStringLiteral("list")).type(), QDBusMessage::ReplyMessage);
        if (file.endsWith(QLatin1String("system-runners.json"))) {
            // A runner taken from the list gets a folder of its name here, as systemRunnerLinks()
            // shows with the runner plain.
            QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/.local/share/kavlin-wine-runners/linked-runner")));
        } else if (file.endsWith(QLatin1String("index.json"))) {
            const QDBusMessage components = bus.call(QStringLiteral("Components"), QStringLiteral("list"));
            QCOMPARE(components.type(), QDBusMessage::ReplyMessage);
            QVERIFY(!text(components).contains(QStringLiteral("linked-dxvk")));
        } else if (file.endsWith(QLatin1String("app-submission.json"))) {
            const QDBusMessage submitted =
                bus.call(QStringLiteral("AppSubmissionInfo"), QStringLiteral("hasAppSubmited"), {QStringLiteral("p1")});
            // An error reply may carry no boolean, and value(0) of an empty list also turns into
            // false, so the type is checked before the value.
            QCOMPARE(submitted.type(), QDBusMessage::ReplyMessage);
            QCOMPARE(submitted.arguments().value(0).toBool(), false);
            // A change puts a file of the daemon's own in its place.
            QCOMPARE(bus.call(QStringLiteral("AppSubmissionInfo"), QStringLiteral("setTipsLevel"), {QStringLiteral("p2"), 1}).type(),
                     QDBusMessage::ReplyMessage);
            // isFile() follows links and is true for a link to a file as well, so isSymLink() is
            // needed to tell the two apart. A pipe fails the first test.
            QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        } else {
            // The component is fetched anew from the repository and exported.
            const QString folder = QDir::homePath() + QStringLiteral("/export-") + kind;
            QVERIFY(QDir().mkpath(folder));
            // The server counts over the whole run. If the pipe case leaves the count at 1, the
            // link case starts from 1 and has to end at 2.
            const int before = m_http.requests(QStringLiteral("kwbdep.bin"));
            QCOMPARE(bus.call(QStringLiteral("OfflineDependency"), QStringLiteral("exportDeps"),
                              {QStringList{QStringLiteral("kwbdep")}, folder})
                         .type(),
                     QDBusMessage::ReplyMessage);
            // The reply to exportDeps is not taken as the end of the export; the archive's
            // appearance is, and the request count is compared only after it.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder + QStringLiteral("/kwbdep.tar")), 120000);
            QCOMPARE(m_http.requests(QStringLiteral("kwbdep.bin")), before + 1);
            QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        }
        QVERIFY(bus.logged(said));
        // The file behind the link keeps the length it was written with, 20 bytes for the payload,
        // so nothing was cut off or appended through the link.
        if (kind == QLatin1String("link"))
            QCOMPARE(QFile(elsewhere).size(), qint64(taken.size()));
    }

    // The links to the tools of a Wine the system has are made in the runner's own bin
    // folder, never in a folder that a link put in that folder's place leads to.
    void systemRunnerLinks()
    {
        const QString root = QDir::homePath() + QStringLiteral("/.local/share/kavlin-wine-runners");
        const QString source = QDir::homePath() + QStringLiteral("/system-wine");
        const QString elsewhere = QDir::homePath() + QStringLiteral("/elsewhere-bin");
        const auto cleanup = qScopeGuard([&] {
            QFile::remove(root + QStringLiteral("/system-runners.json"));
            QDir(root + QStringLiteral("/plain")).removeRecursively();
            // The link is removed by its own name before the folder that holds it; the folder it
            // leads to is removed separately below.
            QFile::remove(root + QStringLiteral("/swapped/bin"));
            QDir(root + QStringLiteral("/swapped")).removeRecursively();
            QDir(source).removeRecursively();
            QDir(elsewhere).removeRecursively();
        });
        for (const QString &tool : {QStringLiteral("wine"), QStringLiteral("wineserver")}) {
            QVERIFY(writeAll(source + QLatin1Char('/') + tool, "#!/bin/sh\n"));
            // A newly written file has no execute permission, so the two scripts are given the
            // owner's bits to pass as programs.
            QVERIFY(QFile::setPermissions(source + QLatin1Char('/') + tool,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/swapped")));
        QVERIFY(QFile::link(elsewhere, root + QStringLiteral("/swapped/bin")));
        // Both runners name the same source folder. They differ only in what stands at bin:
        // nothing yet for plain, a link to another folder for swapped.
        QVERIFY(writeAll(root + QStringLiteral("/system-runners.json"),
                         QJsonDocument(QJsonObject{{QStringLiteral("plain"), source}, {QStringLiteral("swapped"), source}}).toJson()));

        Bus bus{QString()};
        QVERIFY(bus.connect());
        // The links are checked right after this reply without a wait, so the daemon has to have
        // made them before it answers its first call.
        QCOMPARE(bus.call(QStringLiteral("Bottles"), QStringLiteral("list")).type(), QDBusMessage::ReplyMessage);
        for (const QString &tool : {QStringLiteral("wine"), QStringLiteral("wineserver")})
            QCOMPARE(QFileInfo(root + QStringLiteral("/plain/bin/") + tool).symLinkTarget(), source + QLatin1Char('/') + tool);
        QVERIFY(bus.logged(QStringLiteral("system runner swapped skipped:")));
        // QDir::System adds broken links and special files to the listing, which would otherwise
        // be left out, so a link made here shows even if its target is gone.
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestDaemonOwnFiles)
#include "tst_daemonownfiles.moc"
