#pragma once

#include "bottlereaders.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

class UploadFilesService;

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

// The archive of a rating: with the user's consent (a bottle is named) the bottle's
// "bottle.yml" and the rating dialog's suggestion files of the program appName, collected
// into a private folder and uploaded as one archive. Returns the file key (empty when
// nothing was collected or the upload failed). Waits in a local event loop; the folder is
// removed afterwards, and so are the program's suggestion files, with consent or without.
// The uploader is the program's (the feedback subsystem's); without one nothing is
// uploaded and the key is empty.
QString collectAndUploadScoreLogs(UploadFilesService *uploader, const QString &bottleName,
                                  const QString &appName = QString());
// Collects the bottle's "bottle.yml", its Wine logs, the backend's logs and the program's
// own log (each file at most its last 2 MiB), uploads them and returns the file key.
// Empty at once for a bottle without prefix folder.
QString collectAndUploadFeedbackLogs(UploadFilesService *uploader, const QString &bottleName);

// The private per-user folder the rating dialog leaves the user's suggestion text in.
QString suggestionFilesDir();
// "<appName>_suggestion_<yyyy_MM_dd_hh_mm_ss>.log", a "/" in the name made "_".
QString suggestionFileName(const QString &appName, const QDateTime &time);
// Whether a file name is one of suggestionFileName's for the program.
bool isSuggestionFileOf(const QString &fileName, const QString &appName);
// Writes the suggestion text (UTF-8) into suggestionFilesDir() under suggestionFileName's
// name, the folder made readable by the user only. The folder is the user's, where a
// program could put a link: no link is followed there, and what is at the file's name is
// replaced, never written through. False with the reason when it is not stored.
bool saveSuggestion(const QString &appName, const QString &text, const QDateTime &time, QString *why);
