#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

// How the setup information dialog installs missing distribution packages and runner
// components: the package installation with its progress dialog, set by that code at
// start-up. It gets the names, the widget to hide while it runs and the parent of its
// dialog, and returns the running installer, which turns null once the run has ended.
// Empty when package installation is not part of this build.
using InstallSystemPackagesFunction = std::function<QPointer<QObject>(
    const QStringList &packages, QPointer<QWidget> hideWhileRunning, QPointer<QWidget> parent)>;
InstallSystemPackagesFunction &installSystemPackagesHook();
