#pragma once

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

class QPainter;
class QTimer;

class QNetworkAccessManager;
class QNetworkReply;

// Fetches images by URL through a per-user disk cache: one file per URL, named by the MD5
// of the fully encoded URL, in the cache location's "kavlin-wine-builder-img-cache".
// A cached URL is answered from disk without the network.
class NetworkImageLoader : public QObject
{
    Q_OBJECT

public:
    explicit NetworkImageLoader(QObject *parent = nullptr);

    // Null: the answer was already given through imageLoaded before the call returned.
    // Otherwise a download runs and imageLoaded follows when it ends. The loader keeps
    // ownership of the reply.
    QNetworkReply *loadImage(const QUrl &url);

    // Removes cache files last modified more than `days` days ago.
    static void clearCache(int days);
    static QString cacheDir();
    // The cache file of a URL; creates the cache folder when it is missing.
    static QString cachePath(const QUrl &url);

    QPixmap defaultImage() const { return defaultPixmap; }

Q_SIGNALS:
    void imageLoaded(const QUrl &url, const QPixmap &pixmap);

private Q_SLOTS:
    void onImageDownloaded(QNetworkReply *reply);

private:
    QPixmap loadFile(const QString &path) const;

    QNetworkAccessManager *network;
    QPixmap defaultPixmap;
};

// Shows an image from a URL; while it downloads, a soft highlight sweeps across a rounded
// tile, driven by one animation clock shared by every label.
class NetworkImageLabel : public QWidget
{
    Q_OBJECT

public:
    explicit NetworkImageLabel(QWidget *parent = nullptr);
    ~NetworkImageLabel() override;

    void setUrl(const QUrl &url);
    void setIcon(const QIcon &icon);
    QIcon icon() const;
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
    QNetworkReply *pendingReply;
    QIcon m_icon;
    bool loading;
    bool drivesAnimation = true;
    QUrl url;
};
