#pragma once

#include <QString>

// Program-wide constants of the desktop program, fixed before main runs.

// The program's version, compared with the backend daemon's and sent with usage events.
extern const QString clientVersion; // "3.5.0.4"
// The build type the program was compiled as ("Release" for packaged builds).
extern const QString buildType;
// True in a build of type "Release": translations come from the toolkit's folders,
// debug messages stay off and usage events are written.
bool isReleaseBuild();

extern const QString defaultRunnerName; // "kavlin-wine10-stable", the runner of a new bottle
extern const QString monoComponentName; // "mono11", the Wine Mono component
extern const QString componentTypeDxvk; // "dxvk"
extern const QString componentTypeVkd3d; // "vkd3d"
extern const QString componentTypeRunner; // "runner"
extern const QString stagingRunnerName; // "kavlin-wine-staging", the runner of the one retry

// Identity of the program.
extern const QString programName; // "kavlin-wine-builder"
extern const QString programOrganization; // "kavlin"
// The name the user knows the program by.
extern const QString productName; // "PELM Vexaria"
// The answer to --version: the product name and the version, "PELM Vexaria 3.5.0.4".
QString versionText();
// The key of the single-instance hand-over (it differs from the application name).
extern const QString singleInstanceKey; // "kavlin-wine-buillder"

// The service-agreement page; "%1" is "cn" or "en" (serviceAgreementLanguage()).
extern const QString serviceAgreementUrlTemplate;
// "cn" when the name of the default locale starts with "zh", "en" otherwise.
QString serviceAgreementLanguage();
QString serviceAgreementUrl();
