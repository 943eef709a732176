/*
 * Connects the feedback code to the rest of the program through two function hooks: the backend
 * fetches the uploader through one, the launch code opens the dialog through the other.
 */
#include "feedbackhooks.h"

#include "feedbackdialog.h"
#include "uploadfilesmanager.h"

#include <backend/backendhooks.h>
#include <launch/run/launchrunhooks.h>

void runFeedbackDialog(const QString &bottleName, const QString &appName, const QString &appVersion,
                       QWidget *parent)
{
    FeedBackDialog dialog(parent);
    dialog.bottleName = bottleName;
    dialog.setAppName(appName);
    dialog.setAppVersion(appVersion);
    dialog.setModal(true);
    dialog.exec();
}

void installFeedbackHooks()
{
    // instance() runs when the hook is called, not when it is installed.
    backendHooks().uploader = [] { return static_cast<UploadFilesService *>(UploadFilesManager::instance()); };
    launchRunHooks().runFeedbackDialog = [](const QString &bottleName, const QString &appName,
                                            const QString &appVersion) {
        runFeedbackDialog(bottleName, appName, appVersion);
    };
}
