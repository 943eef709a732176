#pragma once

#include <QAbstractButton>

namespace Lyr {
namespace Widget {

// An on/off switch: a checkable button drawn as a rounded track with a knob that sits on
// the right while checked.
class DSwitchButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit DSwitchButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace Widget
} // namespace Lyr
