#include <networkimage.h>

#include <httpfixture.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Network images against a loopback HTTP server, with the disk cache in the test's own
// cache folder.
class TestNetworkImage : public QObject
{
    Q_OBJECT

    HttpFixture http;

    static QByteArray pngBytes(const QColor &color)
    {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    static QColor centreColor(const QPixmap &pixmap)
    {
        return pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2);
    }
    static void clearCacheDir() { QDir(NetworkImageLoader::cacheDir()).removeRecursively(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(http.listen());
        http.serve("/red.png", pngBytes(Qt::red), "image/png");
        http.serve("/blue.png", pngBytes(Qt::blue), "image/png");
        http.serve("/broken.png", "this is not an image", "image/png");
        http.serveStatus("/missing.png", 404);
        http.serve("/slow.png", pngBytes(Qt::green), "image/png");
        http.setDelay("/slow.png", 300);
    }
    void init()
    {
        clearCacheDir();
        http.clearRequests();
    }

    void cacheFileIsNamedByTheMd5OfTheEncodedUrl()
    {
        const QUrl url(QStringLiteral("http://example.invalid/icons/a b.png?size=64"));
        const QString expected = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
            + QStringLiteral("/kavlin-wine-builder-img-cache/")
            + QCryptographicHash::hash("http://example.invalid/icons/a%20b.png?size=64",
                                       QCryptographicHash::Md5)
                  .toHex();
        QCOMPARE(NetworkImageLoader::cachePath(url), expected);
        QVERIFY(QDir(NetworkImageLoader::cacheDir()).exists());
    }

    void downloadIsCachedAndNotFetchedAgain()
    {
        NetworkImageLoader loader;
        QSignalSpy spy(&loader, &NetworkImageLoader::imageLoaded);
        const QUrl url = http.url("/red.png");
        QVERIFY(loader.loadImage(url) != nullptr);
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.at(0).at(0).toUrl(), url);
        QCOMPARE(centreColor(spy.at(0).at(1).value<QPixmap>()), QColor(Qt::red));
        QFile cached(NetworkImageLoader::cachePath(url));
        QVERIFY(cached.open(QIODevice::ReadOnly));
        QCOMPARE(cached.readAll(), pngBytes(Qt::red));

        // Second time: answered from disk before the call returns, no request.
        QVERIFY(loader.loadImage(url) == nullptr);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(centreColor(spy.at(1).at(1).value<QPixmap>()), QColor(Qt::red));
        QCOMPARE(http.requestCount("/red.png"), 1);
    }

    void failuresGiveTheDefaultImageAndNoCacheFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("not an image") << "/broken.png";
        QTest::newRow("404") << "/missing.png";
    }
    void failuresGiveTheDefaultImageAndNoCacheFile()
    {
        QFETCH(QString, path);
        NetworkImageLoader loader;
        QSignalSpy spy(&loader, &NetworkImageLoader::imageLoaded);
        const QUrl url = http.url(path);
        QVERIFY(loader.loadImage(url) != nullptr);
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.count(), 1);
        const QPixmap pixmap = spy.at(0).at(1).value<QPixmap>();
        QCOMPARE(pixmap.toImage(), loader.defaultImage().toImage());
        QVERIFY(!QFile::exists(NetworkImageLoader::cachePath(url)));
    }

    void undecodableCacheFileGivesDefaultAndStays()
    {
        NetworkImageLoader loader;
        const QUrl url = http.url("/blue.png");
        QFile file(NetworkImageLoader::cachePath(url));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("garbage");
        file.close();
        QSignalSpy spy(&loader, &NetworkImageLoader::imageLoaded);
        QVERIFY(loader.loadImage(url) == nullptr);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(1).value<QPixmap>().toImage(), loader.defaultImage().toImage());
        QVERIFY(QFile::exists(file.fileName()));
        QCOMPARE(http.requestCount("/blue.png"), 0);
    }

    void localFilesAreAnsweredAtOnce()
    {
        QTemporaryDir dir;
        const QString good = dir.filePath("good.png");
        QFile f(good);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pngBytes(Qt::blue));
        f.close();
        NetworkImageLoader loader;
        QSignalSpy spy(&loader, &NetworkImageLoader::imageLoaded);
        QVERIFY(loader.loadImage(QUrl::fromLocalFile(good)) == nullptr);
        QVERIFY(loader.loadImage(QUrl::fromLocalFile(dir.filePath("missing.png"))) == nullptr);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(centreColor(spy.at(0).at(1).value<QPixmap>()), QColor(Qt::blue));
        QCOMPARE(spy.at(1).at(1).value<QPixmap>().toImage(), loader.defaultImage().toImage());
    }

    void purgeRemovesOnlyOldFiles()
    {
        const QDir dir(NetworkImageLoader::cacheDir());
        QVERIFY(QDir().mkpath(dir.path() + "/sub"));
        const QDateTime now = QDateTime::currentDateTime();
        const QList<QPair<QString, int>> files = {
            {"fresh", 0}, {"fourteen", 14}, {"sixteen", 16}, {"sub/old", 30}};
        for (const auto &entry : files) {
            QFile f(dir.filePath(entry.first));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
            QVERIFY(f.flush());
            QVERIFY(f.setFileTime(now.addDays(-entry.second), QFileDevice::FileModificationTime));
        }
        NetworkImageLoader::clearCache(15);
        QVERIFY(QFile::exists(dir.filePath("fresh")));
        QVERIFY(QFile::exists(dir.filePath("fourteen")));
        QVERIFY(!QFile::exists(dir.filePath("sixteen")));
        QVERIFY(QFile::exists(dir.filePath("sub/old"))); // sub-folders are never touched
    }

    void purgeOfAMissingFolderCreatesNothing()
    {
        NetworkImageLoader::clearCache(15);
        QVERIFY(!QDir(NetworkImageLoader::cacheDir()).exists());
    }

    void labelShowsCachedImageBeforeSetUrlReturns()
    {
        const QUrl url = http.url("/red.png");
        {
            NetworkImageLoader loader;
            QSignalSpy spy(&loader, &NetworkImageLoader::imageLoaded);
            loader.loadImage(url);
            QVERIFY(spy.wait(5000));
        }
        http.clearRequests();
        NetworkImageLabel label;
        QSignalSpy loaded(&label, &NetworkImageLabel::loaded);
        label.setUrl(url);
        QCOMPARE(loaded.count(), 1);
        QVERIFY(!label.isLoading());
        QVERIFY(!label.icon().isNull());
        QCOMPARE(http.requestCount("/red.png"), 0);
    }

    void labelAnimatesWhileDownloading()
    {
        NetworkImageLabel label;
        QSignalSpy loaded(&label, &NetworkImageLabel::loaded);
        label.setUrl(http.url("/slow.png"));
        QVERIFY(label.isLoading());
        QVERIFY(NetworkImageLabel::animationRunning());
        QCOMPARE(NetworkImageLabel::animatingLabels(), 1);
        QVERIFY(loaded.wait(5000));
        QVERIFY(!label.isLoading());
        QVERIFY(!NetworkImageLabel::animationRunning());
        QCOMPARE(NetworkImageLabel::animatingLabels(), 0);
        QCOMPARE(NetworkImageLabel::animationElapsed(), quint64(0));
    }

    void setIconWhileDownloadingIgnoresTheLateAnswer()
    {
        NetworkImageLabel label;
        QSignalSpy loaded(&label, &NetworkImageLabel::loaded);
        label.setUrl(http.url("/slow.png"));
        QPixmap local(4, 4);
        local.fill(Qt::yellow);
        label.setIcon(QIcon(local));
        QVERIFY(!label.isLoading());
        QTRY_COMPARE(http.requestCount("/slow.png"), 1);
        QTRY_VERIFY(QFile::exists(NetworkImageLoader::cachePath(http.url("/slow.png"))));
        QCoreApplication::processEvents();
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(centreColor(label.icon().pixmap(4, 4)), QColor(Qt::yellow));
    }

    void newUrlAbortsTheOldDownloadWithoutAnswer()
    {
        NetworkImageLabel label;
        QSignalSpy loaded(&label, &NetworkImageLabel::loaded);
        label.setUrl(http.url("/slow.png"));
        label.setUrl(http.url("/blue.png"));
        QVERIFY(loaded.wait(5000));
        QCoreApplication::processEvents();
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(centreColor(label.icon().pixmap(8, 8)), QColor(Qt::blue));
        QCOMPARE(NetworkImageLabel::animatingLabels(), 0);
    }

    // The loading highlight is drawn once per frame and copied: the copy must give the
    // pixels that drawing it in place gives (a recorded picture replays the drawing
    // itself), on opaque and translucent surfaces, at any whole-pixel offset.
    void loadingHighlightLooksAsDrawnInPlace_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("radius");
        QTest::newRow("window, icon") << int(QImage::Format_RGB32) << QSize(48, 48) << 8;
        QTest::newRow("translucent, icon") << int(QImage::Format_ARGB32_Premultiplied) << QSize(48, 48) << 8;
        QTest::newRow("window, wide") << int(QImage::Format_RGB32) << QSize(90, 30) << 0;
    }
    void loadingHighlightLooksAsDrawnInPlace()
    {
        QFETCH(int, format);
        QFETCH(QSize, size);
        QFETCH(int, radius);
        QImage surface(140, 90, QImage::Format(format));
        for (int y = 0; y < surface.height(); ++y)
            for (int x = 0; x < surface.width(); ++x)
                surface.setPixelColor(x, y, QColor(x * 255 / 140, y * 255 / 90, (x * y) % 256, 60 + (x + y) % 196));
        QPicture recorded;
        {
            QPainter recorder(&recorded);
            NetworkImageLabel::paintImage(&recorder, size, QIcon(), true, radius);
        }
        QImage inPlace = surface;
        {
            QPainter painter(&inPlace);
            painter.translate(7, 5);
            painter.drawPicture(0, 0, recorded);
        }
        for (int round = 0; round < 2; ++round) { // drawn, then copied from the first drawing
            QImage copied = surface;
            QPainter painter(&copied);
            painter.translate(7, 5);
            NetworkImageLabel::paintImage(&painter, size, QIcon(), true, radius);
            painter.end();
            QCOMPARE(copied, inPlace);
        }
    }

    void destroyedLabelStopsTheClock()
    {
        {
            NetworkImageLabel label;
            label.setUrl(http.url("/slow.png"));
            QCOMPARE(NetworkImageLabel::animatingLabels(), 1);
        }
        QCOMPARE(NetworkImageLabel::animatingLabels(), 0);
        QVERIFY(!NetworkImageLabel::animationRunning());
    }
};

QTEST_MAIN(TestNetworkImage)
#include "tst_networkimage.moc"
