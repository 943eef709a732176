// Wine's own menu entries of a removed bottle: which prefix an entry's Exec line names,
// and the removal in a fake applications folder that also holds entries of other
// prefixes and links that lead out of it.
#include "winemenuentries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestWineMenuEntries : public QObject
{
    Q_OBJECT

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
};

QTEST_MAIN(TestWineMenuEntries)
#include "tst_winemenuentries.moc"
