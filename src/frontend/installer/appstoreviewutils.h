#pragma once

#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QSet>
#include <QString>

#include <memory>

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

// The backend's bottle list asked for ahead, while something else is awaited (a catalogue
// page over the network): names() then mostly finds the answer there already. Without an
// answer asked for, or with one asked for more than two seconds ago, names() asks again,
// blocking.
class BottleListPrefetch
{
public:
    void start();
    QSet<QString> names();
    // The bottle names a finished list call answered, or, when it failed, the backend's
    // list now (blocking).
    static QSet<QString> namesIn(const QDBusPendingCall &call);
    // The call start() made; null before it and once names() took its answer.
    const QDBusPendingCall *pending() const { return m_pending.get(); }
    // Whether names() would now wait on the bus for the answer asked for ahead.
    bool waiting() const;
    // Whether names() would take the answer asked for ahead (on its way or in).
    bool fresh() const;

private:
    std::unique_ptr<QDBusPendingCall> m_pending;
    QElapsedTimer m_age;
};

} // namespace AppStoreViewUtils
