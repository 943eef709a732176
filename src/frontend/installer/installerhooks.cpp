#include "installerhooks.h"

#include "packageinstalldialog.h"
#include "packageinstaller.h"
#include "systempackageshook.h"
#include "yamlprograminstallersession.h"

#include <subsystemhooks.h>

void installInstallerHooks()
{
    subsystemHooks().createInstallerSession = [](const QString &appId, const QString &appInfoId) -> QObject * {
        return new YamlProgramInstallerSession(appId, appInfoId);
    };
    installSystemPackagesHook() = [](const QStringList &packages, QPointer<QWidget> hide, QPointer<QWidget> parent) {
        return QPointer<QObject>(installSystemPackages(packages, hide, parent));
    };
}
