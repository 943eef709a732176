#include "daemonclient.h"
#include "httpfixture.h"

#include <QCryptographicHash>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace DaemonClient;

// The daemon against hostile peers and files, on its own bus with a loopback component
// repository: what it publishes about itself, archives that are no regular files or lie
// about their payload, and a server that compresses what it was asked to send plain.
class TestDaemonHostile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    HttpFixture m_http;

    static constexpr int bombMiB = 768;

    // The daemon's introspection document of one object path (the reply, or the error).
    static QDBusMessage introspect(const QString &path)
    {
        return callMessage(QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                          QStringLiteral("Introspect")),
                           60000);
    }

    // Runs a short Python script with the given arguments; its standard output.
    static QByteArray python(const QString &script, const QStringList &args = {})
    {
        QProcess process;
        process.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
        process.waitForFinished(300000);
        return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
    }

    static QString sha(const QByteArray &data)
    {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    }

    // A component archive as an export writes it: a plain tar of "manifest.json" and "payload".
    QString componentArchive(const QString &file, const QJsonObject &manifest, const QByteArray &payload)
    {
        const QString path = m_dir.filePath(file);
        const QString payloadFile = path + QStringLiteral(".payload");
        QFile out(payloadFile);
        if (!out.open(QIODevice::WriteOnly) || out.write(payload) != payload.size())
            return QString();
        out.close();
        python(QStringLiteral("import io, sys, tarfile\n"
                              "t = tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT)\n"
                              "m = sys.argv[2].encode()\n"
                              "i = tarfile.TarInfo('manifest.json'); i.size = len(m); t.addfile(i, io.BytesIO(m))\n"
                              "t.add(sys.argv[3], arcname='payload')\n"
                              "t.close()\n"),
               {path, QString::fromUtf8(QJsonDocument(manifest).toJson(QJsonDocument::Compact)), payloadFile});
        return QFile::exists(path) ? path : QString();
    }

    // The length of the complete D-Bus type at `at`, 0 when there is none: basic types,
    // variants, arrays, structures and dictionary entries (only as array elements, with a
    // basic key).
    static int completeType(const QString &sig, int at, bool dictEntryAllowed = false)
    {
        if (at >= sig.size())
            return 0;
        const QChar c = sig.at(at);
        if (QStringLiteral("ybnqiuxtdsogh").contains(c) || c == QLatin1Char('v'))
            return 1;
        if (c == QLatin1Char('a')) {
            const int element = completeType(sig, at + 1, true);
            return element ? element + 1 : 0;
        }
        if (c == QLatin1Char('(')) {
            int i = at + 1;
            while (i < sig.size() && sig.at(i) != QLatin1Char(')')) {
                const int member = completeType(sig, i);
                if (!member)
                    return 0;
                i += member;
            }
            return i < sig.size() && i > at + 1 ? i - at + 1 : 0;
        }
        if (c == QLatin1Char('{') && dictEntryAllowed) {
            if (at + 1 >= sig.size() || !QStringLiteral("ybnqiuxtdsogh").contains(sig.at(at + 1)))
                return 0;
            const int value = completeType(sig, at + 2);
            if (!value || at + 2 + value >= sig.size() || sig.at(at + 2 + value) != QLatin1Char('}'))
                return 0;
            return value + 3;
        }
        return 0;
    }

    // A value of a D-Bus type in the text form of gdbus's arguments.
    static QString sampleValue(const QString &type)
    {
        const QChar c = type.at(0);
        if (c == QLatin1Char('a'))
            return QStringLiteral("@%1 []").arg(type);
        if (c == QLatin1Char('(')) {
            QStringList members;
            for (int i = 1; i < type.size() - 1;) {
                const int n = completeType(type, i);
                members << sampleValue(type.mid(i, n));
                i += n;
            }
            return QStringLiteral("(%1,)").arg(members.join(QLatin1Char(',')));
        }
        if (c == QLatin1Char('s'))
            return QStringLiteral("'kwb-none'");
        if (c == QLatin1Char('g'))
            return QStringLiteral("''");
        if (c == QLatin1Char('o'))
            return QStringLiteral("'/'");
        if (c == QLatin1Char('b'))
            return QStringLiteral("false");
        if (c == QLatin1Char('d'))
            return QStringLiteral("0.0");
        if (c == QLatin1Char('v'))
            return QStringLiteral("<0>");
        return QStringLiteral("0");
    }

    struct Method {
        QString path;
        QString interface;
        QString name;
        QStringList in;
    };

    // The interface `name` of an introspection document, one line per member and argument.
    static QStringList members(const QString &document, const QString &name)
    {
        QStringList lines;
        QXmlStreamReader xml(document);
        bool inside = false;
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("interface"))
                inside = false;
            if (token != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            if (xml.name() == QLatin1String("interface"))
                inside = a.value(QStringLiteral("name")) == name;
            else if (inside)
                lines << QStringLiteral("%1 %2 %3 %4 %5").arg(xml.name(), a.value(QStringLiteral("name")), a.value(QStringLiteral("type")),
                                                             a.value(QStringLiteral("direction")), a.value(QStringLiteral("value")));
        }
        return xml.hasError() ? QStringList{xml.errorString()} : lines;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_http.start());
        // A body of zeros that inflates to hundreds of megabytes, sent as gzip.
        const QString bomb = m_dir.filePath(QStringLiteral("bomb.gz"));
        python(QStringLiteral("import sys, zlib\n"
                              "c = zlib.compressobj(9, zlib.DEFLATED, 31)\n"
                              "block = bytes(1024 * 1024)\n"
                              "with open(sys.argv[1], 'wb') as f:\n"
                              "    for _ in range(int(sys.argv[2])):\n"
                              "        f.write(c.compress(block))\n"
                              "    f.write(c.flush())\n"),
               {bomb, QString::number(bombMiB)});
        QFile file(bomb);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray body = file.readAll();
        QVERIFY(body.size() > 0 && body.size() < 2 * 1024 * 1024);
        m_http.setFile(QStringLiteral("bomb.tar"), body);
        m_http.setGzip(QStringLiteral("bomb.tar"));
        const QJsonObject index{{QStringLiteral("vkd3d"),
                                 QJsonObject{{QStringLiteral("vkd3d-bomb"),
                                              QJsonObject{{QStringLiteral("version"), QStringLiteral("1.0")},
                                                          {QStringLiteral("url"), QStringLiteral("bomb.tar")},
                                                          {QStringLiteral("sha256"), QString(64, QLatin1Char('4'))}}}}}};
        m_http.setFile(QStringLiteral("index.json"), QJsonDocument(index).toJson(QJsonDocument::Compact));
        QVERIFY(setActivationEnvironment({{QStringLiteral("KAVLIN_WINE_COMPONENTS_URL"), m_http.url(QStringLiteral("index.json"))}}));
        QCOMPARE(call(QStringLiteral("OfflineDependency"), QStringLiteral("isExporting")).type(), QDBusMessage::ReplyMessage);
        QVERIFY(daemonPid() != 0);
    }

    // Every object publishes introspection data that a client built from it can use: each
    // argument is one complete type, and the methods that take arrays can be called by a
    // client that reads their types from it (gdbus).
    // Every object publishes exactly its interface of the contract files in src/dbus (methods,
    // argument types and names, signals), and every interface of the daemon has its file.
    void publishedInterfacesAreTheContract()
    {
        const QDir contracts(qEnvironmentVariable("KWB_SOURCE_DIR") + QStringLiteral("/src/dbus"));
        const QStringList files = contracts.entryList({QStringLiteral("*.xml")}, QDir::Files);
        QVERIFY2(files.size() >= 6, qPrintable(contracts.path()));
        QStringList published;
        for (const QString &file : files) {
            const QString interface = file.chopped(4);
            const QString path = interface == QLatin1String("com.kavlin.Manager")
                                     ? QStringLiteral("/com/kavlin/Manager")
                                     : QStringLiteral("/com/kavlin/Manager/") + interface.section(QLatin1Char('.'), -1);
            QFile contract(contracts.filePath(file));
            QVERIFY(contract.open(QIODevice::ReadOnly));
            const QStringList expected = members(QString::fromUtf8(contract.readAll()), interface);
            QVERIFY2(expected.size() > 1, qPrintable(file));
            const QDBusMessage reply = introspect(path);
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(path + QLatin1Char(' ') + reply.errorMessage()));
            const QString document = reply.arguments().value(0).toString();
            QCOMPARE(members(document, interface), expected);
            QXmlStreamReader xml(document);
            while (!xml.atEnd()) {
                if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("interface")
                    && xml.attributes().value(QStringLiteral("name")).startsWith(QLatin1String("com.kavlin.")))
                    published << xml.attributes().value(QStringLiteral("name")).toString();
            }
        }
        published.sort();
        QStringList named;
        for (const QString &file : files)
            named << file.chopped(4);
        named.sort();
        QCOMPARE(published, named);
    }

    void introspectionIsValid()
    {
        QList<Method> methods;
        QStringList paths{QStringLiteral("/")};
        QStringList seen;
        while (!paths.isEmpty()) {
            const QString path = paths.takeFirst();
            seen << path;
            const QDBusMessage reply = introspect(path);
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(path + QLatin1Char(' ') + reply.errorMessage()));
            QXmlStreamReader xml(reply.arguments().value(0).toString());
            int depth = 0;
            QString interface;
            Method *method = nullptr;
            QList<Method> found;
            while (!xml.atEnd()) {
                const QXmlStreamReader::TokenType token = xml.readNext();
                if (token == QXmlStreamReader::StartElement) {
                    ++depth;
                    const QStringRef element = xml.name();
                    const QXmlStreamAttributes attributes = xml.attributes();
                    if (element == QLatin1String("node") && depth == 2) {
                        paths << (path == QLatin1String("/") ? QString() : path) + QLatin1Char('/') + attributes.value(QStringLiteral("name"));
                    } else if (element == QLatin1String("interface")) {
                        interface = attributes.value(QStringLiteral("name")).toString();
                    } else if (element == QLatin1String("method") || element == QLatin1String("signal")) {
                        found << Method{path, interface, attributes.value(QStringLiteral("name")).toString(), {}};
                        method = element == QLatin1String("method") ? &found.last() : nullptr;
                    } else if (element == QLatin1String("arg")) {
                        const QString type = attributes.value(QStringLiteral("type")).toString();
                        QVERIFY2(!type.isEmpty() && completeType(type, 0) == type.size(),
                                 qPrintable(QStringLiteral("%1 %2.%3: argument type \"%4\"").arg(path, interface, found.last().name, type)));
                        if (method && attributes.value(QStringLiteral("direction")) != QLatin1String("out"))
                            method->in << type;
                    }
                } else if (token == QXmlStreamReader::EndElement) {
                    --depth;
                }
            }
            QVERIFY2(!xml.hasError(), qPrintable(path + QLatin1Char(' ') + xml.errorString()));
            for (const Method &m : qAsConst(found)) {
                if (m.interface.startsWith(QLatin1String("com.kavlin.")))
                    methods << m;
            }
        }
        QVERIFY(seen.contains(QStringLiteral("/com/kavlin/Manager/OfflineDependency")));
        QVERIFY(seen.contains(QStringLiteral("/com/kavlin/Manager/Bottles")));

        // The methods that take a container: called through gdbus, which builds its call
        // from the introspection data. They reach the daemon's handler (whose answer to
        // these empty arguments may be an error of its own).
        int called = 0;
        for (const Method &m : qAsConst(methods)) {
            if (!m.in.join(QString()).contains(QRegularExpression(QStringLiteral("[a({]"))))
                continue;
            QStringList args{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), service,
                             QStringLiteral("--object-path"), m.path, QStringLiteral("--method"), m.interface + QLatin1Char('.') + m.name};
            for (const QString &type : m.in)
                args << sampleValue(type);
            QProcess gdbus;
            gdbus.start(QStringLiteral("gdbus"), args);
            QVERIFY(gdbus.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(gdbus.state() == QProcess::NotRunning, 120000);
            const QString err = QString::fromUtf8(gdbus.readAllStandardError());
            // (The daemon refuses a call of the wrong signature with "expects the arguments".)
            const bool reachedHandler = gdbus.exitCode() == 0
                                        || (err.contains(QLatin1String("GDBus.Error:")) && !err.contains(QLatin1String("expects the arguments"))
                                            && !err.contains(QLatin1String("UnknownMethod")));
            QVERIFY2(reachedHandler, qPrintable(QStringLiteral("%1.%2 %3: %4").arg(m.interface, m.name, args.mid(8).join(QLatin1Char(' ')), err)));
            ++called;
        }
        QVERIFY(called >= 4); // exportDeps, importDeps, checkDeps, exportFileAssociations
    }

    // A named pipe given as an archive is refused as such, and waiting on it never keeps
    // the daemon from answering.
    void checkDepsOnNamedPipe()
    {
        const QString fifo = m_dir.filePath(QStringLiteral("pipe.tar"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Whatever happens, a reader that waits on the pipe is let go at the end.
        const auto release = qScopeGuard([&] {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/com/kavlin/Manager/OfflineDependency"),
                                                              QStringLiteral("com.kavlin.Manager.OfflineDependency"),
                                                              QStringLiteral("checkDeps"));
        message.setArguments({QStringList{fifo}});
        const QDBusPendingCall check = QDBusConnection::sessionBus().asyncCall(message, 600000);
        const QDBusMessage other = call(QStringLiteral("OfflineDependency"), QStringLiteral("isExporting"), {}, 60000);
        QVERIFY2(other.type() == QDBusMessage::ReplyMessage, qPrintable(other.errorMessage()));
        QTRY_VERIFY_WITH_TIMEOUT(check.isFinished(), 120000);
        const QJsonObject result = object(check.reply());
        QVERIFY2(result.value(QStringLiteral("invalid")).toObject().value(fifo).toString().contains(QStringLiteral("not a regular file")),
                 qPrintable(QJsonDocument(result).toJson()));
        QVERIFY(result.value(QStringLiteral("valid")).toObject().isEmpty());
    }

    // An archive whose payload is not what its manifest names is invalid, and does not
    // take the place of a sound archive of the same component.
    void wrongManifestChecksum()
    {
        const QByteArray payload("KWB-PAYLOAD");
        const QString good = componentArchive(QStringLiteral("good.tar"),
                                              {{QStringLiteral("name"), QStringLiteral("kwbpkg")}, {QStringLiteral("sha256"), sha(payload)}},
                                              payload);
        const QString bad = componentArchive(QStringLiteral("bad.tar"),
                                             {{QStringLiteral("name"), QStringLiteral("kwbpkg")}, {QStringLiteral("sha256"), sha("other")}},
                                             payload);
        QVERIFY(!good.isEmpty() && !bad.isEmpty());
        const QJsonObject result = object(call(QStringLiteral("OfflineDependency"), QStringLiteral("checkDeps"), {QStringList{good, bad}}));
        QCOMPARE(result.value(QStringLiteral("valid")).toObject().value(QStringLiteral("kwbpkg")).toString(), good);
        QVERIFY2(result.value(QStringLiteral("invalid")).toObject().value(bad).toString().contains(QStringLiteral("SHA-256")),
                 qPrintable(QJsonDocument(result).toJson()));
        QVERIFY(!result.value(QStringLiteral("invalid")).toObject().contains(good));
    }

    // A server that sends gzip where a plain body was asked for: the daemon takes the bytes
    // as sent, so the few hundred kilobytes never inflate into its memory, and the download
    // fails on its checksum.
    void gzipBodyIsNotInflated()
    {
        const auto highWater = [] {
            QFile status(QStringLiteral("/proc/%1/status").arg(daemonPid()));
            if (!status.open(QIODevice::ReadOnly))
                return qint64(-1);
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmHWM:"))
                    return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
            }
            return qint64(-1);
        };
        const qint64 before = highWater();
        QVERIFY(before > 0);
        QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/com/kavlin/Manager/Components"),
                                                              QStringLiteral("com.kavlin.Manager.Components"), QStringLiteral("install"));
        message.setArguments({QStringLiteral("vkd3d"), QStringLiteral("vkd3d-bomb")});
        SignalRecorder components(QStringLiteral("Components"), {QStringLiteral("installed")});
        const QDBusPendingCall install = QDBusConnection::sessionBus().asyncCall(message, 600000);
        const QVariantList key{0, QStringLiteral("vkd3d"), QStringLiteral("vkd3d-bomb")};
        QCOMPARE(components.waitFor(QStringLiteral("installed"), key, 300000,
                                    {{QStringLiteral("installed"), {1, QStringLiteral("vkd3d"), QStringLiteral("vkd3d-bomb")}}}),
                 QString());
        QTRY_VERIFY_WITH_TIMEOUT(install.isFinished(), 60000);
        QCOMPARE(m_http.requests(QStringLiteral("bomb.tar")), 1);
        const QString why = components.last(QStringLiteral("installed"), key).at(3).toString();
        QVERIFY2(why.contains(QStringLiteral("SHA-256")), qPrintable(why));
        const qint64 after = highWater();
        QVERIFY2(after - before < qint64(bombMiB / 4) * 1024 * 1024,
                 qPrintable(QStringLiteral("peak memory grew from %1 to %2 bytes").arg(before).arg(after)));
    }

    // An installer download is held to the size the script declares, with its margin, and
    // one the server declares larger than the overall cap is refused before a byte is
    // written; nothing of it stays in the download cache.
    void installerDownloadCaps_data()
    {
        QTest::addColumn<QString>("packageSize"); // the script's, empty for none
        QTest::addColumn<qint64>("serverDeclares"); // Content-Length, -1 for none
        QTest::addColumn<QString>("message");
        const qint64 mib = 1024 * 1024;
        QTest::newRow("endless body, size declared by the script") << "1048576" << qint64(-1)
                                                                   << QString::number(mib + mib / 4 + 16 * mib);
        QTest::newRow("the server declares more than the script") << "1048576" << qint64(100 * mib)
                                                                  << QString::number(mib + mib / 4 + 16 * mib);
        QTest::newRow("no size, the server declares 3 GiB") << "" << (qint64(3) << 30) << QString::number(qint64(2) << 30);
    }
    void installerDownloadCaps()
    {
        QFETCH(QString, packageSize);
        QFETCH(qint64, serverDeclares);
        QFETCH(QString, message);
        static int row = 0;
        const QString path = QStringLiteral("endless-%1/setup.exe").arg(++row);
        m_http.setEndless(path, serverDeclares);
        const QString sha256 = QString(63, QLatin1Char('0')) + QString::number(row);
        QString script = QStringLiteral("Name: Endless\ninstaller:\n  url: %1\n  sha256: %2\n").arg(m_http.url(path), sha256);
        if (!packageSize.isEmpty())
            script += QStringLiteral("packageSize: '%1'\n").arg(packageSize);
        const QString bottle = QStringLiteral("endless-%1").arg(row);
        const qint64 sentBefore = m_http.endlessBytesSent();
        SignalRecorder setup(QStringLiteral("InstallerManager"), {QStringLiteral("setupFailed"), QStringLiteral("setupSuccessed")});
        QCOMPARE(call(QStringLiteral("InstallerManager"), QStringLiteral("setupYaml"),
                      {bottle, QString::fromLatin1(script.toUtf8().toBase64())})
                     .type(),
                 QDBusMessage::ReplyMessage);
        QCOMPARE(setup.waitFor(QStringLiteral("setupFailed"), {bottle}, 300000, {{QStringLiteral("setupSuccessed"), {bottle}}}),
                 QString());
        const QString why = setup.last(QStringLiteral("setupFailed"), {bottle}).value(1).toString();
        QVERIFY2(why.contains(QStringLiteral("larger than ") + message + QStringLiteral(" bytes")), qPrintable(why));
        QVERIFY(setup.of(QStringLiteral("setupSuccessed")).isEmpty());
        const QString cache = QDir::homePath() + QStringLiteral("/.cache/kavlin-wine-launcher/installers/") + sha256;
        QCOMPARE(QDir(cache).entryList(QDir::Files | QDir::Hidden), QStringList());
        // The daemon stopped reading at its cap: the server, sending only as fast as it is
        // read, got at most a few socket buffers further.
        const qint64 sent = m_http.endlessBytesSent() - sentBefore;
        QVERIFY2(sent < qint64(64) << 20, qPrintable(QStringLiteral("%1 bytes were sent").arg(sent)));
    }
};

QTEST_GUILESS_MAIN(TestDaemonHostile)
#include "tst_daemonhostile.moc"
