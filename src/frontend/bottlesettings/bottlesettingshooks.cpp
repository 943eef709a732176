#include "bottlesettingshooks.h"

#include "bottlesconfigview.h"
#include "bottlessetupview.h"

#include <core/subsystemhooks.h>
#include <launch/run/launchrunhooks.h>

void installBottleSettingsHooks()
{
    LaunchRunHooks &run = launchRunHooks();
    run.openBottleSettings = [](const QString &bottleName, QWidget *parent, bool loadNow) -> QWidget * {
        return BottlesConfigView::openForBottle(bottleName, parent, loadNow);
    };
    run.showBottleSettingsLoading = [](QWidget *window) {
        if (auto *view = qobject_cast<BottlesConfigView *>(window))
            view->showLoadingView();
    };
    run.loadBottleSettings = [](QWidget *window, const QString &bottleName) {
        if (auto *view = qobject_cast<BottlesConfigView *>(window)) {
            view->loadBottle(bottleName);
            view->showWineParameterTab();
        }
    };
    run.createSetupAnimation = [](QWidget *parent) -> QWidget * {
        auto *icon = new BottlesSetupIcon(parent);
        icon->start();
        return icon;
    };
    subsystemHooks().closeBottleSettings = &BottlesConfigView::closeForBottle;
}
