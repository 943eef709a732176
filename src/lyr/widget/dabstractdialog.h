#pragma once

#include <QDialog>

namespace Lyr {
namespace Widget {

// The toolkit's base of dialogs with their own content: a plain dialog window that
// keeps its title bar (the content brings its own DTitlebar).
class DAbstractDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DAbstractDialog(QWidget *parent = nullptr);
};

} // namespace Widget
} // namespace Lyr
