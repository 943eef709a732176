/*
 * Draws a plain one-pixel vertical line by using only QFrame's built-in frame shape.
 */
#include "dverticalline.h"

namespace Lyr {
namespace Widget {

DVerticalLine::DVerticalLine(QWidget *parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::VLine);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
}

} // namespace Widget
} // namespace Lyr
