#pragma once

#include <widgets/bottlessetupicon.h>

#include <widget/dframe.h>

namespace Lyr {
namespace Widget {
class DLabel;
}
} // namespace Lyr

// The page shown while a bottle is prepared: the animation, a bold title and a detail line.
class BottlesSetupView : public Lyr::Widget::DFrame
{
    Q_OBJECT

public:
    explicit BottlesSetupView(QWidget *parent = nullptr);

    BottlesSetupIcon *icon;
    Lyr::Widget::DLabel *titleLabel;
    Lyr::Widget::DLabel *detailLabel;
};
