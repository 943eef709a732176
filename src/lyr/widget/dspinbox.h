#pragma once

#include <QSpinBox>

namespace Lyr {
namespace Widget {

// The toolkit's integer spin box; its line edit is reachable so the owner can turn on
// the clear button.
class DSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit DSpinBox(QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return QSpinBox::lineEdit(); }
};

} // namespace Widget
} // namespace Lyr
