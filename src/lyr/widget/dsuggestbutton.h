#pragma once

#include <QPushButton>

namespace Lyr {
namespace Widget {

// A push button drawn as the recommended action (highlight-coloured background).
class DSuggestButton : public QPushButton
{
    Q_OBJECT

public:
    explicit DSuggestButton(const QString &text = QString(), QWidget *parent = nullptr);
};

} // namespace Widget
} // namespace Lyr
