/*
 * Fills the shared launch hooks with callbacks, so launch code can open, show as loading and load
 * a settings window while holding it only as a QWidget.
 */
#include "bottlesettingshooks.h"

#include "bottlesconfigview.h"

#include <launch/run/launchrunhooks.h>

void installBottleSettingsHooks()
{
    LaunchRunHooks &run = launchRunHooks();
    run.openBottleSettings = [](const QString &bottleName, QWidget *parent, bool loadNow) -> QWidget * {
        return BottlesConfigView::openForBottle(bottleName, parent, loadNow);
    };
    run.showBottleSettingsLoading = [](QWidget *window) {
        // A null or different widget casts to null, and the call does nothing.
        if (auto *view = qobject_cast<BottlesConfigView *>(window))
            view->showLoadingView();
    };
    run.loadBottleSettings = [](QWidget *window, const QString &bottleName) {
        if (auto *view = qobject_cast<BottlesConfigView *>(window)) {
            view->loadBottle(bottleName);
            view->showWineParameterTab();
        }
    };
}
