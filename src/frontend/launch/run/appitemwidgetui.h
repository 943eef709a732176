#pragma once

#include <gui/dpalette.h>

#include <QWidget>

class HightLightText;
class NetworkImageLabel;
class QHBoxLayout;
class QVBoxLayout;
class RunStateButton;
class scoreContainer;
namespace Lyr {
namespace Widget {
class DLabel;
}
} // namespace Lyr

// The rounded tile background of program tiles, in the palette's item background.
void paintTileBackground(QWidget *widget, const Lyr::Gui::DPalette &palette);

// The layout of a program tile: icon, name, rating stars or an info text, and the
// run-state button. The catalogue's item tiles derive from it as well.
class AppItemWidgetUI : public QWidget
{
    Q_OBJECT

public:
    explicit AppItemWidgetUI(QWidget *parent = nullptr);

    // The side of the tile's icon, in logical pixels.
    static constexpr int iconSide = 48;

    void setStars(int score);

    NetworkImageLabel *icon;
    Lyr::Widget::DLabel *nameLabel;
    QVBoxLayout *infoLayout;
    QHBoxLayout *mainLayout;
    scoreContainer *stars;
    HightLightText *infoText;
    RunStateButton *runButton;

protected:
    void paintEvent(QPaintEvent *event) override;
};
