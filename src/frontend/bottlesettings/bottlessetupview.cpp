/*
 * Stacks the icon and the two labels in one centred column at construction; the three pointers are
 * public members, so outside code changes the texts directly.
 */
#include "bottlessetupview.h"

#include <widget/dfontsizemanager.h>
#include <widget/dlabel.h>

#include <QVBoxLayout>

BottlesSetupView::BottlesSetupView(QWidget *parent)
    : Lyr::Widget::DFrame(parent)
    , icon(new BottlesSetupIcon(this))
    , titleLabel(new Lyr::Widget::DLabel(QStringLiteral("正在初始化 wine 容器，请稍后…"), this))
    , detailLabel(new Lyr::Widget::DLabel(QStringLiteral("正在创建容器…"), this))
{
    setContentsMargins(10, 10, 10, 10);
    setLineWidth(0);
    // The label is bound to a size level rather than given a fixed font, so its size follows the
    // manager.
    Lyr::Widget::DFontSizeManager::instance()->bind(titleLabel, Lyr::Widget::DFontSizeManager::T4, QFont::DemiBold);
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    layout->addWidget(titleLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(detailLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
}
