// Pictures from bottles and the network go through one bounded decoder, off the GUI
// thread: SVG drawings only within the gate's bounds, raster pictures only within the
// sizes their headers announce, picture "paths" of a bottle only as plain files. Each
// hostile picture is shown to be refused by its verdict, never by how long it took.
#include <boundedimage.h>
#include <imagefiles.h>
#include <networkimage.h>

#include <craftedpictures.h>
#include <httpfixture.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray svgHead = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                           "width='64' height='64' viewBox='0 0 1000 1000'>";

QByteArray svg(const QByteArray &body)
{
    return svgHead + body + "</svg>\n";
}

QByteArray repeated(const QByteArray &part, int times)
{
    QByteArray all;
    for (int i = 0; i < times; ++i)
        all += part;
    return all;
}

// A program icon as a drawing program writes it (a style attribute that names no dash
// pattern, a gradient, a group, metadata of its own namespace).
QByteArray iconSvg()
{
    return "<?xml version='1.0' encoding='UTF-8'?>\n"
           "<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' 'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd'>\n"
           "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
           "xmlns:inkscape='http://www.inkscape.org/namespaces/inkscape' width='48' height='48'>"
           "<metadata><inkscape:note>drawn by hand</inkscape:note></metadata>"
           "<defs><linearGradient id='g'><stop offset='0' stop-color='#00f'/><stop offset='1' stop-color='#00f'/>"
           "</linearGradient></defs>"
           "<g id='layer1'><rect width='48' height='48' fill='url(#g)' "
           "style='stroke:none;stroke-width:0;stroke-dasharray:none'/>"
           "<use xlink:href='#dot' x='4'/><circle id='dot' cx='10' cy='10' r='2' fill='#fff'/></g></svg>\n";
}

// Paths with a dash pattern, as the drawing that held a decoder for 25 seconds had 32,500
// of (4.1 MB).
QByteArray dashedPaths(int count)
{
    QByteArray paths;
    for (int i = 0; i < count; ++i)
        paths += "<path d='M" + QByteArray::number(i % 997) + " 3 L 990 " + QByteArray::number(i % 991)
                 + " L 120 990 C 40 40 900 900 500 " + QByteArray::number(i % 113)
                 + "' stroke='#123456' stroke-width='40' stroke-dasharray='0.01 0.01'/>\n";
    return svg(paths);
}

// Groups that each draw the one before ten times: a million rectangles from some 70
// elements.
QByteArray useExpansion()
{
    QByteArray body = "<defs><g id='l0'>" + repeated("<rect width='1' height='1'/>", 10) + "</g>";
    for (int level = 1; level <= 6; ++level) {
        body += "<g id='l" + QByteArray::number(level) + "'>"
                + repeated("<use xlink:href='#l" + QByteArray::number(level - 1) + "'/>", 10) + "</g>";
    }
    return svg(body + "</defs><use xlink:href='#l6'/>");
}

// One path of long edges between scattered points across the whole picture, stroked
// wide: within every count of the gate (some 8 KB of path data), yet seconds to draw.
QByteArray longWideEdges()
{
    QByteArray d = "M500 500L";
    quint32 seed = 1;
    while (d.size() < 8000) {
        seed = seed * 1103515245u + 12345u;
        d += QByteArray::number((seed >> 8) % 1000) + ' ' + QByteArray::number((seed >> 18) % 1000) + ' ';
    }
    return svg("<path d='" + d.trimmed()
               + "' fill='none' stroke='#000' stroke-width='600' stroke-linejoin='round'/>");
}

QByteArray pngBytes(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A Windows icon file of one picture, whose directory entry says the picture has
// `claimedBytes` bytes (its real size when negative) and is 16 x 16.
QByteArray iconFile(const QByteArray &picture, qint64 claimedBytes = -1)
{
    QByteArray ico(22, '\0');
    qToLittleEndian(quint16(1), ico.data() + 2);
    qToLittleEndian(quint16(1), ico.data() + 4);
    ico[6] = 16;
    ico[7] = 16;
    qToLittleEndian(quint16(1), ico.data() + 10);  // planes
    qToLittleEndian(quint16(32), ico.data() + 12); // bits
    qToLittleEndian(quint32(claimedBytes < 0 ? picture.size() : claimedBytes), ico.data() + 14);
    qToLittleEndian(quint32(22), ico.data() + 18);
    return ico + picture;
}

// A bitmap file whose header announces width x height pixels, with a few bytes of them.
QByteArray announcingBmp(qint32 width, qint32 height)
{
    QByteArray bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    qToLittleEndian(quint32(54 + 64), bmp.data() + 2);
    qToLittleEndian(quint32(54), bmp.data() + 10);
    qToLittleEndian(quint32(40), bmp.data() + 14);
    qToLittleEndian(width, bmp.data() + 18);
    qToLittleEndian(height, bmp.data() + 22);
    qToLittleEndian(quint16(1), bmp.data() + 26);
    qToLittleEndian(quint16(24), bmp.data() + 28);
    return bmp + QByteArray(64, '\x7f');
}

// The bytes of a gzip file holding `data` (a compressed drawing, "svgz").
QByteArray gzip(const QByteArray &data)
{
    const QByteArray zlib = qCompress(data, 9).mid(4); // header, deflate stream, checksum
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10);
    out += zlib.mid(2, zlib.size() - 6);
    QByteArray tail(8, '\0');
    qToLittleEndian(CraftedPictures::crc32(data), tail.data());
    qToLittleEndian(quint32(data.size()), tail.data() + 4);
    return out + tail;
}

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT

    QTemporaryDir dir; // a bottle's files
    HttpFixture http;

    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return file.fileName();
    }

    // What the decode workers answer for a bottle's picture path. The call returns before
    // the answer, and exactly one answer comes.
    static QImage load(const QString &path, const QSize &fit = QSize(64, 64))
    {
        QObject context;
        QList<QImage> answers;
        BoundedImage::loadFile(path, fit, &context, [&answers](const QImage &image) { answers << image; });
        if (!answers.isEmpty()) {
            QTest::qFail("answered before the call returned", __FILE__, __LINE__);
            return {};
        }
        if (!QTest::qWaitFor([&answers] { return !answers.isEmpty(); }, 30000)) {
            QTest::qFail("no answer", __FILE__, __LINE__);
            return {};
        }
        return answers.constFirst();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(http.listen());
        http.serve("/good.png", pngBytes(QSize(16, 16), Qt::red), "image/png");
        http.serve("/icon.svg", iconSvg(), "image/svg+xml");
        http.serve("/dashed.svg", dashedPaths(32500), "image/svg+xml");
        http.serve("/expansion.svg", useExpansion(), "image/svg+xml");
    }

    // The verdict on each picture of a bottle: decoded at the size asked, or refused (the
    // default picture shows). The daemon's check of a program's icon for the desktop
    // (rasterWithin, which cannot draw) gives the same verdict on raster pictures and refuses
    // every drawing: the desktop shell would draw it without our bounds.
    void pictures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decoded");
        QTest::addColumn<bool>("rasterAccepted");

        QTest::newRow("program icon, SVG") << iconSvg() << true << false;
        QTest::newRow("program icon, PNG") << pngBytes(QSize(32, 32), Qt::blue) << true << true;
        QTest::newRow("program icon, icon file")
            << iconFile(pngBytes(QSize(16, 16), Qt::blue)) << true << true;

        const QByteArray bomb = dashedPaths(32500);
        QVERIFY(bomb.size() > 4000000 && bomb.size() <= ImageFiles::maxBytes);
        QTest::newRow("SVG: 32,500 dashed paths (4.1 MB)") << bomb << false << false;
        QTest::newRow("SVG: dashed paths in a small file") << dashedPaths(20) << false << false;
        QTest::newRow("SVG: dash pattern in a style attribute")
            << svg("<path d='M0 0L9 9' style='stroke:#000;stroke-dasharray: 1,1'/>") << false << false;
        QTest::newRow("SVG: dash pattern in a style sheet")
            << svg("<style>path{stroke-dasharray:1 1}</style><path d='M0 0L9 9'/>") << false << false;
        QTest::newRow("SVG: dash pattern behind a style sheet escape")
            << svg("<style>path{stroke-dash\\61rray:1 1}</style><path d='M0 0L9 9'/>") << false << false;
        QTest::newRow("SVG: dash pattern set by an animation")
            << svg("<path d='M0 0L9 9'><set attributeName='stroke-dasharray' to='1 1'/></path>") << false << false;
        QTest::newRow("SVG: deep nesting")
            << svg(repeated("<g>", 200) + "<rect width='9' height='9'/>" + repeated("</g>", 200)) << false << false;
        QTest::newRow("SVG: huge element count")
            << svg(repeated("<rect width='9' height='9'/>", ImageFiles::maxSvgElements + 1)) << false << false;
        QTest::newRow("SVG: <use> drawing itself")
            << svg("<g id='a'><rect width='9' height='9'/><use xlink:href='#a'/></g>") << false << false;
        QTest::newRow("SVG: <use> cycle through another group")
            << svg("<g id='a'><use xlink:href='#b'/></g><g id='b'><use xlink:href='#a'/></g>") << false << false;
        QTest::newRow("SVG: <use> expansion to a million elements") << useExpansion() << false << false;
        QTest::newRow("SVG: <use> nesting deeper than the bound")
            << [] {
                   QByteArray body = "<g id='u0'><rect width='9' height='9'/></g>";
                   for (int i = 1; i < 40; ++i)
                       body += "<g id='u" + QByteArray::number(i) + "'><use xlink:href='#u" + QByteArray::number(i - 1)
                               + "'/></g>";
                   return svg(body);
               }() << false << false;
        QTest::newRow("SVG: path data past the bound")
            << svg("<path d='M0 0" + repeated(" L9 9", int(ImageFiles::maxSvgPathData / 5) + 1) + "'/>") << false
            << false;
        // The gate's counts pass it, the drawing's cost does not.
        QTest::newRow("SVG: long edges stroked wide across the picture") << longWideEdges() << false << false;
        QTest::newRow("SVG: text past the bound")
            << svg("<text y='50'>" + QByteArray(ImageFiles::maxSvgText + 1, 'W') + "</text>") << false << false;
        QTest::newRow("SVG: entity declarations")
            << "<!DOCTYPE svg [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>]>" + svg("<text>&b;</text>")
            << false << false;
        QTest::newRow("SVG: picture of a file") << svg("<image width='9' height='9' xlink:href='/dev/zero'/>")
                                               << false << false;
        QTest::newRow("SVG: embedded picture")
            << svg("<image width='9' height='9' xlink:href='data:image/png;base64,"
                   + CraftedPictures::png(20000, 20000, false, 4).toBase64() + "'/>")
            << false << false;
        QTest::newRow("SVG: style sheet by file name")
            << "<?xml-stylesheet type=\"text/css\" href=\"/dev/zero\"?>" + svg("<rect width='9' height='9'/>") << false
            << false;
        QTest::newRow("SVG: SVG font") << svg("<font><glyph unicode='W' d='M0 0L9 9'/></font><text>W</text>") << false
                                       << false;
        QTest::newRow("SVG: compressed") << gzip(iconSvg()) << false << false;
        QTest::newRow("SVG: not well-formed") << QByteArray(svgHead + "<rect width='9'>") << false << false;

        QTest::newRow("PNG announcing 20000 x 20000") << CraftedPictures::png(20000, 20000, false, 4) << false << false;
        QTest::newRow("icon file: entry holding a 20000 x 20000 PNG")
            << iconFile(CraftedPictures::png(20000, 20000, false, 4)) << false << false;
        QTest::newRow("icon file: entry announcing more bytes than it has")
            << iconFile(pngBytes(QSize(16, 16), Qt::blue), 1 << 20) << false << false;
        QTest::newRow("bitmap announcing 20000 x 20000") << announcingBmp(20000, 20000) << false << false;
    }
    void pictures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decoded);
        QFETCH(bool, rasterAccepted);
        const QString path = write(QStringLiteral("picture"), bytes);
        QVERIFY(!path.isEmpty());
        const QImage image = load(path);
        QCOMPARE(!image.isNull(), decoded);
        if (decoded) {
            QVERIFY(image.width() <= 64 && image.height() <= 64);
            QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::blue));
        }
        QCOMPARE(ImageFiles::rasterWithin(bytes, 1024), rasterAccepted);
    }

    // A bottle's configuration names its pictures by path: an address of any scheme, a
    // relative name, our own resources, a link, a pipe or a device are refused without
    // being read or fetched (a pipe read would never answer).
    void schemes_data()
    {
        QTest::addColumn<QString>("path");
        const QString good = write(QStringLiteral("good.png"), pngBytes(QSize(16, 16), Qt::blue));
        QVERIFY(!good.isEmpty());
        QVERIFY(!load(good).isNull()); // the file itself is a picture
        QVERIFY(QFile::link(good, dir.filePath(QStringLiteral("link.png"))));
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo.png"))).constData(), 0600) == 0);
        QVERIFY(QFile::exists(QStringLiteral(":/images/ok.svg")));

        QTest::newRow("http:") << http.url(QStringLiteral("/good.png")).toString();
        QTest::newRow("file: of a picture") << QUrl::fromLocalFile(good).toString();
        QTest::newRow("file: of a link") << QUrl::fromLocalFile(dir.filePath(QStringLiteral("link.png"))).toString();
        QTest::newRow("data:") << "data:image/png;base64," + QString::fromLatin1(pngBytes(QSize(8, 8), Qt::blue).toBase64());
        QTest::newRow("qrc: of our resources") << QStringLiteral("qrc:/images/ok.svg");
        QTest::newRow(":/ of our resources") << QStringLiteral(":/images/ok.svg");
        QTest::newRow("relative name") << QStringLiteral("good.png");
        QTest::newRow("link") << dir.filePath(QStringLiteral("link.png"));
        QTest::newRow("pipe") << dir.filePath(QStringLiteral("fifo.png"));
        QTest::newRow("device") << QStringLiteral("/dev/zero");
        QTest::newRow("folder") << dir.path();
        QTest::newRow("empty") << QString();
    }
    void schemes()
    {
        QFETCH(QString, path);
        // A relative name would be found here if it were read.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        http.clearRequests();
        const QImage image = load(path);
        QDir::setCurrent(before);
        QVERIFY(image.isNull());
        QVERIFY(http.requests().isEmpty());
    }

    // Pictures from the network take the same gate: a drawing past its bounds gets the
    // default picture, a program icon drawing is shown.
    void networkPictures_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("decoded");
        QTest::newRow("program icon drawing") << "/icon.svg" << true;
        QTest::newRow("32,500 dashed paths") << "/dashed.svg" << false;
        QTest::newRow("<use> expansion") << "/expansion.svg" << false;
    }
    void networkPictures()
    {
        QFETCH(QString, address);
        QFETCH(bool, decoded);
        QDir(NetworkImageLoader::cacheDir()).removeRecursively();
        NetworkImageLoader::clearMemoryCache();
        NetworkImageLoader loader;
        QSignalSpy spy(&loader, &NetworkImageLoader::imageLoaded);
        QVERIFY(loader.loadImage(http.url(address), QSize(48, 48)));
        QVERIFY(spy.wait(30000));
        const QImage image = spy.at(0).at(1).value<QPixmap>().toImage();
        QCOMPARE(image != loader.defaultImage().toImage(), decoded);
        if (decoded)
            QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::blue));
        QVERIFY(NetworkImageLoader::cacheWriters()->waitForDone(30000)); // written after it was shown
        QCOMPARE(QFile::exists(NetworkImageLoader::cachePath(http.url(address))), decoded);
    }

    // Decoding runs on the decode workers: the call returns at once, and the picture comes
    // later on the caller's thread; a label that shows a bottle's picture shows its
    // place-holder until then.
    void decodingIsOffTheGuiThread()
    {
        QThread *decodedOn = nullptr;
        QThread *answeredOn = nullptr;
        QSemaphore mayDecode;
        QObject context;
        QList<QImage> answers;
        BoundedImage::run(
            [&] {
                mayDecode.acquire(); // the GUI thread has gone on meanwhile
                decodedOn = QThread::currentThread();
                return BoundedImage::decode(iconSvg(), QSize(48, 48));
            },
            &context, [&](const QImage &image) {
                answeredOn = QThread::currentThread();
                answers << image;
            });
        QVERIFY(answers.isEmpty());
        mayDecode.release();
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 30000);
        QVERIFY(!answers.first().isNull());
        QVERIFY(decodedOn && decodedOn != QThread::currentThread());
        QCOMPARE(answeredOn, QThread::currentThread());

        const QString path = write(QStringLiteral("label.svg"), iconSvg());
        NetworkImageLabel label;
        label.resize(48, 48);
        QSignalSpy loaded(&label, &NetworkImageLabel::loaded);
        label.setFile(path);
        QVERIFY(label.isLoading());
        QVERIFY(label.icon().isNull());
        QVERIFY(loaded.wait(30000));
        QVERIFY(!label.isLoading());
        const QImage shown = label.icon().pixmap(48, 48).toImage();
        QCOMPARE(shown.pixelColor(24, 24), QColor(Qt::blue));
    }

    // A decode that passes its deadline is answered as refused, and its late result is
    // dropped; an answer for a context that is gone is never given.
    void lateAndOrphanedDecodesAreDropped()
    {
        QSemaphore mayFinish;
        QObject context;
        QList<QImage> answers;
        BoundedImage::run(
            [&mayFinish] {
                mayFinish.acquire();
                return QImage(8, 8, QImage::Format_ARGB32);
            },
            &context, [&answers](const QImage &image) { answers << image; }, 50);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 30000);
        QVERIFY(answers.first().isNull());
        mayFinish.release();
        QVERIFY(BoundedImage::decodePool()->waitForDone(30000));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(answers.size(), 1);

        auto *gone = new QObject;
        bool called = false;
        BoundedImage::loadFile(write(QStringLiteral("gone.png"), pngBytes(QSize(8, 8), Qt::blue)), QSize(), gone,
                               [&called](const QImage &) { called = true; });
        delete gone;
        QVERIFY(BoundedImage::decodePool()->waitForDone(30000));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }

    // The deadline counts from the decode's own start on its worker: a picture that waits
    // longer than that for a worker (all of them busy) is still decoded and answered.
    void deadlineCountsFromTheDecodesStart()
    {
        QThreadPool *pool = BoundedImage::decodePool();
        QSemaphore mayFinish;
        const int workers = pool->maxThreadCount();
        for (int i = 0; i < workers; ++i) {
            BoundedImage::run(
                [&mayFinish] {
                    mayFinish.acquire();
                    return QImage();
                },
                nullptr, [](const QImage &) {}, 600000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(pool->activeThreadCount(), workers, 30000);
        QObject context;
        QList<QImage> answers;
        const int deadline = 1000;
        BoundedImage::run([] { return QImage(8, 8, QImage::Format_ARGB32); }, &context,
                          [&answers](const QImage &image) { answers << image; }, deadline);
        // The workers are freed once a deadline counted from the request has passed (the
        // timer, made after the request, fires after any timer the request made).
        QTimer::singleShot(deadline, &context, [&mayFinish, workers] { mayFinish.release(workers); });
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 60000);
        QVERIFY(!answers.first().isNull());
        QVERIFY(pool->waitForDone(30000));
    }
};

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
