#pragma once

#include <QString>

class QWidget;

// Runs the feedback dialog modally for a bottle (empty for none), with the application's
// name and version filled in, and destroys it afterwards.
void runFeedbackDialog(const QString &bottleName, const QString &appName, const QString &appVersion,
                       QWidget *parent = nullptr);

// Hands the uploader to the backend client's log collection and the feedback dialog to
// the launch banner. Call once at start-up.
void installFeedbackHooks();
