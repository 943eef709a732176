#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a window goes on a screen: the top-left corner of its frame (the window with the
// window manager's title bar and border) so that the frame is centred in the screen's
// free area (its available geometry, without panels) and lies wholly inside it. A frame
// larger than the free area keeps its top-left corner, with the title bar, inside.
QPoint centredInside(const QSize &frame, const QRect &available);
