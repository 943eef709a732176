#pragma once

#include <QListView>

namespace Lyr {
namespace Widget {

// The toolkit's list view: a frameless list without its own background.
class DListView : public QListView
{
    Q_OBJECT

public:
    explicit DListView(QWidget *parent = nullptr);
};

} // namespace Widget
} // namespace Lyr
