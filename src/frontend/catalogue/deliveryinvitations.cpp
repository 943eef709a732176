#include "deliveryinvitations.h"

#include "appsubmissiontipsdialog.h"

#include <core/appsettings.h>
#include <launch/appitemwidgetstatemanager.h>

#include <QApplication>
#include <QDebug>

// The runs' state is followed from the first offer on: made at the start, this would
// subscribe to the daemon's signals (blocking round trips on the bus) before the first
// window, for an offer that comes only once a run has started well.
DeliveryInvitations::DeliveryInvitations(QObject *parent)
    : QObject(parent)
{
}

bool DeliveryInvitations::catalogueConfigured()
{
    const auto settings = appSettings();
    return settings && !settings->getOption(QStringLiteral("client.base_url.")).toString().trimmed().isEmpty();
}

void DeliveryInvitations::offer(const QString &programUuid, const QString &bottleName)
{
    if (!catalogueConfigured()) {
        qDebug() << "no catalogue server configured: no delivery invitation for" << programUuid;
        return;
    }
    AppItemWidgetStateManager *runs = AppItemWidgetStateManager::instance();
    if (runs->isProgramRunning(programUuid)) {
        connect(runs, &AppItemWidgetStateManager::programRunningChanged, this, &DeliveryInvitations::onRunningChanged,
                Qt::UniqueConnection);
        m_waiting.insert(programUuid, bottleName);
        return;
    }
    invite(programUuid, bottleName);
}

void DeliveryInvitations::onRunningChanged(const QString &programUuid, bool running)
{
    if (running || !m_waiting.contains(programUuid))
        return;
    const QString bottleName = m_waiting.take(programUuid);
    // The setting may have been cleared while the program ran.
    if (catalogueConfigured())
        invite(programUuid, bottleName);
}

void DeliveryInvitations::invite(const QString &programUuid, const QString &bottleName)
{
    AppSubmissionTipsDialog::showIfNeeded(programUuid, bottleName, QApplication::activeWindow());
}
