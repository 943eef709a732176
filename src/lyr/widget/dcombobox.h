#pragma once

#include <QComboBox>

namespace Lyr {
namespace Widget {

// The toolkit's combo box: Qt's, with the popup opened through showPopup so that
// subclasses can refill their items right before it opens.
class DComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit DComboBox(QWidget *parent = nullptr);
};

} // namespace Widget
} // namespace Lyr
