/*
 * Makes the view the delegate's parent, so the view deletes it.
 */
#include "dstyleditemdelegate.h"

#include <QAbstractItemView>

namespace Lyr {
namespace Widget {

DStyledItemDelegate::DStyledItemDelegate(QAbstractItemView *parent)
    : QStyledItemDelegate(parent)
{
}

} // namespace Widget
} // namespace Lyr
