/*
 * Sends the start and the cancelling of a bottle's install script as asynchronous calls; the
 * caller watches the returned pending call for the daemon's answer.
 */
#include "installermanager.h"

#include "backendservice.h"

#include <QDBusConnection>

InstallerManager::InstallerManager()
    : QDBusAbstractInterface(QString::fromLatin1(BackendService::serviceName),
                             QStringLiteral("/com/kavlin/Manager/InstallerManager"),
                             staticInterfaceName(), QDBusConnection::sessionBus(), nullptr)
{
    // Applies to the asynchronous calls too: one left unanswered this long finishes with an error.
    setTimeout(BackendService::callTimeoutMs);
}

InstallerManager::~InstallerManager() = default;

QDBusPendingCall InstallerManager::setupYaml(const QString &bottleName, const QString &script)
{
    return asyncCall(QStringLiteral("setupYaml"), bottleName, script);
}

QDBusPendingCall InstallerManager::cancelSetup(const QString &bottleName)
{
    return asyncCall(QStringLiteral("cancelSetup"), bottleName);
}
