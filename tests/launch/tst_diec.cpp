/*
 * Runs the diec script as a separate process and checks its exit code and JSON output. The
 * detection rows pair file content with the expected file type and first finding; the content
 * comes from prebuilt Windows programs, from such programs with bytes appended or cut off, or from
 * dotnetImage(). Each row is written to a temporary file and scanned there. A second test covers
 * paths that cannot be read as ordinary files, where the script has to fail without output.
 */
#include "kwbtest.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>

namespace {

// PE fields are little-endian whatever the host's byte order is. The offset is not checked, so the
// caller's array must already be large enough.
void put16(QByteArray &b, int at, quint16 v) { qToLittleEndian(v, b.data() + at); }
void put32(QByteArray &b, int at, quint32 v) { qToLittleEndian(v, b.data() + at); }

// A minimal .NET assembly image: PE32 headers, one section holding the CLI header and a
// metadata root that names the runtime version.
QByteArray dotnetImage(const QByteArray &runtimeVersion)
{
    // 0x200 bytes of headers followed by 0x200 bytes of section data. Later writes replace bytes
    // in place, which keeps these offsets valid.
    QByteArray b(0x400, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 0x3c, 0x40);
    b.replace(0x40, 4, QByteArray("PE\0\0", 4));
    put16(b, 0x44, 0x14c);       // i386
    put16(b, 0x46, 1);           // one section
    put16(b, 0x54, 0xe0);        // optional header size
    put16(b, 0x56, 0x0102);
    // The PE header starts at 0x40; its 4-byte signature and 20-byte file header put the optional
    // header at 0x58.
    const int opt = 0x58;
    put16(b, opt, 0x10b);        // PE32
    put32(b, opt + 92, 16);      // data directories
    // Directory entries are 8 bytes each and start 96 bytes into the optional header. Entry 14 is
    // the CLI header: 0x58 + 96 + 112 = 0x128.
    put32(b, opt + 96 + 14 * 8, 0x2000); // CLI header
    put32(b, opt + 96 + 14 * 8 + 4, 72);
    const int section = opt + 0xe0;
    b.replace(section, 5, ".text");
    put32(b, section + 8, 0x1000);  // virtual size
    put32(b, section + 12, 0x2000); // virtual address
    put32(b, section + 16, 0x200);  // raw size
    put32(b, section + 20, 0x200);  // raw offset
    put32(b, 0x200, 72);
    // An address in memory, not a file offset. The section maps 0x2000 to offset 0x200, so 0x2048
    // is found at 0x248, where "BSJB" is written below.
    put32(b, 0x208, 0x2048);        // metadata
    put32(b, 0x20c, 0x100);
    b.replace(0x248, 4, "BSJB");
    put16(b, 0x24c, 1);
    put16(b, 0x24e, 1);
    // Length of the version field, padded to a multiple of four: "v4.0.30319" has 10 characters
    // and the zeros already there fill it to 12.
    put32(b, 0x254, 12);
    b.replace(0x258, runtimeVersion.size(), runtimeVersion);
    return b;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The shipped Detect It Easy stand-in ("diec/diec" of the share folder) on real test
// programs, a real NSIS installer and small images built here.
class TestDiec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void detects_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("filetype");
        QTest::addColumn<QString>("firstValue");

        const QByteArray console = fileBytes(KwbTest::winprog32("console.exe"));
        // Several rows below are built on this program, and fileBytes() returns an empty array
        // when it cannot read a file.
        QVERIFY(!console.isEmpty());
        QTest::newRow("console program") << console << "PE32" << "";
        QTest::newRow("64-bit console program") << fileBytes(KwbTest::winprog("console.exe")) << "PE64" << "";
        QTest::newRow("nsis installer") << fileBytes(KwbTest::winprog32("kwbsetup.exe")) << "PE32"
                                        << "Installer: Nullsoft Scriptable Install System(3.08)";
        QTest::newRow("64-bit nsis installer") << fileBytes(KwbTest::winprog("kwbsetup.exe")) << "PE64"
                                               << "Installer: Nullsoft Scriptable Install System(3.08)";
        QTest::newRow("visual basic 6") << fileBytes(KwbTest::winprog32("vb6runtime.exe")) << "PE32"
                                        << "Compiler: Microsoft Visual Basic(6.0)";
        // The explicit length of 31 keeps the two closing zero bytes after the 29 visible
        // characters; without it the array would end at the first zero.
        QTest::newRow("inno setup data") << console + QByteArray("Inno Setup Setup Data (6.2.2)\0\0", 31)
                                         << "PE32" << "Installer: Inno Setup(6.2.2)";
        // The same signature gives "Binary" when it opens the file, as in "msi package", but
        // "PE32" when it follows a program.
        QTest::newRow("msi carried by a stub") << console + QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(512, '\0')
                                               << "PE32" << "Installer: Microsoft Installer (MSI)";
        QTest::newRow("zip appended") << console + QByteArray("PK\x03\x04", 4) + QByteArray(64, 'z')
                                      << "PE32" << "Archive: ZIP[appended]";
        QTest::newRow("msi package") << QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(1024, '\0')
                                     << "Binary" << "Installer: Microsoft Installer (MSI)";
        QTest::newRow(".net 4") << dotnetImage("v4.0.30319") << "PE32" << "Library: .NET(v4.0.30319)";
        QTest::newRow(".net 2") << dotnetImage("v2.0.50727") << "PE32" << "Library: .NET(v2.0.50727)";
        // The cut at 0x24a falls inside the "BSJB" signature at 0x248, so .NET is still known from
        // the CLI header but no version can be read.
        QTest::newRow(".net cut in its metadata") << dotnetImage("v4.0.30319").left(0x24a) << "PE32"
                                                  << "Library: .NET";
        // 100 bytes hold the 64-byte DOS header but can't hold complete PE headers, so the file
        // counts as plain MSDOS.
        QTest::newRow("headers cut short") << console.left(100) << "MSDOS" << "";
        QTest::newRow("text") << QByteArray("just text\n") << "Binary" << "";
        QTest::newRow("empty") << QByteArray() << "Binary" << "";
    }

    void detects()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, filetype);
        QFETCH(QString, firstValue);
        QTemporaryDir dir;
        QFile file(dir.filePath("input.exe"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closed first, so that the other process sees all the bytes.
        file.close();

        const KwbTest::RunResult result = KwbTest::run(diec(), {"--json", file.fileName()});
        QCOMPARE(result.exitCode, 0);
        QJsonParseError error;
        const QJsonObject out = QJsonDocument::fromJson(result.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonArray detects = out.value("detects").toArray();
        QCOMPARE(detects.size(), 1);
        QCOMPARE(detects.at(0).toObject().value("filetype").toString(), filetype);
        const QJsonArray values = detects.at(0).toObject().value("values").toArray();
        // With no findings, at(0) is undefined and turns into an empty string, so rows expecting
        // "" also accept an empty list.
        QCOMPARE(values.at(0).toObject().value("string").toString(), firstValue);
        for (const QJsonValue &v : values) {
            for (const char *key : {"type", "name", "version", "string"})
                QVERIFY2(v.toObject().value(key).isString(), key);
        }
    }

    void unreadableFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        // What a program can put at the name of a program: never waited on or read.
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("device") << "device";
    }
    void unreadableFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = QStringLiteral("/nonexistent/setup.exe");
        if (kind == QLatin1String("pipe")) {
            path = dir.filePath("setup.exe");
            // Nothing ever opens the writing end, so simply opening this pipe for reading would
            // block.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("device")) {
            path = dir.filePath("setup.exe");
            // /dev/zero never reaches its end, so reading the whole file would not finish. The
            // link gives it an ordinary program name.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        }
        const KwbTest::RunResult result = KwbTest::run(diec(), {"--json", path});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.out.isEmpty());
    }

private:
    static QString diec() { return KwbTest::shareDir() + QStringLiteral("/diec/diec"); }
};

QTEST_GUILESS_MAIN(TestDiec)
#include "tst_diec.moc"
