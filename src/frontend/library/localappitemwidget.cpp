#include "localappitemwidget.h"

#include "localappoptionmenu.h"

#include <widgets/searchwidgets.h>

LocalAppItemWidget::LocalAppItemWidget(QWidget *parent)
    : AppItemWidget(parent)
{
}

void LocalAppItemWidget::uiCreated()
{
    ui()->infoText->setText(tr("Not rated yet"));
    // The option button and the right-click menu.
    new LocalAppOptionMenu(this);
}
