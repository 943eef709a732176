/*
 * Checks the translation of paths between Windows form and the Unix form inside a Wine prefix, in
 * both directions, and the test for a Windows drive path. A small prefix is built once in a
 * temporary folder, and the table-driven tests look names up in it. Its place is known only at run
 * time, so the tables write "@" for it and the test functions put the real path in. Nothing
 * changes the prefix after set-up, so the tests do not depend on their order. The last test
 * repeats the main cases on a prefix made by Wine.
 */
#include "pathmapping.h"

#include "kwbtest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A small prefix in the layout Wine makes: drive folders and the dosdevices links.
class tst_PathMapping : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Set in initTestCase to a folder below m_tmp, which leaves room beside it for the names
    // "none" and "bottle-2" that the tests use but never create.
    QString m_prefix;

    // Makes an empty file and the folders above it. A failed QVERIFY here marks the test as failed
    // but returns only from this helper; the caller goes on.
    void touch(const QString &relative)
    {
        const QString path = m_prefix + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_prefix = m_tmp.path() + QStringLiteral("/bottle");
        QVERIFY(QDir().mkpath(m_prefix + QStringLiteral("/dosdevices")));
        QVERIFY(QDir().mkpath(m_prefix + QStringLiteral("/drive_c")));
        // A relative link target is resolved from the folder that holds the link, so this leads
        // from dosdevices to the drive_c beside it.
        QVERIFY(QFile::link(QStringLiteral("../drive_c"), m_prefix + QStringLiteral("/dosdevices/c:")));
        QVERIFY(QFile::link(QStringLiteral("/"), m_prefix + QStringLiteral("/dosdevices/z:")));
        touch(QStringLiteral("drive_c/windows/system32/notepad.exe"));
        touch(QStringLiteral("drive_c/Program Files/Kavlin App/App.exe"));
        touch(QStringLiteral("drive_c/games/abc.exe"));
        // The question mark is really part of this name, which Linux allows. It is the counterpart
        // to the rows where "?" must not act as a pattern.
        touch(QStringLiteral("drive_c/games/W?rd.exe"));
        touch(QStringLiteral("drive_c/games/.Hidden.exe"));
        touch(QStringLiteral("drive_c/games/tab name.exe"));
        // A link may be made to a target that does not exist, so this succeeds and leaves a
        // dangling entry.
        QVERIFY(QFile::link(QStringLiteral("nowhere.exe"), m_prefix + QStringLiteral("/drive_c/games/Broken.exe")));
    }

    // Accepted is exactly one letter and a colon, followed by the end or a backslash. A forward
    // slash or a leading space is enough to refuse a path.
    void isWindowsDrivePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("expected");
        QTest::newRow("path") << "C:\\x" << true;
        QTest::newRow("lower drive") << "d:\\games\\x.exe" << true;
        QTest::newRow("drive and two backslashes") << "C:\\\\" << true;
        QTest::newRow("bare drive") << "c:" << true;
        QTest::newRow("forward slash") << "C:/x" << false;
        QTest::newRow("no separator") << "C:x" << false;
        QTest::newRow("two letters") << "CD:\\x" << false;
        QTest::newRow("leading space") << " C:\\x" << false;
        QTest::newRow("unix path") << "/home/u" << false;
        QTest::newRow("empty") << "" << false;
    }
    void isWindowsDrivePath()
    {
        QFETCH(QString, path);
        QFETCH(bool, expected);
        // The "::" is needed: the test function has the same name and would hide the function
        // under test.
        QCOMPARE(::isWindowsDrivePath(path), expected);
    }

    // Expected results are relative to the prefix ("@" stands for it).
    void windowsToUnixPath_data()
    {
        QTest::addColumn<QString>("winPath");
        QTest::addColumn<QString>("expected");
        // The result goes through the dosdevices link with the drive letter in lower case; the
        // link is not replaced by drive_c.
        QTest::newRow("exact") << "C:\\windows\\system32\\notepad.exe"
                               << "@/dosdevices/c:/windows/system32/notepad.exe";
        QTest::newRow("letter case from disk") << "C:\\PROGRAM FILES\\kavlin app\\APP.EXE"
                                               << "@/dosdevices/c:/Program Files/Kavlin App/App.exe";
        QTest::newRow("doubled separators") << "C:\\\\windows\\\\SYSTEM32\\notepad.exe"
                                            << "@/dosdevices/c:/windows/system32/notepad.exe";
        // The folder "Missing" is not on the disk, so the path cannot be followed to its end and
        // is given back as written, with only drive and separators changed.
        QTest::newRow("one component missing") << "C:\\Program Files\\Missing\\App.exe"
                                               << "@/dosdevices/c:/Program Files/Missing/App.exe";
        // The folder exists as "windows", but since the last name is not found, the whole path
        // keeps the letters it was given. The letter case is never corrected for just the first
        // part.
        QTest::newRow("missing in this case only") << "C:\\WINDOWS\\nothere.exe"
                                                   << "@/dosdevices/c:/WINDOWS/nothere.exe";
        // The disk has ".Hidden.exe". Were it found, the result would show the capital H.
        QTest::newRow("hidden entry is not found") << "C:\\games\\.hidden.exe"
                                                   << "@/dosdevices/c:/games/.hidden.exe";
        QTest::newRow("broken link is not found") << "C:\\games\\broken.exe"
                                                  << "@/dosdevices/c:/games/broken.exe";
        // A stored "*" or "?" is part of a name, never a pattern that picks another file.
        QTest::newRow("star selects nothing") << "C:\\games\\a*.exe" << "@/dosdevices/c:/games/a*.exe";
        QTest::newRow("question mark selects nothing") << "C:\\games\\ab?.exe" << "@/dosdevices/c:/games/ab?.exe";
        // As a pattern this would select abc.exe.
        QTest::newRow("bracket selects nothing") << "C:\\games\\[a]bc.exe" << "@/dosdevices/c:/games/[a]bc.exe";
        QTest::newRow("literal question mark name") << "C:\\GAMES\\w?RD.EXE" << "@/dosdevices/c:/games/W?rd.exe";
        // The file on disk has a space in this place, so the changed name is one that exists.
        QTest::newRow("tab becomes a space") << "C:\\games\\tab\tname.exe" << "@/dosdevices/c:/games/tab name.exe";
        // The prefix has no link for d:, so the answer comes from the text alone and gets no slash
        // at its end.
        QTest::newRow("bare drive") << "D:" << "@/dosdevices/d:";
        // The ".." stays in the result and is not folded away, while the names after it still get
        // their letter case from the disk.
        QTest::newRow("dot dot") << "C:\\windows\\..\\GAMES\\ABC.exe" << "@/dosdevices/c:/windows/../games/abc.exe";
    }
    void windowsToUnixPath()
    {
        QFETCH(QString, winPath);
        QFETCH(QString, expected);
        QCOMPARE(::windowsToUnixPath(m_prefix, winPath), expected.replace(QLatin1Char('@'), m_prefix));
    }

    void outsideTheBottle()
    {
        // Drive Z: is the root folder.
        QCOMPARE(::windowsToUnixPath(m_prefix, QStringLiteral("Z:\\usr\\bin\\env")),
                 m_prefix + QStringLiteral("/dosdevices/z:/usr/bin/env"));
        // A prefix that does not exist is not searched.
        QCOMPARE(::windowsToUnixPath(m_tmp.path() + QStringLiteral("/none"), QStringLiteral("C:\\A\\b.exe")),
                 m_tmp.path() + QStringLiteral("/none/dosdevices/c:/A/b.exe"));
    }

    void unixToWindowsPath_data()
    {
        QTest::addColumn<QString>("unixPath");
        QTest::addColumn<QString>("expected");
        QTest::newRow("drive folder") << "@/drive_c/users/a.txt" << "C:\\users\\a.txt";
        // The root of a drive keeps its backslash, since "C:" alone would not name the root
        // folder.
        QTest::newRow("drive root") << "@/drive_c" << "C:\\";
        // This prefix has no d: link, so the letter is read from the path's text and not from the
        // disk.
        QTest::newRow("drive link") << "@/dosdevices/d:/games/x.exe" << "D:\\games\\x.exe";
        // The one letter after "drive_" is the drive, and whatever follows is the rest:
        // "drive_cd/a" is drive C and "d/a".
        QTest::newRow("slash after letter optional") << "@/drive_cd/a" << "C:\\d\\a";
        // The whole Unix path, with its leading slash, is put after "Z:\", hence two backslashes
        // in a row.
        QTest::newRow("outside") << "/home/u/a.txt" << "Z:\\\\home\\u\\a.txt";
        QTest::newRow("inside, on no drive") << "@/logs/x.txt" << "@/logs/x.txt";
        // With "@" filled in this is ".../bottle-2/drive_c/x". It begins with the prefix's text,
        // but no slash follows, so it must not be taken for the prefix's own drive C.
        QTest::newRow("sibling sharing the prefix text") << "@-2/drive_c/x" << "@-2/drive_c/x";
        QTest::newRow("tab in the rest") << "@/drive_c/a\tb" << "C:\\a b";
    }
    void unixToWindowsPath()
    {
        QFETCH(QString, unixPath);
        QFETCH(QString, expected);
        QCOMPARE(::unixToWindowsPath(m_prefix, unixPath.replace(QLatin1Char('@'), m_prefix)),
                 expected.replace(QLatin1Char('@'), m_prefix));
    }

    // The prefix the test runner made with Debian's Wine: its links, read only.
    void realPrefix()
    {
        KWB_REQUIRE_WINE();
        const QString prefix = KwbTest::winePrefix();
        QCOMPARE(::windowsToUnixPath(prefix, QStringLiteral("C:\\WINDOWS\\System32\\NOTEPAD.EXE")),
                 prefix + QStringLiteral("/dosdevices/c:/windows/system32/notepad.exe"));
        // Shows that the result can be opened as it is, through Wine's own drive link.
        QVERIFY(QFileInfo(::windowsToUnixPath(prefix, QStringLiteral("C:\\windows\\system32\\notepad.exe"))).isFile());
        const QString binary = QStringLiteral("/usr/bin/wine");
        const QString onDriveZ = ::unixToWindowsPath(prefix, binary);
        QCOMPARE(onDriveZ, QStringLiteral("Z:\\\\usr\\bin\\wine"));
        // The way back has to cope with the doubled backslash after "Z:". Canonical paths are
        // compared because the result runs through the z: link and /usr/bin/wine may itself be a
        // link.
        QCOMPARE(QFileInfo(::windowsToUnixPath(prefix, onDriveZ)).canonicalFilePath(),
                 QFileInfo(binary).canonicalFilePath());
        QCOMPARE(::unixToWindowsPath(prefix, prefix + QStringLiteral("/drive_c/windows/system32")),
                 QStringLiteral("C:\\windows\\system32"));
    }
};

QTEST_GUILESS_MAIN(tst_PathMapping)
#include "tst_pathmapping.moc"
