#include "dspinbox.h"

namespace Lyr {
namespace Widget {

DSpinBox::DSpinBox(QWidget *parent)
    : QSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::PlusMinus);
}

} // namespace Widget
} // namespace Lyr
