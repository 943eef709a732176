/*
 * Opens documents through WineFileHandler in a real bottle and checks what the user sees and what
 * gets started. The setup creates the bottle over D-Bus and writes the association file that the
 * later tests' keys refer to. openFile() keeps handling events while it waits, so timers armed
 * before the call look at the banners, or open a second document, in the middle of it. Started
 * programs are found through /proc by the uuid in their environment. The cleanup ends the bottle's
 * Wine processes.
 */
#include "kwbtest.h"
#include "wineprocessinfo.h"
#include "wineexelaunchbanner.h"
#include "winefilehandler.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QApplication>
#include <QPointer>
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
        // The flag tells a process without the variable from one where it is empty.
        const QByteArray value = WineProcessInfo::environmentEntry(pid.toUInt(), "_ZEL_WINE_PROGRAM_UUID=", &has);
        if (!has || value != uuid.toUtf8())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // A process may end between the listing and this read; it is then left out. Arguments are
        // separated by NUL bytes, which become spaces so that a failure message shows the whole
        // command line rather than just its first argument.
        if (cmdline.open(QIODevice::ReadOnly))
            found.append({pid.toUInt(), cmdline.readAll().replace('\0', ' ')});
    }
    return found;
}

// What a banner of an opening showed.
struct BannerSeen {
    // Turns null once the banner is deleted. The texts beside it are copies, so they can still be
    // compared after that.
    QPointer<WineExeLaunchBanner> banner;
    QString appName;
    QString status;
    QString message;
    bool visible = false;
};

// The launch banners on screen now.
QList<BannerSeen> bannersOnScreen()
{
    QList<BannerSeen> seen;
    // Hidden top-level widgets are listed too, which is why visibility is recorded separately.
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (auto *banner = qobject_cast<WineExeLaunchBanner *>(widget))
            seen.append({banner, banner->appNameText(), banner->statusText(), banner->messageText(), banner->isVisible()});
    }
    return seen;
}

// Banners left over once deferred deletions have run.
int bannersLeft()
{
    // deleteLater() takes effect only when its event is delivered, and the test function doesn't
    // return to the event loop before counting. Without this, banners already due for deletion
    // would still be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int left = 0;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets)
        left += qobject_cast<WineExeLaunchBanner *>(widget) ? 1 : 0;
    return left;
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
        // Five minutes in milliseconds; creating a bottle can outlast the default D-Bus timeout.
        bottles.setTimeout(300000);
        const QDBusReply<QString> created =
            bottles.call(QStringLiteral("createBottles"), kBottle, QStringLiteral("kavlin-wine10-stable"));
        // A valid reply only means that the call went through; whether the bottle was made is in
        // the "ok" field of the returned JSON.
        QVERIFY2(created.isValid(), qPrintable(created.error().message()));
        QVERIFY2(QJsonDocument::fromJson(created.value().toUtf8()).object().value("ok").toBool(),
                 qPrintable(created.value()));
        const QDBusReply<QString> config = bottles.call(QStringLiteral("get"), kBottle);
        prefix = QJsonDocument::fromJson(config.value().toUtf8()).object().value("Path").toString();
        QVERIFY(QFileInfo(prefix + "/system.reg").isFile());

        // The ".txt" entry supplies what the banner test expects: "Notepad" from friendly_name and
        // "notepad.exe" from the end of executable. The "mailto" entry has nothing but a ProgID.
        QFile associations(prefix + "/assosiate.json");
        QVERIFY(associations.open(QIODevice::WriteOnly));
        associations.write(R"J({".txt": {"progid": "txtfile", "mime": "text/plain", "comment": " ",
                                        "friendly_name": "Notepad", "executable": "C:\\windows\\system32\\notepad.exe",
                                        "icon": "/nonexistent/notepad.png"},
                               "mailto": {"progid": "Kavlin.NoSuchProgId"}})J");
        associations.close();
    }

    // Ends every Wine process of this test's own bottle (an unknown ProgID leaves
    // start.exe's error box open), so nothing outlives the test.
    void cleanupTestCase()
    {
        // Still empty when the setup stopped before the bottle existed; there is then no prefix to
        // point wineserver at.
        if (prefix.isEmpty())
            return;
        KwbTest::run(QStringLiteral("wineserver"), {QStringLiteral("-k")}, 30000,
                     {QStringLiteral("WINEPREFIX=") + prefix});
        // "-k" asks the server to end; "-w" waits until it has.
        KwbTest::run(QStringLiteral("wineserver"), {QStringLiteral("-w")}, 30000,
                     {QStringLiteral("WINEPREFIX=") + prefix});
    }

    void opensTextWithNotepad()
    {
        QVERIFY(docs.isValid());
        // The space in the name checks that the path reaches the program as one piece.
        const QString document = docs.filePath("read me.txt");
        QFile doc(document);
        QVERIFY(doc.open(QIODevice::WriteOnly));
        doc.write("hello from the opener\r\n");
        doc.close();

        // The banner during the wait, looked at once the opening has begun.
        QList<BannerSeen> during;
        // Fires inside openFile(), which has to wait longer than these 500 ms; otherwise the list
        // stays empty and the size check below fails.
        QTimer::singleShot(500, this, [&] { during = bannersOnScreen(); });
        WineFileHandler handler(kBottle, QStringLiteral(".txt"), document);
        // -1 is returned for a successful opening as well as when there is nothing to open, so the
        // checks that follow have to tell the two apart.
        QCOMPARE(handler.openFile(), -1);

        QCOMPARE(during.size(), 1);
        QVERIFY(during.first().visible);
        QCOMPARE(during.first().appName, QStringLiteral("Notepad"));
        QCOMPARE(during.first().status, QStringLiteral("Launching"));
        QCOMPARE(during.first().message, QStringLiteral("Launching notepad.exe..."));
        // Its run is over: it may close without asking, and it goes away.
        QVERIFY(during.first().banner);
        QCOMPARE(during.first().banner->state, 2);
        // Has to come after the checks through the pointer, since this call carries out the
        // pending deletion.
        QCOMPARE(bannersLeft(), 0);

        // start.exe handed the document to the ProgID's program, which carries the
        // opening's program uuid.
        const QString uuid = WineFileHandler::programUuid(document);
        QList<QPair<quint32, QByteArray>> found;
        // The assignment is repeated at each poll, so the list holds the processes of the last
        // look when the wait ends.
        QTRY_VERIFY_WITH_TIMEOUT(!(found = notepadOf(uuid)).isEmpty(), 60000);
        QVERIFY2(found.first().second.contains("read me.txt"), found.first().second.constData());
        // Notepad would otherwise stay open, as nobody closes its window.
        for (const auto &process : found)
            kill(pid_t(process.first), SIGKILL);
    }

    void sameDocumentTwiceShowsOneBanner()
    {
        // A ProgID with no program behind it: only the banners are looked at.
        const QString document = QStringLiteral("mailto:someone@example.org");
        // Starts at 0 so that the later comparison with -1 can only succeed if the second call
        // really ran.
        int second = 0;
        int bannersAfterSecond = 0;
        bool secondReturned = false;
        // Runs nested in the first openFile(). The banners are counted right after the second call
        // returns, while the first is still waiting, so a count of 1 means that the second request
        // added none.
        QTimer::singleShot(200, this, [&] {
            WineFileHandler again(kBottle, QStringLiteral("mailto"), document);
            second = again.openFile();
            secondReturned = true;
            bannersAfterSecond = bannersOnScreen().size();
        });
        WineFileHandler first(kBottle, QStringLiteral("mailto"), document);
        QCOMPARE(first.openFile(), -1);
        // The second request returned within the first one's wait.
        QVERIFY(secondReturned);
        QCOMPARE(second, -1);
        QCOMPARE(bannersAfterSecond, 1);
        QCOMPARE(bannersLeft(), 0);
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
        QList<BannerSeen> during;
        // A zero timer fires as soon as events are handled, so a handler that showed a banner and
        // waited would be caught here.
        QTimer::singleShot(0, this, [&] { during = bannersOnScreen(); });
        WineFileHandler handler(bottle, key, QStringLiteral("/tmp/x") + key);
        QCOMPARE(handler.openFile(), -1);
        // It returned at once: nothing was shown, and the check above has not run yet.
        QVERIFY(during.isEmpty());
        QCOMPARE(bannersLeft(), 0);
    }

    // The uuid must depend on the document alone: opensTextWithNotepad computes it separately from
    // the handler and searches the processes for it. Its 40 characters are the 8 of "__open__" and
    // 32 more. An empty document gets one too.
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
    // Child processes inherit the environment, so others in the same opening may carry the uuid.
    // Only those with notepad in their command line count, whatever its letter case.
    static QList<QPair<quint32, QByteArray>> notepadOf(const QString &uuid)
    {
        QList<QPair<quint32, QByteArray>> found;
        for (const auto &process : processesWithUuid(uuid)) {
            if (process.second.toLower().contains("notepad"))
                found.append(process);
        }
        return found;
    }

    // Set once the bottle is created; cleanupTestCase uses it to tell whether there is anything to
    // end.
    QString prefix;
    QTemporaryDir docs;
};

// The banners are widgets and need a QApplication, so the guiless main won't do here.
QTEST_MAIN(TestWineFileHandler)
#include "tst_winefilehandler.moc"
