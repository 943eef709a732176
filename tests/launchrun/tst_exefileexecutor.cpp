// The executor's pure parts: the bottle name of an executable, the decision taken when
// a launch has ended, and the program icon from the share folder's icon script.
#include "exefileexecutor.h"

#include <filefingerprint.h>
#include <kwbtest.h>

#include <QDirIterator>
#include <QImage>
#include <QtEndian>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using Decision = ExeFileExecutor::Decision;
// Registers the enum with Qt's meta-type system, which addColumn and QFETCH need to carry a
// Decision in a data row. The macro specialises a Qt template, so it has to stay outside the
// anonymous namespace below.
Q_DECLARE_METATYPE(ExeFileExecutor::Decision)

namespace {

// window.exe's icon images have a top half of one colour, a bottom half of another and a
// transparent top-right pixel (tests/winprogs/make_icon.py).
struct IconLook {
    // Side in pixels of a square image. iconMismatch works out the far corner from it, and
    // iconExtractor looks up the expected look by it.
    int size;
    QRgb top;
    QRgb bottom;
};

// Gives an empty string for a match, otherwise the first difference found, worded for QVERIFY2. It
// samples three corners instead of comparing whole images: top-left for the upper colour,
// bottom-right for the lower one, top-right for transparency.
QString iconMismatch(const QImage &image, const IconLook &look)
{
    // The null and size checks must come before the pixel reads, because pixel() is only valid for
    // coordinates inside the image.
    if (image.isNull())
        return QStringLiteral("no image");
    if (image.size() != QSize(look.size, look.size))
        return QStringLiteral("size %1x%2").arg(image.width()).arg(image.height());
    const int last = look.size - 1;
    // The comparison covers alpha too: qRgb sets it to 255, so a corner with the right colour but
    // partly transparent is a mismatch.
    if (image.pixel(0, 0) != look.top || image.pixel(last, last) != look.bottom)
        return QStringLiteral("colours %1 %2").arg(image.pixel(0, 0), 0, 16).arg(image.pixel(last, last), 0, 16);
    if (qAlpha(image.pixel(last, 0)) != 0)
        return QStringLiteral("top-right pixel not transparent");
    return {};
}

// A 64-bit PE file whose only resources are one icon group and one icon image: the group
// names the image (id 1) `count` times, each time with the size given by sizeOf(i) (256
// is stored as 0), and the image is a PNG signature and a header announcing pngSide x
// pngSide pixels, followed by filler up to imageBytes.
QByteArray craftedIconExe(int imageBytes, int count, bool distinctSizes, quint32 pngSide = 256)
{
    // Both helpers take the array by reference and write in the little-endian order of PE files,
    // whatever the host's order. They overwrite bytes in place, so the array must already have its
    // full size.
    auto put16 = [](QByteArray &b, int at, quint16 v) { qToLittleEndian(v, b.data() + at); };
    auto put32 = [](QByteArray &b, int at, quint32 v) { qToLittleEndian(v, b.data() + at); };
    const int groupAt = 0x90;
    const int groupSize = 6 + 14 * count;
    // Rounds the end of the group up to a multiple of 16. With 256 entries the group takes 6 + 14
    // * 256 = 3590 bytes from offset 144, which ends at 3734, so the image starts at 3744 (0xea0).
    const int imageAt = (groupAt + groupSize + 15) & ~15;
    const int rsrcSize = imageAt + imageBytes;
    // The address the resource section has once loaded. Data entries hold such addresses, not file
    // offsets: with 256 entries the image is at 0x1000 + 0xea0 = 0x1ea0, which a reader maps back
    // to file offset 0x200 + 0xea0 = 0x10a0.
    const quint32 rva = 0x1000;

    // Headers fill the first 0x200 bytes and the resource section the rest. Zero filling matters,
    // since header and directory fields not set below count as 0.
    QByteArray file(0x200 + rsrcSize, '\0');
    file[0] = 'M';
    file[1] = 'Z';
    // The DOS header's pointer to the PE signature, which is written at 0x40. The 20-byte file
    // header follows at 0x44, and the optional header at 0x58.
    put32(file, 0x3c, 0x40);
    file.replace(0x40, 4, QByteArray("PE\0\0", 4));
    put16(file, 0x44, 0x8664);
    put16(file, 0x46, 1);            // one section
    put16(file, 0x54, 0xf0);         // optional header size
    const int optional = 0x58;
    put16(file, optional, 0x20b);
    put32(file, optional + 108, 16); // data directories
    // The resource entry is the third data directory: in a 64-bit optional header the directories
    // start at 112 and take 8 bytes each, so 112 + 2 * 8 = 128.
    put32(file, optional + 128, rva);
    put32(file, optional + 132, rsrcSize);
    const int section = optional + 0xf0;
    file.replace(section, 5, QByteArray(".rsrc"));
    // Virtual size, virtual address, raw size and raw offset of the section. Address and offset
    // must agree with rva and the 0x200 bytes of headers, or the resource addresses lead
    // elsewhere.
    put32(file, section + 8, rsrcSize);
    put32(file, section + 12, rva);
    put32(file, section + 16, rsrcSize);
    put32(file, section + 20, 0x200);

    // Offsets inside the resource tree count from here. A directory has a 16-byte header with its
    // count of numbered entries at 14, then 8 bytes per entry. The high bit in an entry's second
    // word marks a subdirectory; without it the word points to a data entry. The tree goes
    // straight from the id to the data, with no language level.
    const int r = 0x200;
    put16(file, r + 14, 2);                          // root: icons and icon groups
    put32(file, r + 0x10, 3);
    put32(file, r + 0x14, 0x80000000u | 0x30);
    put32(file, r + 0x18, 14);
    put32(file, r + 0x1c, 0x80000000u | 0x50);
    put16(file, r + 0x30 + 14, 1);                   // icon 1 -> data entry at 0x70
    put32(file, r + 0x40, 1);
    put32(file, r + 0x44, 0x70);
    put16(file, r + 0x50 + 14, 1);                   // group 1 -> data entry at 0x80
    put32(file, r + 0x60, 1);
    put32(file, r + 0x64, 0x80);
    put32(file, r + 0x70, rva + imageAt);
    put32(file, r + 0x74, imageBytes);
    put32(file, r + 0x80, rva + groupAt);
    put32(file, r + 0x84, groupSize);
    put16(file, r + groupAt + 2, 1);
    put16(file, r + groupAt + 4, count);
    for (int i = 0; i < count; ++i) {
        const int at = r + groupAt + 6 + 14 * i;
        // With distinctSizes and 256 entries, the sizes run from 256 for i = 0 down to 1 for i =
        // 255, so no two entries agree.
        const int size = distinctSizes ? 256 - i % 256 : 256;
        // Width and height are one byte each, so the mask turns 256 into 0 and leaves 1 to 255 as
        // they are.
        file[at] = file[at + 1] = char(size & 0xff);
        put16(file, at + 4, 1);
        put16(file, at + 6, 32);
        put32(file, at + 8, imageBytes);
        // The same id in each entry: the group claims many images while the file holds one.
        put16(file, at + 12, 1);
    }
    // The length is given because the literal contains zero bytes, at which a plain conversion
    // would stop. The 16 bytes are the PNG signature, the header chunk's length and its name.
    file.replace(r + imageAt, 16, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    // Width, then height, big-endian as PNG stores numbers, unlike the PE fields above.
    qToBigEndian(pngSide, file.data() + r + imageAt + 16);
    qToBigEndian(pngSide, file.data() + r + imageAt + 20);
    // Replaces exactly as many bytes as it inserts, so the file keeps its size. imageBytes must be
    // at least 24, the part already written. The filler is no valid PNG data, so the image cannot
    // be decoded.
    file.replace(r + imageAt + 24, imageBytes - 24, QByteArray(imageBytes - 24, 'x'));
    return file;
}

// The expected looks of window.exe's icon images, one for each size; iconExtractor relies on the
// sizes being distinct.
const IconLook png16{16, qRgb(255, 0, 255), qRgb(0, 255, 255)};
const IconLook palette32{32, qRgb(255, 0, 0), qRgb(0, 255, 0)};
const IconLook alpha48{48, qRgb(0, 0, 255), qRgb(255, 255, 0)};

} // namespace

// Qt Test runs each _data slot first and then the slot of the same name once for each row. The
// executor is used only through its static functions, so no launch, bottle or backend is involved;
// the icon tests run the script as a separate process.
class TestExeFileExecutor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected value is only the part before the checksum, which depends on the file's content
    // and is appended in the test.
    void safeExeName_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("expectedPrefix");
        QTest::newRow("short") << "setup.exe"
                               << "setup.exe";
        // 46 letters and the 4 characters of ".exe" make exactly 50, the longest name kept whole;
        // the checksum then follows without a dash.
        QTest::newRow("exactly 50, no dash") << QString(46, QLatin1Char('a')) + ".exe" << QString(46, QLatin1Char('a')) + ".exe";
        // 56 letters and ".exe" make 60. The cut at 50 drops the extension as well, and a dash
        // separates the shortened name from the checksum.
        QTest::newRow("60 cut to 50 and dash") << QString(56, QLatin1Char('b')) + ".exe" << QString(50, QLatin1Char('b')) + "-";
        QTest::newRow("unsafe characters") << "My $Game [v1] (x86) *?.exe"
                                           << "MyGamev1x86.exe";
        QTest::newRow("tab and newline") << "a\tb\nc.exe"
                                         << "abc.exe";
    }

    void safeExeName()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, expectedPrefix);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("MZ some bytes");
        // Closing flushes the buffered bytes; the checksum is taken from the file on disk.
        file.close();
        const QString md5 = fileMd5(path);
        // Guards the comparison below: an empty checksum on both sides would otherwise let it
        // pass.
        QCOMPARE(md5.size(), 32);
        QCOMPARE(ExeFileExecutor::safeExeName(path), expectedPrefix + md5);
    }

    // Each row is one state at the end of a launch. Several rows differ from a neighbour in a
    // single column, which shows what that column decides.
    void decide_data()
    {
        QTest::addColumn<bool>("components");
        QTest::addColumn<bool>("fonts");
        QTest::addColumn<bool>("dlls");
        QTest::addColumn<bool>("attempted");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("staging");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<int>("mode");
        QTest::addColumn<Decision>("expected");
        QTest::addColumn<bool>("repository");

        QTest::newRow("components offered") << true << false << false << false << false << false << false << 1 << Decision::OfferRepair << true;
        // Findings that remain after a repair was attempted are applied without a new offer, even
        // though the launch failed and a staging runner is available.
        QTest::newRow("components after repair") << true << true << true << true << true << true << false << 1 << Decision::ApplyFixes << true;
        QTest::newRow("fonts offered") << false << true << false << false << false << false << false << 1 << Decision::OfferRepairIfMode << true;
        QTest::newRow("dlls after repair") << false << false << true << true << false << false << false << 0 << Decision::ApplyFixes << true;
        // The next three rows each change one input of this one: mode 0 gives FailNoRetry, and no
        // staging runner or an earlier repair gives ReportFailure.
        QTest::newRow("no window, staging offered") << false << false << false << false << true << true << false << 1 << Decision::OfferStagingRetry << true;
        QTest::newRow("no window, program run") << false << false << false << false << true << true << false << 0 << Decision::FailNoRetry << true;
        QTest::newRow("no window, no staging") << false << false << false << false << true << false << false << 1 << Decision::ReportFailure << true;
        QTest::newRow("no window after repair") << false << false << false << true << true << true << false << 1 << Decision::ReportFailure << true;
        QTest::newRow("clean end") << false << false << false << false << false << true << false << 1 << Decision::ReportSuccess << true;
        QTest::newRow("clean end after repair") << false << false << false << true << false << true << false << 0 << Decision::ReportSuccess << true;
        QTest::newRow("outcome given already") << false << false << false << true << true << false << true << 1 << Decision::Nothing << true;
        // Without a component repository a repair that needs components cannot work: none
        // is offered. One of fonts or DLLs alone still is.
        QTest::newRow("components, no repository") << true << false << false << false << false << false << false << 1 << Decision::FailNoRepository << false;
        // Missing components outweigh the fonts and DLLs found with them, so no partial repair is
        // offered.
        QTest::newRow("components and fonts, no repository") << true << true << true << false << true << false << false << 1 << Decision::FailNoRepository << false;
        QTest::newRow("fonts, no repository") << false << true << false << false << false << false << false << 1 << Decision::OfferRepairIfMode << false;
    }

    void decide()
    {
        QFETCH(bool, components);
        QFETCH(bool, fonts);
        QFETCH(bool, dlls);
        QFETCH(bool, attempted);
        QFETCH(bool, failed);
        QFETCH(bool, staging);
        QFETCH(bool, reported);
        QFETCH(int, mode);
        QFETCH(Decision, expected);
        QFETCH(bool, repository);
        ExeFileExecutor::Findings findings;
        findings.componentsInstallable = repository;
        findings.components = components;
        findings.fonts = fonts;
        findings.dlls = dlls;
        findings.fixAttempted = attempted;
        findings.launchFailed = failed;
        findings.stagingAvailable = staging;
        findings.outcomeReported = reported;
        findings.mode = mode;
        QCOMPARE(ExeFileExecutor::decide(findings), expected);
    }

    // The icon script on real executables and on files it must refuse with a message: the
    // largest image under the given name (--no-convert), or every image in a folder of its
    // size; an earlier output of the same name never survives a failure.
    void iconExtractor_data()
    {
        QTest::addColumn<QString>("source");     // a test program, or "text" / "truncated"
        QTest::addColumn<QStringList>("options");
        // For the largest image this is the output's file name; otherwise it is the base name of
        // the PNG in each size folder.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("outputs"); // relative to the folder
        // Runs parallel to outputs: entry i is the size of the image expected at output i.
        QTest::addColumn<QList<int>>("looks");    // 16, 32, 48

        const QStringList noConvert{QStringLiteral("--no-convert")};
        QTest::newRow("64-bit, largest") << KwbTest::winprog("window.exe") << noConvert << "window.exe" << 0 << QString()
                                         << QStringList{"window.exe"} << QList<int>{48};
        QTest::newRow("32-bit, every size") << KwbTest::winprog32("window.exe") << QStringList() << "icon" << 0 << QString()
                                            << QStringList{"16x16/icon.png", "32x32/icon.png", "48x48/icon.png"}
                                            << QList<int>{16, 32, 48};
        QTest::newRow("no icon") << KwbTest::winprog("console.exe") << noConvert << "window.exe" << 1 << "has no icon"
                                 << QStringList() << QList<int>();
        QTest::newRow("truncated") << "truncated" << noConvert << "window.exe" << 1 << "truncated" << QStringList() << QList<int>();
        QTest::newRow("text file") << "text" << noConvert << "window.exe" << 1 << "no MZ header" << QStringList() << QList<int>();
        QTest::newRow("missing file") << "/nonexistent/kwb.exe" << noConvert << "window.exe" << 1 << "No such file"
                                      << QStringList() << QList<int>();
        // A name with a path in it is refused as wrong usage, with exit code 2 instead of the 1
        // for an unusable input file.
        QTest::newRow("name leaving the folder") << KwbTest::winprog("window.exe") << noConvert << "../window.exe" << 2 << "usage"
                                                 << QStringList() << QList<int>();
    }

    void iconExtractor()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, options);
        QFETCH(QString, name);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(QStringList, outputs);
        QFETCH(QList<int>, looks);

        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("icons"));
        QVERIFY(QDir().mkpath(folder));
        QString exe = source;
        if (source == QLatin1String("text") || source == QLatin1String("truncated")) {
            exe = dir.filePath(QStringLiteral("input.exe"));
            // Local to this block, so its destructor flushes and closes the file before the script
            // starts.
            QFile file(exe);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (source == QLatin1String("text")) {
                file.write(QByteArray("This is a text file, not a program.\n").repeated(8));
            } else {
                // Cut inside the icon's PNG image.
                QFile whole(KwbTest::winprog("window.exe"));
                QVERIFY(whole.open(QIODevice::ReadOnly));
                const QByteArray data = whole.readAll();
                const int png = data.indexOf("\x89PNG");
                QVERIFY(png > 0);
                // Keeps the PNG's 8-byte signature and nothing after it, so the resource tables
                // promise more bytes than the file has.
                file.write(data.left(png + 8));
            }
        }
        // An icon left by an earlier file of the same name.
        QFile stale(folder + QLatin1Char('/') + QFileInfo(name).fileName());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        // This text is no PNG, so a successful row that left it in place would fail when the image
        // is loaded.
        stale.write("old icon");
        stale.close();

        QProcess script;
        script.start(KwbTest::shareDir() + QStringLiteral("/scripts/icon_extractor.py"), options + QStringList{exe, name, folder});
        QVERIFY(script.waitForFinished(60000));
        const QString errors = QString::fromUtf8(script.readAllStandardError());
        // Python also exits with 1 on an uncaught exception, so the exit code alone could not tell
        // a crash from a refusal with a message.
        QVERIFY2(!errors.contains(QStringLiteral("Traceback")), qPrintable(errors));
        QCOMPARE(script.exitStatus(), QProcess::NormalExit);
        QCOMPARE(script.exitCode(), exitCode);
        // Rows that succeed have an empty message, which every string contains, so this checks
        // only the refusals.
        QVERIFY2(errors.contains(message), qPrintable(errors));

        const QList<IconLook> all{png16, palette32, alpha48};
        for (int i = 0; i < outputs.size(); ++i) {
            // The format is named because the output can be called window.exe while holding a PNG.
            const QImage image(folder + QLatin1Char('/') + outputs.at(i), "PNG");
            // The result is used without a check for the end, so each value in looks must be 16,
            // 32 or 48.
            const IconLook look = *std::find_if(all.begin(), all.end(), [&](const IconLook &l) { return l.size == looks.at(i); });
            const QString mismatch = iconMismatch(image.convertToFormat(QImage::Format_ARGB32), look);
            QVERIFY2(mismatch.isEmpty(), qPrintable(outputs.at(i) + QStringLiteral(": ") + mismatch));
        }
        // Limited to refused input files; the row with wrong usage ends with 2 and makes no claim
        // about the old icon.
        if (exitCode == 1)
            QVERIFY(!stale.exists());
    }

    // Icon groups that name one image many times: the image is read once and written
    // once, and an image past the size an icon can have (in bytes, or in the pixels its
    // PNG header announces, whatever the group says) is refused. The script runs with
    // its address space bounded to a few dozen times the file's size.
    void craftedIcon_data()
    {
        QTest::addColumn<int>("imageBytes");
        QTest::addColumn<int>("pngSide");
        QTest::addColumn<bool>("distinctSizes");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("outputs");
        const QStringList noConvert{QStringLiteral("--no-convert")};
        // Reading the image anew for each entry would take 256 * 1000 KiB = 250 MiB, more than the
        // 128 MiB the script is given.
        QTest::newRow("one image named 256 times") << 1000 * 1024 << 256 << false << noConvert << 0 << QString()
                                                   << QStringList{"icon"};
        // The group claims sizes from 256 down to 1, but the single output lies in the folder of
        // the size its PNG header announces.
        QTest::newRow("one image under 256 sizes") << 1000 * 1024 << 256 << true << QStringList() << 0 << QString()
                                                   << QStringList{"256x256/icon.png"};
        QTest::newRow("an 8 MiB image") << 8 * 1024 * 1024 << 256 << false << noConvert << 1 << "resource of 8388608 bytes"
                                        << QStringList();
        // The file is small here and only the announced size is excessive: at 4 bytes a pixel,
        // 16000 x 16000 would need about 1 GB.
        QTest::newRow("a PNG of 16000x16000") << 4096 << 16000 << false << noConvert << 1 << "icon PNG of 16000x16000 pixels"
                                              << QStringList();
        // One pixel past the limit of 256. A group entry cannot express 257 in its single byte, so
        // only the PNG header can give it away.
        QTest::newRow("a PNG of 257x257, every size") << 4096 << 257 << true << QStringList() << 1
                                                      << "icon PNG of 257x257 pixels" << QStringList();
    }

    void craftedIcon()
    {
        QFETCH(int, imageBytes);
        QFETCH(int, pngSide);
        QFETCH(bool, distinctSizes);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(QStringList, outputs);

        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("icons"));
        QVERIFY(QDir().mkpath(folder));
        const QString exe = dir.filePath(QStringLiteral("crafted.exe"));
        QFile file(exe);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray content = craftedIconExe(imageBytes, 256, distinctSizes, quint32(pngSide));
        file.write(content);
        file.close();

        QProcess script;
        // The shell sets the limit, in KiB, and then replaces itself with the script, so the exit
        // code and status are the script's own. The first argument after the command text becomes
        // $0, here the script's path, and the rest become its arguments.
        script.start(QStringLiteral("/bin/sh"),
                     QStringList{QStringLiteral("-c"), QStringLiteral("ulimit -v 131072 && exec \"$0\" \"$@\""),
                                 KwbTest::shareDir() + QStringLiteral("/scripts/icon_extractor.py")}
                         + options + QStringList{exe, QStringLiteral("icon"), folder});
        QVERIFY(script.waitForFinished(120000));
        const QString errors = QString::fromUtf8(script.readAllStandardError());
        QCOMPARE(script.exitStatus(), QProcess::NormalExit);
        QVERIFY2(script.exitCode() == exitCode, qPrintable(errors));
        QVERIFY2(errors.contains(message), qPrintable(errors));
        QStringList written;
        // Lists files at any depth but not folders. The iterator promises no order, which is
        // harmless while a row expects at most one output.
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            written << QDir(folder).relativeFilePath(it.next());
        QCOMPARE(written, outputs);
        for (const QString &output : outputs) {
            QFile image(folder + QLatin1Char('/') + output);
            QVERIFY(image.open(QIODevice::ReadOnly));
            // The crafted image cannot be decoded, so the output is checked by its exact length
            // and first 16 bytes, which shows that it was copied unconverted.
            QCOMPARE(image.size(), qint64(imageBytes));
            QVERIFY(image.readAll().startsWith(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16)));
        }
    }
};

// Starts a QCoreApplication without a GUI, so the tests need no display; QImage works without one.
QTEST_GUILESS_MAIN(TestExeFileExecutor)
#include "tst_exefileexecutor.moc"
