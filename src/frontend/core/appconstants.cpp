/*
 * Defines the program's fixed names and keys and builds the few texts that depend on them. The
 * version and build type are set by macros at compile time, while the agreement's address follows
 * the default locale at each call.
 */
#include "appconstants.h"

#include <QLocale>

const QString clientVersion = QStringLiteral(KWB_VERSION);
const QString buildType = QStringLiteral(KWB_BUILD_TYPE);

bool isReleaseBuild()
{
    // The comparison is exact and respects case: "release" or "RelWithDebInfo" does not count.
    return buildType == QLatin1String("Release");
}

const QString defaultRunnerName = QStringLiteral("kavlin-wine10-stable");
const QString monoComponentName = QStringLiteral("mono11");
const QString componentTypeDxvk = QStringLiteral("dxvk");
const QString componentTypeVkd3d = QStringLiteral("vkd3d");
const QString componentTypeRunner = QStringLiteral("runner");
const QString stagingRunnerName = QStringLiteral("kavlin-wine-staging");

const QString programName = QStringLiteral("kavlin-wine-builder");
const QString programOrganization = QStringLiteral("kavlin");
const QString productName = QStringLiteral("PELM Vexaria");

QString versionText()
{
    return productName + QLatin1Char(' ') + clientVersion;
}
const QString singleInstanceKey = QStringLiteral("kavlin-wine-buillder");

const QString serviceAgreementUrlTemplate
    = QStringLiteral("https://www.kavlin.com/agreement/kavlin-wine-builder/%1/service-agreement.html");

QString serviceAgreementLanguage()
{
    // Testing the prefix covers every Chinese locale, "zh_CN" as well as "zh_TW".
    return QLocale().name().startsWith(QLatin1String("zh")) ? QStringLiteral("cn") : QStringLiteral("en");
}

QString serviceAgreementUrl()
{
    return serviceAgreementUrlTemplate.arg(serviceAgreementLanguage());
}
