#pragma once

#include <QString>

#include <functional>

class QWidget;

// What the runs need of subsystems that sit above them (the bottle settings window and the
// feedback dialog). Those subsystems, or main, fill the entries at
// start-up; an empty entry means the piece is not part of this build and the action is
// skipped with a warning.
struct LaunchRunHooks {
    // The settings window of a bottle (BottlesConfigView::openForBottle: bottle, parent,
    // load now), not shown yet. It has a signal closed().
    std::function<QWidget *(const QString &bottleName, QWidget *parent, bool loadNow)> openBottleSettings;
    // BottlesConfigView::showLoadingView on a window from openBottleSettings.
    std::function<void(QWidget *window)> showBottleSettingsLoading;
    // BottlesConfigView::loadBottle and then showWineParameterTab.
    std::function<void(QWidget *window, const QString &bottleName)> loadBottleSettings;
    // Runs the feedback dialog modally for a bottle, with the application's name and
    // version pre-filled, and destroys it.
    std::function<void(const QString &bottleName, const QString &appName, const QString &appVersion)> runFeedbackDialog;
};

LaunchRunHooks &launchRunHooks();
