/*
 * Lays out a program tile as one row: the icon, a column with name, stars and info text, and the
 * run-state button. The constructor builds the row once; callers then fill the tile through its
 * public members and setStars. Each repaint draws the rounded background first, and the child
 * widgets appear on top of it.
 */
#include "appitemwidgetui.h"

#include "runstatebutton.h"

#include <widgets/networkimage.h>
#include <widgets/scorecontainer.h>
#include <widgets/searchwidgets.h>

#include <gui/dguiapplicationhelper.h>
#include <widget/dfontsizemanager.h>
#include <widget/dlabel.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using Lyr::Gui::DPalette;
using Lyr::Widget::DFontSizeManager;

void paintTileBackground(QWidget *widget, const DPalette &palette)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.brush(palette.currentColorGroup(), DPalette::ItemBackground));
    // With Qt::AbsoluteSize the radius is 10 logical pixels at any tile size, not a percentage of
    // it.
    painter.drawRoundedRect(widget->rect(), 10, 10, Qt::AbsoluteSize);
}

AppItemWidgetUI::AppItemWidgetUI(QWidget *parent)
    : QWidget(parent)
    , icon(new NetworkImageLabel(this))
    , nameLabel(new Lyr::Widget::DLabel(this))
    , infoLayout(new QVBoxLayout)
    , mainLayout(new QHBoxLayout(this))
    , stars(new scoreContainer(this, false, 0, 5))
    , infoText(new HightLightText)
    , runButton(new RunStateButton(this))
{
    setFixedWidth(365);
    icon->setFixedSize(iconSide, iconSide);
    icon->setAccessibleName(QStringLiteral("appitem_icon"));

    nameLabel->setElideMode(Qt::ElideRight);
    DFontSizeManager::instance()->bind(nameLabel, DFontSizeManager::T7, 57);
    nameLabel->setForegroundRole(DPalette::TextTitle);
    nameLabel->setAccessibleName(QStringLiteral("appitem_name"));

    DFontSizeManager::instance()->bind(infoText, DFontSizeManager::T8);
    // Created without a parent, unlike its neighbours, so it gets one here and is deleted with the
    // tile.
    infoText->setParent(this);

    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(6);
    infoLayout->addWidget(nameLabel);
    infoLayout->addWidget(stars);
    infoLayout->addWidget(infoText);

    auto *info = new QWidget(this);
    info->setAccessibleName(QStringLiteral("appitem_info"));
    // Setting the layout makes the name, the stars and the info text children of this widget.
    info->setLayout(infoLayout);

    runButton->setFixedSize(78, 36);
    runButton->setAccessibleName(QStringLiteral("appitem_running_state"));
    runButton->setState(RunState::Run);

    mainLayout->setContentsMargins(10, 16, 10, 16);
    mainLayout->setSpacing(10);
    mainLayout->addWidget(icon);
    // The stretch gives the column all width left over: 365 less 20 of margins, 20 of spacing, 48
    // for the icon and 78 for the button is 199.
    mainLayout->addWidget(info, 1);
    mainLayout->addWidget(runButton);
}

void AppItemWidgetUI::setStars(int score)
{
    stars->setScore(score);
    stars->setStarSize(16);
    stars->setFixedHeight(16);
}

void AppItemWidgetUI::paintEvent(QPaintEvent *event)
{
    // Takes the application's palette, so a palette set on the tile itself does not change the
    // background.
    paintTileBackground(this, DPalette(Lyr::Gui::DGuiApplicationHelper::instance()->applicationPalette()));
    QWidget::paintEvent(event);
}
