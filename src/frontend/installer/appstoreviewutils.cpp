#include "appstoreviewutils.h"

#include <backend/bottlereaders.h>
#include <toluclientrecords.h>

#include <QDebug>
#include <QJsonObject>

namespace AppStoreViewUtils {

InstalledProgramRef findInstalledProgram(const OpenAPI::ToluClientAppInfo &info)
{
    InstalledProgramRef ref;
    if (!info.isAppIdValid())
        return ref;

    QString bottleName = QStringLiteral("program-") + QString::number(info.getAppId());
    QJsonObject programs = bottlePrograms(bottleName);
    if (programs.isEmpty()) {
        bottleName = info.getAppInfoId().isEmpty() ? QString()
                                                   : QStringLiteral("program-") + info.getAppInfoId();
        if (!bottleName.isEmpty())
            programs = bottlePrograms(bottleName);
    }
    if (programs.isEmpty())
        return ref;

    for (auto it = programs.constBegin(); it != programs.constEnd(); ++it) {
        if (it.value().toObject().value(QStringLiteral("name")).toString() == info.getAppName()) {
            ref.bottleName = bottleName;
            ref.programUuid = it.key();
            ref.found = true;
            return ref;
        }
    }
    qWarning() << "Failed to get programId for appId:" << info.getAppId();
    return ref;
}

} // namespace AppStoreViewUtils
