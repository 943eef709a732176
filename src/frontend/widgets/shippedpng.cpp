#include "shippedpng.h"

#include <QFile>

#include <png.h>

QImage decodeShippedPng(const QString &resource)
{
    QFile file(resource); // safe-files: a ":/" resource of our own
    const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    QImage decoded;
    if (!data.isEmpty() && png_image_begin_read_from_memory(&image, data.constData(), size_t(data.size()))
        && !(image.format & PNG_FORMAT_FLAG_LINEAR) && image.width > 0 && image.width <= 4096
        && image.height > 0 && image.height <= 4096) {
        const bool alpha = image.format & PNG_FORMAT_FLAG_ALPHA;
        // Blue, green, red, alpha in memory: Qt's 32-bit pixel on a little-endian machine,
        // the alpha byte 0xff for an opaque picture.
        image.format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
        decoded = QImage(int(image.width), int(image.height), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (decoded.isNull()
            || !png_image_finish_read(&image, nullptr, decoded.bits(), decoded.bytesPerLine(), nullptr))
            decoded = QImage();
    }
    png_image_free(&image);
    return decoded;
}
