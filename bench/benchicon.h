#pragma once

// Program icons for benchmarks: PNG files that compress and decode as real icons do.
#include <QBuffer>
#include <QByteArray>
#include <QImage>

// An icon PNG of this side with a gradient and some noise, so that it compresses as real
// pictures do (a 256-pixel one is some tens of KB). With `clearCorner` its top-left corner
// is transparent, as the corners of many program icons are.
inline QByteArray iconPng(int side, int seed, bool clearCorner = false)
{
    QImage image(side, side, QImage::Format_ARGB32);
    quint32 noise = quint32(seed) * 2654435761u + 1;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = int(noise >> 28);
            image.setPixel(x, y, qRgba((x * 255 / side + seed * 40 + grain) & 0xff, (y * 255 / side + grain) & 0xff,
                                       (seed * 70 + grain * 3) & 0xff, clearCorner && x + y < side / 8 ? 0 : 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
