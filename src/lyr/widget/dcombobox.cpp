/*
 * A combo box whose width hint allows for eight characters, whatever its items' lengths.
 */
#include "dcombobox.h"

namespace Lyr {
namespace Widget {

DComboBox::DComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
}

} // namespace Widget
} // namespace Lyr
