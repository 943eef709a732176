#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;

namespace Lyr {
namespace Widget {

// The toolkit's item delegate, created for one view.
class DStyledItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit DStyledItemDelegate(QAbstractItemView *parent = nullptr);
};

} // namespace Widget
} // namespace Lyr
