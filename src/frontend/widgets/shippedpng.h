#pragma once

#include <QImage>
#include <QString>

// A PNG of our resources decoded with libpng directly: Qt's image reader would first list
// and inspect every image-format plugin, on a window's first frame, for a format it reads
// itself. An opaque picture comes out as Qt's own reader gives it (32-bit RGB, no colour
// conversion), one with alpha as 32-bit ARGB; null where libpng cannot read it.
QImage decodeShippedPng(const QString &resource);
