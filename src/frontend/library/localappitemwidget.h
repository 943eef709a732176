#pragma once

#include "appitemwidget.h"

// The tile of one installed program on the My Apps page. It invites a rating while the
// program has none; its option menu and rating dialog come with their own issue.
class LocalAppItemWidget : public AppItemWidget
{
    Q_OBJECT

public:
    explicit LocalAppItemWidget(QWidget *parent = nullptr);

protected:
    void uiCreated() override;
};
