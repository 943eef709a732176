#pragma once

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

#include <functional>

class QPainter;
class QThreadPool;
class QTimer;

class QNetworkAccessManager;
class QNetworkReply;

// Fetches pictures by address through a per-user disk cache: one file per address, named by
// the MD5 of the fully encoded address, in the cache location's
// "kavlin-wine-builder-img-cache". Every picture is treated as hostile: downloads are held
// to ImageFiles::maxBytes and timeLimitMs, pictures are decoded off the GUI thread within
// BoundedImage's bounds, scaled to the size asked for; the cache keeps that scaled picture,
// never what was downloaded. A downloaded picture is handed over as soon as it is decoded
// and written to the cache afterwards, on a thread of its own; a write that fails costs
// only the cache file. Decoded pictures are also kept in memory (a bounded amount), so
// asking again for one answers at once.
class NetworkImageLoader : public QObject
{
    Q_OBJECT

public:
    // The most a download may take in all.
    static constexpr int timeLimitMs = 30000;

    explicit NetworkImageLoader(QObject *parent = nullptr);

    // Asks for the picture of an address, scaled down to fit `size` (in device pixels; an
    // invalid size: BoundedImage's cap). http and https addresses are downloaded unless the
    // cache has them; a file:// address is read only when it names a file of the cache
    // folder; any other address gets the default picture. The answer comes through
    // imageLoaded: before the call returns when the picture is in memory or the address is
    // refused, else once it is decoded. Returns the reply while a download runs (the loader
    // keeps ownership of it), null otherwise. A picture already on its way (downloaded or
    // decoded for the same address and size) is not asked for again: its answer stands for
    // this ask (and null is returned).
    QNetworkReply *loadImage(const QUrl &url, const QSize &size = QSize());

    // A picture file on this machine, such as a program's icon in a bottle, with the same
    // bounds (a regular file only, never read through a link); answered through imageLoaded
    // with the file's URL, as loadImage answers.
    void loadFile(const QString &path, const QSize &size = QSize());

    // The cache file of an address when its picture is at hand without the network; empty
    // when there is none. The file is decoded as any picture from outside is
    // (BoundedImage::loadFile).
    static QString fileAtHand(const QUrl &url);

    // Removes cache files last modified more than `days` days ago.
    static void clearCache(int days);
    static QString cacheDir();
    // The cache file of a URL; creates the cache folder when it is missing.
    static QString cachePath(const QUrl &url);
    // Forgets the pictures kept in memory.
    static void clearMemoryCache();
    // The thread that writes downloaded pictures to the cache, one at a time, after they
    // were handed to whoever asked (so that a test can wait for the files).
    static QThreadPool *cacheWriters();

    // Fetches the picture of an address as loadImage does (the cache file when it has one,
    // else a download through `network` within the same bounds) and decodes it within
    // BoundedImage's bounds right where it arrives: on the calling thread, at that thread's
    // priority, not on the decode workers. For the few pictures the user waits for first,
    // fetched on a thread of their own and handed to a loader on the GUI thread (deliver).
    // `done` is called once, on the calling thread (never before the call returns when a
    // download is needed): with a null picture when there is none or it was refused, and
    // with whether it was downloaded (then the loader that takes it keeps it in the cache).
    // The calling thread needs an event loop.
    static void fetchAndDecode(QNetworkAccessManager *network, const QUrl &url, const QSize &size,
                               std::function<void(const QImage &, bool downloaded)> done);
    // Tells this loader that the picture of an address at a size is on its way from
    // elsewhere (fetchAndDecode on another thread): asks for it wait for deliver instead of
    // fetching it again.
    void expect(const QUrl &url, const QSize &size);
    // Takes over a picture decoded elsewhere at the size it was asked at: kept in memory
    // and answered through imageLoaded as a decode of this loader is (a null picture: the
    // default one); a downloaded one is also written to the cache.
    void deliver(const QUrl &url, const QSize &size, const QImage &image, bool downloaded);

    QPixmap defaultImage() const { return defaultPixmap; }

    // The most bytes of pixels prepareFiles keeps in memory: 2,000 program icons at 48 x 48
    // (about 18 MB) fit. The memory cache holds this and 16 MB for every other picture.
    static constexpr qint64 preparedBytes = 32 * 1024 * 1024;
    // Decodes picture files of this machine (program icons in bottles) at `size` into memory
    // ahead of their first showing, so that a label that shows one later (loadFile) is
    // answered at once. They are read and decoded as loadFile reads them, in the order
    // given, a few at a time on the decode workers (at idle priority), each answer coming
    // back through the event loop behind any paint waiting: what the user does meanwhile is
    // never held up by more than one picture's handing over. The call itself only takes
    // the list; the work starts from the event loop. A file is kept
    // under its time and size, as loadFile keys it, so a file changed afterwards is decoded
    // again when it is asked for, never shown stale. Files already in memory or on their way
    // are passed over; preparing stops once `maxBytes` of pictures were prepared. A new call
    // replaces the files still waiting. filesPrepared() tells the end.
    void prepareFiles(const QStringList &paths, const QSize &size, qint64 maxBytes = preparedBytes);
    // While files handed to prepareFiles are still waiting: these files (at the same size,
    // within the same bound) are prepared before them.
    void preferFiles(const QStringList &paths);
    // Files handed to prepareFiles are still waiting or being decoded.
    bool isPreparing() const { return prepareDue; }
    // Whether the picture of a file at a size, as it is now, is in memory.
    static bool fileInMemory(const QString &path, const QSize &size);

Q_SIGNALS:
    void imageLoaded(const QUrl &url, const QPixmap &pixmap);
    // The files handed to prepareFiles are in memory, or were passed over.
    void filesPrepared();

private:
    void onImageDownloaded(const QUrl &url, const QSize &size, const QByteArray &bytes);
    bool answerFromMemory(const QUrl &url, const QString &key);
    // Decodes on a decode worker and answers through imageLoaded; `answered` then gets a
    // picture that was decoded.
    void decodeOffThread(const QUrl &url, const QString &key, std::function<QImage()> job,
                         std::function<void(const QImage &)> answered = {});
    // A decode's end: kept in memory and answered (a null picture: the default one).
    void answerDecoded(const QUrl &url, const QString &key, const QImage &image,
                       const std::function<void(const QImage &)> &answered);
    static void writeToCache(const QUrl &url, const QImage &image);
    void prepareNext();
    void schedulePrepare();


    QNetworkAccessManager *network;
    QPixmap defaultPixmap;
    // The running downloads and the size each one's picture is asked at.
    QHash<QNetworkReply *, QSize> downloads;
    // Decodes under way, by memory-cache key: one decode answers every ask for it.
    QSet<QString> decoding;
    // The files prepareFiles has still to decode, from `nextPrepared` on, at `preparedSize`;
    // the prepared decodes under way, and the bytes of pictures left to prepare.
    QStringList toPrepare;
    int nextPrepared = 0;
    QSize preparedSize;
    int preparing = 0;
    qint64 prepareBudget = 0;
    bool prepareDue = false;
    bool prepareScheduled = false;
};

// Shows an image from a URL; while it downloads, a soft highlight sweeps across a rounded
// tile, driven by one animation clock shared by every label.
class NetworkImageLabel : public QWidget
{
    Q_OBJECT

public:
    explicit NetworkImageLabel(QWidget *parent = nullptr);
    ~NetworkImageLabel() override;

    // Shows the picture of an address (NetworkImageLoader::loadImage), decoded at the
    // label's size; the loading highlight shows until it is ready.
    void setUrl(const QUrl &url);
    // Shows a picture file of this machine (NetworkImageLoader::loadFile) the same way.
    void setFile(const QString &path);
    void setIcon(const QIcon &icon);
    QIcon icon() const;
    // The loader every label asks.
    static NetworkImageLoader *sharedLoader();
    // The size the label decodes its picture at, in device pixels.
    QSize decodeSize() const;
    void setLoading(bool loading);
    bool isLoading() const { return loading; }

    // The shared animation clock: elapsed milliseconds, and whether it runs.
    static quint64 animationElapsed();
    static bool animationRunning();
    static int animatingLabels();
    // The clock's 16 ms timer, for owners that animate placeholders of their own.
    static QTimer *animationTimer();
    // An owner other than a label (a model of many rows) keeps the clock running while it
    // holds it; holds are counted together with the loading labels.
    static void holdAnimation(bool hold);

    // On by default: a loading label starts the shared clock and the last one stops it.
    // Off: the label only follows the clock that someone else drives (template labels
    // that are filled for every painted row).
    void setDrivesAnimation(bool drives) { drivesAnimation = drives; }

    // What a label of that size paints, at the painter's origin: the icon, or while it
    // loads the highlight on a tile with corners of that radius. The painter's render
    // hints are changed.
    static void paintImage(QPainter *painter, const QSize &size, const QIcon &icon, bool loading, int radius);

Q_SIGNALS:
    void loaded();

private Q_SLOTS:
    void updateLoadingAnimation();
    void onImageDownloaded(const QUrl &url, const QPixmap &pixmap);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void load(const QUrl &newUrl, const QString &path);

    QNetworkReply *pendingReply;
    QIcon m_icon;
    bool loading;
    bool drivesAnimation = true;
    QUrl url;
};
