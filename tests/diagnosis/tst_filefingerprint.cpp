// The file fingerprint against an independent computation with Python's hashlib.
#include "filefingerprint.h"

#include "kwbtest.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// The fingerprint as Python computes it from the sampling rule.
QString pythonFingerprint(const QString &path)
{
    // The buffer is 11 MiB of zeros, filled with the last 1 MiB of the file first and its first 10
    // MiB after that. The two parts may overlap: at exactly 1 MiB both are the whole file, so it
    // stands twice in the buffer and the other 9 MiB stay zero.
    const QString script = QStringLiteral(
        "import hashlib, os, sys\n"
        "p = sys.argv[1]\n"
        "size = os.path.getsize(p)\n"
        "buf = bytearray(11 * 1024 * 1024)\n"
        "with open(p, 'rb') as f:\n"
        "    if size >= 1024 * 1024:\n"
        "        f.seek(size - 1024 * 1024)\n"
        "        tail = f.read(1024 * 1024)\n"
        "        buf[0:len(tail)] = tail\n"
        "        f.seek(0)\n"
        "        head = f.read(10 * 1024 * 1024)\n"
        "        buf[len(tail):len(tail) + len(head)] = head\n"
        "    else:\n"
        "        data = f.read()\n"
        "        buf[0:len(data)] = data\n"
        "print(hashlib.md5(bytes(buf)).hexdigest())\n");
    const KwbTest::RunResult r = KwbTest::run(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
    return QString::fromLatin1(r.out).trimmed();
}

// The page number i / 4096 is added so that neighbouring 4096-byte pages differ: byte 0 is 0 and
// byte 4096 is 1, though i * 7 gives 0 for both. A read that starts a page off therefore changes
// the digest.
QByteArray pattern(qint64 size)
{
    QByteArray data(int(size), '\0');
    for (qint64 i = 0; i < size; ++i)
        data[int(i)] = char((i * 7 + i / 4096) & 0xff);
    return data;
}

// An empty path stands for a failed open or a short write.
QString writeTemp(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QString();
    return path;
}

} // namespace

class TestFileFingerprint : public QObject
{
    Q_OBJECT

private slots:
    void matchesIndependentComputation_data();
    void matchesIndependentComputation();
    void zeroPaddingUnderOneMebibyte();
    void middleOfLargeFileIgnored();
    void missingFile();
};

void TestFileFingerprint::matchesIndependentComputation_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("empty") << qint64(0);
    QTest::newRow("small") << qint64(5000);
    // The last size that takes the plain branch; one byte more and the tail-and-head layout
    // applies.
    QTest::newRow("1 MiB - 1") << qint64(1048575);
    QTest::newRow("exactly 1 MiB") << qint64(1048576);
    QTest::newRow("5 MiB") << qint64(5 * 1048576 + 13);
    QTest::newRow("exactly 10 MiB") << qint64(10485760);
    QTest::newRow("30 MiB") << qint64(30 * 1048576);
}

void TestFileFingerprint::matchesIndependentComputation()
{
    QFETCH(qint64, size);
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "f.bin", pattern(size));
    QVERIFY(!path.isEmpty());
    const QString expected = pythonFingerprint(path);
    // An MD5 digest is 32 hex digits. Without this check, a Python run that printed nothing would
    // give an empty expectation, which an empty result from fileMd5() would match.
    QCOMPARE(expected.size(), 32);
    QCOMPARE(fileMd5(path), expected);
}

void TestFileFingerprint::zeroPaddingUnderOneMebibyte()
{
    QTemporaryDir dir;
    const QByteArray data = pattern(1000);
    // Both files fill the buffer alike, 1000 pattern bytes and then zeros, so the file's length
    // has no part in the digest.
    QCOMPARE(fileMd5(writeTemp(dir, "a", data)), fileMd5(writeTemp(dir, "b", data + QByteArray(500, '\0'))));
}

void TestFileFingerprint::middleOfLargeFileIgnored()
{
    QTemporaryDir dir;
    QByteArray data = pattern(30 * 1048576);
    const QString before = fileMd5(writeTemp(dir, "a", data));
    // Offset 20 MiB lies behind the head (0 to 10 MiB) and before the tail (29 to 30 MiB). XOR
    // with a non-zero value is sure to change the byte.
    data[20 * 1048576] = char(data[20 * 1048576] ^ 0x55);
    QCOMPARE(fileMd5(writeTemp(dir, "b", data)), before);
    // Five bytes into the tail, so this change has to show.
    data[29 * 1048576 + 5] = char(data[29 * 1048576 + 5] ^ 0x55);
    QVERIFY(fileMd5(writeTemp(dir, "c", data)) != before);
}

void TestFileFingerprint::missingFile()
{
    QCOMPARE(fileMd5("/nonexistent/file.exe"), QString());
}

QTEST_GUILESS_MAIN(TestFileFingerprint)
#include "tst_filefingerprint.moc"
