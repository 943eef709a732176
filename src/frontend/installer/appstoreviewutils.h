#pragma once

#include <QSet>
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
// The same, asking the backend only about bottles among the given names (the backend's
// bottle list of a moment ago): most catalogue applications have no bottle at all, and a
// page of them then costs no call per application.
InstalledProgramRef findInstalledProgram(const OpenAPI::ToluClientAppInfo &info, const QSet<QString> &bottleNames);

// The names of the bottles the backend has now (blocking).
QSet<QString> existingBottles();

} // namespace AppStoreViewUtils
