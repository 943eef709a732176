// Wine's own menu entries of a removed bottle: which prefix an entry's Exec line names,
// and the removal in a fake applications folder that also holds entries of other
// prefixes and links that lead out of it.
#include "winemenuentries.h"

#include "desktopentryname.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVector>
#include <QtTest>

class TestWineMenuEntries : public QObject
{
    Q_OBJECT

    // The files of removeAllOf's table, below the test's folder: "ours" and "theirs" are
    // Wine's desktop entries of the bottle and of another prefix, "menu:X" Wine's menu file
    // of program X, "->path" a link to that path.
    struct Planted {
        const char *why;
        const char *file;
        const char *content;
        bool removed;
    };
    static QVector<Planted> plantedFiles()
    {
        return {
            {"menu entry", "applications/wine/Programs/Tool/Tool.desktop", "ours", true},
            {"its menu file", "menus/wine-Programs-Tool-Tool.menu", "menu:Tool", true},
            {"directory only its menu used", "directories/wine-Programs-Tool.directory", "[Desktop Entry]\n", true},
            {"file type entry", "applications/wine-extension-walkdoc.desktop", "ours", true},
            {"icon on the desktop", "Desktop/Tool.desktop", "ours", true},
            {"its shortcut", "Desktop/Tool.lnk", "L", true},
            {"icon in the home folder", "home/Tool.desktop", "ours", true},
            {"its shortcut in the home folder", "home/Tool.lnk", "L", true},
            {"other prefix's menu entry", "applications/wine/Programs/Other/Other.desktop", "theirs", false},
            {"other prefix's menu file", "menus/wine-Programs-Other-Other.menu", "menu:Other", false},
            {"directory another menu uses", "directories/wine-Programs.directory", "[Desktop Entry]\n", false},
            {"top directory another menu uses", "directories/wine-wine.directory", "[Desktop Entry]\n", false},
            {"other prefix's directory", "directories/wine-Programs-Other.directory", "[Desktop Entry]\n", false},
            {"other prefix's file type", "applications/wine-extension-other.desktop", "theirs", false},
            {"other prefix's icon", "Desktop/Other.desktop", "theirs", false},
            {"other prefix's shortcut", "Desktop/Other.lnk", "L", false},
            {"user's own icon", "Desktop/Editor.desktop", "[Desktop Entry]\nExec=editor %f\n", false},
            {"user's own menu entry", "applications/editor.desktop", "[Desktop Entry]\nExec=editor %f\n", false},
            {"shortcut without an icon", "Desktop/Lonely.lnk", "L", false},
            {"user's file of the same name", "Desktop/Tool.txt", "notes", false},
            {"entry of the bottle outside the desktops", "elsewhere/Tool.desktop", "ours", false},
            {"menu file of the bottle elsewhere", "elsewhere/wine-Programs-Tool-Tool.menu", "menu:Tool", false},
            {"link to an entry of the bottle", "Desktop/Linked.desktop", "->elsewhere/Tool.desktop", false},
            {"link beside a removed icon", "home/Tool2.lnk", "->elsewhere/Tool.desktop", false},
            {"icon whose shortcut is a link", "home/Tool2.desktop", "ours", true},
            {"link to a menu file of the bottle", "menus/wine-Programs-Linked-Linked.menu",
             "->elsewhere/wine-Programs-Tool-Tool.menu", false},
            {"menu entry the linked menu names", "applications/wine/Programs/Linked/Linked.desktop", "ours", true},
            {"link in Wine's folder to a file of the user", "applications/wine/Programs/Tool/Linked.desktop",
             "->elsewhere/Tool.desktop", false},
        };
    }

    static bool write(const QString &path, const QString &exec)
    {
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("[Desktop Entry]\nName=Program\nExec=%1\nType=Application\n").arg(exec).toUtf8());
        return true;
    }

    // Plants the whole table below dir: "ours" and "theirs" as the entry `ours` of the bottle
    // and of another prefix, each file its owner's to run. The entries of the bottle that
    // lie where the daemon looks are added to *oursPlaced.
    static bool plantTable(const QTemporaryDir &dir, const QString &bottle, const QString &ours,
                           QSet<QString> *oursPlaced = nullptr)
    {
        const QString menu = QStringLiteral(
            "<Menu><Name>Applications</Name><Menu><Name>wine-wine</Name><Directory>wine-wine.directory</Directory>"
            "<Menu><Name>wine-Programs</Name><Directory>wine-Programs.directory</Directory>"
            "<Menu><Name>wine-Programs-%1</Name><Directory>wine-Programs-%1.directory</Directory>"
            "<Include><Filename>wine-Programs-%1-%1.desktop</Filename></Include></Menu></Menu></Menu></Menu>\n");
        for (const Planted &planted : plantedFiles()) {
            const QString path = dir.filePath(QString::fromLatin1(planted.file));
            if (!QDir().mkpath(QFileInfo(path).absolutePath()))
                return false;
            const QString content = QString::fromLatin1(planted.content);
            if (content.startsWith(QLatin1String("->"))) {
                if (!QFile::link(dir.filePath(content.mid(2)), path))
                    return false;
                continue;
            }
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly))
                return false;
            const QString text = content == QLatin1String("ours")     ? ours.arg(bottle)
                                 : content == QLatin1String("theirs") ? ours.arg(bottle + QLatin1Char('2'))
                                 : content.startsWith(QLatin1String("menu:")) ? menu.arg(content.mid(5))
                                                                           : content;
            out.write(text.toUtf8());
            out.close();
            if (!out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
                return false;
            if (oursPlaced && content == QLatin1String("ours")
                && !QString::fromLatin1(planted.file).startsWith(QLatin1String("elsewhere/")))
                oursPlaced->insert(path);
        }
        return true;
    }

private Q_SLOTS:
    void prefixOfExec_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QString>("prefix");
        // As winemenubuilder writes it: the prefix quoted, Windows paths with their
        // backslashes doubled for the file's string escapes.
        QTest::newRow("quoted") << "env WINEPREFIX=\"/home/u/b/one\" wine C:\\\\\\\\ProgramData\\\\\\\\x.lnk"
                                << "/home/u/b/one";
        QTest::newRow("start.exe with a unix link") << "env WINEPREFIX=\"/home/u/b/one\" wine C:\\\\\\\\windows\\\\\\\\command\\\\\\\\start.exe /Unix /home/u/b/one/dosdevices/c:/x.lnk"
                                << "/home/u/b/one";
        QTest::newRow("unquoted") << "env WINEPREFIX=/home/u/b/one wine x.exe" << "/home/u/b/one";
        QTest::newRow("trailing slash") << "env WINEPREFIX=\"/home/u/b/one/\" wine x.exe" << "/home/u/b/one";
        QTest::newRow("space in the path") << "env WINEPREFIX=\"/home/u/my bottles/one\" wine x.exe"
                                           << "/home/u/my bottles/one";
        QTest::newRow("escaped quote") << "env WINEPREFIX=\"/home/u/a\\\\\"b\" wine x.exe" << "/home/u/a\"b";
        QTest::newRow("no prefix") << "wine x.exe" << "";
        QTest::newRow("other variable") << "env MYWINEPREFIX=/home/u/b/one wine x.exe" << "";
        QTest::newRow("relative") << "env WINEPREFIX=b/one wine x.exe" << "";
        QTest::newRow("unclosed quote") << "env WINEPREFIX=\"/home/u/b/one wine x.exe" << "";
    }
    void prefixOfExec()
    {
        QFETCH(QString, exec);
        QFETCH(QString, prefix);
        QCOMPARE(WineMenuEntries::prefixOfExec(exec), prefix);
    }

    void removesOnlyTheBottlesEntries()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString applications = dir.filePath("applications");
        const QString bottle = dir.filePath("bottles/one");
        const QString programs = applications + "/wine/Programs";
        const QString ours = programs + "/Tool/Tool.desktop";
        const QString oursToo = programs + "/Tool/Sub/Uninstall Tool.desktop";
        const QString otherBottle = programs + "/Other/Other.desktop";
        const QString longerName = programs + "/Tool/Tool2.desktop";
        const QString notAnEntry = programs + "/Tool/readme.txt";
        QVERIFY(write(ours, "env WINEPREFIX=\"" + bottle + "\" wine C:\\\\\\\\tool.lnk"));
        QVERIFY(write(oursToo, "env WINEPREFIX=\"" + bottle + "/\" wine C:\\\\\\\\untool.lnk"));
        QVERIFY(write(otherBottle, "env WINEPREFIX=\"" + dir.filePath("bottles/two") + "\" wine C:\\\\\\\\o.lnk"));
        QVERIFY(write(longerName, "env WINEPREFIX=\"" + bottle + "2\" wine C:\\\\\\\\t.lnk"));
        QVERIFY(write(notAnEntry, "env WINEPREFIX=\"" + bottle + "\" wine x"));
        // Entries outside the applications folder, reached through links inside it.
        const QString outside = dir.filePath("outside/Linked.desktop");
        QVERIFY(write(outside, "env WINEPREFIX=\"" + bottle + "\" wine C:\\\\\\\\l.lnk"));
        QVERIFY(QFile::link(dir.filePath("outside"), programs + "/Linked"));
        QVERIFY(QFile::link(outside, programs + "/Tool/Link.desktop"));
        // An entry of the bottle outside Wine's folder is not Wine's.
        const QString notWines = applications + "/kavlin-other.desktop";
        QVERIFY(write(notWines, "env WINEPREFIX=\"" + bottle + "\" wine x.exe"));

        const QStringList removed = WineMenuEntries::removeEntriesOf(applications, {bottle});
        QCOMPARE(QSet<QString>(removed.begin(), removed.end()), (QSet<QString>{ours, oursToo}));
        QVERIFY(!QFileInfo::exists(ours));
        QVERIFY(!QFileInfo::exists(oursToo));
        // The folder emptied by the removal goes; the one that still holds files stays.
        QVERIFY(!QFileInfo::exists(programs + "/Tool/Sub"));
        QVERIFY(QFileInfo::exists(longerName));
        QVERIFY(QFileInfo::exists(otherBottle));
        QVERIFY(QFileInfo::exists(notAnEntry));
        QVERIFY(QFileInfo::exists(outside));
        QVERIFY(QFileInfo(programs + "/Tool/Link.desktop").isSymLink());
        QVERIFY(QFileInfo(programs + "/Linked").isSymLink());
        QVERIFY(QFileInfo::exists(notWines));
    }

    // Wine's folder itself a link to somewhere else: nothing there is touched.
    void wineFolderThatIsALink()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString bottle = dir.filePath("bottles/one");
        const QString entry = dir.filePath("elsewhere/Programs/Tool/Tool.desktop");
        QVERIFY(write(entry, "env WINEPREFIX=\"" + bottle + "\" wine x.lnk"));
        QVERIFY(QDir().mkpath(dir.filePath("applications")));
        QVERIFY(QFile::link(dir.filePath("elsewhere"), dir.filePath("applications/wine")));
        QVERIFY(WineMenuEntries::removeEntriesOf(dir.filePath("applications"), {bottle}).isEmpty());
        QVERIFY(QFileInfo::exists(entry));
    }

    // Everything Wine wrote for a bottle's programs goes with the bottle: its menu entries,
    // its entries for file types, its icons on the desktop with their shortcuts, the menu
    // files of its entries and the directory files no other menu uses. Files of other
    // prefixes and of the user, and links (even to files of the bottle), stay. Each row
    // plants the whole table and looks at one file of it.
    void removeAllOf_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("removed");
        for (const Planted &planted : plantedFiles())
            QTest::newRow(planted.why) << QString::fromLatin1(planted.file) << planted.removed;
    }
    void removeAllOf()
    {
        QFETCH(QString, file);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString bottle = dir.filePath("bottles/one");
        const QString ours = QStringLiteral("[Desktop Entry]\nName=Tool\nExec=env WINEPREFIX=\"%1\" wine-stable "
                                            "C:\\\\\\\\tool.exe\nType=Application\n");
        QVERIFY(plantTable(dir, bottle, ours));
        WineMenuEntries::Places places;
        places.applications = dir.filePath("applications");
        places.desktopDirectories = dir.filePath("directories");
        places.mergedMenus = dir.filePath("menus");
        places.desktops = QStringList{dir.filePath("Desktop"), dir.filePath("home"), dir.filePath("Desktop/")};
        WineMenuEntries::removeAllOf(places, {bottle});
        const QFileInfo info(dir.filePath(file));
        QCOMPARE(!info.exists() && !info.isSymLink(), removed);
        // What the links lead to is never touched.
        QVERIFY(QFileInfo::exists(dir.filePath("elsewhere/Tool.desktop")));
        QVERIFY(QFileInfo::exists(dir.filePath("elsewhere/wine-Programs-Tool-Tool.menu")));
    }

    // Wine's command in an entry of the prefix gives way to the launcher script in the
    // bottle (quoted as an Exec argument and as a string of the file); Wine's arguments and
    // the prefix's word stay as Wine wrote them. Entries of other prefixes, other commands
    // and entries rewritten before are left as they are.
    void execThroughLauncher_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QString>("bottle");
        QTest::addColumn<QString>("rewritten");
        const QString launcher = QStringLiteral("\"/opt/share/service/launcher.py\"");
        const QString lnk = QStringLiteral("C:\\\\users\\\\u\\\\Start\\ Menu\\\\Tool.lnk");
        QTest::newRow("Debian's Wine") << "env WINEPREFIX=\"/home/u/b/one\" wine-stable " + lnk << "one"
                                       << "env WINEPREFIX=\"/home/u/b/one\" " + launcher + " \"one\" -- " + lnk;
        QTest::newRow("upstream's Wine, start.exe")
            << "env WINEPREFIX=\"/home/u/b/one\" wine C:\\\\windows\\\\command\\\\start.exe /Unix /home/u/b/one/x.lnk"
            << "one"
            << "env WINEPREFIX=\"/home/u/b/one\" " + launcher
                   + " \"one\" -- C:\\\\windows\\\\command\\\\start.exe /Unix /home/u/b/one/x.lnk";
        QTest::newRow("file type") << "env WINEPREFIX=\"/home/u/b/one\" wine-development start /ProgIDOpen txtfile %f"
                                   << "one" << "env WINEPREFIX=\"/home/u/b/one\" " + launcher + " \"one\" -- start /ProgIDOpen txtfile %f";
        QTest::newRow("a bottle name to quote") << "env WINEPREFIX=\"/home/u/b/one\" wine x.lnk" << "public/a \"b\" $c 50%"
                                                << "env WINEPREFIX=\"/home/u/b/one\" " + launcher
                                                       + " \"public/a \\\\\"b\\\\\" \\\\$c 50%%\" -- x.lnk";
        QTest::newRow("Wine's arguments that look like options")
            << "env WINEPREFIX=\"/home/u/b/one\" wine --log-path /home/u/victim.txt x.lnk" << "one"
            << "env WINEPREFIX=\"/home/u/b/one\" " + launcher + " \"one\" -- --log-path /home/u/victim.txt x.lnk";
        QTest::newRow("space in the prefix")
            << "env WINEPREFIX=\"/home/u/my b/one\" wine x.lnk" << "one"
            << "env WINEPREFIX=\"/home/u/my b/one\" " + launcher + " \"one\" -- x.lnk";
        QTest::newRow("rewritten before") << "env WINEPREFIX=\"/home/u/b/one\" " + launcher + " \"one\" x.lnk" << "one" << "";
        QTest::newRow("other prefix") << "env WINEPREFIX=\"/home/u/b/two\" wine-stable x.lnk" << "one" << "";
        QTest::newRow("not Wine") << "env WINEPREFIX=\"/home/u/b/one\" editor x.lnk" << "one" << "";
        QTest::newRow("no command") << "env WINEPREFIX=\"/home/u/b/one\"" << "one" << "";
    }
    void execThroughLauncher()
    {
        QFETCH(QString, exec);
        QFETCH(QString, bottle);
        QFETCH(QString, rewritten);
        const QString prefix = WineMenuEntries::prefixOfExec(exec).contains(QLatin1String("my b"))
                                   ? QStringLiteral("/home/u/my b/one")
                                   : QStringLiteral("/home/u/b/one");
        QCOMPARE(WineMenuEntries::execThroughLauncher(exec, prefix, bottle,
                                                      QStringLiteral("/opt/share/service/launcher.py")),
                 rewritten);
    }

    // Each file of the table that holds an entry of the bottle, and only those, is
    // rewritten (links are not followed, other lines and the permissions stay); a removal
    // of the bottle still finds the entries afterwards.
    void startThroughLauncher()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString bottle = dir.filePath("bottles/one");
        const QString ours = QStringLiteral("[Desktop Entry]\nName=Tool\nExec=env WINEPREFIX=\"%1\" wine-stable "
                                            "C:\\\\\\\\tool.lnk\nType=Application\nIcon=tool\n");
        QSet<QString> expected;
        QVERIFY(plantTable(dir, bottle, ours, &expected));
        // A file of the user that links in the desktop folders and in Wine's folder lead to.
        const QString linkTarget = dir.filePath("elsewhere/Tool.desktop");
        const QFileDevice::Permissions userMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
        QVERIFY(QFile::setPermissions(linkTarget, userMode));
        WineMenuEntries::Places places;
        places.applications = dir.filePath("applications");
        places.desktopDirectories = dir.filePath("directories");
        places.mergedMenus = dir.filePath("menus");
        places.desktops = QStringList{dir.filePath("Desktop"), dir.filePath("home")};
        const QString launcher = QStringLiteral("/opt/share/service/launcher.py");
        // A menu entry moves to a name of the bottle's own, and its menu file with it.
        const QString tag = DesktopEntryName::tag(QStringLiteral("one"), QString());
        const QString menuRoot = places.applications + QStringLiteral("/wine/");
        for (const QString &path : QSet<QString>(expected)) {
            if (path.startsWith(menuRoot)) {
                expected.remove(path);
                expected.insert(path.chopped(int(qstrlen(".desktop"))) + tag);
            }
        }
        const QStringList rewritten = WineMenuEntries::startThroughLauncher(places, bottle, QStringLiteral("one"), launcher);
        QCOMPARE(QSet<QString>(rewritten.begin(), rewritten.end()), expected);
        const QString menuFile = dir.filePath("menus/wine-Programs-Tool-Tool") + tag.chopped(int(qstrlen(".desktop")))
                                 + QStringLiteral(".menu");
        QFile movedMenu(menuFile);
        QVERIFY2(movedMenu.open(QIODevice::ReadOnly), qPrintable(menuFile));
        QVERIFY(movedMenu.readAll().contains("<Filename>wine-Programs-Tool-Tool" + tag.toUtf8() + "</Filename>"));
        QVERIFY(!QFileInfo::exists(dir.filePath("menus/wine-Programs-Tool-Tool.menu")));
        QVERIFY(QFileInfo::exists(dir.filePath("menus/wine-Programs-Other-Other.menu")));
        QVERIFY(QFileInfo(dir.filePath("menus/wine-Programs-Linked-Linked.menu")).isSymLink());
        for (const QString &path : qAsConst(expected)) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(file.readAll()),
                     QStringLiteral("[Desktop Entry]\nName=Tool\nExec=env WINEPREFIX=\"%1\" \"%2\" \"one\" -- "
                                    "C:\\\\\\\\tool.lnk\nType=Application\nIcon=tool\n")
                         .arg(bottle, launcher));
            QCOMPARE(file.permissions() & (QFileDevice::ExeOwner | QFileDevice::WriteOwner),
                     QFileDevice::ExeOwner | QFileDevice::WriteOwner);
        }
        // A second pass finds nothing left to do; the links' targets are as they were.
        QVERIFY(WineMenuEntries::startThroughLauncher(places, bottle, QStringLiteral("one"), launcher).isEmpty());
        QFile target(linkTarget);
        QVERIFY(target.open(QIODevice::ReadOnly));
        QVERIFY(target.readAll().contains("wine-stable"));
        QCOMPARE(target.permissions() & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | 0x0077), userMode);
        // The bottle's removal still takes its rewritten entries, and their menu file.
        WineMenuEntries::removeAllOf(places, {bottle});
        for (const QString &path : qAsConst(expected))
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        QVERIFY(!QFileInfo::exists(menuFile));
    }

    // The same program installed into two bottles (its 32-bit and its 64-bit build): Wine
    // writes the same menu entry for both, and each bottle keeps one of its own.
    void sameProgramInTwoBottles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        WineMenuEntries::Places places;
        places.applications = dir.filePath("applications");
        places.mergedMenus = dir.filePath("menus");
        const QString entry = dir.filePath("applications/wine/Programs/App/App.desktop");
        const QString menu = dir.filePath("menus/wine-Programs-App-App.menu");
        const QString launcher = QStringLiteral("/opt/share/service/launcher.py");
        QStringList entries;
        for (const QString &bottle : {QStringLiteral("app32"), QStringLiteral("app64")}) {
            // What winemenubuilder writes for the install into the bottle.
            QVERIFY(write(entry, QStringLiteral("env WINEPREFIX=\"%1\" wine-stable C:\\\\App.lnk").arg(dir.filePath(bottle))));
            QVERIFY(QDir().mkpath(places.mergedMenus));
            QFile out(menu);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("<Menu><Name>Applications</Name><Include><Filename>wine-Programs-App-App.desktop</Filename></Include></Menu>\n");
            out.close();
            const QStringList rewritten = WineMenuEntries::startThroughLauncher(places, dir.filePath(bottle), bottle, launcher);
            QCOMPARE(rewritten.size(), 1);
            entries << rewritten.first();
        }
        QVERIFY(entries.first() != entries.last());
        for (const QString &path : qAsConst(entries)) {
            QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
            const QString id = QFileInfo(path).fileName();
            QFile menuFile(places.mergedMenus + QStringLiteral("/wine-Programs-App-") + id.chopped(int(qstrlen(".desktop")))
                           + QStringLiteral(".menu"));
            QVERIFY2(menuFile.open(QIODevice::ReadOnly), qPrintable(menuFile.fileName()));
            QVERIFY(menuFile.readAll().contains(("<Filename>wine-Programs-App-" + id + "</Filename>").toUtf8()));
        }
        QVERIFY(!QFileInfo::exists(entry));
        QVERIFY(!QFileInfo::exists(menu));
    }

    // A tree of far more names than the walk looks at: the walk stops at its bound (an
    // entry it reached before is rewritten, one behind the flood is not) instead of
    // reading every folder at each start. (Empty files make the flood: the bound counts
    // names, and they go faster than folders when the test ends.)
    void walkStopsAtItsBound()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString bottle = dir.filePath("bottles/one");
        const QString exec = "env WINEPREFIX=\"" + bottle + "\" wine x.lnk";
        const QString wine = dir.filePath("applications/wine");
        QVERIFY(write(wine + "/0first/Tool.desktop", exec));
        QVERIFY(write(wine + "/Programs/Tool/Tool.desktop", exec));
        const QString flood = wine + "/Aflood";
        QVERIFY(QDir().mkpath(flood));
        for (int i = 0; i < WineMenuEntries::maxEntries + 1000; ++i)
            QVERIFY(QFile(flood + QLatin1Char('/') + QString::number(i)).open(QIODevice::WriteOnly));
        WineMenuEntries::Places places;
        places.applications = dir.filePath("applications");
        const QString moved = wine + "/0first/Tool" + DesktopEntryName::tag(QStringLiteral("one"), QString());
        QCOMPARE(WineMenuEntries::startThroughLauncher(places, bottle, QStringLiteral("one"), QStringLiteral("/l.py")),
                 QStringList{moved});
        QCOMPARE(WineMenuEntries::removeEntriesOf(places.applications, {bottle}), QStringList{moved});
        QVERIFY(QFileInfo::exists(wine + "/Programs/Tool/Tool.desktop"));
    }
};

QTEST_MAIN(TestWineMenuEntries)
#include "tst_winemenuentries.moc"
