/*
 * Exercises the bottle store, the Wine runner, the prefix tools, the unpacking and downloading of
 * components, the installer limits and the cleaning of names, each through its static or free
 * functions and real files. Qt Test calls initTestCase first and then the private slots in their
 * order; a slot ending in _data fills the table whose rows the slot of the same name fetches one
 * by one. The tests share one temporary folder and the bottles folder that initTestCase puts in
 * the environment, and some name rows count on the bottles and links made there. Archives,
 * shortcuts, a fake wine and a small HTTP server are built on the spot, so the expected results
 * follow from bytes and limits written here.
 */
#include "bottlestore.h"
#include "kwbtest.h"
#include "componentrepository.h"
#include "installscripts.h"
#include "plainname.h"
#include "prefixtools.h"
#include "winerunner.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <qplatformdefs.h>

// The daemon's file-level pieces without a bus: bottle names, the configuration file,
// registry files, shortcut files and the unpacking of untrusted archives.

namespace {

// Writes a little-endian number of `size` bytes into `bytes` at `offset`.
void putLittleEndian(QByteArray &bytes, int offset, quint32 value, int size = 4)
{
    // Lowest byte first: 0x80000000 with size 4 becomes 00 00 00 80, and 0xfff0 with size 2
    // becomes f0 ff. The callers size the array before they write into it, and size stays at 4 or
    // less because the value has only 32 bits to shift.
    for (int i = 0; i < size; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xff);
}

} // namespace

// The temporary folder lives as long as the test object, so what one slot leaves on disk is there
// for the next. Slots therefore use bottle and file names of their own, or write the same file
// anew for each row.
class TestDaemonStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Builds a tar archive with python's tarfile, which can write any entry name.
    QString makeTar(const QString &name, const QString &script)
    {
        // The caller's script runs after add() is defined and before the archive is closed, so it
        // may call add() or build a TarInfo itself. Only regular files get data and a size; links
        // and devices are written with size 0. The archive path goes in as an argument, not as
        // part of the script text. An existing archive of that name is overwritten, and a script
        // that exits with an error gives an empty string, which callers check before unpacking.
        const QString path = m_dir.filePath(name);
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import io, sys, tarfile\n"
                                     "t = tarfile.open(sys.argv[1], 'w:gz')\n"
                                     "def add(n, data=b'x', kind=tarfile.REGTYPE, link=''):\n"
                                     "    i = tarfile.TarInfo(n); i.type = kind; i.linkname = link; i.size = len(data) if kind == tarfile.REGTYPE else 0\n"
                                     "    t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)\n")
                          + script + QStringLiteral("\nt.close()\n"),
                      path});
        python.waitForFinished();
        return python.exitCode() == 0 ? path : QString();
    }

private Q_SLOTS:
    // Must run before anything asks the store for a path, since the bottles folder is taken from
    // the environment set here. What it builds is fixed input for existsThroughNoLink and for the
    // rows of bottleNames that speak of links and of the inside of a bottle.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("KAVLIN_WINE_BOTTLES_DIR", m_dir.filePath(QStringLiteral("bottles")).toUtf8());
        QDir().mkpath(m_dir.filePath(QStringLiteral("bottles/outer")));
        // Opening for writing creates the file, empty as it is. Its presence is what makes "outer"
        // a bottle in these tests; its content plays no part.
        QFile outer(m_dir.filePath(QStringLiteral("bottles/outer/bottle.yml")));
        QVERIFY(outer.open(QIODevice::WriteOnly));
        // A group folder that is a link, to elsewhere or to a bottle; a group holding a link
        // where a bottle's configuration would be.
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("elsewhere/b"))));
        QFile elsewhere(m_dir.filePath(QStringLiteral("elsewhere/b/bottle.yml")));
        QVERIFY(elsewhere.open(QIODevice::WriteOnly));
        // Followed as a link, linked/b/bottle.yml would lead to a real configuration. That makes
        // the row "linked/b" telling: only a lookup that refuses the link on the way reports no
        // bottle there.
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("elsewhere")), m_dir.filePath(QStringLiteral("bottles/linked"))));
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("bottles/outer")), m_dir.filePath(QStringLiteral("bottles/to-outer"))));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("bottles/config-link"))));
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("elsewhere/b/bottle.yml")),
                            m_dir.filePath(QStringLiteral("bottles/config-link/bottle.yml"))));
    }

    // Whether a bottle is there is seen as the bottle list sees it: by descriptor, through
    // no link. A configuration that is itself a link still marks the folder a bottle (it
    // is then refused when read).
    void existsThroughNoLink_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        QTest::newRow("a bottle") << "outer" << true;
        QTest::newRow("behind a linked group") << "linked/b" << false;
        QTest::newRow("a link to a bottle") << "to-outer" << false;
        QTest::newRow("a link in the configuration's place") << "config-link" << true;
        QTest::newRow("missing") << "nothing" << false;
    }
    void existsThroughNoLink()
    {
        QFETCH(QString, name);
        QFETCH(bool, exists);
        QCOMPARE(BottleStore::exists(name), exists);
        // The two ways to ask must agree for every row. If exists() followed a link that list()
        // does not, a name could be taken for a bottle that no list shows.
        QCOMPARE(BottleStore::list().contains(name), exists);
    }

    void bottleNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        // Rules seen in these rows: parts are separated by single slashes, at most six of them; no
        // part is empty, starts with a dot or has a space at either end. A space within a part and
        // letters beyond ASCII are fine.
        QTest::newRow("plain") << "my-app" << true;
        QTest::newRow("group") << "public/app" << true;
        QTest::newRow("catalogue") << "program-1234" << true;
        QTest::newRow("unicode") << QString::fromUtf8("微信") << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "  " << false;
        QTest::newRow("absolute") << "/etc" << false;
        QTest::newRow("dotdot") << "../x" << false;
        QTest::newRow("inner dotdot") << "a/../../x" << false;
        QTest::newRow("hidden") << ".creating-x" << false;
        QTest::newRow("empty part") << "a//b" << false;
        QTest::newRow("trailing slash") << "a/" << false;
        QTest::newRow("newline") << "a\nb" << false;
        // This row and the next three are well-formed as text and are refused for what lies on
        // disk: a name may not lead into an existing bottle nor pass through a link. They depend
        // on the folders made by initTestCase, so renaming one there changes what is tested here.
        QTest::newRow("inside a bottle") << "outer/inner" << false;
        QTest::newRow("inside a configuration that is a link") << "config-link/inner" << false;
        QTest::newRow("through a linked group") << "linked/c" << false;
        QTest::newRow("inside a bottle through a link") << "to-outer/inner" << false;
        QTest::newRow("space inside") << "my app/x y" << true;
        QTest::newRow("six levels") << "a/b/c/d/e/f" << true;
        QTest::newRow("seven levels") << "a/b/c/d/e/f/g" << false;
        QTest::newRow("leading space") << " app" << false;
        QTest::newRow("trailing space in a part") << "group /app" << false;
        // These separators count as line breaks for many readers though they are not "\n", so a
        // check for the plain newline alone would let them through.
        QTest::newRow("next line U+0085") << QString::fromUtf8("a\u0085b") << false;
        QTest::newRow("line separator U+2028") << QString::fromUtf8("a\u2028b") << false;
        QTest::newRow("paragraph separator U+2029") << QString::fromUtf8("a\u2029b") << false;
        QTest::newRow("delete") << "a\x7f" << false;
    }

    // The deepest name that is accepted is listed too.
    void deepestBottleListed()
    {
        // Six parts, the same bound that the row "six levels" accepts. If the listing stopped one
        // level earlier than the name check, a bottle could be created and then be missing from
        // the list.
        const QString name = QStringLiteral("l1/l2/l3/l4/l5/l6");
        QVERIFY(BottleStore::nameError(name).isEmpty());
        QVERIFY(QDir().mkpath(BottleStore::bottlePath(name)));
        QVERIFY(BottleStore::save(name, QJsonObject{{QStringLiteral("Name"), name}}));
        QVERIFY(BottleStore::list().contains(name));
    }
    void bottleNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(BottleStore::nameError(name).isEmpty(), valid);
    }

    // Texts that look like numbers or booleans stay texts; numbers and booleans keep
    // their type, through the YAML file.
    void configRoundTrip()
    {
        // The values are chosen for what YAML would make of them unquoted: the texts "123", "true"
        // and "null" would turn into a number, a boolean and nothing, while 120, true and the
        // empty QJsonValue must not turn into texts. The program name holds a colon with a space,
        // quotes and a hash, which would end a plain text early. Empty text, empty object and null
        // must stay three different things, and 1.11111e41 lies beyond 64-bit integers.
        const QJsonObject config{
            {QStringLiteral("Runner"), QStringLiteral("kavlin-wine10-stable")},
            {QStringLiteral("Windows"), QStringLiteral("win10")},
            {QStringLiteral("DXVK"), QString()},
            {QStringLiteral("Parameters"), QJsonObject{{QStringLiteral("custom_dpi"), 120}, {QStringLiteral("ntsync"), true}}},
            {QStringLiteral("External_Programs"),
             QJsonObject{{QStringLiteral("0a1b"), QJsonObject{{QStringLiteral("id"), QStringLiteral("0a1b")},
                                                              {QStringLiteral("name"), QString::fromUtf8("记事本: \"a\" #1")},
                                                              {QStringLiteral("arguments"), QStringLiteral("123")},
                                                              {QStringLiteral("path"), QStringLiteral("C:\\x\\y.exe")},
                                                              {QStringLiteral("stars"), 4},
                                                              {QStringLiteral("envs"), QJsonObject{{QStringLiteral("A"), QStringLiteral("true")}}}}}}},
            {QStringLiteral("Installed_Dependencies"), QJsonArray{QStringLiteral("vcredist2022"), QStringLiteral("null")}},
            {QStringLiteral("Font_Replacements"), QJsonObject()},
            // A byte order mark is a character of the text, at its start too.
            {QString(QChar(0xfeff)) + QStringLiteral("key"), QString(QChar(0xfeff)) + QStringLiteral("value")},
            {QStringLiteral("Marks"), QString(2, QChar(0xfeff))},
            {QStringLiteral("Nothing"), QJsonValue()},
            {QStringLiteral("Huge"), 1.11111e41},
            {QStringLiteral("Negative"), -42},
        };
        QVERIFY(QDir().mkpath(BottleStore::bottlePath(QStringLiteral("g/rt"))));
        QVERIFY(BottleStore::save(QStringLiteral("g/rt"), config));
        // Starts as false so that the check below shows load() setting it. In other tests it
        // starts as true, for the same reason the other way round.
        bool ok = false;
        QCOMPARE(BottleStore::load(QStringLiteral("g/rt"), &ok), config);
        QVERIFY(ok);
        QVERIFY(BottleStore::list().contains(QStringLiteral("g/rt")));
        // The folder "g" holds a bottle but no configuration of its own, so it is a group and must
        // not be listed as a bottle.
        QVERIFY(!BottleStore::list().contains(QStringLiteral("g")));
    }

    // What the YAML reader could not read back is never written: the stored file stays
    // readable.
    void unstorableConfig_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("40 levels") << 40;
        QTest::newRow("500 levels") << 500;
        QTest::newRow("2000 levels") << 2000;
    }
    void unstorableConfig()
    {
        // A valid configuration is stored first, so that the refusal of the deep one can be told
        // from a save that wrecks the file: the last load must still give the first configuration.
        QFETCH(int, depth);
        const QString name = QStringLiteral("deep");
        QVERIFY(QDir().mkpath(BottleStore::bottlePath(name)));
        const QJsonObject good{{QStringLiteral("Runner"), QStringLiteral("kavlin-wine10-stable")}};
        QVERIFY(BottleStore::save(name, good));
        QJsonValue value = QStringLiteral("x");
        // Wraps the text from the inside out, in turn as an object and as an array: after i = 0 it
        // is {"k": "x"}, after i = 1 it is [{"k": "x"}]. Both kinds have to count as levels. With
        // a depth of 40 there are 20 of each, and the root object that receives them adds one
        // more.
        for (int i = 0; i < depth; ++i)
            value = (i % 2) ? QJsonValue(QJsonArray{value}) : QJsonValue(QJsonObject{{QStringLiteral("k"), value}});
        QJsonObject deep = good;
        deep.insert(QStringLiteral("External_Programs"), value);
        // storableError() and save() are both asked: the first tells a caller beforehand, the
        // second must refuse even when nobody asked.
        QVERIFY(!BottleStore::storableError(deep).isEmpty());
        QVERIFY(!BottleStore::save(name, deep));
        bool ok = false;
        QCOMPARE(BottleStore::load(name, &ok), good);
        QVERIFY(ok);
    }

    void brokenConfigIsNoConfig()
    {
        QVERIFY(QDir().mkpath(BottleStore::bottlePath(QStringLiteral("broken"))));
        QFile file(BottleStore::configPath(QStringLiteral("broken")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The bracket is never closed, so the text is not valid YAML. An empty object alone would
        // not show the failure, as an empty configuration looks the same; callers have to look at
        // ok.
        file.write("Runner: [unclosed\n");
        file.close();
        bool ok = true;
        QVERIFY(BottleStore::load(QStringLiteral("broken"), &ok).isEmpty());
        QVERIFY(!ok);

        // A few lines of aliases that stand for ten million values are refused unbuilt.
        QByteArray bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
        // a0 holds 10 values and each further level lists the one before it ten times: a1 stands
        // for 100, a2 for 1000 and a7 for 10^8, from eight short lines. The size must be reckoned
        // while the aliases are still references, because expanding them first would already use
        // up the memory.
        for (int level = 1; level <= 7; ++level) {
            QByteArray items;
            for (int i = 0; i < 10; ++i)
                items += (i ? ", *a" : "*a") + QByteArray::number(level - 1);
            bomb += "a" + QByteArray::number(level) + ": &a" + QByteArray::number(level) + " [" + items + "]\n";
        }
        ok = true;
        QVERIFY(BottleStore::parseYaml(bomb, &ok).isEmpty());
        QVERIFY(!ok);
    }

    // An alias inside the node it names stands for an endless tree: refused with its
    // reason, as is a file nested deeper than a stored configuration can be.
    void endlessConfigIsNoConfig_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        QFile alias(QFINDTESTDATA("data/cyclic-alias.yml"));
        QVERIFY(alias.open(QIODevice::ReadOnly));
        QTest::newRow("alias in a sequence") << QByteArray("Name: x\n" + alias.readAll()) << "alias";
        // The value of b is the mapping that contains b, so following it gives m, m.b, m.b.b and
        // so on without end. Unlike the aliases that only multiply, no count of values would ever
        // finish here.
        QTest::newRow("alias in a mapping") << QByteArray("Name: x\nm: &m {a: 1, b: *m}\n") << "alias";
        QTest::newRow("alias of the root's child in itself") << QByteArray("a: &s [*s]\n") << "alias";
        // No alias at all here, just 200 sequences inside one another, so the reason must speak of
        // levels. The expected words in the second column keep one refusal from passing for the
        // other.
        QTest::newRow("200 levels") << QByteArray("a: " + QByteArray(200, '[') + QByteArray(200, ']') + "\n") << "levels";
    }
    void endlessConfigIsNoConfig()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        bool ok = true;
        QString why;
        // Each text is tried twice: straight through the parser, and below as a bottle's file
        // through load(), which has to hand on the same reason and not just an empty object.
        QVERIFY(BottleStore::parseYaml(text, &ok, &why).isEmpty());
        QVERIFY(!ok);
        QVERIFY2(why.contains(reason), qPrintable(why));

        const QString name = QStringLiteral("endless");
        QVERIFY(QDir().mkpath(BottleStore::bottlePath(name)));
        // All rows use the same bottle; opening for writing truncates the file, so nothing of the
        // row before remains.
        QFile file(BottleStore::configPath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        why.clear();
        QVERIFY(BottleStore::load(name, &ok, nullptr, &why).isEmpty());
        QVERIFY(!ok);
        QVERIFY2(why.contains(reason), qPrintable(why));
        // Asked again, the same answer (the text is not read again).
        BottleStore::load(name, &ok, nullptr, &why);
        QVERIFY(!ok);
        QVERIFY2(why.contains(reason), qPrintable(why));
    }

    // A file of a bottle is written as a new file: a link planted at its place or at a
    // folder on the way is never written through.
    void bottleFileBehindALink()
    {
        const QString name = QStringLiteral("linked");
        const QString path = BottleStore::bottlePath(name);
        QVERIFY(QDir().mkpath(path));
        const QString outside = m_dir.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        QFile target(outside + QStringLiteral("/target"));
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("precious\n");
        target.close();
        // Two traps: "file" leads to an existing file elsewhere, "folder" to a whole folder
        // elsewhere. Writing through the first would change "precious", writing through the second
        // would add or replace files outside the bottle.
        QVERIFY(QFile::link(outside + QStringLiteral("/target"), path + QStringLiteral("/file")));
        QVERIFY(QFile::link(outside, path + QStringLiteral("/folder")));

        QString error;
        // This write succeeds, since the link's own name is taken by a new regular file. The link
        // goes and its target is left alone, which the check of isSymLink() and the target's
        // content at the end confirm.
        QVERIFY2(BottleStore::writeBottleFile(name, QStringLiteral("file"), "new\n", &error), qPrintable(error));
        QVERIFY(!QFileInfo(path + QStringLiteral("/file")).isSymLink());
        QFile written(path + QStringLiteral("/file"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("new\n"));
        // A link in the place of a folder is refused outright, whether the file behind it exists
        // ("target") or would be new ("made"), and so is a path that climbs out with "..". Folders
        // that are merely absent are created on the way, as the write of new/deeper/file shows.
        QVERIFY(!BottleStore::writeBottleFile(name, QStringLiteral("folder/target"), "new\n", &error));
        QVERIFY(!BottleStore::writeBottleFile(name, QStringLiteral("folder/made"), "new\n", &error));
        QVERIFY(!BottleStore::writeBottleFile(name, QStringLiteral("../escaped"), "new\n", &error));
        QVERIFY(BottleStore::writeBottleFile(name, QStringLiteral("new/deeper/file"), "new\n", &error));
        QVERIFY(QFileInfo(path + QStringLiteral("/new/deeper/file")).isFile());
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray("precious\n"));
        // Looks at hidden entries too, so that neither "made" nor a temporary file of an
        // interrupted write can go unseen in the outside folder.
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("target")});
        QVERIFY(!QFileInfo::exists(BottleStore::bottlesDir() + QStringLiteral("/escaped")));
    }

    // A configuration is read from its file's bytes as they are now: one changed behind
    // the store's back shows at the next load, even with its size and time kept, and one
    // that is removed or broken reads as none.
    void loadFollowsTheFile()
    {
        const QString name = QStringLiteral("followed");
        QVERIFY(QDir().mkpath(BottleStore::bottlePath(name)));
        QVERIFY(BottleStore::save(name, QJsonObject{{QStringLiteral("Windows"), QStringLiteral("win10")}}));
        bool ok = false;
        // load() can also give a number for the content it read. As used here it is not 0 after a
        // good load, the same while the file is unchanged, different once the bytes differ, and 0
        // when there is no readable configuration.
        quint64 saved = 0, again = 0, changed = 0;
        QCOMPARE(BottleStore::load(name, &ok, &saved).value(QStringLiteral("Windows")).toString(), QStringLiteral("win10"));
        QVERIFY(ok && saved);
        BottleStore::load(name, &ok, &again);
        QCOMPARE(again, saved);

        // Both texts have five bytes, so the size is kept. A store that decided by size and time
        // whether to read again would still answer win10 here.
        QVERIFY(KwbTest::rewriteUnnoticed(BottleStore::configPath(name), "win10", "win81"));
        QCOMPARE(BottleStore::load(name, &ok, &changed).value(QStringLiteral("Windows")).toString(), QStringLiteral("win81"));
        QVERIFY(ok);
        QVERIFY(changed != saved);

        // Seven bytes for seven: the quoted value becomes an unclosed bracket, which makes the
        // whole file invalid. The match includes the quotes, so this step counts on save() writing
        // the text in double quotes.
        QVERIFY(KwbTest::rewriteUnnoticed(BottleStore::configPath(name), "\"win81\"", "[win81 "));
        QVERIFY(BottleStore::load(name, &ok, &changed).isEmpty());
        QVERIFY(!ok);
        QCOMPARE(changed, quint64(0));
        // Saving over a broken file must work, or a damaged bottle could not be repaired through
        // the store.
        QVERIFY(BottleStore::save(name, QJsonObject{{QStringLiteral("Windows"), QStringLiteral("win7")}}));
        QCOMPARE(BottleStore::load(name).value(QStringLiteral("Windows")).toString(), QStringLiteral("win7"));
        QVERIFY(QFile::remove(BottleStore::configPath(name)));
        QVERIFY(BottleStore::load(name, &ok).isEmpty());
        QVERIFY(!ok);
    }

    // A Wine client dropped by a server that was ending as it connected ran nothing and
    // is started again; any other failure is the tool's own and reaches the caller.
    void wineClientDroppedAtItsStart_data()
    {
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("starts");
        // For each row the fake wine fails its first "failures" starts. Two drops are survived on
        // the third start, and nine show that three starts are the limit. The last two rows fail
        // only once, so a wrong retry would succeed and count 2 starts, where exactly 1 is
        // expected.
        const QByteArray dropped = "wine client error:0: recvmsg: Connection reset by peer";
        QTest::newRow("dropped once") << dropped << 1 << true << 2;
        QTest::newRow("dropped twice") << dropped << 2 << true << 3;
        QTest::newRow("dropped every time") << dropped << 9 << false << 3;
        QTest::newRow("lost its server later") << QByteArray("wine client error:2c: read: Bad file descriptor") << 1 << false << 1;
        QTest::newRow("a failure of the tool itself") << QByteArray("reg: Unable to find the specified registry key") << 1 << false << 1;
    }
    void wineClientDroppedAtItsStart()
    {
        QFETCH(QByteArray, error);
        QFETCH(int, failures);
        QFETCH(bool, ok);
        QFETCH(int, starts);
        // Each row has a runners folder of its own, named after the row with hyphens for spaces.
        // The counter file inside is thus absent at first and no row counts the starts of another.
        const QString runners = m_dir.filePath(QStringLiteral("runners-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        QVERIFY(QDir().mkpath(runners + QStringLiteral("/flaky/bin")));
        const QString count = runners + QStringLiteral("/starts");
        QFile wine(runners + QStringLiteral("/flaky/bin/wine"));
        QVERIFY(wine.open(QIODevice::WriteOnly));
        // Every start adds one to the number in the counter file, taking a missing file as 0. For
        // "dropped twice" the starts read 1 and 2, which print the error and exit with 1, then 3,
        // which prints its arguments. The counter is written before the failure, so failed starts
        // are counted too.
        wine.write("#!/bin/sh\nn=$(($(cat '" + QFile::encodeName(count) + "' 2>/dev/null || echo 0) + 1))\n"
                   "echo $n > '" + QFile::encodeName(count) + "'\n"
                   "if [ $n -le " + QByteArray::number(failures) + " ]; then echo '" + error + "' >&2; exit 1; fi\n"
                   "echo \"ran $*\"\n");
        // Closed before it is run: Linux refuses to execute a file that is still open for writing.
        wine.close();
        QVERIFY(wine.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("KAVLIN_WINE_RUNNERS_DIR", QFile::encodeName(runners));
        const WineRunner::Result result = WineRunner::run(QStringLiteral("flaky"), m_dir.filePath(QStringLiteral("prefix")),
                                                          {QStringLiteral("reg"), QStringLiteral("import"), QStringLiteral("x.reg")});
        // Taken back before the first check, because a failing QCOMPARE leaves the function at
        // once and the variable would then stay set for the tests that follow.
        qunsetenv("KAVLIN_WINE_RUNNERS_DIR");
        QCOMPARE(result.ok, ok);
        if (ok)
            QCOMPARE(result.out, QByteArray("ran reg import x.reg\n"));
        else
            QCOMPARE(result.reason(), QString::fromUtf8(error));
        QFile counted(count);
        QVERIFY(counted.open(QIODevice::ReadOnly));
        QCOMPARE(counted.readAll().trimmed().toInt(), starts);
    }

    void registryFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        // The third column is the line expected in the file, with quotes and backslashes escaped
        // by a backslash: c:\x is written as c:\\x. An empty third column means that no file at
        // all may be made.
        QTest::newRow("plain") << "d3d9" << "n,b" << "\"d3d9\"=\"n,b\"";
        QTest::newRow("quotes and backslash") << "a\"b" << "c:\\x" << "\"a\\\"b\"=\"c:\\\\x\"";
        // Written as it is, this text would close its quotes, end the line and open a registry key
        // of its own choice. The whole file is refused, not just the one value.
        QTest::newRow("newline refused") << "evil" << "x\"\r\n[HKEY_LOCAL_MACHINE\\X]" << "";
    }
    void registryFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, line);
        WineRunner::RegValue value;
        value.key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Wine\\DllOverrides");
        value.name = name;
        value.text = text;
        const QByteArray bytes = WineRunner::regFile({value});
        if (line.isEmpty()) {
            QVERIFY(bytes.isEmpty());
            return;
        }
        // The file starts with the UTF-16 little-endian byte order mark ff fe. The two bytes are
        // skipped before the rest is read as 16-bit units, hence the minus 2 and the division by 2
        // below.
        QVERIFY(bytes.startsWith("\xff\xfe"));
        const QString content = QString::fromUtf16(reinterpret_cast<const ushort *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        QVERIFY2(content.contains(line + QStringLiteral("\r\n")), qPrintable(content));
    }

    // A shortcut as Windows writes it: link info with the local base path, then the
    // working folder and the arguments as counted UTF-16 strings.
    static QByteArray windowsShellLink()
    {
        // The header has 0x4c (76) bytes and begins with its own size. The flags at 0x14 say which
        // parts follow: 0x2 the link info, 0x10 the working folder, 0x20 the arguments, and 0x80
        // that the texts are UTF-16. The parts have to follow in just this order, as nothing but
        // the flags tells a reader what comes next.
        QByteArray data(0x4c, '\0');
        putLittleEndian(data, 0, 0x4c);
        putLittleEndian(data, 0x14, 0x2 | 0x10 | 0x20 | 0x80);
        const QByteArray base = "C:\\Program Files\\App\\app.exe";
        // The link info has a header of 0x1c (28) bytes, then the path of 28 bytes and two zero
        // bytes, 58 in all. Offsets count from the start of the link info: the path begins at 28,
        // and the suffix at 57, which is the second zero byte and thus an empty text.
        QByteArray info(0x1c, '\0');
        putLittleEndian(info, 0, 0x1c + base.size() + 2);
        putLittleEndian(info, 4, 0x1c);
        putLittleEndian(info, 8, 1);
        putLittleEndian(info, 0x10, 0x1c);
        putLittleEndian(info, 0x18, 0x1c + base.size() + 1);
        info += base + '\0' + '\0';
        data += info;
        for (const QString &s : {QStringLiteral("C:\\Program Files\\App"), QStringLiteral("--fast")}) {
            QByteArray count(2, '\0');
            // The count is in UTF-16 units, not bytes, and no zero follows the text. The working
            // folder has 20 units and takes 2 + 40 bytes, "--fast" has 6 and takes 2 + 12.
            putLittleEndian(count, 0, quint16(s.size()), 2);
            data += count + QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
        }
        return data;
    }

    void shellLink()
    {
        const QByteArray data = windowsShellLink();
        const PrefixTools::ShellLink link = PrefixTools::parseShellLink(data);
        QVERIFY(link.valid);
        QCOMPARE(link.target, QStringLiteral("C:\\Program Files\\App\\app.exe"));
        QCOMPARE(link.arguments, QStringLiteral("--fast"));
        // 0x60 is byte 96, in the middle of the link info that runs from 76 to 134: the flags
        // promise more than is there. The loop below stops short of the full length, so even the
        // loss of the last byte of the arguments has to make the shortcut invalid.
        QVERIFY(!PrefixTools::parseShellLink(data.left(0x60)).valid);
        // Every truncation is refused or read within the bytes there are.
        for (int n = 0; n < data.size(); ++n)
            QVERIFY(!PrefixTools::parseShellLink(data.left(n)).valid);
    }

    // Sizes and offsets of a shortcut are unsigned 32-bit numbers written by a program of
    // the bottle: huge ones must neither pass the checks nor move the reader before its
    // buffer.
    void craftedShellLinks_data()
    {
        QTest::addColumn<int>("offset"); // where the number is written; -1: the count of the last text
        QTest::addColumn<quint32>("value");
        QTest::addColumn<int>("size");
        QTest::addColumn<quint32>("extraFlags");
        QTest::addColumn<bool>("valid");
        const int info = 0x4c;
        // Read as signed 32-bit numbers, 0x80000000 and 0xfffffff0 are negative and would pass a
        // check of the form "not larger than what is left". Added to a position they could also
        // wrap round or move it backwards.
        QTest::newRow("link info size with the top bit") << info << 0x80000000u << 4 << 0u << false;
        QTest::newRow("link info size near 4 GiB") << info << 0xfffffff0u << 4 << 0u << false;
        QTest::newRow("link info header larger than the info") << info + 4 << 0x7fffffffu << 4 << 0u << false;
        QTest::newRow("base path offset with the top bit") << info + 0x10 << 0x80000000u << 4 << 0u << false;
        // The one row that stays valid: the suffix offset points far outside, yet the base path is
        // intact, and the target has to come out as that path alone.
        QTest::newRow("suffix offset near 4 GiB") << info + 0x18 << 0xffffffffu << 4 << 0u << true;
        // With flag 0x1 a reader expects an item id list right after the header, led by a 2-byte
        // length. Those two bytes are the start of what was the link info size, so the list claims
        // 65520 bytes in a shortcut of 190.
        QTest::newRow("item id list past the end") << info << 0xfff0u << 2 << 0x1u << false;
        // Claims 65535 units, or 131070 bytes, where 12 bytes are left. The count has to be
        // checked in bytes, after doubling.
        QTest::newRow("counted text past the end") << -1 << 0xffffu << 2 << 0u << false;
    }
    void craftedShellLinks()
    {
        QFETCH(int, offset);
        QFETCH(quint32, value);
        QFETCH(int, size);
        QFETCH(quint32, extraFlags);
        QFETCH(bool, valid);
        // The intact shortcut has 76 + 58 + 42 + 14 = 190 bytes, so an offset of -1 stands for
        // byte 176, where the count of the arguments begins.
        QByteArray data = windowsShellLink();
        // The arguments ("--fast", 6 UTF-16 units) are the last text, their count before them.
        putLittleEndian(data, offset < 0 ? data.size() - 14 : offset, value, size);
        // Writes the flags again with the row's extra ones. Where these are 0 the shortcut keeps
        // the flags it was built with, and only the one number above differs.
        putLittleEndian(data, 0x14, 0x2 | 0x10 | 0x20 | 0x80 | extraFlags);
        const PrefixTools::ShellLink link = PrefixTools::parseShellLink(data);
        QCOMPARE(link.valid, valid);
        if (valid)
            QCOMPARE(link.target, QStringLiteral("C:\\Program Files\\App\\app.exe"));
    }

    // The shortcut scan walks the prefix by descriptor: a shortcut where Wine puts them is
    // found; one below the depth bound, behind a planted link (to a file, a folder, a user
    // folder or a desktop elsewhere) or hidden is not. A Desktop that Wine links to the
    // user's own desktop folder is searched.
    void shortcutScan_data()
    {
        QTest::addColumn<QString>("place"); // below the prefix; "desktop:" the user's desktop folder
        QTest::addColumn<QString>("planted"); // file, link, folder link, desktop link
        QTest::addColumn<bool>("listed");
        const QString menu = QStringLiteral("drive_c/ProgramData/Microsoft/Windows/Start Menu/");
        const QString deep = QStringLiteral("1/2/3/4/5/6/7/");
        QTest::newRow("in the start menu") << menu + "Programs/App/App.lnk" << "file" << true;
        QTest::newRow("upper case suffix") << menu + "Programs/App/APP.LNK" << "file" << true;
        // Seven folders below the start menu are still searched, the eighth is not. The two rows
        // differ by one folder, so they pin the bound from both sides.
        QTest::newRow("at the depth bound") << menu + deep + "Seven.lnk" << "file" << true;
        QTest::newRow("below the depth bound") << menu + deep + "8/Eight.lnk" << "file" << false;
        QTest::newRow("hidden folder") << menu + ".hidden/App.lnk" << "file" << false;
        QTest::newRow("link to a shortcut elsewhere") << menu + "Planted.lnk" << "link" << false;
        QTest::newRow("folder a link to elsewhere") << menu + "Linked/Out.lnk" << "folder link" << false;
        QTest::newRow("start menu a link to elsewhere") << menu + "Out.lnk" << "menu link" << false;
        QTest::newRow("user folder a link to elsewhere") << "drive_c/users/u/Desktop/Out.lnk" << "user link" << false;
        QTest::newRow("user's own desktop") << "drive_c/users/u/Desktop/App.lnk" << "file" << true;
        QTest::newRow("desktop a link to elsewhere") << "drive_c/users/u/Desktop/Out.lnk" << "desktop link" << false;
        QTest::newRow("desktop a link to the user's desktop") << "desktop:Mine.lnk" << "desktop link" << true;
    }
    void shortcutScan()
    {
        QFETCH(QString, place);
        QFETCH(QString, planted);
        QFETCH(bool, listed);
        // A prefix of its own for each row, since the number of shortcuts found is checked and
        // those of an earlier row would count too.
        QTemporaryDir dir;
        const QString prefix = dir.filePath(QStringLiteral("pfx"));
        const QString outside = dir.filePath(QStringLiteral("outside"));
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        const QString menu = prefix + QStringLiteral("/drive_c/ProgramData/Microsoft/Windows/Start Menu");
        QVERIFY(QDir().mkpath(menu));
        QVERIFY(QDir().mkpath(prefix + QStringLiteral("/drive_c/users/u")));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QDir().mkpath(desktop));
        // Takes what follows the last slash and then what follows a colon: "desktop:Mine.lnk"
        // gives Mine.lnk, and a path below the prefix gives its last part.
        const QString name = place.section(QLatin1Char('/'), -1).section(QLatin1Char(':'), -1);
        const auto write = [](const QString &path) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(windowsShellLink());
        };
        // A readable shortcut of the same name lies outside in every row. A scan that followed a
        // planted link would therefore really find it and list the name, instead of passing the
        // test because nothing was there.
        write(outside + QLatin1Char('/') + name);
        if (planted == QLatin1String("file")) {
            write(prefix + QLatin1Char('/') + place);
        } else if (planted == QLatin1String("link")) {
            QVERIFY(QFile::link(outside + QLatin1Char('/') + name, prefix + QLatin1Char('/') + place));
        } else if (planted == QLatin1String("folder link")) {
            // The link takes the place of the shortcut's folder: Start Menu/Linked leads to the
            // outside folder, so Linked/Out.lnk would reach outside/Out.lnk.
            QVERIFY(QFile::link(outside, QFileInfo(prefix + QLatin1Char('/') + place).absolutePath()));
        } else if (planted == QLatin1String("menu link")) {
            // The folder made above has to go first, because a link cannot be created under a name
            // that is taken.
            QVERIFY(QDir(menu).removeRecursively());
            QVERIFY(QFile::link(outside, menu));
        } else if (planted == QLatin1String("user link")) {
            QVERIFY(QDir(prefix + QStringLiteral("/drive_c/users/u")).removeRecursively());
            // Here the link stands one level higher, at the user folder, so the outside folder
            // needs a Desktop of its own for users/u/Desktop/Out.lnk to lead anywhere.
            QVERIFY(QDir().mkpath(outside + QStringLiteral("/Desktop")));
            write(outside + QStringLiteral("/Desktop/") + name);
            QVERIFY(QFile::link(outside, prefix + QStringLiteral("/drive_c/users/u")));
        } else if (planted == QLatin1String("desktop link")) {
            // Both cases plant the same kind of link and differ only in where it leads: to the
            // user's own desktop folder, which is allowed, or to the outside folder, which is not.
            const bool own = place.startsWith(QLatin1String("desktop:"));
            if (own)
                write(desktop + QLatin1Char('/') + name);
            QVERIFY(QFile::link(own ? desktop : outside, prefix + QStringLiteral("/drive_c/users/u/Desktop")));
        }

        QStringList names;
        for (const PrefixTools::Shortcut &shortcut : PrefixTools::shortcuts(prefix)) {
            names << QFileInfo(shortcut.file).fileName();
            QCOMPARE(shortcut.link.target, QStringLiteral("C:\\Program Files\\App\\app.exe"));
        }
        QCOMPARE(names.contains(name), listed);
        // Exactly one or none: besides missing shortcuts this also catches one listed twice. For
        // the linked desktop it requires that the user's desktop folder holds no other shortcut.
        QCOMPARE(names.size(), listed ? 1 : 0);
        // The desktop folder lies outside the temporary one, so the shortcut written there does
        // not vanish with it.
        QFile::remove(desktop + QLatin1Char('/') + name);
    }

    // A shortcut is read through the folder the walk opened: its folder swapped for a link
    // to elsewhere after it was listed (as a program of the bottle may do at any time)
    // still gives the shortcut that was there, never the one the link leads to.
    void shortcutReadThroughWalk()
    {
        QTemporaryDir dir;
        const QString prefix = dir.filePath(QStringLiteral("pfx"));
        const QString folder = prefix + QStringLiteral("/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/App");
        const QString outside = dir.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(outside));
        const QByteArray own = windowsShellLink();
        QByteArray other = own;
        // Both names have seven bytes, so all sizes and offsets in the shortcut still hold. The
        // second shortcut is just as valid as the first and differs only in its target, which
        // tells afterwards which of the two was read.
        other.replace("app.exe", "bad.exe");
        for (const auto &[path, content] : {std::pair{folder + QStringLiteral("/App.lnk"), own},
                                            std::pair{outside + QStringLiteral("/App.lnk"), other}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        }
        int swaps = 0;
        // shortcuts() calls this with a file it has found, before reading it. The folder is
        // renamed first, which frees its name for the link; && keeps the order and counts a swap
        // only when both steps worked.
        const auto swap = [&](const QString &file, const struct stat &) {
            // Between the listing and the read: the folder goes, a link to elsewhere takes its name.
            swaps += QFileInfo(file).fileName() == QLatin1String("App.lnk") && QDir().rename(folder, folder + QStringLiteral(".old"))
                && QFile::link(outside, folder);
            return true;
        };
        const QList<PrefixTools::Shortcut> found = PrefixTools::shortcuts(prefix, swap);
        // Without this check the test would also pass if the swap had failed and the folder had
        // simply stayed where it was.
        QCOMPARE(swaps, 1);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().link.target, QStringLiteral("C:\\Program Files\\App\\app.exe"));
    }

    void windowsPaths()
    {
        // Sets up what Wine has in a prefix: the drive letter is a link in dosdevices, relative to
        // that folder, so c: leads to drive_c.
        const QString prefix = m_dir.filePath(QStringLiteral("pfx"));
        QVERIFY(QDir().mkpath(prefix + QStringLiteral("/drive_c/Program Files/App")));
        QVERIFY(QDir().mkpath(prefix + QStringLiteral("/dosdevices")));
        QVERIFY(QFile::link(QStringLiteral("../drive_c"), prefix + QStringLiteral("/dosdevices/c:")));
        // Windows ignores case and the file system here may not, so each part is matched against
        // what is on disk: "program files" becomes "Program Files" and "APP" becomes "App". The
        // file does not exist yet, so its name stays as given. The result goes by way of
        // dosdevices, not drive_c.
        QCOMPARE(PrefixTools::windowsToUnix(prefix, QStringLiteral("C:\\program files\\APP\\x.exe")),
                 prefix + QStringLiteral("/dosdevices/c:/Program Files/App/x.exe"));
        QCOMPARE(PrefixTools::windowsToUnix(prefix, QStringLiteral("/usr/bin/x")), QStringLiteral("/usr/bin/x"));
        // Below a missing part the rest stays as written.
        QCOMPARE(PrefixTools::windowsToUnix(prefix, QStringLiteral("C:\\Missing\\APP\\x.exe")),
                 prefix + QStringLiteral("/dosdevices/c:/Missing/APP/x.exe"));
        // One mapper for many paths gives the same paths, and the sizes of the files.
        QFile file(prefix + QStringLiteral("/drive_c/Program Files/App/X.exe"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("MZ!") == 3);
        file.close();
        PrefixTools::PathMapper paths;
        // Starts at -1, a size no file has, so that both answers below must have been set by the
        // mapper: 3 for the bytes just written, and 0 for a file that is not there.
        qint64 size = -1;
        QCOMPARE(paths.toUnix(prefix, QStringLiteral("c:\\PROGRAM FILES\\app\\x.EXE"), &size),
                 prefix + QStringLiteral("/dosdevices/c:/Program Files/App/X.exe"));
        QCOMPARE(size, 3);
        QCOMPARE(paths.toUnix(prefix, QStringLiteral("C:\\Program Files\\App\\none.exe"), &size),
                 prefix + QStringLiteral("/dosdevices/c:/Program Files/App/none.exe"));
        QCOMPARE(size, 0);
        // The way back starts from drive_c and needs no existing file: a/b.exe was never created
        // in this prefix.
        QCOMPARE(PrefixTools::unixToWindows(prefix, prefix + QStringLiteral("/drive_c/a/b.exe")), QStringLiteral("C:\\a\\b.exe"));
    }

    void unpacking_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected"); // file below dest after unpacking
        // All entries share the folder dxvk-1, so its content moves up one level. In the row
        // "flat" there are two entries at the top and nothing is stripped; in the one after it the
        // single folder is system32 itself, which is part of the wanted layout and stays.
        QTest::newRow("one top folder stripped") << "add('dxvk-1/x64/d3d9.dll'); add('dxvk-1/x32/d3d9.dll')" << true << "x64/d3d9.dll";
        QTest::newRow("flat") << "add('system32/a.dll'); add('b.reg')" << true << "b.reg";
        QTest::newRow("layout folder kept") << "add('system32/a.dll')" << true << "system32/a.dll";
        // Here "a" is the only top folder and is stripped. The file and the link move up together,
        // so the link's relative target f still fits.
        QTest::newRow("inner relative link") << "add('a/f'); add('a/l', kind=tarfile.SYMTYPE, link='f')" << true << "l";
        QTest::newRow("dotdot entry") << "add('ok.dll'); add('../escaped')" << false << "";
        QTest::newRow("absolute entry") << "add('ok.dll'); add('/tmp/kwb-escaped-abs')" << false << "";
        // The second entry would be written through the first: once l leads to /etc, l/passwd is a
        // file of the system. The link alone is reason enough to refuse.
        QTest::newRow("link out") << "add('l', kind=tarfile.SYMTYPE, link='/etc'); add('l/passwd')" << false << "";
        QTest::newRow("relative link out") << "add('a/l', kind=tarfile.SYMTYPE, link='../../x')" << false << "";
        QTest::newRow("hard link out") << "add('h', kind=tarfile.LNKTYPE, link='../../etc/passwd')" << false << "";
        QTest::newRow("device") << "add('ok.dll'); add('null', kind=tarfile.CHRTYPE)" << false << "";
        // Builds its entry by hand, as add() has no way to set a mode. 0o4755 is an ordinary 0755
        // with the set-user-id bit; the archive is accepted and the bit must be gone afterwards.
        QTest::newRow("set-id bit dropped") << "i = tarfile.TarInfo('s'); i.mode = 0o4755; t.addfile(i, io.BytesIO(b''))" << true << "s";
        // Each link alone looks harmless as text; followed through "s -> ." the second one is "../..".
        QTest::newRow("link out through a link to its folder")
            << "add('s', kind=tarfile.SYMTYPE, link='.'); add('l', kind=tarfile.SYMTYPE, link='s/s/s/../../..')" << false << "";
        // As text, a/s/a/s/.. is a/s/a and stays inside. On disk a/s leads from a back to the top,
        // so a/s/a/s is the top again and the final .. is the folder above it.
        QTest::newRow("folder link out through a link")
            << "add('a/f'); add('a/s', kind=tarfile.SYMTYPE, link='..'); add('drive_c', kind=tarfile.SYMTYPE, link='a/s/a/s/..')"
            << false << "";
        QTest::newRow("hard link through a link") << "add('f'); add('d', kind=tarfile.SYMTYPE, link='.'); add('h', kind=tarfile.LNKTYPE, link='d/f')"
                                                  << false << "";
        // The counterpart to the refusals: l leads through s to a/f, and all of it stays inside,
        // so links through links are not refused as such.
        QTest::newRow("link to a link inside") << "add('a/f'); add('s', kind=tarfile.SYMTYPE, link='a'); add('l', kind=tarfile.SYMTYPE, link='s/f')"
                                               << true << "l";
        // 3 MiB of zeros shrink to a few kilobytes in the archive, so the size of the archive says
        // nothing. The limit of 2 MiB set in the test has to be applied to the unpacked bytes; the
        // next row does the same for entries, with 40 against 32.
        QTest::newRow("more bytes than allowed") << "add('big', b'\\0' * (3 * 1024 * 1024))" << false << "";
        QTest::newRow("more entries than allowed") << "[add('f%d' % n) for n in range(40)]" << false << "";
    }
    void unpacking()
    {
        QFETCH(QString, script);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        const QString archive = makeTar(QStringLiteral("a.tar.gz"), script);
        QVERIFY(!archive.isEmpty());
        // Every row unpacks into a folder named after it. A refused archive must leave no such
        // folder, which could not be checked if rows shared one.
        const QString dest = m_dir.filePath(QStringLiteral("unpacked/") + QString::fromLatin1(QTest::currentDataTag()));
        QString error;
        ComponentRepository::ExtractLimits limits;
        limits.maxBytes = 2 * 1024 * 1024;
        limits.maxEntries = 32;
        QCOMPARE(ComponentRepository::extract(archive, dest, &error, limits), ok);
        if (ok) {
            // exists() follows links, so for the link rows this also proves that the link still
            // leads to a file after unpacking.
            QVERIFY2(QFileInfo::exists(dest + QLatin1Char('/') + expected), qPrintable(expected));
            QT_STATBUF st;
            QCOMPARE(QT_STAT(QFile::encodeName(dest + QLatin1Char('/') + expected).constData(), &st), 0);
            QCOMPARE(int(st.st_mode & (S_ISUID | S_ISGID)), 0);
        } else {
            QVERIFY(!error.isEmpty());
            QVERIFY(!QFileInfo::exists(dest));
            // This is where "../escaped" would land when unpacked in a folder beside or at the
            // target, as both lie directly in "unpacked".
            QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("unpacked/escaped"))));
            QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/kwb-escaped-abs")));
            // Nothing half-unpacked is left beside the target either.
            const QStringList left = QDir(m_dir.filePath(QStringLiteral("unpacked")))
                                         .entryList({QStringLiteral("*.unpacking-*")}, QDir::Dirs);
            QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
        }
    }

    // Archives found by the fuzz target of the unpacking.
    void craftedArchives_data()
    {
        QTest::addColumn<QByteArray>("base64");
        QTest::addColumn<QString>("message");
        // A zip entry whose data block lies far into its file: a sparse file hundreds of
        // megabytes large, from 111 bytes.
        QTest::newRow("sparse zip entry")
            << QByteArray("UEsDBHoAFAAAAABvjl1dm7CPAgAAAAIAAAAQAAAAc3lzdGVtMzIvZGVwLmRsbE1aUEsDBBQAAAAAAHpvjl0AAIAAAAAAAMnZWQwKAAAACgAAAAcAAABkZXAucmVnUkVHRURJVDQNkwpQSwECFANQ")
            << "unpacks to more than";
    }
    void craftedArchives()
    {
        QFETCH(QByteArray, base64);
        QFETCH(QString, message);
        const QString archive = m_dir.filePath(QStringLiteral("crafted-") + QString::fromLatin1(QTest::currentDataTag()));
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromBase64(base64));
        file.close();
        const QString dest = m_dir.filePath(QStringLiteral("crafted/component"));
        ComponentRepository::ExtractLimits limits;
        limits.maxBytes = 2 * 1024 * 1024;
        QString error;
        QVERIFY(!ComponentRepository::extract(archive, dest, &error, limits));
        // The wording is checked as well, because any damaged archive would be refused too; only
        // this message shows that the size limit stopped it.
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY(!QFileInfo::exists(dest));
    }

    // A home (and so the daemon's data folder) on a linked path: the daemon's own folders
    // are no reason to refuse an archive.
    void unpackingBelowALinkedFolder()
    {
        const QString real = m_dir.filePath(QStringLiteral("real-home"));
        const QString linked = m_dir.filePath(QStringLiteral("linked-home"));
        QVERIFY(QDir().mkpath(real));
        QVERIFY(QFile::link(real, linked));
        // The single top folder x64 belongs to the layout, so it is kept and appears in the path
        // checked at the end.
        const QString archive = makeTar(QStringLiteral("home.tar.gz"), QStringLiteral("add('x64/d3d9.dll')"));
        QString error;
        // None of the folders below linked-home exist yet, so extract() has to create them through
        // the link. Links are refused inside an archive, not in the path of its target. The result
        // is then looked up by the real path.
        QVERIFY2(ComponentRepository::extract(archive, linked + QStringLiteral("/data/components/dxvk/v1"), &error), qPrintable(error));
        QVERIFY(QFileInfo::exists(real + QStringLiteral("/data/components/dxvk/v1/x64/d3d9.dll")));
    }

    void unpackingLimits_data()
    {
        QTest::addColumn<double>("declared"); // -1: no "size" in the index
        QTest::addColumn<qint64>("archive");
        QTest::addColumn<qint64>("limit");
        const qint64 mib = 1024 * 1024;
        // The limit is the declared size plus the archive's size plus 1 MiB: 4000 + 1000 + 1048576
        // = 1053576 bytes. The casts matter, as Qt Test requires each value to have exactly the
        // type of its column.
        QTest::newRow("declared size with a margin") << 4000.0 << qint64(1000) << 4000 + 1000 + mib;
        // With no declared size the archive itself is the measure: 10 MiB may grow to 1000 MiB, a
        // hundredfold, while 1 MiB gets 256 MiB rather than 100. A declaration of 1e30, far beyond
        // 64 bits, gets the same limit as none.
        QTest::newRow("small archive, nothing declared") << -1.0 << mib << 256 * mib;
        QTest::newRow("large archive, nothing declared") << -1.0 << 10 * mib << 1000 * mib;
        QTest::newRow("huge declaration") << 1e30 << mib << 256 * mib;
    }
    void unpackingLimits()
    {
        QFETCH(double, declared);
        QFETCH(qint64, archive);
        QFETCH(qint64, limit);
        QJsonObject item{{QStringLiteral("sha256"), QString(64, QLatin1Char('0'))}};
        if (declared >= 0)
            item.insert(QStringLiteral("size"), declared);
        QCOMPARE(ComponentRepository::extractLimits(item, archive).maxBytes, limit);
    }

    // Downloads from servers that answer late, slowly or never end within bounds of time
    // and size, each with a message that says what happened.
    void downloadLimits_data()
    {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<QString>("message");
        // Each message names the limit that was hit with the values set in the test, so changing a
        // limit below means changing the text here.
        QTest::newRow("never answers") << "silent" << "did not answer within 2 s";
        QTest::newRow("answers, then sends nothing") << "headers" << "sent nothing for 2 s";
        QTest::newRow("one byte now and then") << "trickle" << "too slow";
        QTest::newRow("never ends") << "endless" << "took longer than 6 s";
        QTest::newRow("larger than allowed") << "large" << "larger than 65536 bytes";
        QTest::newRow("declares more than allowed") << "declares-large" << "larger than 65536 bytes";
        QTest::newRow("declares more than the disk can spare") << "fills-disk" << "not enough free space";
        QTest::newRow("disk already full") << "disk-full" << "not enough free space";
        QTest::newRow("whole file") << "whole" << "";
    }
    void downloadLimits()
    {
        QFETCH(QString, behaviour);
        QFETCH(QString, message);
        // The server runs on the test's own thread. It can accept and answer only while download()
        // turns the event loop, so a download that blocked without doing so would never get an
        // answer.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, &server, [&server, behaviour] {
            QTcpSocket *socket = server.nextPendingConnection();
            // Belongs to the socket and goes with it, so it cannot write to a connection that is
            // closed and deleted.
            auto *timer = new QTimer(socket);
            if (behaviour == QLatin1String("silent"))
                return;
            const bool whole = behaviour == QLatin1String("whole");
            // Every server except the silent one and the whole one declares 10^9 bytes, far more
            // than it will send. Only the whole one declares what it delivers, 3 bytes.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                          + QByteArray::number(whole ? 3 : 1000000000) + "\r\n\r\n");
            if (whole) {
                socket->write("abc");
                socket->disconnectFromHost();
                return;
            }
            // Only the header: the length alone decides (these end before any byte is sent).
            if (behaviour == QLatin1String("headers") || behaviour == QLatin1String("declares-large")
                || behaviour == QLatin1String("fills-disk"))
                return;
            // The trickle is one byte each half second: too regular to count as a stall of 2 s,
            // but only about 2 bytes a second against the 1024 wanted in a window. The others send
            // 4096 bytes every 20 ms, which passes 65536 bytes after 16 pieces, yet would need
            // well over an hour for the declared 10^9.
            const int piece = behaviour == QLatin1String("trickle") ? 1 : 4096;
            connect(timer, &QTimer::timeout, socket, [socket, piece] { socket->write(QByteArray(piece, 'x')); });
            timer->start(behaviour == QLatin1String("trickle") ? 500 : 20);
        });
        ComponentRepository::DownloadLimits limits;
        limits.answerSeconds = 2;
        limits.stallSeconds = 2;
        limits.minBytesPerWindow = 1024;
        limits.deadlineSeconds = 6;
        // The download that succeeds is not a case of the time limits: on a loaded machine
        // the server here (on this thread) can take seconds to answer.
        if (behaviour == QLatin1String("whole")) {
            limits.answerSeconds = 60;
            limits.stallSeconds = 60;
            limits.deadlineSeconds = 120;
        }
        // 1 << 30 is 1073741824, just above the declared 10^9. In the rows about time and disk
        // space the size limit therefore stays out of the way.
        limits.maxBytes = behaviour == QLatin1String("large") || behaviour == QLatin1String("declares-large") ? 65536 : 1 << 30;
        // The disk must keep more free than it has (after the declared 10^9 bytes).
        const qint64 free = QStorageInfo(m_dir.path()).bytesAvailable();
        // For "fills-disk" 500 MB may still be used, so the disk is fine now but not after the
        // declared 10^9 bytes; at least 1 byte is kept if less than that is free. For "disk-full"
        // 1 TiB more than the free space must stay free, so not even the first byte fits.
        if (behaviour == QLatin1String("fills-disk"))
            limits.keepFreeBytes = qMax<qint64>(1, free - 500 * 1000 * 1000);
        else if (behaviour == QLatin1String("disk-full"))
            limits.keepFreeBytes = free + (qint64(1) << 40);
        const QString file = m_dir.filePath(QStringLiteral("download-") + behaviour);
        QString error;
        const bool ok = ComponentRepository::download(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server.serverPort())), file,
                                                      {}, nullptr, &error, limits);
        // An empty message stands for success, and every text contains the empty one, so the same
        // checks serve all rows. The last one makes sure that a failed download leaves no partial
        // file under the final name.
        QVERIFY2(ok == message.isEmpty(), qPrintable(error));
        QVERIFY2(error.contains(message), qPrintable(error));
        QCOMPARE(QFileInfo::exists(file), ok);
    }

    // The cap of an installer download: its declared size with a margin, never above the
    // overall cap.
    void installerLimit_data()
    {
        QTest::addColumn<qint64>("declared");
        QTest::addColumn<qint64>("limit");
        const qint64 mib = 1024 * 1024;
        QTest::newRow("no size") << qint64(0) << InstallScript::maxInstallerBytes;
        QTest::newRow("negative") << qint64(-5) << InstallScript::maxInstallerBytes;
        // 4 MiB declared give 4 + 1 + 16 = 21 MiB. 1800 MiB lie close enough to the cap that the
        // margin would pass it, so the cap itself is expected.
        QTest::newRow("small") << 4 * mib << 4 * mib + mib + 16 * mib;
        QTest::newRow("near the cap") << 1800 * mib << InstallScript::maxInstallerBytes;
        // The cast comes before the shift, as 8 << 30 does not fit into an int.
        QTest::newRow("above the cap") << (qint64(8) << 30) << InstallScript::maxInstallerBytes;
    }
    void installerLimit()
    {
        QFETCH(qint64, declared);
        QFETCH(qint64, limit);
        QCOMPARE(InstallScript::installerLimit(declared), limit);
    }

    // The script's "packageSize" is the installer's declared size; anything but a positive
    // number of bytes declares none.
    void declaredInstallerSize_data()
    {
        QTest::addColumn<QByteArray>("size");
        QTest::addColumn<qint64>("declared");
        QTest::newRow("bytes") << QByteArray("52428800") << qint64(52428800);
        QTest::newRow("none") << QByteArray() << qint64(0);
        QTest::newRow("text") << QByteArray("big") << qint64(0);
        QTest::newRow("zero") << QByteArray("0") << qint64(0);
        QTest::newRow("negative") << QByteArray("-100") << qint64(0);
        // A well-formed number that no 64-bit integer can hold. Converting it without a check of
        // the range would be undefined, so it has to count as no declaration.
        QTest::newRow("overflowing") << QByteArray("1e300") << qint64(0);
    }
    void declaredInstallerSize()
    {
        QFETCH(QByteArray, size);
        QFETCH(qint64, declared);
        QByteArray yaml = "Name: Sized\ninstaller:\n  url: https://example.org/setup.exe\n  sha256: "
                          + QByteArray(64, 'a') + "\n";
        // The row "none" leaves the line out altogether; the other rows write the value in quotes,
        // so it reaches the parser as text, numbers included.
        if (!size.isEmpty())
            yaml += "packageSize: '" + size + "'\n";
        QString error;
        const InstallScript script = InstallScript::parse(yaml, &error);
        // A useless size is no error of the script: it is read as 0, and installerLimit() then
        // falls back to the overall cap.
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(script.installer.declaredBytes, declared);
    }

    // Names taken from a bottle keep only their visible text.
    void plainNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("plain");
        QTest::newRow("plain") << QStringLiteral("Kavlin Console") << QStringLiteral("Kavlin Console");
        // Characters that turn the writing direction vanish without leaving a space. Shown with
        // the override, this name would look as if it ended in "exe.png".
        QTest::newRow("right-to-left override") << QStringLiteral("photo\u202Egnp.exe") << QStringLiteral("photognp.exe");
        QTest::newRow("every embedding and override") << QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De\u202Ef")
                                                      << QStringLiteral("abcdef");
        QTest::newRow("isolates") << QStringLiteral("\u2066a\u2067b\u2068c\u2069") << QStringLiteral("abc");
        QTest::newRow("marks") << QStringLiteral("a\u200Eb\u200Fc\u061Cd") << QStringLiteral("abcd");
        QTest::newRow("newline") << QStringLiteral("Setup\nOK") << QStringLiteral("Setup OK");
        // White space and control characters become spaces, and a run of them becomes one:
        // "\r\n\t" gives a single space. Dropping them instead would glue two words together.
        QTest::newRow("carriage return and tab") << QStringLiteral("A\r\n\tB") << QStringLiteral("A B");
        QTest::newRow("line and paragraph separators") << QStringLiteral("A\u2028B\u2029C") << QStringLiteral("A B C");
        QTest::newRow("C0, DEL and C1 controls") << QStringLiteral("a\u0001b\u007Fc\u0085d\u009Be")
                                                 << QStringLiteral("a b c d e");
        // The override goes, the line break turns into a space, and then the spaces are joined and
        // trimmed. The order matters: trimming first would stop at the invisible character and
        // leave a space behind it.
        QTest::newRow("ends trimmed, runs joined") << QStringLiteral("  \u202E \n Tool   Box \t") << QStringLiteral("Tool Box");
        // The result may be empty, so a caller that shows the name needs something to fall back
        // on.
        QTest::newRow("nothing visible") << QStringLiteral("\u202E\n\u2066 ") << QString();
        QTest::newRow("other scripts kept") << QStringLiteral("\u0645\u062B\u0627\u0644 \u4F8B") << QStringLiteral("\u0645\u062B\u0627\u0644 \u4F8B");
        QTest::newRow("zero-width characters, byte order mark, soft hyphen")
            << QStringLiteral("a\u200Bb\u200Cc\u200Dd\u2060e\uFEFFf\u00ADg") << QStringLiteral("abcdefg");
        // These characters take two UTF-16 units each, so a check of single units would miss them.
        // The row after this one keeps an emoji, which shows that pairs are not dropped wholesale.
        QTest::newRow("tag characters (outside the first plane)")
            << QStringLiteral("Tool\U000E0041\U000E007F") << QStringLiteral("Tool");
        QTest::newRow("characters outside the first plane kept") << QStringLiteral("A\U0001F600B") << QStringLiteral("A\U0001F600B");
        // The first half stands before a "B" and the second at the end, so neither has its
        // partner. Such halves cannot be encoded as UTF-8 and are removed.
        QTest::newRow("half of a pair") << (QStringLiteral("A") + QChar(0xD800) + QStringLiteral("B") + QChar(0xDC00))
                                        << QStringLiteral("AB");
        QTest::newRow("no-break and wide spaces") << QStringLiteral("A\u00A0\u3000B") << QStringLiteral("A B");
    }
    void plainNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, plain);
        QCOMPARE(plainName(name), plain);
    }

    // File names made of such names: one entry of the folder, visible, within the bytes a
    // file name may have.
    void plainFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << QStringLiteral("Tool Box") << 200 << QStringLiteral("Tool Box");
        // First cleaned like any name, so the override vanishes and the newline becomes a space,
        // and only then made fit for a file.
        QTest::newRow("right-to-left override and newline") << QStringLiteral("photo\u202Egnp\n.exe") << 200
                                                             << QStringLiteral("photognp .exe");
        QTest::newRow("slashes") << QStringLiteral("a/b\\c") << 200 << QStringLiteral("a_b_c");
        // A leading dot would hide the file, and ".." would name the parent folder. The underscore
        // in front settles both without losing any of the name.
        QTest::newRow("hidden") << QStringLiteral(".profile") << 200 << QStringLiteral("_.profile");
        QTest::newRow("parent folder") << QStringLiteral("..") << 200 << QStringLiteral("_..");
        // Each of these characters takes 3 bytes in UTF-8, so 8 bytes hold two of them (6) and the
        // cut falls back to the last whole one.
        QTest::newRow("cut between characters") << QStringLiteral("\u4F8B\u4F8B\u4F8B") << 8 << QStringLiteral("\u4F8B\u4F8B");
        // 2 bytes and a character of 4 make 6, one too many for 5. The pair is dropped whole, as
        // half of it would not be a character.
        QTest::newRow("pair never cut") << QStringLiteral("ab\U0001F600") << 5 << QStringLiteral("ab");
        // Cut at 3 bytes the name is "ab " with a space at its end, so trimming has to come after
        // the cut as well as before.
        QTest::newRow("space at the cut trimmed") << QStringLiteral("ab cd") << 3 << QStringLiteral("ab");
    }
    void plainFileNames()
    {
        QFETCH(QString, name);
        QFETCH(int, maxBytes);
        QFETCH(QString, fileName);
        QCOMPARE(plainFileName(name, maxBytes), fileName);
        // Measured in UTF-8 bytes, as file systems limit names by bytes and not by characters.
        QVERIFY(plainFileName(name, maxBytes).toUtf8().size() <= maxBytes);
    }
};

// Runs with a QCoreApplication and no display. The download tests need its event loop. The moc
// file is included because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestDaemonStore)
#include "tst_daemonstore.moc"
