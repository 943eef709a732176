#include "networkimage.h"

#include "boundedimage.h"
#include "builtinicons.h"

#include <imagefiles.h>
#include <safefiles.h>

#include <widget/dstyle.h>

#include <core/dlowpriority.h>

#include <QBuffer>
#include <QCache>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The animation clock shared by every label of the process.
struct AnimationClock {
    QTimer timer;
    qint64 created = QDateTime::currentMSecsSinceEpoch();
    quint64 elapsed = 0;
    int animating = 0;

    AnimationClock()
    {
        timer.setInterval(16);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            elapsed = quint64(QDateTime::currentMSecsSinceEpoch() - created);
        });
    }
};

AnimationClock &animationClock()
{
    // Created on first use rather than during static initialisation: a QTimer made before
    // the application object would belong to no thread's event loop yet.
    static AnimationClock instance;
    return instance;
}

} // namespace

NetworkImageLoader *NetworkImageLabel::sharedLoader()
{
    static NetworkImageLoader *loader = new NetworkImageLoader;
    return loader;
}

NetworkImageLoader::NetworkImageLoader(QObject *parent)
    : QObject(parent)
    , network(new QNetworkAccessManager(this))
    , defaultPixmap(BuiltinIcons::themeIcon(QStringLiteral("zel_app_default_icon")).pixmap(256, 256))
{
}

QString NetworkImageLoader::cacheDir()
{
    static const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
        + QStringLiteral("/kavlin-wine-builder-img-cache");
    return dir;
}

QString NetworkImageLoader::cachePath(const QUrl &url)
{
    const QString dir = cacheDir();
    QDir().mkpath(dir);
    const QByteArray digest = QCryptographicHash::hash(url.toEncoded(QUrl::FullyEncoded),
                                                       QCryptographicHash::Md5);
    return dir + QLatin1Char('/') + QString::fromLatin1(digest.toHex());
}

namespace {

// Decoded pictures by address and size, at most this many bytes of pixels: a tile shown
// again (a search typed, a page scrolled back) is answered without decoding. Room for the
// prepared program icons and 16 MB of other pictures.
QCache<QString, QPixmap> &memoryCache()
{
    static QCache<QString, QPixmap> cache(int(16 * 1024 * 1024 + NetworkImageLoader::preparedBytes));
    return cache;
}

// The prepared decodes handed to the decode workers at once: one waiting behind each
// running one, so that no worker waits for the GUI thread to hand it the next file, and a
// picture a page asks for meanwhile waits for at most one prepared decode per worker.
int preparedAtOnce()
{
    return 2 * BoundedImage::decodePool()->maxThreadCount();
}

// The files prepareFiles passes over (in memory already, or no regular file) per turn of the
// event loop: each costs a status call and a key.
constexpr int preparedLooksPerTurn = 64;

QString memoryKey(const QUrl &url, const QSize &size, const QString &version = QString())
{
    return url.toString(QUrl::FullyEncoded) + QLatin1Char(' ') + QString::number(size.width()) + QLatin1Char('x')
        + QString::number(size.height()) + QLatin1Char(' ') + version;
}

bool isDownloadable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The file of a file:// address when it names a file directly in the cache folder (after
// dots are resolved), else empty.
QString cacheFileOf(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (QFileInfo(path).absolutePath() != QDir::cleanPath(NetworkImageLoader::cacheDir()))
        return {};
    return path;
}

// The memory-cache key of a picture file of this machine at a size: a changed file is a new
// picture, so its time and size are part of the key. Reading them never blocks, whatever
// the path names; one status call gives both, taken as they are (a tile bound on a
// keystroke does not convert the time into local time and back). `regular`: whether the
// path names a regular file, the only kind that is read.
QString fileKey(const QString &path, const QSize &size, bool *regular)
{
    struct stat status = {};
    const bool found = !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0;
    *regular = found && S_ISREG(status.st_mode);
    const qint64 modified = found ? qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000 : 0;
    return memoryKey(QUrl::fromLocalFile(path), size,
                     QString::number(modified) + QLatin1Char('/') + QString::number(found ? status.st_size : 0));
}

// The cache file of an address when it has one: the file:// address of a cache file, or the
// cache file of a download address.
QString cachedFileFor(const QUrl &url)
{
    if (url.isLocalFile())
        return cacheFileOf(url);
    if (!isDownloadable(url))
        return {};
    const QString path = NetworkImageLoader::cachePath(url);
    return QFileInfo::exists(path) ? path : QString();
}

} // namespace

void NetworkImageLoader::clearMemoryCache()
{
    memoryCache().clear();
}

QThreadPool *NetworkImageLoader::cacheWriters()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return pool;
}

bool NetworkImageLoader::answerFromMemory(const QUrl &url, const QString &key)
{
    if (const QPixmap *kept = memoryCache().object(key)) {
        emit imageLoaded(url, *kept);
        return true;
    }
    return false;
}

void NetworkImageLoader::decodeOffThread(const QUrl &url, const QString &key, std::function<QImage()> job,
                                         std::function<void(const QImage &)> answered)
{
    if (decoding.contains(key))
        return; // the decode under way answers for this address too
    decoding.insert(key);
    // On the decode workers every picture from outside goes through, with their deadline: a
    // decode that passes it answers with the default picture.
    BoundedImage::run(std::move(job), this, [this, url, key, answered](const QImage &image) {
        decoding.remove(key);
        answerDecoded(url, key, image, answered);
    });
}

void NetworkImageLoader::answerDecoded(const QUrl &url, const QString &key, const QImage &image,
                                       const std::function<void(const QImage &)> &answered)
{
    if (image.isNull()) {
        emit imageLoaded(url, defaultPixmap);
        return;
    }
    const QPixmap pixmap = QPixmap::fromImage(image);
    memoryCache().insert(key, new QPixmap(pixmap), qMax(1, image.width() * image.height() * 4));
    // Kept here: a receiver of the signal may end this loader.
    const std::function<void(const QImage &)> then = answered;
    emit imageLoaded(url, pixmap);
    if (then)
        then(image);
}

namespace {

// Downloads an address held to ImageFiles::maxBytes and NetworkImageLoader::timeLimitMs;
// once the download has ended, `done` gets what it brought on the thread of `network`:
// nothing when it failed or broke a bound. The reply goes afterwards.
QNetworkReply *boundedDownload(QNetworkAccessManager *network, const QUrl &url,
                               std::function<void(QNetworkReply *, const QByteArray &)> done)
{
    QNetworkRequest request(url);
    // No data for half the time limit ends the download; timeLimitMs ends it in any case.
    request.setTransferTimeout(NetworkImageLoader::timeLimitMs / 2);
    QNetworkReply *reply = network->get(request);
    // The reply holds little: what arrives is moved into the download's own bytes at once.
    reply->setReadBufferSize(64 * 1024);
    struct Download {
        QByteArray bytes;
        bool refused = false;
    };
    const auto download = std::make_shared<Download>();
    const auto take = [reply, download] {
        if (download->refused)
            return;
        // One byte past the bound tells that the body is too large; no more is ever read.
        download->bytes += reply->read(ImageFiles::maxBytes + 1 - download->bytes.size());
        if (download->bytes.size() > ImageFiles::maxBytes) {
            download->refused = true;
            download->bytes.clear();
            reply->abort(); // may answer at once, through finished
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, download] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > ImageFiles::maxBytes && !download->refused) {
            download->refused = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QIODevice::readyRead, reply, take);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, download, take, done] {
        reply->deleteLater();
        if (reply->error() == QNetworkReply::NoError)
            take();
        done(reply, reply->error() != QNetworkReply::NoError || download->refused ? QByteArray() : download->bytes);
    });
    QTimer::singleShot(NetworkImageLoader::timeLimitMs, reply, [reply] {
        if (reply->isRunning())
            reply->abort();
    });
    return reply;
}

} // namespace

QNetworkReply *NetworkImageLoader::loadImage(const QUrl &url, const QSize &size)
{
    const QString key = memoryKey(url, size);
    if (answerFromMemory(url, key))
        return nullptr;
    // A decode of the same picture under way answers for this ask too.
    if (decoding.contains(key))
        return nullptr;
    const QString cached = cachedFileFor(url);
    if (!cached.isEmpty()) {
        decodeOffThread(url, key, [cached, size] { return BoundedImage::readFile(cached, size); });
        return nullptr;
    }
    if (!isDownloadable(url)) {
        emit imageLoaded(url, defaultPixmap);
        return nullptr;
    }
    // A download of the same picture under way answers for this ask too; it is not this
    // caller's to abort, so no reply is handed out for it.
    for (auto it = downloads.cbegin(); it != downloads.cend(); ++it) {
        if (it.value() == size && it.key()->url() == url)
            return nullptr;
    }
    QNetworkReply *reply = boundedDownload(network, url, [this, url, size](QNetworkReply *done, const QByteArray &bytes) {
        downloads.remove(done);
        onImageDownloaded(url, size, bytes);
    });
    downloads.insert(reply, size);
    return reply;
}

void NetworkImageLoader::onImageDownloaded(const QUrl &url, const QSize &size, const QByteArray &bytes)
{
    if (bytes.isEmpty()) {
        emit imageLoaded(url, defaultPixmap);
        return;
    }
    // The picture is decoded and scaled on a decode worker: a catalogue page asks for a
    // dozen icons at a time, and the event loop goes on meanwhile. The scaled picture is
    // written to the cache only once it has been handed over (decodeOffThread's answer),
    // on the cache writer: encoding it and writing the file (synced) are not what the user
    // waits for. What is stored is what was decoded within the bounds, so a picture that
    // breaks them is never kept.
    decodeOffThread(
        url, memoryKey(url, size), [bytes, size] { return BoundedImage::decode(bytes, size); },
        [url](const QImage &image) {
            if (!image.isNull())
                writeToCache(url, image);
        });
}

void NetworkImageLoader::fetchAndDecode(QNetworkAccessManager *network, const QUrl &url, const QSize &size,
                                        std::function<void(const QImage &, bool downloaded)> done)
{
    const QString cached = cachedFileFor(url);
    if (!cached.isEmpty()) {
        done(BoundedImage::readFile(cached, size), false);
        return;
    }
    if (!isDownloadable(url)) {
        done(QImage(), false);
        return;
    }
    boundedDownload(network, url, [size, done](QNetworkReply *, const QByteArray &bytes) {
        done(bytes.isEmpty() ? QImage() : BoundedImage::decode(bytes, size), true);
    });
}

void NetworkImageLoader::expect(const QUrl &url, const QSize &size)
{
    decoding.insert(memoryKey(url, size));
}

void NetworkImageLoader::deliver(const QUrl &url, const QSize &size, const QImage &image, bool downloaded)
{
    const QString key = memoryKey(url, size);
    decoding.remove(key);
    answerDecoded(url, key, image, [url, downloaded](const QImage &decoded) {
        if (downloaded)
            writeToCache(url, decoded);
    });
}
void NetworkImageLoader::writeToCache(const QUrl &url, const QImage &image)
{
    cacheWriters()->start([url, image] {
        QByteArray png;
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            return;
        // A new file beside the cache file takes its place once complete: a picture read
        // meanwhile is the old one or the new one, never half of one.
        const QString path = cachePath(url);
        QString why;
        if (!SafeFiles::writeFile(cacheDir(), QFileInfo(path).fileName(), png, &why))
            qWarning() << "picture not kept in the cache:" << why;
    });
}

void NetworkImageLoader::loadFile(const QString &path, const QSize &size)
{
    const QUrl url = QUrl::fromLocalFile(path);
    bool regular = false;
    const QString key = fileKey(path, size, &regular);
    if (answerFromMemory(url, key))
        return;
    if (!regular) {
        emit imageLoaded(url, defaultPixmap);
        return;
    }
    decodeOffThread(url, key, [path, size] { return BoundedImage::readFile(path, size); });
}

bool NetworkImageLoader::fileInMemory(const QString &path, const QSize &size)
{
    bool regular = false;
    return memoryCache().contains(fileKey(path, size, &regular));
}

void NetworkImageLoader::prepareFiles(const QStringList &paths, const QSize &size, qint64 maxBytes)
{
    toPrepare = paths;
    nextPrepared = 0;
    preparedSize = size;
    prepareBudget = maxBytes;
    prepareDue = true;
    schedulePrepare();
}

void NetworkImageLoader::preferFiles(const QStringList &paths)
{
    if (!prepareDue)
        return;
    toPrepare = paths + toPrepare.mid(nextPrepared);
    nextPrepared = 0;
    schedulePrepare();
}

void NetworkImageLoader::schedulePrepare()
{
    if (prepareScheduled)
        return;
    prepareScheduled = true;
    // Behind a paint already waiting: a typed key's frame comes first.
    Lyr::Core::postLowPriority(this, [this] {
        prepareScheduled = false;
        prepareNext();
    });
}

void NetworkImageLoader::prepareNext()
{
    int looks = 0;
    while (preparing < preparedAtOnce() && nextPrepared < toPrepare.size()) {
        if (++looks > preparedLooksPerTurn) {
            schedulePrepare();
            return;
        }
        const QString path = toPrepare.at(nextPrepared++);
        bool regular = false;
        const QString key = fileKey(path, preparedSize, &regular);
        if (!regular || decoding.contains(key) || memoryCache().contains(key))
            continue;
        // The most the picture can take is held from the bound until it is decoded.
        const QSize most = preparedSize.isValid() ? preparedSize
                                                  : QSize(BoundedImage::maxShownSide, BoundedImage::maxShownSide);
        const qint64 held = qint64(most.width()) * most.height() * 4;
        if (held > prepareBudget) {
            nextPrepared = toPrepare.size();
            break;
        }
        prepareBudget -= held;
        const QUrl url = QUrl::fromLocalFile(path);
        ++preparing;
        decoding.insert(key);
        // As loadFile's decode (decodeOffThread), which asks for the same picture meanwhile
        // wait for. The answer's receivers may end this loader.
        BoundedImage::run([path, size = preparedSize] { return BoundedImage::readFile(path, size); }, this,
                          [this, url, key, held](const QImage &image) {
                              decoding.remove(key);
                              --preparing;
                              prepareBudget += held - qint64(image.width()) * image.height() * 4;
                              const QPointer<NetworkImageLoader> alive(this);
                              answerDecoded(url, key, image, {});
                              if (alive)
                                  prepareNext();
                          });
    }
    if (preparing == 0 && nextPrepared >= toPrepare.size() && prepareDue) {
        prepareDue = false;
        toPrepare.clear();
        nextPrepared = 0;
        emit filesPrepared();
    }
}

QString NetworkImageLoader::fileAtHand(const QUrl &url)
{
    return cachedFileFor(url);
}

void NetworkImageLoader::clearCache(int days)
{
    // The cache folder is the user's, where a program can plant anything: it is walked by
    // descriptor within a bound of names, and an old entry is removed by its name, never
    // through it.
    constexpr int maxCacheEntries = 100000;
    const qint64 threshold = QDateTime::currentDateTime().addDays(-days).toSecsSinceEpoch();
    const SafeFiles::Descriptor folder = SafeFiles::openFolder(cacheDir());
    if (!folder.isValid())
        return;
    SafeFiles::walk(folder.get(), 0, maxCacheEntries, [threshold](const SafeFiles::Entry &entry) {
        if (!S_ISDIR(entry.info.st_mode) && entry.info.st_mtime < threshold
            && ::unlinkat(entry.folder, entry.name.constData(), 0) != 0)
            qWarning() << "cannot remove the cached picture" << entry.path << ::strerror(errno);
        return SafeFiles::Visit::Skip;
    });
}

NetworkImageLabel::NetworkImageLabel(QWidget *parent)
    : QWidget(parent)
    , pendingReply(nullptr)
    , loading(false)
{
}

NetworkImageLabel::~NetworkImageLabel()
{
    setLoading(false);
}

quint64 NetworkImageLabel::animationElapsed()
{
    return animationClock().elapsed;
}

bool NetworkImageLabel::animationRunning()
{
    return animationClock().timer.isActive();
}

int NetworkImageLabel::animatingLabels()
{
    return animationClock().animating;
}

void NetworkImageLabel::setUrl(const QUrl &newUrl)
{
    load(newUrl, QString());
}

void NetworkImageLabel::setFile(const QString &path)
{
    load(QUrl::fromLocalFile(path), path);
}

QSize NetworkImageLabel::decodeSize() const
{
    // The picture is decoded at the size it is painted, in device pixels.
    const QSize shown = size().isEmpty() ? sizeHint() : size();
    if (shown.isEmpty())
        return QSize();
    return shown * devicePixelRatioF();
}

void NetworkImageLabel::load(const QUrl &newUrl, const QString &path)
{
    NetworkImageLoader *loader = sharedLoader();
    // Stop listening before aborting: an aborted download still answers (with the default
    // image) for the old URL, which this label must not take as its result.
    disconnect(loader, nullptr, this, nullptr);
    if (pendingReply && pendingReply->isRunning()) {
        pendingReply->abort();
        pendingReply->deleteLater();
    }
    pendingReply = nullptr;
    connect(loader, &NetworkImageLoader::imageLoaded, this, &NetworkImageLabel::onImageDownloaded);
    setLoading(false);
    url = newUrl.isEmpty() ? QUrl(QStringLiteral("about:blank")) : newUrl;
    QNetworkReply *reply = nullptr;
    if (path.isEmpty())
        reply = loader->loadImage(url, decodeSize());
    else
        loader->loadFile(path, decodeSize());
    if (reply) {
        pendingReply = reply;
        // The loader deletes the reply once it has answered; never keep a dangling pointer.
        connect(reply, &QObject::destroyed, this, [this, reply] {
            if (pendingReply == reply)
                pendingReply = nullptr;
        });
    }
    // Not answered yet: the place-holder shows until the picture is ready.
    if (!url.isEmpty())
        setLoading(true);
}

void NetworkImageLabel::setIcon(const QIcon &icon)
{
    m_icon = icon;
    url = QUrl();
    setLoading(false);
    update();
}

QIcon NetworkImageLabel::icon() const
{
    return m_icon;
}

void NetworkImageLabel::setLoading(bool on)
{
    if (on == loading)
        return;
    loading = on;
    AnimationClock &c = animationClock();
    if (on)
        connect(&c.timer, &QTimer::timeout, this, &NetworkImageLabel::updateLoadingAnimation);
    else
        disconnect(&c.timer, &QTimer::timeout, this, &NetworkImageLabel::updateLoadingAnimation);
    if (drivesAnimation)
        holdAnimation(on);
    update();
}

QTimer *NetworkImageLabel::animationTimer()
{
    return &animationClock().timer;
}

void NetworkImageLabel::holdAnimation(bool hold)
{
    AnimationClock &c = animationClock();
    if (hold) {
        if (c.animating == 0)
            c.timer.start();
        ++c.animating;
    } else if (c.animating > 0) {
        --c.animating;
        if (c.animating == 0) {
            c.timer.stop();
            c.elapsed = 0;
        }
    }
}

void NetworkImageLabel::updateLoadingAnimation()
{
    if (loading)
        update();
}

void NetworkImageLabel::onImageDownloaded(const QUrl &answered, const QPixmap &pixmap)
{
    if (answered != url || url.isEmpty())
        return;
    m_icon = QIcon(pixmap);
    url = QUrl();
    setLoading(false);
    update();
    disconnect(sharedLoader(), nullptr, this, nullptr);
    emit loaded();
}

void NetworkImageLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintImage(&painter, size(), m_icon, loading, Lyr::Widget::DStyle::frameRadius(this));
}

namespace {

// The loading highlight of a label of this size at this moment of the shared clock, drawn
// at the painter's origin.
void drawHighlight(QPainter *painter, const QSize &size, int radius, quint64 elapsed)
{
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal c = w * 0.5 + (elapsed / 100.0) * 5;
    QLinearGradient gradient(QPointF(c - 0.5 * w, -0.5 * h), QPointF(c + 1.5 * w, 1.5 * h));
    gradient.setSpread(QGradient::RepeatSpread);
    gradient.setColorAt(0.3, QColor(180, 180, 180, 50));
    gradient.setColorAt(0.5, QColor(230, 230, 230, 60));
    gradient.setColorAt(0.6, QColor(180, 180, 180, 50));
    painter->setPen(Qt::NoPen);
    painter->setBrush(gradient);
    painter->drawRoundedRect(QRectF(0, 0, w, h), radius, radius);
}

// Every loading label of a frame shows the same highlight (one clock drives them all), so it
// is drawn once per frame on a transparent picture and copied: the same pixels, as
// drawing the premultiplied picture over a surface blends exactly what drawing the
// highlight there would.
struct HighlightPicture
{
    QSize size;
    int radius = -1;
    quint64 elapsed = 0;
    QImage picture;
};

} // namespace

void NetworkImageLabel::paintImage(
    QPainter *painter, const QSize &size, const QIcon &icon, bool loading, int radius)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (!loading) {
        if (!icon.isNull())
            icon.paint(painter, QRect(QPoint(0, 0), size), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        return;
    }
    const quint64 elapsed = animationClock().elapsed;
    // Copied only where a picture pixel lands on one surface pixel (no scaling, no turn, no
    // part of a pixel in the offset) and is blended as drawn; other painters draw the
    // highlight themselves.
    const QTransform transform = painter->deviceTransform();
    const bool whole = transform.type() <= QTransform::TxTranslate && transform.dx() == qRound(transform.dx())
        && transform.dy() == qRound(transform.dy()) && painter->opacity() == 1.0
        && painter->compositionMode() == QPainter::CompositionMode_SourceOver && painter->paintEngine()
        && painter->paintEngine()->type() == QPaintEngine::Raster && size.width() > 0 && size.height() > 0
        && size.width() <= 512 && size.height() <= 512;
    if (!whole) {
        drawHighlight(painter, size, radius, elapsed);
        return;
    }
    static HighlightPicture cached;
    if (cached.size != size || cached.radius != radius || cached.elapsed != elapsed || cached.picture.isNull()) {
        cached.picture = QImage(size, QImage::Format_ARGB32_Premultiplied);
        cached.picture.fill(Qt::transparent);
        QPainter picturePainter(&cached.picture);
        picturePainter.setRenderHint(QPainter::Antialiasing);
        drawHighlight(&picturePainter, size, radius, elapsed);
        cached.size = size;
        cached.radius = radius;
        cached.elapsed = elapsed;
    }
    painter->drawImage(QPoint(0, 0), cached.picture);
}
