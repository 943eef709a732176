#include "boundedimage.h"

#include <imagefiles.h>
#include <safefiles.h>

#include <core/dlowpriority.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSharedPointer>
#include <QSvgRenderer>
#include <QThread>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <climits>
#include <cmath>

namespace BoundedImage {

namespace {

// The size a picture of `size` is decoded at: scaled down to `bound` when larger.
QSize targetSize(const QSize &size, const QSize &bound)
{
    if (size.width() <= bound.width() && size.height() <= bound.height())
        return size;
    return size.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// What drawing a picture would cost the raster engine, worked out by drawing it on this
// engine, which draws nothing. The antialiasing rasteriser works row by row through the
// cells each edge of a shape leaves in the pixel rows it crosses (one per row, more for a
// flat edge), and a stroke through the outline around its path (both sides of each
// segment and the join at its end, half the pen's width beyond it every way; a stroke of
// at most a pixel is drawn as its path). Drawing time follows the number of cells: a few
// thousand long edges across the picture, or strokes far wider than it, make a drawing of
// a few kilobytes take seconds to minutes, where a program icon leaves some ten thousand.
class DrawCost : public QPaintEngine
{
public:
    explicit DrawCost(const QSize &size)
        : QPaintEngine(QPaintEngine::AllFeatures)
        , size(size)
    {
    }

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState &state) override
    {
        const QPaintEngine::DirtyFlags dirty = state.state();
        if (dirty & QPaintEngine::DirtyTransform)
            transform = state.transform();
        if (dirty & QPaintEngine::DirtyPen)
            pen = state.pen();
        if (dirty & QPaintEngine::DirtyBrush)
            brush = state.brush();
        if (dirty & QPaintEngine::DirtyFont)
            font = state.font();
    }

    void drawPath(const QPainterPath &path) override
    {
        addShape(path, brush.style() != Qt::NoBrush, pen.style() != Qt::NoPen);
    }

    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        if (count <= 0)
            return;
        QPainterPath path(points[0]);
        for (int i = 1; i < count; ++i)
            path.lineTo(points[i]);
        const bool polyline = mode == QPaintEngine::PolylineMode;
        if (!polyline)
            path.closeSubpath();
        addShape(path, !polyline && brush.style() != Qt::NoBrush, pen.style() != Qt::NoPen);
    }

    void drawPoints(const QPointF *, int count) override { total += count; }

    void drawPixmap(const QRectF &r, const QPixmap &, const QRectF &) override { addArea(r); }
    void drawImage(const QRectF &r, const QImage &, const QRectF &, Qt::ImageConversionFlags) override
    {
        addArea(r);
    }
    void drawTiledPixmap(const QRectF &r, const QPixmap &, const QPointF &) override { addArea(r); }

    void drawTextItem(const QPointF &, const QTextItem &item) override
    {
        // Each glyph is a shape as tall as the font, a few edges crossing each of its rows.
        const qreal pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72;
        const qreal rows = qMin<qreal>(qAbs(pixels) * scale(), size.height()) + 1;
        total += qreal(item.text().size()) * rows * 8;
    }

    // The cells of everything drawn so far.
    qreal total = 0;

private:
    // How much the transform enlarges a length, at most.
    qreal scale() const
    {
        return qMax(std::hypot(transform.m11(), transform.m12()), std::hypot(transform.m21(), transform.m22()));
    }

    void addArea(const QRectF &logical)
    {
        const QRectF shown = transform.mapRect(logical).intersected(QRectF(QPointF(0, 0), QSizeF(size)));
        if (shown.isValid())
            total += shown.width() * shown.height();
    }

    // `count` cells in each row of the picture between `top` and `bottom`.
    void addRows(qreal top, qreal bottom, qreal count)
    {
        const qreal first = qBound<qreal>(0, std::floor(top), size.height());
        const qreal last = qBound<qreal>(0, std::ceil(bottom), size.height());
        if (first < last) // false for what is not a number too
            total += (last - first) * count;
    }

    void addEdge(const QPointF &a, const QPointF &b, bool fill, qreal penWidth)
    {
        const qreal dy = qAbs(b.y() - a.y());
        const qreal dx = qMin<qreal>(qAbs(b.x() - a.x()), size.width());
        const qreal perRow = 1 + dx / qMax<qreal>(dy, 1);
        const qreal top = qMin(a.y(), b.y());
        const qreal bottom = qMax(a.y(), b.y());
        if (fill || (penWidth > 0 && penWidth <= 1))
            addRows(top, bottom + 1, perRow);
        if (penWidth > 1) {
            const qreal reach = penWidth / 2 + 1;
            addRows(top - reach, bottom + reach, 2 * perRow + 2);
        }
    }

    void addShape(const QPainterPath &path, bool fill, bool stroke)
    {
        if (!fill && !stroke)
            return;
        qreal penWidth = 0;
        if (stroke)
            penWidth = pen.isCosmetic() || pen.widthF() <= 0 ? 1 : pen.widthF() * scale();
        QPointF start;
        QPointF previous;
        // A curve lies within its control points: their edges stand for it.
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element element = path.elementAt(i);
            const QPointF point = transform.map(QPointF(element.x, element.y));
            if (element.isMoveTo()) {
                if (fill && i > 0)
                    addEdge(previous, start, true, 0);
                start = point;
            } else {
                addEdge(previous, point, fill, penWidth);
            }
            previous = point;
        }
        if (fill && path.elementCount() > 0)
            addEdge(previous, start, true, 0);
    }

    const QSize size;
    QTransform transform;
    QPen pen;
    QBrush brush;
    QFont font;
};

// A device of the picture's size that only counts what drawing on it would cost.
class DrawCostDevice : public QPaintDevice
{
public:
    explicit DrawCostDevice(const QSize &size)
        : engine(size)
        , size(size)
    {
    }
    ~DrawCostDevice() override = default;

    QPaintEngine *paintEngine() const override { return const_cast<DrawCost *>(&engine); }
    qreal cost() const { return engine.total; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return size.width();
        case PdmHeight:
            return size.height();
        case PdmWidthMM:
            return qRound(size.width() * 25.4 / 96);
        case PdmHeightMM:
            return qRound(size.height() * 25.4 / 96);
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    DrawCost engine;
    QSize size;
};

// An SVG drawing is parsed by the renderer only once the gate has read it within the
// bounds of element count, nesting, path data and text, and with nothing that reads other
// files. It is then drawn once on a device that only counts what drawing it would cost at
// the size asked (DrawCost), and drawn for real only within maxSvgDrawCost: the renderer
// cannot be stopped once it draws. It is drawn at the size it says, scaled down to
// `bound`, whatever its own numbers are.
QImage renderSvg(const QByteArray &bytes, const QSize &bound)
{
    if (!ImageFiles::svgWithin(bytes))
        return {};
    QSvgRenderer renderer(bytes);
    if (!renderer.isValid())
        return {};
    const QSize size = renderer.defaultSize();
    if (!size.isValid() || size.isEmpty())
        return {};
    const QSize target = targetSize(size, bound);
    {
        DrawCostDevice counter(target);
        QPainter painter(&counter);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(target)));
        painter.end();
        if (!(counter.cost() <= maxSvgDrawCost))
            return {};
    }
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(target)));
    painter.end();
    return image;
}

} // namespace

QImage decode(const QByteArray &bytes, const QSize &fit)
{
    if (bytes.isEmpty() || bytes.size() > ImageFiles::maxBytes)
        return {};
    const QSize cap(maxShownSide, maxShownSide);
    const QSize bound = fit.isValid() && !fit.isEmpty() ? fit.boundedTo(cap) : cap;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    // A drawing goes through the gate and is drawn here, never by the image reader's own
    // plugin (which has no bound); a compressed drawing ("svgz") is refused.
    if (format == "svg")
        return renderSvg(bytes, bound.boundedTo(QSize(maxSvgSide, maxSvgSide)));
    static const QList<QByteArray> accepted = {"png", "jpeg", "jpg", "gif", "bmp", "ico", "cur"};
    if (!accepted.contains(format))
        return {};
    // An icon file's directory entries cannot say more than 256 pixels; the pictures inside
    // say their own size, and the reader decodes those in full.
    if (format == "ico" || format == "cur") {
        const QSize largest = ImageFiles::largestIconEntry(bytes);
        if (!largest.isValid() || largest.width() > maxDecodeSide || largest.height() > maxDecodeSide)
            return {};
    }
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {};
    if (size.width() > maxDecodeSide || size.height() > maxDecodeSide)
        return {};
    const QSize target = targetSize(size, bound);
    if (target != size)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.width() > bound.width() || image.height() > bound.height())
        image = image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage readFile(const QString &path, const QSize &fit)
{
    // Only a file named by its absolute path: the names a bottle's configuration holds are
    // never taken as addresses or as our own resources.
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    return decode(ImageFiles::readRegularFile(path), fit);
}

QThreadPool *decodePool()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(qBound(2, QThread::idealThreadCount(), 4));
        // A program that ends while pictures are decoded (at idle priority they may take a
        // while on a busy machine) drops the ones not started and lets the running ones end
        // before the process's own objects go: a decode must not outlive what it uses.
        if (QCoreApplication::instance()) {
            qAddPostRoutine([] {
                decodePool()->clear();
                decodePool()->waitForDone(10000);
            });
        }
        return made;
    }();
    return pool;
}

void run(std::function<QImage()> job, const QObject *context, ImageDone done, int deadline)
{
    // The decode's answers come back to this object of the GUI thread: a plain object, not a
    // future's watcher, whose making asks the system for its processor count on every
    // picture a bound tile asks for.
    auto *answers = new QObject;
    const QObject *receiver = context ? context : answers;
    // The first of the result and the deadline answers; the other is dropped.
    const auto answered = QSharedPointer<bool>::create(false);
    const auto answer = [answered, done](const QImage &image) {
        if (*answered)
            return;
        *answered = true;
        done(image);
    };
    QPointer<const QObject> guard(receiver);
    // The deadline counts from the decode's own start: the workers run at idle priority,
    // and on a busy machine a picture may wait its turn for a while without anything
    // being wrong with it. The object of the answers lives until the decode has ended, so
    // the start can always be told to it.
    decodePool()->start([job = std::move(job), answers, guard, answer, deadline] {
        // The workers decode at idle scheduling priority: the pictures of a typed key's
        // results or of a catalogue page are decoded while the GUI thread and the X server
        // have what they need, so that the frame the user waits for is not held up by them
        // on a machine with few cores.
        static thread_local bool idle = false;
        if (!idle) {
            QThread::currentThread()->setPriority(QThread::IdlePriority);
            idle = true;
        }
        QMetaObject::invokeMethod(
            answers,
            [guard, answer, deadline] {
                if (guard)
                    QTimer::singleShot(deadline, guard.data(), [answer] { answer(QImage()); });
            },
            Qt::QueuedConnection);
        const QImage image = job();
        // The answer waits behind a paint already asked for (posted at low priority, as Qt
        // posts paints): a decoded icon shows in the frame after the one a typed key brings,
        // not before it.
        QMetaObject::invokeMethod(
            answers,
            [answers, guard, answer, image] {
                Lyr::Core::postLowPriority(answers, [answers, guard, answer, image] {
                    answers->deleteLater();
                    if (guard)
                        answer(image);
                });
            },
            Qt::QueuedConnection);
    });
}

void loadFile(const QString &path, const QSize &fit, const QObject *context, ImageDone done)
{
    run([path, fit] { return readFile(path, fit); }, context, std::move(done));
}

void loadChosenFile(const QString &path, const QSize &fit, const QObject *context, ImageDone done)
{
    run(
        [path, fit] {
            QByteArray bytes;
            if (!path.startsWith(QLatin1Char('/'))
                || SafeFiles::read(path, ImageFiles::maxBytes, &bytes,
                                   SafeFiles::FollowLink | SafeFiles::AnyOwner | SafeFiles::AnyLinkCount)
                       != SafeFiles::Outcome::Done)
                return QImage();
            return decode(bytes, fit);
        },
        context, std::move(done));
}

void loadIcon(const QString &path, const QSize &fit, const QObject *context, IconDone done)
{
    loadFile(path, fit, context, [done](const QImage &image) {
        done(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
    });
}

} // namespace BoundedImage
