#include "daemonclient.h"
#include "kwbtest.h"

#include <QCryptographicHash>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace DaemonClient;

// What a Windows program can do to its own bottle's files, against the real daemon on the
// test's private bus. The bottles are written straight into the bottles folder (no Wine
// prefix is needed for these calls).
class TestDaemonHostileFiles : public QObject
{
    Q_OBJECT

    static QString bottlesDir() { return QDir::homePath() + QStringLiteral("/.local/share/kavlin-wine-bottles"); }
    static QString outsideDir() { return QDir::homePath() + QStringLiteral("/outside"); }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static bool writeAll(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // The start of a PNG file: its signature and a header announcing the size.
    static QByteArray pngHead(quint32 width, quint32 height)
    {
        QByteArray bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
        for (const quint32 side : {width, height}) {
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes += char((side >> shift) & 0xff);
        }
        return bytes + QByteArray("\x08\x06\0\0\0\0\0\0\0", 9);
    }

    // A Windows icon file holding one PNG picture.
    static QByteArray iconFile(const QByteArray &png)
    {
        QByteArray bytes("\0\0\x01\0\x01\0", 6);
        QByteArray entry(16, '\0');
        entry[0] = entry[1] = char(32);
        const auto put32 = [&entry](int at, quint32 value) {
            for (int i = 0; i < 4; ++i)
                entry[at + i] = char((value >> (8 * i)) & 0xff);
        };
        put32(8, quint32(png.size()));
        put32(12, 22);
        return bytes + entry + png;
    }

    static QByteArray xpm(const QByteArray &values)
    {
        return "/* XPM */\nstatic char *icon[] = {\n/* columns rows colors chars-per-pixel */\n\"" + values
            + "\",\n\"a c #0000ff\",\n\"aa\",\n\"aa\"\n};\n";
    }

    static QJsonObject oneProgram(const QString &name)
    {
        return QJsonObject{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("id"), QStringLiteral("p1")},
                                                             {QStringLiteral("name"), name},
                                                             {QStringLiteral("path"), QStringLiteral("C:\\planted.exe")}}}};
    }

private Q_SLOTS:
    // One bottle whose configuration holds an alias inside the node it names: the daemon
    // starts, serves the other bottles, and tells why that one cannot be read.
    void cyclicAliasInOneBottle()
    {
        QCOMPARE(daemonPid(), 0u);
        // The later tests meet a daemon that can start.
        const auto removeEvil = qScopeGuard([] { QDir(bottlesDir() + QStringLiteral("/evil")).removeRecursively(); });
        QVERIFY(KwbTest::writeBottle(QStringLiteral("good"), oneProgram(QStringLiteral("Good"))));
        const QByteArray alias = readAll(QFINDTESTDATA("data/cyclic-alias.yml"));
        QVERIFY(!alias.isEmpty());
        QVERIFY(QDir().mkpath(bottlesDir() + QStringLiteral("/evil/logs")));
        QVERIFY(writeAll(bottlesDir() + QStringLiteral("/evil/bottle.yml"),
                         "Name: evil\nRunner: kavlin-wine10-stable\nWindows: win10\n" + alias));

        // The first call starts the daemon, which reads every bottle's programs at start.
        const QJsonArray names = array(bottles(QStringLiteral("list")));
        QVERIFY(names.contains(QStringLiteral("good")));
        QVERIFY(names.contains(QStringLiteral("evil")));
        const uint pid = daemonPid();
        QVERIFY(pid != 0);

        const QJsonArray programs = array(bottles(QStringLiteral("listAllPrograms")));
        QCOMPARE(programs.size(), 1);
        QCOMPARE(programs.at(0).toObject().value(QStringLiteral("bottle_name")).toString(), QStringLiteral("good"));
        QCOMPARE(object(bottles(QStringLiteral("get"), {QStringLiteral("good")})).value(QStringLiteral("Name")).toString(),
                 QStringLiteral("good"));
        const QDBusMessage evil = bottles(QStringLiteral("get"), {QStringLiteral("evil")});
        QCOMPARE(evil.type(), QDBusMessage::ErrorMessage);
        QVERIFY2(evil.errorMessage().contains(QStringLiteral("alias")), qPrintable(evil.errorMessage()));
        QCOMPARE(bottles(QStringLiteral("setEmulator"), {QStringLiteral("evil"), QStringLiteral("box64")}).type(),
                 QDBusMessage::ErrorMessage);
        QCOMPARE(readAll(bottlesDir() + QStringLiteral("/evil/bottle.yml")).right(alias.size()), alias);
        QCOMPARE(daemonPid(), pid);
    }

    // Files the daemon writes inside a bottle are never written through a link planted in
    // it, neither at the file's own place nor at a folder on the way. A configuration that
    // is a link is not read either: the bottle cannot be changed until it has one of its own.
    void noWriteThroughPlantedLinks_data()
    {
        QTest::addColumn<QString>("planted"); // the link, relative to the bottle
        QTest::addColumn<bool>("toFolder");   // a link to the outside folder, else to a file in it
        QTest::addColumn<QString>("member");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("configuration, by setEmulator") << "bottle.yml" << false << "setEmulator" << false;
        QTest::newRow("manifest file") << "manifests/Planted.yml" << false << "dumpManifest" << true;
        QTest::newRow("manifest folder") << "manifests" << true << "dumpManifest" << false;
        QTest::newRow("association file") << "assosiate.json" << false << "exportFileAssociations" << true;
    }
    void noWriteThroughPlantedLinks()
    {
        QFETCH(QString, planted);
        QFETCH(bool, toFolder);
        QFETCH(QString, member);
        QFETCH(bool, succeeds);
        static int row = 0;
        const QString bottle = QStringLiteral("planted-%1").arg(++row);
        QVERIFY(KwbTest::writeBottle(bottle, oneProgram(QStringLiteral("Planted"))));
        const QString path = bottlesDir() + QLatin1Char('/') + bottle;
        const QString outside = outsideDir() + QLatin1Char('/') + bottle;
        QVERIFY(QDir().mkpath(outside));
        // The target outside holds what the file holds, so that the daemon can read it.
        const QByteArray content = planted == QLatin1String("bottle.yml") ? readAll(path + QStringLiteral("/bottle.yml"))
                                                                          : QByteArray("precious\n");
        QVERIFY(writeAll(outside + QStringLiteral("/target"), content));
        QVERIFY(QDir().mkpath(QFileInfo(path + QLatin1Char('/') + planted).absolutePath()));
        QFile::remove(path + QLatin1Char('/') + planted);
        QVERIFY(QFile::link(toFolder ? outside : outside + QStringLiteral("/target"), path + QLatin1Char('/') + planted));

        QDBusMessage reply;
        if (member == QLatin1String("setEmulator")) {
            reply = bottles(member, {bottle, QStringLiteral("box64")});
        } else if (member == QLatin1String("dumpManifest")) {
            const QJsonObject request{{QStringLiteral("bottlesName"), bottle}, {QStringLiteral("programUuid"), QStringLiteral("p1")}};
            reply = bottles(member, {QString::fromUtf8(QJsonDocument(request).toJson())});
        } else {
            reply = bottles(member, {bottle, QStringList()});
        }
        QCOMPARE(reply.type() == QDBusMessage::ReplyMessage, succeeds);

        QCOMPARE(readAll(outside + QStringLiteral("/target")), content);
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("target")});
        if (succeeds) {
            const QFileInfo written(path + QLatin1Char('/') + planted);
            QVERIFY(!written.isSymLink());
            QVERIFY(written.isFile());
        }
        if (member == QLatin1String("setEmulator") && succeeds) {
            const QJsonObject emulators = object(bottles(QStringLiteral("getEmulators"), {bottle}));
            QCOMPARE(emulators.value(QStringLiteral("using")).toString(), QStringLiteral("box64"));
        }
    }

    // Shortcuts a Windows program planted in its bottle: only a regular file inside the
    // bottle is read (a pipe never makes the scan wait, a device is never read, a link
    // leads nowhere), a name shows only its visible text, and the other bottles' calls are
    // answered while the scan runs.
    void shortcutScan_data()
    {
        QTest::addColumn<QString>("planted"); // what the shortcut's place holds
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("name"); // the program added, empty for none
        QTest::newRow("regular shortcut") << "file" << "Tool.lnk" << "Tool";
        QTest::newRow("named pipe") << "fifo" << "Pipe.lnk" << "";
        QTest::newRow("link to a named pipe") << "link-fifo" << "Pipe.lnk" << "";
        QTest::newRow("link to a device") << "link-zero" << "Zero.lnk" << "";
        QTest::newRow("link to a shortcut outside") << "link-outside" << "Outside.lnk" << "";
        QTest::newRow("start menu linked outside") << "menu-link" << "Outside.lnk" << "";
        QTest::newRow("right-to-left override") << "file" << "Photo\u202Egnp.exe.lnk" << "Photognp.exe";
        QTest::newRow("newline") << "file" << "Two\nLines.lnk" << "Two Lines";
        QTest::newRow("nothing visible") << "file" << "\u202E\u2066.lnk" << "";
    }
    void shortcutScan()
    {
        QFETCH(QString, planted);
        QFETCH(QString, fileName);
        QFETCH(QString, name);
        static int row = 0;
        const QString bottle = QStringLiteral("scan-%1").arg(++row);
        QVERIFY(KwbTest::writeBottle(bottle, QJsonObject()));
        QVERIFY(KwbTest::writeBottle(QStringLiteral("neighbour"), oneProgram(QStringLiteral("Neighbour"))));
        const QString menu = bottlesDir() + QLatin1Char('/') + bottle
                             + QStringLiteral("/drive_c/users/kwb/AppData/Roaming/Microsoft/Windows/Start Menu");
        const QString outside = outsideDir() + QLatin1Char('/') + bottle;
        QVERIFY(QDir().mkpath(outside));
        const QByteArray shortcut = shellLink(QByteArrayLiteral("C:\\Program Files\\Tool\\") + QByteArray::number(row)
                                                  + QByteArrayLiteral(".exe"),
                                              QString());
        const QString fifo = outside + QStringLiteral("/pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Whatever happens, a reader that waits on the pipe is let go at the end.
        const auto release = qScopeGuard([&] {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        QVERIFY(writeAll(outside + QLatin1Char('/') + fileName, shortcut));
        if (planted == QLatin1String("menu-link")) {
            QVERIFY(QDir().mkpath(QFileInfo(menu).absolutePath()));
            QVERIFY(QFile::link(outside, menu));
        } else {
            QVERIFY(QDir().mkpath(menu + QStringLiteral("/Programs")));
            const QString place = menu + QStringLiteral("/Programs/") + fileName;
            if (planted == QLatin1String("file"))
                QVERIFY(writeAll(place, shortcut));
            else if (planted == QLatin1String("fifo"))
                QCOMPARE(::mkfifo(QFile::encodeName(place).constData(), 0600), 0);
            else
                QVERIFY(QFile::link(planted == QLatin1String("link-fifo")   ? fifo
                                    : planted == QLatin1String("link-zero") ? QStringLiteral("/dev/zero")
                                                                            : outside + QLatin1Char('/') + fileName,
                                    place));
        }

        QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/com/kavlin/Manager/Bottles"),
                                                              QStringLiteral("com.kavlin.Manager.Bottles"),
                                                              QStringLiteral("scanApplicationLinks"));
        message.setArguments({bottle, qlonglong(0), true});
        const QDBusPendingCall scan = QDBusConnection::sessionBus().asyncCall(message, 600000);
        // Sent after the scan: a scan that waited on a file while it held the bottles would
        // keep these from being answered within a minute.
        const QDBusMessage neighbour = bottles(QStringLiteral("get"), {QStringLiteral("neighbour")}, 60000);
        QVERIFY2(neighbour.type() == QDBusMessage::ReplyMessage, qPrintable(neighbour.errorMessage()));
        QCOMPARE(object(neighbour).value(QStringLiteral("Name")).toString(), QStringLiteral("neighbour"));
        const QDBusMessage components = call(QStringLiteral("Components"), QStringLiteral("list"), {}, 60000);
        QVERIFY2(components.type() == QDBusMessage::ReplyMessage, qPrintable(components.errorMessage()));
        QTRY_VERIFY_WITH_TIMEOUT(scan.isFinished(), 120000);
        QVERIFY2(!scan.isError(), qPrintable(scan.error().message()));

        const QJsonArray added = array(scan.reply());
        QStringList names;
        for (const QJsonValue &entry : added)
            names << entry.toObject().value(QStringLiteral("name")).toString();
        QCOMPARE(names, name.isEmpty() ? QStringList() : QStringList{name});
        const QJsonObject programs = object(bottles(QStringLiteral("get"), {bottle})).value(QStringLiteral("External_Programs")).toObject();
        QCOMPARE(programs.size(), names.size());
    }

    // A configuration file that is a named pipe or a device (itself or behind a link) is
    // refused as unreadable at once, and the other bottles are answered.
    void configurationThatIsNoFile_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("link to a named pipe") << "link-fifo";
        QTest::newRow("link to a device") << "link-zero";
    }
    void configurationThatIsNoFile()
    {
        QFETCH(QString, planted);
        static int row = 0;
        const QString bottle = QStringLiteral("nofile-%1").arg(++row);
        QVERIFY(KwbTest::writeBottle(bottle, QJsonObject()));
        QVERIFY(KwbTest::writeBottle(QStringLiteral("neighbour"), oneProgram(QStringLiteral("Neighbour"))));
        const QString config = bottlesDir() + QLatin1Char('/') + bottle + QStringLiteral("/bottle.yml");
        const QString fifo = outsideDir() + QStringLiteral("/config-pipe-%1").arg(row);
        QVERIFY(QDir().mkpath(outsideDir()));
        QVERIFY(QFile::remove(config));
        const QString pipe = planted == QLatin1String("fifo") ? config : fifo;
        const auto release = qScopeGuard([&] {
            const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        if (planted != QLatin1String("link-zero"))
            QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        if (planted != QLatin1String("fifo"))
            QVERIFY(QFile::link(planted == QLatin1String("link-zero") ? QStringLiteral("/dev/zero") : fifo, config));

        const QDBusMessage reply = bottles(QStringLiteral("get"), {bottle}, 60000);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QVERIFY2(reply.errorMessage().contains(QStringLiteral("not a regular file")), qPrintable(reply.errorMessage()));
        const QDBusMessage neighbour = bottles(QStringLiteral("get"), {QStringLiteral("neighbour")}, 60000);
        QVERIFY2(neighbour.type() == QDBusMessage::ReplyMessage, qPrintable(neighbour.errorMessage()));
        QVERIFY(array(bottles(QStringLiteral("list"), {}, 60000)).contains(bottle));
        QVERIFY(QFile::remove(config));
    }

    // A program name that a Windows program wrote into its bottle's configuration leaves
    // the daemon as its visible text only: in the desktop entry's Name and file name, in the
    // program lists and in the configuration the daemon hands out.
    void namesLeaveWithTheirVisibleTextOnly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("fileStart");
        QTest::newRow("right-to-left override") << QStringLiteral("Setup\u202Etxt.exe") << QStringLiteral("Setuptxt.exe")
                                                << QStringLiteral("Setuptxt.exe");
        QTest::newRow("newline") << QStringLiteral("Evil\nExec=rm") << QStringLiteral("Evil Exec=rm") << QStringLiteral("Evil Exec=rm");
        QTest::newRow("isolates and marks") << QStringLiteral("\u2067A\u2069\u200FB\u061C") << QStringLiteral("AB")
                                            << QStringLiteral("AB");
        QTest::newRow("zero-width space, byte order mark") << QStringLiteral("Fi\u200Ble\uFEFF") << QStringLiteral("File")
                                                           << QStringLiteral("File");
        QTest::newRow("line separator and tab") << QStringLiteral("A\u2028B\tC") << QStringLiteral("A B C") << QStringLiteral("A B C");
        QTest::newRow("path separator") << QStringLiteral("a/b") << QStringLiteral("a/b") << QStringLiteral("a_b");
        QTest::newRow("hidden file") << QStringLiteral("\u202E.hidden") << QStringLiteral(".hidden") << QStringLiteral("_.hidden");
    }
    void namesLeaveWithTheirVisibleTextOnly()
    {
        QFETCH(QString, name);
        QFETCH(QString, plain);
        QFETCH(QString, fileStart);
        const QString bottle = QStringLiteral("names");
        QVERIFY(KwbTest::writeBottle(bottle, oneProgram(name)));

        const QDBusMessage desktop = bottles(QStringLiteral("createDesktopEntry"), {bottle, QStringLiteral("p1")});
        QVERIFY2(desktop.type() == QDBusMessage::ReplyMessage, qPrintable(desktop.errorMessage()));
        const QString path = object(desktop).value(QStringLiteral("path")).toString();
        const auto remove = qScopeGuard([&] { QFile::remove(path); });
        const QString fileName = QFileInfo(path).fileName();
        QVERIFY2(fileName.startsWith(fileStart + QLatin1Char('-')) && fileName.endsWith(QStringLiteral(".desktop")),
                 qPrintable(fileName));
        const QStringList lines = QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("Name=") + plain), qPrintable(lines.join(QStringLiteral(" | "))));
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Exec="))).size(), 1);

        const QJsonArray all = array(bottles(QStringLiteral("listAllPrograms")));
        bool listed = false;
        for (const QJsonValue &row : all) {
            if (row.toObject().value(QStringLiteral("bottle_name")).toString() == bottle) {
                QCOMPARE(row.toObject().value(QStringLiteral("name")).toString(), plain);
                listed = true;
            }
        }
        QVERIFY(listed);
        const QJsonArray ofBottle = array(bottles(QStringLiteral("listBottlesAllPrograms"), {bottle}));
        QCOMPARE(ofBottle.at(0).toObject().value(QStringLiteral("name")).toString(), plain);
        const QJsonObject config = object(bottles(QStringLiteral("get"), {bottle}));
        QCOMPARE(config.value(QStringLiteral("External_Programs")).toObject().value(QStringLiteral("p1")).toObject()
                     .value(QStringLiteral("name")).toString(),
                 plain);
    }

    // The icon of a desktop entry made from a bottle's file, for a program or for a file
    // type of its registry, is a raster picture within an icon's size: the desktop shell
    // decodes it in full and draws a drawing without our bounds. Anything else leaves the
    // entry without that icon. The entry never names the bottle's file, which its programs
    // may replace at any time, but a copy of the bytes that were checked: replacing the
    // file afterwards changes nothing the entry shows, and the copy goes with the entry.
    void desktopIconsAreRasterOnly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("format"); // of the copy; empty: not taken
        const QByteArray drawing = "<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48'>"
                                   "<rect width='48' height='48' fill='blue'/></svg>";
        QTest::newRow("PNG") << pngHead(48, 48) << "png" << "png";
        QTest::newRow("icon file") << iconFile(pngHead(32, 32)) << "ico" << "ico";
        QTest::newRow("XPM") << xpm("2 2 1 1") << "xpm" << "xpm";
        QTest::newRow("XPM with a hot spot") << xpm(" 2 2 1 1 0 0 ") << "xpm" << "xpm";
        QTest::newRow("PNG named .ico") << pngHead(16, 16) << "ico" << "png";
        QTest::newRow("SVG drawing") << drawing << "svg" << "";
        QTest::newRow("SVG drawing named .png") << drawing << "png" << "";
        QTest::newRow("PNG announcing 20000 x 20000") << pngHead(20000, 20000) << "png" << "";
        QTest::newRow("icon file holding a 20000 x 20000 PNG") << iconFile(pngHead(20000, 20000)) << "ico" << "";
        QTest::newRow("XPM announcing 20000 x 20000") << xpm("20000 20000 1 1") << "xpm" << "";
        QTest::newRow("XPM with a million colours") << xpm("2 2 1000000 4") << "xpm" << "";
        QTest::newRow("XPM without a values line") << QByteArray("/* XPM */\nstatic char *icon[] = {\n};\n") << "xpm" << "";
    }
    void desktopIconsAreRasterOnly()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, suffix);
        QFETCH(QString, format);
        const bool taken = !format.isEmpty();
        static int row = 0;
        const QString bottle = QStringLiteral("icons-%1").arg(++row);
        const QString path = bottlesDir() + QLatin1Char('/') + bottle;
        const QString icon = path + QStringLiteral("/drive_c/icons/app.") + suffix;
        const QString copies = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                               + QStringLiteral("/kavlin-wine-builder/desktop-icons/");
        QJsonObject programs = oneProgram(QStringLiteral("Icons"));
        QJsonObject program = programs.value(QStringLiteral("p1")).toObject();
        program.insert(QStringLiteral("icon"), icon);
        programs.insert(QStringLiteral("p1"), program);
        QVERIFY(KwbTest::writeBottle(bottle, programs));
        QVERIFY(QDir().mkpath(QFileInfo(icon).absolutePath()));
        QVERIFY(QDir().mkpath(path + QStringLiteral("/dosdevices")));
        QVERIFY(QFile::link(QStringLiteral("../drive_c"), path + QStringLiteral("/dosdevices/c:")));
        QVERIFY(writeAll(icon, bytes));
        // What a program of the bottle puts in the file's place once the entries are made.
        const auto swap = [&] {
            QVERIFY(QFile::remove(icon));
            QVERIFY(writeAll(icon, pngHead(30000, 30000) + QByteArray(1024, '\0')));
        };
        // The picture an entry names: a copy of the bytes in the daemon's own folder, or
        // none of the bottle's files.
        const auto checkIcon = [&](const QString &value) {
            if (!taken) {
                QVERIFY2(!value.startsWith(path) && !value.startsWith(copies), qPrintable(value));
                return;
            }
            QVERIFY2(value.startsWith(copies) && value.endsWith(QLatin1Char('.') + format), qPrintable(value));
            QCOMPARE(readAll(value), bytes);
        };

        // The program's desktop entry.
        const QDBusMessage desktop = bottles(QStringLiteral("createDesktopEntry"), {bottle, QStringLiteral("p1")});
        QVERIFY2(desktop.type() == QDBusMessage::ReplyMessage, qPrintable(desktop.errorMessage()));
        const QString entry = object(desktop).value(QStringLiteral("path")).toString();
        const auto remove = qScopeGuard([&] { QFile::remove(entry); });
        const QByteArray entryText = readAll(entry);
        const QStringList lines = QString::fromUtf8(entryText).split(QLatin1Char('\n'));
        QVERIFY(lines.contains(QStringLiteral("Name=Icons")));
        const QStringList iconLines = lines.filter(QRegularExpression(QStringLiteral("^Icon=")));
        QCOMPARE(iconLines.size(), 1);
        const QString programIcon = iconLines.first().mid(5);
        checkIcon(programIcon);

        // A file type whose registry names the picture as its icon, exported to the desktop.
        const QByteArray classes = "WINE REGISTRY Version 2\n\n"
                                   "[Software\\\\Classes\\\\.kwbicon] 1700000000\n@=\"Icons.Doc\"\n\n"
                                   "[Software\\\\Classes\\\\Icons.Doc\\\\DefaultIcon] 1700000000\n@=\"C:\\\\icons\\\\app."
            + suffix.toLatin1() + ",0\"\n\n"
                                  "[Software\\\\Classes\\\\Icons.Doc\\\\shell\\\\open\\\\command] 1700000000\n"
                                  "@=\"\\\"C:\\\\Program Files\\\\Icons\\\\icons.exe\\\" \\\"%1\\\"\"\n";
        QVERIFY(writeAll(path + QStringLiteral("/user.reg"), classes));
        const QDBusMessage exported =
            bottles(QStringLiteral("exportFileAssociations"), {bottle, QStringList{QStringLiteral(".kwbicon")}}, 120000);
        QVERIFY2(exported.type() == QDBusMessage::ReplyMessage, qPrintable(exported.errorMessage()));
        const QJsonObject association = QJsonDocument::fromJson(readAll(path + QStringLiteral("/assosiate.json")))
                                            .object().value(QStringLiteral(".kwbicon")).toObject();
        QCOMPARE(association.value(QStringLiteral("progid")).toString(), QStringLiteral("Icons.Doc"));
        // Drive C: as Wine names it.
        QCOMPARE(association.value(QStringLiteral("icon")).toString(),
                 taken ? path + QStringLiteral("/dosdevices/c:/icons/app.") + suffix : QString());
        const QDir applications(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                + QStringLiteral("/applications"));
        const QStringList typeEntries = applications.entryList({QStringLiteral("kavlin-wine-*-kwbicon.desktop")}, QDir::Files);
        QCOMPARE(typeEntries.size(), 1);
        const QString typeEntry = applications.filePath(typeEntries.first());
        const QByteArray typeText = readAll(typeEntry);
        const QRegularExpressionMatch typeLine = QRegularExpression(QStringLiteral("\nIcon=([^\n]*)\n")).match(QString::fromUtf8(typeText));
        QVERIFY2(typeLine.hasMatch(), typeText.constData());
        const QString typeIcon = typeLine.captured(1);
        // A refused picture leaves the entry the desktop program's own icon.
        if (taken)
            checkIcon(typeIcon);
        else
            QCOMPARE(typeIcon, QStringLiteral("kavlin-wine-builder"));

        // Replaced in the bottle: the entries and what they name stay as they were.
        swap();
        QCOMPARE(readAll(entry), entryText);
        QCOMPARE(readAll(typeEntry), typeText);
        checkIcon(programIcon);
        if (taken)
            checkIcon(typeIcon);

        // The copies go with their entries.
        const QDBusMessage unexported = bottles(QStringLiteral("exportFileAssociations"), {bottle, QStringList()}, 120000);
        QVERIFY2(unexported.type() == QDBusMessage::ReplyMessage, qPrintable(unexported.errorMessage()));
        QVERIFY(!QFileInfo::exists(typeEntry));
        QCOMPARE(bottles(QStringLiteral("removeExternalProgram"), {bottle, QStringLiteral("p1")}).type(),
                 QDBusMessage::ReplyMessage);
        QVERIFY(!QFileInfo::exists(entry));
        QVERIFY(!taken || !QFileInfo::exists(programIcon));
        QVERIFY(!taken || !QFileInfo::exists(typeIcon));
    }

    // The icon that goes out with a dumped manifest (a delivery uploads it) is a raster
    // picture inside the bottle, reached without a link on the way: a file of the user that
    // the bottle's configuration names, or a link to one, is not copied into the dump.
    void deliveredIconLiesInTheBottle_data()
    {
        QTest::addColumn<QString>("icon");   // as the configuration names it: "~" the home, "@" the bottle
        QTest::addColumn<QString>("file");   // where the bytes are written, the same way
        QTest::addColumn<QString>("link");   // a link made inside the bottle to "file", empty for none
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("taken");
        const QByteArray yaml = "apiVersion: v1\nclusters:\n- cluster:\n    server: https://k8s.example\n";
        const QByteArray photo = pngHead(640, 480) + QByteArray(4096, '\1');
        QTest::newRow("YAML file outside") << "~/.kube/config" << "~/.kube/config" << "" << yaml << false;
        QTest::newRow("photo outside") << "~/Pictures/private.png" << "~/Pictures/private.png" << "" << photo << false;
        QTest::newRow("link inside to a photo outside")
            << "@/drive_c/icons/app.png" << "~/Pictures/private.png" << "@/drive_c/icons/app.png" << photo << false;
        QTest::newRow("folder link inside leading out")
            << "@/drive_c/pictures/private.png" << "~/Pictures/private.png" << "@/drive_c/pictures" << photo << false;
        QTest::newRow("\"..\" leading out") << "@/drive_c/../../../../../Pictures/private.png" << "~/Pictures/private.png" << ""
                                            << photo << false;
        QTest::newRow("YAML file inside named .png") << "@/drive_c/icons/app.png" << "@/drive_c/icons/app.png" << ""
                                                     << yaml << false;
        QTest::newRow("icon inside") << "@/drive_c/icons/app.png" << "@/drive_c/icons/app.png" << "" << photo << true;
    }
    void deliveredIconLiesInTheBottle()
    {
        QFETCH(QString, icon);
        QFETCH(QString, file);
        QFETCH(QString, link);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, taken);
        static int row = 0;
        const QString bottle = QStringLiteral("delivered-%1").arg(++row);
        const QString path = bottlesDir() + QLatin1Char('/') + bottle;
        const auto expand = [&](QString text) {
            return text.startsWith(QLatin1Char('~')) ? text.replace(0, 1, QDir::homePath()) : text.replace(0, 1, path);
        };
        QJsonObject programs = oneProgram(QStringLiteral("Delivered"));
        QJsonObject program = programs.value(QStringLiteral("p1")).toObject();
        program.insert(QStringLiteral("icon"), expand(icon));
        programs.insert(QStringLiteral("p1"), program);
        QVERIFY(KwbTest::writeBottle(bottle, programs));
        QVERIFY(QDir().mkpath(QFileInfo(expand(file)).absolutePath()));
        QVERIFY(writeAll(expand(file), bytes));
        if (!link.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(expand(link)).absolutePath()));
            const QString target = expand(link).endsWith(QStringLiteral(".png")) ? expand(file) : QFileInfo(expand(file)).absolutePath();
            QVERIFY(QFile::link(target, expand(link)));
        }
        const QString dump = QDir::homePath() + QStringLiteral("/dump-") + bottle;
        QVERIFY(QDir().mkpath(dump));
        const QJsonObject request{{QStringLiteral("bottlesName"), bottle}, {QStringLiteral("programUuid"), QStringLiteral("p1")},
                                  {QStringLiteral("savedToDir"), dump}};
        const QDBusMessage reply = bottles(QStringLiteral("dumpManifest"), {QString::fromUtf8(QJsonDocument(request).toJson())});
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        QCOMPARE(text(reply), dump + QStringLiteral("/Delivered.yml"));
        const QStringList written = QDir(dump).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        const QStringList expected = taken ? QStringList{QStringLiteral("Delivered.png"), QStringLiteral("Delivered.yml")}
                                           : QStringList{QStringLiteral("Delivered.yml")};
        QCOMPARE(written, expected);
        if (taken)
            QCOMPARE(readAll(dump + QStringLiteral("/Delivered.png")), bytes);
        // The manifest names no icon that was not taken.
        QCOMPARE(readAll(dump + QStringLiteral("/Delivered.yml")).contains("icon"), taken);
    }

    // A bottle's configuration lock that another process takes and keeps (any program of
    // the user can) holds up no other call: the other bottles are listed and read, and the
    // change of that bottle ends as busy, whether it is made on the bus thread or in a job;
    // once the lock is let go the change is made. Something put at the lock file's name (a
    // folder) does not stop the bottle's changes for good.
    void heldLockLeavesOtherCallsAnswered()
    {
        QVERIFY(KwbTest::writeBottle(QStringLiteral("held"), oneProgram(QStringLiteral("Held"))));
        QVERIFY(KwbTest::writeBottle(QStringLiteral("free"), oneProgram(QStringLiteral("Free"))));
        const QString lock = bottlesDir() + QStringLiteral("/.locks/config-")
                             + QString::fromLatin1(QCryptographicHash::hash("held", QCryptographicHash::Sha256).toHex().left(32))
                             + QStringLiteral(".lock");
        const QString entry = QStringLiteral("{\"id\": \"p1\", \"name\": \"Renamed\"}");

        // A folder at the lock file's name first.
        QVERIFY(QDir().mkpath(lock + QStringLiteral("/inside")));
        QVERIFY(writeAll(lock + QStringLiteral("/inside/file"), "x"));
        const QDBusMessage planted = bottles(QStringLiteral("updateExternalProgram"), {QStringLiteral("held"), entry});
        QVERIFY2(planted.type() == QDBusMessage::ReplyMessage, qPrintable(planted.errorMessage()));
        QVERIFY(QFileInfo(lock).isFile());

        const int fd = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(fd >= 0);
        auto closeLock = qScopeGuard([fd] { ::close(fd); });
        QCOMPARE(::flock(fd, LOCK_EX), 0);

        QDBusMessage change = QDBusMessage::createMethodCall(service, QStringLiteral("/com/kavlin/Manager/Bottles"),
                                                             QStringLiteral("com.kavlin.Manager.Bottles"),
                                                             QStringLiteral("updateExternalProgram"));
        change.setArguments({QStringLiteral("held"), entry});
        const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(change, 120000);
        QDBusMessage job = QDBusMessage::createMethodCall(service, QStringLiteral("/com/kavlin/Manager/Bottles"),
                                                          QStringLiteral("com.kavlin.Manager.Bottles"), QStringLiteral("setEmulator"));
        job.setArguments({QStringLiteral("held"), QStringLiteral("box64")});
        const QDBusPendingCall queued = QDBusConnection::sessionBus().asyncCall(job, 120000);
        // Answered meanwhile (a bus thread that waited for good would leave them unanswered).
        QVERIFY(array(bottles(QStringLiteral("list"), {}, 60000)).contains(QStringLiteral("free")));
        QCOMPARE(object(bottles(QStringLiteral("get"), {QStringLiteral("free")}, 60000)).value(QStringLiteral("Name")).toString(),
                 QStringLiteral("free"));
        QCOMPARE(object(bottles(QStringLiteral("get"), {QStringLiteral("held")}, 60000)).value(QStringLiteral("Name")).toString(),
                 QStringLiteral("held"));
        for (QDBusPendingCall call : {pending, queued}) {
            call.waitForFinished();
            const QDBusMessage busy = call.reply();
            QCOMPARE(busy.type(), QDBusMessage::ErrorMessage);
            QCOMPARE(busy.errorName(), QStringLiteral("com.kavlin.Error.Busy"));
            QCOMPARE(busy.errorMessage(), QStringLiteral("the bottle \"held\" is busy: it is in use by another process"));
        }
        QCOMPARE(object(bottles(QStringLiteral("getEmulators"), {QStringLiteral("held")})).value(QStringLiteral("using")).toString(),
                 QString());

        closeLock.dismiss();
        ::close(fd);
        const QDBusMessage done = bottles(QStringLiteral("setEmulator"), {QStringLiteral("held"), QStringLiteral("box64")});
        QVERIFY2(done.type() == QDBusMessage::ReplyMessage, qPrintable(done.errorMessage()));
        QCOMPARE(object(bottles(QStringLiteral("getEmulators"), {QStringLiteral("held")})).value(QStringLiteral("using")).toString(),
                 QStringLiteral("box64"));
    }

    // A large install script is read off the bus thread: a call sent right after it is
    // answered before the script's outcome is told.
    void largeScriptIsReadAside()
    {
        QByteArray script = "Name: Large\nfiller:\n";
        while (script.size() < 1000 * 1000)
            script += "- a\n";
        SignalRecorder setup(QStringLiteral("InstallerManager"), {QStringLiteral("setupFailed"), QStringLiteral("setupSuccessed")});
        QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/com/kavlin/Manager/InstallerManager"),
                                                              QStringLiteral("com.kavlin.Manager.InstallerManager"),
                                                              QStringLiteral("setupYaml"));
        message.setArguments({QStringLiteral("large"), QString::fromLatin1(script.toBase64())});
        QDBusConnection::sessionBus().asyncCall(message);
        // The blocking call handles the signals that arrive before its answer.
        QCOMPARE(bottles(QStringLiteral("list")).type(), QDBusMessage::ReplyMessage);
        QVERIFY(setup.of(QStringLiteral("setupFailed")).isEmpty());
        QCOMPARE(setup.waitFor(QStringLiteral("setupFailed"), {QStringLiteral("large")}, 120000,
                               {{QStringLiteral("setupSuccessed"), {QStringLiteral("large")}}}),
                 QString());
        QVERIFY(!setup.last(QStringLiteral("setupFailed"), {QStringLiteral("large")}).value(1).toString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDaemonHostileFiles)
#include "tst_daemonhostilefiles.moc"
