/*
 * Each axis is worked out alone: the centred start is capped at the far edge, then raised to the
 * near edge, which wins.
 */
#include "windowplacement.h"

#include <QtGlobal>

namespace {

int placedStart(int start, int room, int length)
{
    const int centred = start + (room - length) / 2;
    return qMax(start, qMin(centred, start + room - length));
}

} // namespace

QPoint centredInside(const QSize &frame, const QRect &available)
{
    return QPoint(placedStart(available.x(), available.width(), frame.width()),
                  placedStart(available.y(), available.height(), frame.height()));
}
