/*
 * Turning off the viewport's fill lets what lies behind the list show through.
 */
#include "dlistview.h"

namespace Lyr {
namespace Widget {

DListView::DListView(QWidget *parent)
    : QListView(parent)
{
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
}

} // namespace Widget
} // namespace Lyr
