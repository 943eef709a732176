#pragma once

#include <QString>

namespace OpenAPI {
class ToluClientAppInfo;
}

// Where a catalogue application is installed on this machine, if it is.
struct InstalledProgramRef {
    QString bottleName;
    QString programUuid;
    bool found = false;
};

namespace AppStoreViewUtils {

// The installed copy of a catalogue application: a program named exactly like the
// record's appName in the bottle "program-<appId>", or, when that bottle has no programs,
// in "program-<appInfoId>". Not found when the appId is missing or not a number, or no
// program of that bottle carries the name (another application in the same bottle does
// not count, so it never blocks installing this one). Asks the backend (blocking).
InstalledProgramRef findInstalledProgram(const OpenAPI::ToluClientAppInfo &info);

} // namespace AppStoreViewUtils
