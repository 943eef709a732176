#pragma once

#include "bottlereaders.h"

#include <QJsonObject>
#include <QString>

// Facts about a bottle and its programs for reports to the maker's services: the x86
// emulator in use, a program's version and name, its installer's size, and the bottle's
// configuration and logs collected and uploaded as one archive.

// "<emulator> <version of its package>", the emulator name alone when no package is
// known for it, or empty when the bottle uses none.
QString bottleEmulatorPackage(const QString &bottleName);

// What the version script prints for an executable (Unix path); empty when that is not
// a JSON object. Waits up to 30 s.
QJsonObject readPeVersionInfo(const QString &exePath);
// The program version in version information: "ProductVersion", else "FileVersion",
// with commas (ASCII or full-width) made dots and spaces removed, when it holds two runs
// of digits joined by a dot; empty otherwise.
QString versionFromPeInfo(const QJsonObject &info);
// versionFromPeInfo of readPeVersionInfo.
QString exeFileVersion(const QString &exePath);
// The version of a program of a bottle; empty when its executable is unknown.
QString programVersionInfo(const QString &bottleName, const QString &programUuid);
QString programEntryVersionInfo(const BottleProgramEntry &entry);
// The entry's shortcut name ("lnk_name") when it has one, else the executable's product name.
QString programDisplayName(const BottleProgramEntry &entry);
// The size of the installer recorded in the bottle (".installer_size"), else the size of
// the program's executable; 0 when neither is known.
quint64 programInstallerSize(const BottleProgramEntry &entry);

// Collects the bottle's "bottle.yml" (when a bottle is named) and the rating dialog's
// suggestion files into a private folder, uploads them as one archive and returns the
// file key (empty when nothing was collected or the upload failed). Waits in a local
// event loop; the folder is removed afterwards.
QString collectAndUploadScoreLogs(const QString &bottleName);
// Collects the bottle's "bottle.yml", its Wine logs, the backend's logs and the program's
// own log (each file at most its last 2 MiB), uploads them and returns the file key.
// Empty at once for a bottle without prefix folder.
QString collectAndUploadFeedbackLogs(const QString &bottleName);

// The folder the rating dialog leaves the user's suggestion text in.
QString suggestionFilesDir();
