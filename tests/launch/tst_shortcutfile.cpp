// Which program a Windows shortcut that the user opens starts.
#include <launch/shortcutfile.h>

#include <QtTest>

// Table-driven check of ShortcutFile::choose. Each row gives the shortcut file, its target and
// candidate programs built in memory, and packs the expected outcome into one string. The test
// slot unpacks that string and checks the matching fields of the returned ShortcutStart. The
// metatype lets a candidate list be a column of the table.
Q_DECLARE_METATYPE(QList<ShortcutCandidate>)

namespace {

// Puts the bottle's folder at "/b/<bottle>". The row with a shortcut inside a bottle relies on
// this: its link lies under /b/one.
ShortcutCandidate program(const QString &bottle, const QString &uuid, const QString &path, const QString &created,
                          const QString &linkPath = QString())
{
    QJsonObject entry{{QStringLiteral("path"), path}, {QStringLiteral("created_time"), created}};
    // Without a link path the key is left out altogether, so the candidate can be found by its
    // target only.
    if (!linkPath.isEmpty())
        entry.insert(QStringLiteral("linkpath"), linkPath);
    return {bottle, QStringLiteral("/b/") + bottle, uuid, entry};
}

} // namespace

class TstShortcutFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choose_data()
    {
        QTest::addColumn<QString>("linkFile");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QList<ShortcutCandidate>>("candidates");
        QTest::addColumn<QString>("started"); // "bottle|uuid", "path:<path>" or "error"

        const QString desktop = QStringLiteral("/home/u/Desktop/App.lnk");
        const QString app = QStringLiteral("C:\\Program Files\\App\\app.exe");
        const ShortcutCandidate older = program("one", "u1", app, "2024-01-01 10:00:00", desktop);
        // Same desktop shortcut as the older program, but another path and a later day, so the
        // link path alone can't tell the two apart.
        const ShortcutCandidate newer = program("two", "u2", "C:\\Program Files (x86)\\App\\app.exe",
                                                "2024-01-02 10:00:00", desktop);
        // The other program has the same target and is newer (March against January), yet loses: a
        // recorded link path outranks both.
        QTest::newRow("the program made from this very shortcut")
            << desktop << app << QList<ShortcutCandidate>{program("other", "u0", app, "2024-03-01 10:00:00"), older}
            << "one|u1";
        // The 64-bit build installed after the 32-bit one overwrote its desktop shortcut.
        QTest::newRow("a later install overwrote the shortcut")
            << desktop << newer.entry.value("path").toString() << QList<ShortcutCandidate>{older, newer} << "two|u2";
        QTest::newRow("by the target, letter case and separators aside")
            << "/home/u/Other.lnk" << "c:/program files/APP/app.exe"
            << QList<ShortcutCandidate>{program("one", "u1", app, "2024-01-01 10:00:00")} << "one|u1";
        // Bottle two's program is newer, but the link lies in /b/one, so the bottle's folder
        // decides before the date.
        QTest::newRow("by the target, the bottle that holds the shortcut first")
            << "/b/one/drive_c/users/u/Desktop/App.lnk" << app
            << QList<ShortcutCandidate>{program("one", "u1", app, "2024-01-01 10:00:00"),
                                        program("two", "u2", app, "2024-05-01 10:00:00")}
            << "one|u1";
        // The link lies in neither bottle's folder, so created_time decides: May beats January.
        QTest::newRow("by the target, else the newest")
            << "/home/u/App.lnk" << app
            << QList<ShortcutCandidate>{program("two", "u2", app, "2024-05-01 10:00:00"),
                                        program("one", "u1", app, "2024-01-01 10:00:00")}
            << "two|u2";
        // Drive Z: stands for the host's root: the drive is dropped, the separators turned and
        // ".." resolved, which leaves /opt/tool.exe.
        QTest::newRow("a file outside every bottle") << "/home/u/Tool.lnk" << "Z:\\opt\\tools\\..\\tool.exe"
                                                     << QList<ShortcutCandidate>{older} << "path:/opt/tool.exe";
        QTest::newRow("a program of no bottle") << "/home/u/Gone.lnk" << "C:\\Gone\\gone.exe"
                                                << QList<ShortcutCandidate>{older} << "error";
    }

    void choose()
    {
        QFETCH(QString, linkFile);
        QFETCH(QString, target);
        QFETCH(QList<ShortcutCandidate>, candidates);
        QFETCH(QString, started);
        const ShortcutStart start = ShortcutFile::choose(linkFile, target, candidates);
        if (started == QLatin1String("error")) {
            QVERIFY(start.programUuid.isEmpty() && start.path.isEmpty());
            // The message has to name both the shortcut and its target.
            QVERIFY2(start.error.contains(linkFile) && start.error.contains(target), qPrintable(start.error));
        } else if (started.startsWith(QLatin1String("path:"))) {
            // mid(5) drops the five characters of "path:".
            QCOMPARE(start.path, started.mid(5));
            QVERIFY(start.programUuid.isEmpty());
        } else {
            QCOMPARE(start.bottleName + QLatin1Char('|') + start.programUuid, started);
            QVERIFY(start.error.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TstShortcutFile)
#include "tst_shortcutfile.moc"
