/*
 * Plugs the submission tips dialog into the launch tracer's hook; the parent window is looked up
 * at each call.
 */
#include "deliveryhooks.h"

#include "appsubmissiontipsdialog.h"

#include <diagnosis/runexeevent.h>

#include <QApplication>

void installDeliveryHooks()
{
    runExeEventHooks().showSubmissionTips = [](const QString &programUuid, const QString &bottleName) {
        AppSubmissionTipsDialog::showIfNeeded(programUuid, bottleName, QApplication::activeWindow());
    };
}
