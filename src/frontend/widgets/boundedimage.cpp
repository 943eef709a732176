#include "boundedimage.h"

#include <imagefiles.h>

#include <QBuffer>
#include <QImageReader>
#include <QPixmap>

namespace BoundedImage {

QImage decode(const QByteArray &bytes, const QSize &fit)
{
    if (bytes.isEmpty() || bytes.size() > ImageFiles::maxBytes)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    static const QList<QByteArray> accepted = {"png", "jpeg", "jpg", "gif", "bmp", "ico", "cur", "svg"};
    if (!accepted.contains(format))
        return {};
    const bool vector = format == "svg";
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
    if (!vector && (size.width() > maxDecodeSide || size.height() > maxDecodeSide))
        return {};
    const QSize cap(maxShownSide, maxShownSide);
    const QSize bound = fit.isValid() && !fit.isEmpty() ? fit.boundedTo(cap) : cap;
    QSize target = size;
    if (target.width() > bound.width() || target.height() > bound.height())
        target = size.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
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
    return decode(ImageFiles::readRegularFile(path), fit);
}

QIcon fileIcon(const QString &path, const QSize &fit)
{
    const QImage image = readFile(path, fit);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

} // namespace BoundedImage
