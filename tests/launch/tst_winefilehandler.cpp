#include "fakeopeningbanner.h"
#include "kwbtest.h"
#include "wineprocessinfo.h"
#include "winefilehandler.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <signal.h>

namespace {

const QString kBottle = QStringLiteral("opener");

// Processes whose environment carries the program uuid, with their command lines.
QList<QPair<quint32, QByteArray>> processesWithUuid(const QString &uuid)
{
    QList<QPair<quint32, QByteArray>> found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        bool has = false;
        const QByteArray value = WineProcessInfo::environmentEntry(pid.toUInt(), "_ZEL_WINE_PROGRAM_UUID=", &has);
        if (!has || value != uuid.toUtf8())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly))
            found.append({pid.toUInt(), cmdline.readAll().replace('\0', ' ')});
    }
    return found;
}

} // namespace

// The document opener with a real bottle of our daemon on the test's bus, the launcher
// script and Debian's Wine.
class TestWineFileHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        KWB_REQUIRE_WINE();
        KWB_REQUIRE_X11();
        QDBusInterface bottles(QStringLiteral("com.kavlin.KavlinWineLauncher"), QStringLiteral("/com/kavlin/Manager/Bottles"),
                               QStringLiteral("com.kavlin.Manager.Bottles"));
        bottles.setTimeout(300000);
        const QDBusReply<QString> created =
            bottles.call(QStringLiteral("createBottles"), kBottle, QStringLiteral("kavlin-wine10-stable"));
        QVERIFY2(created.isValid(), qPrintable(created.error().message()));
        QVERIFY2(QJsonDocument::fromJson(created.value().toUtf8()).object().value("ok").toBool(),
                 qPrintable(created.value()));
        const QDBusReply<QString> config = bottles.call(QStringLiteral("get"), kBottle);
        prefix = QJsonDocument::fromJson(config.value().toUtf8()).object().value("Path").toString();
        QVERIFY(QFileInfo(prefix + "/system.reg").isFile());

        QFile associations(prefix + "/assosiate.json");
        QVERIFY(associations.open(QIODevice::WriteOnly));
        associations.write(R"J({".txt": {"progid": "txtfile", "mime": "text/plain", "comment": " ",
                                        "friendly_name": "Notepad", "executable": "C:\\windows\\system32\\notepad.exe",
                                        "icon": "/nonexistent/notepad.png"},
                               "mailto": {"progid": "Kavlin.NoSuchProgId"}})J");
        associations.close();
        WineFileHandler::setBannerFactory([] { return new FakeOpeningBanner; });
    }

    void init() { FakeOpeningBanner::records().clear(); }

    // Ends every Wine process of this test's own bottle (an unknown ProgID leaves
    // start.exe's error box open), so nothing outlives the test.
    void cleanupTestCase()
    {
        if (prefix.isEmpty())
            return;
        KwbTest::run(QStringLiteral("wineserver"), {QStringLiteral("-k")}, 30000,
                     {QStringLiteral("WINEPREFIX=") + prefix});
        KwbTest::run(QStringLiteral("wineserver"), {QStringLiteral("-w")}, 30000,
                     {QStringLiteral("WINEPREFIX=") + prefix});
    }

    void opensTextWithNotepad()
    {
        QVERIFY(docs.isValid());
        const QString document = docs.filePath("read me.txt");
        QFile doc(document);
        QVERIFY(doc.open(QIODevice::WriteOnly));
        doc.write("hello from the opener\r\n");
        doc.close();

        WineFileHandler handler(kBottle, QStringLiteral(".txt"), document);
        QCOMPARE(handler.openFile(), -1);

        QCOMPARE(FakeOpeningBanner::records().size(), 1);
        const FakeOpeningBanner::Record banner = FakeOpeningBanner::records().first();
        QCOMPARE(banner.appName, QStringLiteral("Notepad"));
        QCOMPARE(banner.status, QStringLiteral("Launching"));
        QCOMPARE(banner.message, QStringLiteral("Launching notepad.exe..."));
        QVERIFY(banner.iconSet && banner.iconNull);
        QCOMPARE(banner.shown, 1);
        QVERIFY(banner.runOver);
        QTRY_VERIFY(FakeOpeningBanner::records().first().deleted);

        // start.exe handed the document to the ProgID's program, which carries the
        // opening's program uuid.
        const QString uuid = WineFileHandler::programUuid(document);
        QList<QPair<quint32, QByteArray>> found;
        QTRY_VERIFY_WITH_TIMEOUT(!(found = notepadOf(uuid)).isEmpty(), 60000);
        QVERIFY2(found.first().second.contains("read me.txt"), found.first().second.constData());
        for (const auto &process : found)
            kill(pid_t(process.first), SIGKILL);
    }

    void sameDocumentTwiceShowsOneBanner()
    {
        // A ProgID with no program behind it: only the banners are looked at.
        const QString document = QStringLiteral("mailto:someone@example.org");
        int second = 0;
        bool secondReturned = false;
        QTimer::singleShot(200, this, [&] {
            WineFileHandler again(kBottle, QStringLiteral("mailto"), document);
            second = again.openFile();
            secondReturned = FakeOpeningBanner::records().size() == 1;
        });
        WineFileHandler first(kBottle, QStringLiteral("mailto"), document);
        QCOMPARE(first.openFile(), -1);
        QCOMPARE(second, -1);
        QVERIFY(secondReturned);
        QCOMPARE(FakeOpeningBanner::records().size(), 1);
        QCOMPARE(FakeOpeningBanner::records().first().shown, 2);
    }

    void nothingToOpen_data()
    {
        QTest::addColumn<QString>("bottle");
        QTest::addColumn<QString>("key");
        QTest::newRow("key not in the file") << kBottle << QStringLiteral(".pdf");
        QTest::newRow("unknown bottle") << QStringLiteral("no-such-bottle") << QStringLiteral(".txt");
    }

    void nothingToOpen()
    {
        QFETCH(QString, bottle);
        QFETCH(QString, key);
        WineFileHandler handler(bottle, key, QStringLiteral("/tmp/x") + key);
        QCOMPARE(handler.openFile(), -1);
        QVERIFY(FakeOpeningBanner::records().isEmpty());
    }

    void programUuids()
    {
        const QString a = WineFileHandler::programUuid(QStringLiteral("/home/u/ä.txt"));
        QCOMPARE(a.size(), 40);
        QVERIFY(a.startsWith(QStringLiteral("__open__")));
        QCOMPARE(a, WineFileHandler::programUuid(QStringLiteral("/home/u/ä.txt")));
        QVERIFY(a != WineFileHandler::programUuid(QStringLiteral("/home/u/b.txt")));
        QCOMPARE(WineFileHandler::programUuid(QString()), QStringLiteral("__open__d41d8cd98f00b204e9800998ecf8427e"));
    }

private:
    static QList<QPair<quint32, QByteArray>> notepadOf(const QString &uuid)
    {
        QList<QPair<quint32, QByteArray>> found;
        for (const auto &process : processesWithUuid(uuid)) {
            if (process.second.toLower().contains("notepad"))
                found.append(process);
        }
        return found;
    }

    QString prefix;
    QTemporaryDir docs;
};

QTEST_MAIN(TestWineFileHandler)
#include "tst_winefilehandler.moc"
