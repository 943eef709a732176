#include "networkimage.h"

#include "builtinicons.h"

#include <widget/dstyle.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QImageReader>
#include <QLinearGradient>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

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

// The threads that decode downloaded pictures and write their cache files, apart from the
// global pool so that long jobs there never hold icons back.
QThreadPool *decodePool()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return pool;
}

NetworkImageLoader *labelLoader()
{
    static NetworkImageLoader *loader = new NetworkImageLoader;
    return loader;
}

} // namespace

NetworkImageLoader::NetworkImageLoader(QObject *parent)
    : QObject(parent)
    , network(new QNetworkAccessManager(this))
    , defaultPixmap(BuiltinIcons::themeIcon(QStringLiteral("zel_app_default_icon")).pixmap(256, 256))
{
    connect(network, &QNetworkAccessManager::finished, this, &NetworkImageLoader::onImageDownloaded);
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

QPixmap NetworkImageLoader::loadFile(const QString &path) const
{
    if (QFile::exists(path)) {
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        const QImage image = reader.read();
        if (!image.isNull())
            return QPixmap::fromImage(image);
    }
    return defaultPixmap;
}

QNetworkReply *NetworkImageLoader::loadImage(const QUrl &url)
{
    if (url.isLocalFile()) {
        emit imageLoaded(url, loadFile(url.toLocalFile()));
        return nullptr;
    }
    const QString path = cachePath(url);
    if (QFileInfo::exists(path)) {
        emit imageLoaded(url, loadFile(path));
        return nullptr;
    }
    return network->get(QNetworkRequest(url));
}

void NetworkImageLoader::onImageDownloaded(QNetworkReply *reply)
{
    reply->deleteLater();
    const QUrl url = reply->url();
    const QByteArray bytes = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    if (bytes.isEmpty()) {
        emit imageLoaded(url, defaultPixmap);
        return;
    }
    // Decoding the picture and writing its cache file are done on a worker thread: a
    // catalogue page asks for a dozen icons at a time, and the event loop goes on
    // meanwhile. The answer comes once the cache file is written, as before.
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, url] {
        watcher->deleteLater();
        const QImage image = watcher->result();
        emit imageLoaded(url, image.isNull() ? defaultPixmap : QPixmap::fromImage(image));
    });
    watcher->setFuture(QtConcurrent::run(decodePool(), [bytes, url] {
        QImage image;
        if (image.loadFromData(bytes)) {
            QFile file(cachePath(url));
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(bytes);
        }
        return image;
    }));
}

void NetworkImageLoader::clearCache(int days)
{
    const qint64 threshold = QDateTime::currentDateTime().addDays(-days).toSecsSinceEpoch();
    QDirIterator it(cacheDir(), QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.lastModified().toSecsSinceEpoch() < threshold)
            QFile::remove(info.absoluteFilePath());
    }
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
    NetworkImageLoader *loader = labelLoader();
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
    url = newUrl;
    QNetworkReply *reply = loader->loadImage(newUrl);
    if (reply) {
        pendingReply = reply;
        // The loader deletes the reply once it has answered; never keep a dangling pointer.
        connect(reply, &QObject::destroyed, this, [this, reply] {
            if (pendingReply == reply)
                pendingReply = nullptr;
        });
        setLoading(true);
    }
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
    disconnect(labelLoader(), nullptr, this, nullptr);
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
