#include <networkimage.h>

#include <craftedpictures.h>
#include <httpfixture.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPicture>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSharedPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>

// Network images against a loopback HTTP server, with the disk cache in the test's own
// cache folder.
class TestNetworkImage : public QObject
{
    Q_OBJECT

    HttpFixture http;
    QTemporaryDir dir; // files of a bottle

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
    static void clearCacheDir()
    {
        QFile::remove(NetworkImageLoader::cacheDir()); // a file planted in the folder's place
        QDir(NetworkImageLoader::cacheDir()).removeRecursively();
        NetworkImageLoader::clearMemoryCache();
    }
    static QByteArray pngBytes(const QSize &size)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    // A Windows icon file holding one picture, stored as it is.
    static QByteArray iconFile(const QByteArray &picture)
    {
        QByteArray ico(22, '\0');
        qToLittleEndian(quint16(1), ico.data() + 2);
        qToLittleEndian(quint16(1), ico.data() + 4);
        qToLittleEndian(quint16(1), ico.data() + 10);  // planes
        qToLittleEndian(quint16(32), ico.data() + 12); // bits
        qToLittleEndian(quint32(picture.size()), ico.data() + 14);
        qToLittleEndian(quint32(22), ico.data() + 18);
        return ico + picture;
    }
    static qint64 statusKb(const QByteArray &field)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(field + ':'))
                return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }
    static bool resetPeakMemory()
    {
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
    }
    static QString writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }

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
        http.serve("/256.png", pngBytes(QSize(256, 256)), "image/png");
        // Hostile answers.
        http.serveEndless("/endless.png");
        http.serve("/oversized.png", pngBytes(Qt::red) + QByteArray(5 * 1024 * 1024, 'x'), "image/png");
        http.serve("/pixelbomb.png", CraftedPictures::png(23000, 23000, false, 4), "image/png");
        http.serve("/palettebomb.png", CraftedPictures::png(12000, 12000, true, 12000), "image/png");
        http.serve("/bomb.ico", iconFile(CraftedPictures::png(23000, 23000, false, 4)), "image/x-icon");
        http.serve("/3000.png", pngBytes(QSize(3000, 10)), "image/png");
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("fifo.png")).constData(), 0600) == 0);
        writeFile(dir.filePath("good.png"), pngBytes(Qt::blue));
        writeFile(dir.filePath("large.png"), pngBytes(QSize(1500, 1500)));
        writeFile(dir.filePath("wide.png"), pngBytes(QSize(512, 256)));
        writeFile(dir.filePath("pixelbomb.png"), CraftedPictures::png(23000, 23000, false, 4));
        writeFile(dir.filePath("palettebomb.png"), CraftedPictures::png(12000, 12000, true, 12000));
        writeFile(dir.filePath("bomb.ico"), iconFile(CraftedPictures::png(23000, 23000, false, 4)));
        writeFile(dir.filePath("oversized.png"), pngBytes(Qt::red) + QByteArray(5 * 1024 * 1024, 'x'));
        QVERIFY(QFile::link(dir.filePath("good.png"), dir.filePath("link.png")));
    }
    // Cache files are written after the picture is handed over: a test that looks at them
    // first waits for the writes under way.
    static bool writesDone() { return NetworkImageLoader::cacheWriters()->waitForDone(30000); }

    void init()
    {
        QVERIFY(writesDone());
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
        QVERIFY(writesDone());
        QCOMPARE(centreColor(QPixmap(NetworkImageLoader::cachePath(url))), QColor(Qt::red));

        // Again: answered from memory before the call returns.
        QVERIFY(loader.loadImage(url) == nullptr);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(centreColor(spy.at(1).at(1).value<QPixmap>()), QColor(Qt::red));
        // After a restart: from the cache file, decoded off the GUI thread, with no request.
        NetworkImageLoader::clearMemoryCache();
        QVERIFY(loader.loadImage(url) == nullptr);
        QCOMPARE(spy.count(), 2);
        QVERIFY(spy.wait(5000));
        QCOMPARE(centreColor(spy.at(2).at(1).value<QPixmap>()), QColor(Qt::red));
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
        QVERIFY(writesDone());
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
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(1).value<QPixmap>().toImage(), loader.defaultImage().toImage());
        QVERIFY(QFile::exists(file.fileName()));
        QCOMPARE(http.requestCount("/blue.png"), 0);
    }

    // Pictures are decoded off the GUI thread at the size asked (keeping their shape), never
    // larger than 1024 pixels a side, and the cache keeps the scaled picture.
    void picturesAreDecodedAtTheSizeAsked_data()
    {
        QTest::addColumn<QString>("source"); // a path of the fixture server, or a file of the bottle
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("download, tile") << "/256.png" << QSize(48, 48) << QSize(48, 48);
        QTest::newRow("download, no size") << "/256.png" << QSize() << QSize(256, 256);
        QTest::newRow("download, too wide for the cap") << "/3000.png" << QSize() << QSize();
        QTest::newRow("file, tile") << "wide.png" << QSize(64, 64) << QSize(64, 32);
        QTest::newRow("file, small") << "good.png" << QSize(64, 64) << QSize(8, 8);
        QTest::newRow("file, no size") << "large.png" << QSize() << QSize(1024, 1024);
    }
    void picturesAreDecodedAtTheSizeAsked()
    {
        QFETCH(QString, source);
        QFETCH(QSize, asked);
        QFETCH(QSize, expected);
        NetworkImageLoader loader;
        QSignalSpy spy(&loader, &NetworkImageLoader::imageLoaded);
        const bool download = source.startsWith(QLatin1Char('/'));
        const QUrl url = download ? http.url(source) : QUrl::fromLocalFile(dir.filePath(source));
        if (download)
            QVERIFY(loader.loadImage(url, asked));
        else
            loader.loadFile(url.toLocalFile(), asked);
        QCOMPARE(spy.count(), 0); // decoded off the GUI thread
        QVERIFY(spy.wait(10000));
        QCOMPARE(spy.at(0).at(0).toUrl(), url);
        const QPixmap pixmap = spy.at(0).at(1).value<QPixmap>();
        QVERIFY(writesDone());
        if (!expected.isValid()) {
            QCOMPARE(pixmap.toImage(), loader.defaultImage().toImage());
            QVERIFY(!QFile::exists(NetworkImageLoader::cachePath(url)));
            return;
        }
        QCOMPARE(pixmap.size(), expected);
        if (download)
            QCOMPARE(QImageReader(NetworkImageLoader::cachePath(url)).size(), expected);
    }

    // Hostile pictures and addresses: each gets the default picture, nothing is kept in the
    // cache, the process stays small and the GUI thread is never held. A pipe or a device
    // that were read would never answer (a pipe blocks, /dev/zero never ends), so the answer
    // coming at all shows they were not read.
    void hostilePicturesGetTheDefault_data()
    {
        QTest::addColumn<QString>("how");    // "url" or "file" (a program's icon in a bottle)
        QTest::addColumn<QString>("address"); // fixture path, URL, or bottle file
        QTest::addColumn<bool>("atOnce");    // refused without reading anything
        QTest::newRow("endless body") << "url" << "/endless.png" << false;
        QTest::newRow("oversized body") << "url" << "/oversized.png" << false;
        QTest::newRow("pixel bomb") << "url" << "/pixelbomb.png" << false;
        QTest::newRow("palette bomb") << "url" << "/palettebomb.png" << false;
        QTest::newRow("bomb inside an icon file") << "url" << "/bomb.ico" << false;
        QTest::newRow("file:// pipe in the cache") << "url" << "cache:fifo" << false;
        QTest::newRow("file:// link in the cache") << "url" << "cache:link" << false;
        QTest::newRow("file:///dev/zero") << "url" << "file:///dev/zero" << true;
        QTest::newRow("file outside the cache") << "url" << "bottle:good.png" << true;
        QTest::newRow("ftp") << "url" << "ftp://127.0.0.1/icon.png" << true;
        QTest::newRow("data") << "url" << "data:image/png;base64," + QString::fromLatin1(pngBytes(Qt::red).toBase64()) << true;
        QTest::newRow("smb") << "url" << "smb://127.0.0.1/share/icon.png" << true;
        QTest::newRow("no host") << "url" << "http:///icon.png" << true;
        QTest::newRow("program icon: pipe") << "file" << "fifo.png" << true;
        QTest::newRow("program icon: /dev/zero") << "file" << "/dev/zero" << true;
        QTest::newRow("program icon: link") << "file" << "link.png" << false;
        QTest::newRow("program icon: pixel bomb") << "file" << "pixelbomb.png" << false;
        QTest::newRow("program icon: palette bomb") << "file" << "palettebomb.png" << false;
        QTest::newRow("program icon: bomb inside an icon file") << "file" << "bomb.ico" << false;
        QTest::newRow("program icon: oversized") << "file" << "oversized.png" << false;
    }
    void hostilePicturesGetTheDefault()
    {
        QFETCH(QString, how);
        QFETCH(QString, address);
        QFETCH(bool, atOnce);
        QUrl url;
        if (address.startsWith(QLatin1String("cache:"))) {
            // Planted in the cache folder under a cache file's name: a pipe, or a link to a
            // picture elsewhere.
            url = QUrl::fromLocalFile(NetworkImageLoader::cachePath(QUrl(address)));
            if (address == QLatin1String("cache:fifo"))
                QVERIFY(::mkfifo(QFile::encodeName(url.toLocalFile()).constData(), 0600) == 0);
            else
                QVERIFY(QFile::link(dir.filePath("good.png"), url.toLocalFile()));
        } else if (address.startsWith(QLatin1String("bottle:"))) {
            url = QUrl::fromLocalFile(dir.filePath(address.mid(7)));
        } else if (address.startsWith(QLatin1Char('/')) && how == QLatin1String("url")) {
            url = http.url(address);
        } else if (how == QLatin1String("file")) {
            url = QUrl::fromLocalFile(address.startsWith(QLatin1Char('/')) ? address : dir.filePath(address));
        } else {
            url = QUrl(address);
        }

        // A download's answer is held until the loopback server, which runs on this thread,
        // has taken the request: the event loop turns while the picture is fetched.
        const bool download = how == QLatin1String("url") && address.startsWith(QLatin1Char('/'));
        if (download)
            http.hold(address);
        const auto release = qScopeGuard([this] { http.releaseHeld(); });
        QSignalSpy requested(&http, &HttpFixture::requestReceived);
        const qint64 before = statusKb("VmRSS");
        QVERIFY(resetPeakMemory());
        NetworkImageLoader loader;
        QSignalSpy spy(&loader, &NetworkImageLoader::imageLoaded);
        if (how == QLatin1String("url"))
            loader.loadImage(url, QSize(48, 48));
        else
            loader.loadFile(url.toLocalFile(), QSize(48, 48));
        QCOMPARE(spy.count(), atOnce ? 1 : 0);
        if (download) {
            QTRY_COMPARE_WITH_TIMEOUT(requested.count(), 1, 20000);
            QCOMPARE(spy.count(), 0);
            http.releaseHeld();
        }
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
        QCOMPARE(spy.at(0).at(0).toUrl(), url);
        QCOMPARE(spy.at(0).at(1).value<QPixmap>().toImage(), loader.defaultImage().toImage());
        QVERIFY(writesDone());
        if (how == QLatin1String("url") && url.scheme() == QLatin1String("http"))
            QVERIFY(!QFile::exists(NetworkImageLoader::cachePath(url)));
        // A decoded bomb takes gigabytes; the bounds allow one 16 MiB decode and the
        // downloaded 4 MiB.
        const qint64 peak = statusKb("VmHWM");
        QVERIFY2(peak - before < 128 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(peak - before)));
        if (address == QLatin1String("/endless.png")) {
            // The download was ended by its byte bound, long before its time limit.
            QTRY_COMPARE_WITH_TIMEOUT(http.endlessStreams(), 0, 20000);
            QVERIFY(http.endlessBytes() < 16 * 1024 * 1024);
        }
    }

    // A picture fetched and decoded on a thread of its own (as the catalogue's first icons
    // are) and handed to a loader that was told it is on its way: an ask meanwhile waits for
    // it without a request of its own, it is answered once, and kept in memory and in the
    // cache as the loader's own decodes are; refused pictures give the default one.
    void picturesFetchedOnAnotherThread_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("cached");   // its cache file is there before
        QTest::addColumn<QSize>("decoded"); // invalid: refused
        QTest::newRow("downloaded") << "/256.png" << false << QSize(48, 48);
        QTest::newRow("from the cache file") << "/256.png" << true << QSize(48, 48);
        QTest::newRow("404") << "/missing.png" << false << QSize();
        QTest::newRow("oversized body") << "/oversized.png" << false << QSize();
        QTest::newRow("pixel bomb") << "/pixelbomb.png" << false << QSize();
    }
    void picturesFetchedOnAnotherThread()
    {
        QFETCH(QString, path);
        QFETCH(bool, cached);
        QFETCH(QSize, decoded);
        const QUrl url = http.url(path);
        const QSize size(48, 48);
        if (cached)
            writeFile(NetworkImageLoader::cachePath(url), pngBytes(QSize(256, 256)));
        NetworkImageLoader loader;
        QSignalSpy spy(&loader, &NetworkImageLoader::imageLoaded);
        loader.expect(url, size);
        QVERIFY(!loader.loadImage(url, size));

        QThread thread;
        thread.start();
        auto *context = new QObject;
        context->moveToThread(&thread);
        const auto stop = qScopeGuard([&] {
            QMetaObject::invokeMethod(context, [context] { delete context; });
            thread.quit();
            thread.wait();
        });
        QThread *decodedOn = nullptr;
        QMetaObject::invokeMethod(context, [&] {
            auto *network = new QNetworkAccessManager(context);
            NetworkImageLoader::fetchAndDecode(network, url, size, [&](const QImage &image, bool downloaded) {
                decodedOn = QThread::currentThread();
                QMetaObject::invokeMethod(&loader, [&loader, url, size, image, downloaded] {
                    loader.deliver(url, size, image, downloaded);
                });
            });
        });
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
        QCOMPARE(decodedOn, &thread);
        QCOMPARE(spy.at(0).at(0).toUrl(), url);
        const QPixmap pixmap = spy.at(0).at(1).value<QPixmap>();
        QVERIFY(writesDone());
        QCOMPARE(http.requestCount(path), cached ? 0 : 1);
        if (!decoded.isValid()) {
            QCOMPARE(pixmap.toImage(), loader.defaultImage().toImage());
            QVERIFY(!QFile::exists(NetworkImageLoader::cachePath(url)));
            return;
        }
        QCOMPARE(pixmap.size(), decoded);
        QCOMPARE(QImageReader(NetworkImageLoader::cachePath(url)).size(), cached ? QSize(256, 256) : decoded);
        // Asked again: from memory, before the call returns.
        QVERIFY(!loader.loadImage(url, size));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(http.requestCount(path), cached ? 0 : 1);
    }

    // A downloaded picture is handed over once it is decoded: neither a cache write that
    // has not happened yet nor one that fails holds it back.
    void pictureIsShownBeforeItsCacheFileIsWritten_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("writer busy") << true;
        QTest::newRow("cache folder is a file") << false;
    }
    void pictureIsShownBeforeItsCacheFileIsWritten()
    {
        QFETCH(bool, writable);
        const QUrl url = http.url("/red.png");
        // The writer is held until the picture has been shown (and let go however the test ends).
        const auto mayWrite = QSharedPointer<QSemaphore>::create();
        const auto letGo = qScopeGuard([mayWrite] { mayWrite->release(); });
        if (writable) {
            NetworkImageLoader::cacheWriters()->start([mayWrite] { mayWrite->acquire(); });
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(NetworkImageLoader::cacheDir()).absolutePath()));
            writeFile(NetworkImageLoader::cacheDir(), "not a folder");
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^picture not kept in the cache"));
        }
        NetworkImageLabel label;
        label.setFixedSize(48, 48);
        QSignalSpy loaded(&label, &NetworkImageLabel::loaded);
        label.setUrl(url);
        QVERIFY(loaded.wait(10000));
        QVERIFY(!label.isLoading());
        QCOMPARE(centreColor(label.icon().pixmap(8, 8)), QColor(Qt::red));
        QVERIFY(!QFile::exists(NetworkImageLoader::cachePath(url)));
        mayWrite->release();
        QVERIFY(writesDone());
        if (writable)
            QCOMPARE(centreColor(QPixmap(NetworkImageLoader::cachePath(url))), QColor(Qt::red));
        else
            QVERIFY(QFileInfo(NetworkImageLoader::cacheDir()).isFile());
        QCOMPARE(http.requestCount("/red.png"), 1);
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

    void labelShowsAPictureInMemoryBeforeSetUrlReturns()
    {
        const QUrl url = http.url("/red.png");
        NetworkImageLabel label;
        label.setFixedSize(48, 48);
        {
            NetworkImageLoader loader;
            QSignalSpy spy(&loader, &NetworkImageLoader::imageLoaded);
            loader.loadImage(url, QSize(48, 48) * label.devicePixelRatioF());
            QVERIFY(spy.wait(5000));
        }
        http.clearRequests();
        QSignalSpy loaded(&label, &NetworkImageLabel::loaded);
        label.setUrl(url);
        QCOMPARE(loaded.count(), 1);
        QVERIFY(!label.isLoading());
        QVERIFY(!label.icon().isNull());
        QCOMPARE(http.requestCount("/red.png"), 0);
    }

    // A bottle's picture file is decoded once while it stays as it is; a file written
    // again (another time and size) is a new picture, decoded again; a missing file gets
    // the default picture.
    void fileInMemoryUntilItChanges()
    {
        const QString path = dir.filePath("changing.png");
        const auto write = [&path](const QByteArray &bytes, qint64 secs) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(bytes), qint64(bytes.size()));
            file.close();
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(secs), QFileDevice::FileModificationTime));
        };
        NetworkImageLoader loader;
        QSignalSpy spy(&loader, &NetworkImageLoader::imageLoaded);
        write(pngBytes(Qt::red), 1700000000);
        loader.loadFile(path, QSize(8, 8));
        QVERIFY(spy.wait(10000));
        QCOMPARE(centreColor(spy.takeFirst().at(1).value<QPixmap>()), QColor(Qt::red));

        // Unchanged: from memory, at once.
        loader.loadFile(path, QSize(8, 8));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(centreColor(spy.takeFirst().at(1).value<QPixmap>()), QColor(Qt::red));

        // Written again: the new picture.
        QByteArray blue = pngBytes(Qt::blue);
        blue.append(16, '\0'); // a size of its own as well
        write(blue, 1700000100);
        loader.loadFile(path, QSize(8, 8));
        QVERIFY(spy.count() == 1 || spy.wait(10000));
        QCOMPARE(centreColor(spy.takeFirst().at(1).value<QPixmap>()), QColor(Qt::blue));

        // Gone: the default picture.
        QVERIFY(QFile::remove(path));
        loader.loadFile(path, QSize(8, 8));
        QVERIFY(spy.count() == 1 || spy.wait(10000));
        QCOMPARE(spy.takeFirst().at(1).value<QPixmap>().toImage(), loader.defaultImage().toImage());
    }

    // Picture files prepared ahead are shown from memory as a label first shows them, with
    // no place-holder; what is no regular file or breaks a bound is passed over. A file
    // written again afterwards shows its new picture, never the prepared one, and a removed
    // one the default. Preparing stops at its byte bound.
    void preparedFilesAreShownAtOnceAndNeverStale()
    {
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue, Qt::yellow};
        QStringList paths;
        for (int i = 0; i < colours.size(); ++i)
            paths << writeFile(dir.filePath(QString("prepared%1.png").arg(i)), pngBytes(colours.at(i)));
        const QStringList passedOver{dir.filePath("fifo.png"), dir.filePath("link.png"), dir.filePath("missing.png"),
                                     dir.filePath("pixelbomb.png")};
        NetworkImageLabel label;
        label.setFixedSize(48, 48);
        NetworkImageLoader *loader = NetworkImageLabel::sharedLoader();
        QSignalSpy prepared(loader, &NetworkImageLoader::filesPrepared);
        loader->prepareFiles(QStringList(paths) << passedOver, label.decodeSize());
        QVERIFY(prepared.count() == 1 || prepared.wait(30000));
        for (const QString &path : passedOver)
            QVERIFY2(!NetworkImageLoader::fileInMemory(path, label.decodeSize()), qPrintable(path));
        for (int i = 0; i < colours.size(); ++i) {
            QVERIFY(NetworkImageLoader::fileInMemory(paths.at(i), label.decodeSize()));
            label.setFile(paths.at(i));
            QVERIFY(!label.isLoading());
            QCOMPARE(centreColor(label.icon().pixmap(8, 8)), colours.at(i));
        }

        // Written again (another time and size): decoded anew, the place-holder meanwhile.
        QByteArray purple = pngBytes(QColor(Qt::magenta));
        purple.append(16, '\0');
        writeFile(paths.at(0), purple);
        QFile changed(paths.at(0));
        QVERIFY(changed.open(QIODevice::ReadWrite));
        QVERIFY(changed.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        changed.close();
        QSignalSpy loaded(&label, &NetworkImageLabel::loaded);
        label.setFile(paths.at(0));
        QVERIFY(label.isLoading());
        QVERIFY(loaded.wait(10000));
        QCOMPARE(centreColor(label.icon().pixmap(8, 8)), QColor(Qt::magenta));
        // Removed: the default picture.
        QVERIFY(QFile::remove(paths.at(1)));
        QSignalSpy answers(loader, &NetworkImageLoader::imageLoaded);
        label.setFile(paths.at(1));
        QVERIFY(!label.isLoading());
        QCOMPARE(answers.count(), 1);
        QCOMPARE(answers.first().at(1).value<QPixmap>().toImage(), loader->defaultImage().toImage());

        // Room for two pictures at the size asked: two are prepared, the rest are not.
        NetworkImageLoader::clearMemoryCache();
        loader->prepareFiles(paths, QSize(8, 8), 2 * 8 * 8 * 4);
        QVERIFY(prepared.count() == 2 || prepared.wait(30000));
        int inMemory = 0;
        for (const QString &path : paths)
            inMemory += NetworkImageLoader::fileInMemory(path, QSize(8, 8)) ? 1 : 0;
        QCOMPARE(inMemory, 2);
    }

    // A program's icon in a bottle: the place-holder shows until the picture, decoded off
    // the GUI thread at the label's size, is ready.
    void labelShowsItsPlaceholderUntilTheFileIsDecoded()
    {
        NetworkImageLabel label;
        label.setFixedSize(48, 48);
        QSignalSpy loaded(&label, &NetworkImageLabel::loaded);
        label.setFile(dir.filePath("large.png"));
        QVERIFY(label.isLoading());
        QVERIFY(loaded.wait(10000));
        QVERIFY(!label.isLoading());
        const QList<QSize> sizes = label.icon().availableSizes();
        QCOMPARE(sizes.size(), 1);
        QCOMPARE(sizes.first(), QSize(48, 48) * label.devicePixelRatioF());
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
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(NetworkImageLoader::cachePath(http.url("/slow.png"))), 30000);
        // The late answer reaches every label on the shared loader. A second label asking for
        // the same picture now gets it with that answer (or from memory, kept just before it
        // was sent), never before: once it has its picture, this label has had the answer.
        NetworkImageLabel witness;
        QSignalSpy witnessLoaded(&witness, &NetworkImageLabel::loaded);
        witness.setUrl(http.url("/slow.png"));
        QTRY_COMPARE_WITH_TIMEOUT(witnessLoaded.count(), 1, 30000);
        QCOMPARE(http.requestCount("/slow.png"), 1);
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
