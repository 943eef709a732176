#include "dabstractdialog.h"

namespace Lyr {
namespace Widget {

DAbstractDialog::DAbstractDialog(QWidget *parent)
    : QDialog(parent)
{
}

} // namespace Widget
} // namespace Lyr
