#pragma once

#include <QFrame>

namespace Lyr {
namespace Widget {

// A thin vertical separator line between widgets of a row.
class DVerticalLine : public QFrame
{
    Q_OBJECT

public:
    explicit DVerticalLine(QWidget *parent = nullptr);
};

} // namespace Widget
} // namespace Lyr
