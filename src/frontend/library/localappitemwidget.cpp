#include "localappitemwidget.h"

#include <widgets/searchwidgets.h>

LocalAppItemWidget::LocalAppItemWidget(QWidget *parent)
    : AppItemWidget(parent)
{
    ui()->infoText->setText(tr("Not rated yet"));
}
