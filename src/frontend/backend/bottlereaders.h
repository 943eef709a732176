#pragma once

#include <QIcon>
#include <QJsonObject>
#include <QString>
#include <optional>

// Readers of a bottle's configuration and of the programs registered in it. Each call asks
// the backend afresh (BottlesConfig::get, blocking); a bottle without configuration or a
// failed request reads as an empty configuration, so the readers give empty values.

// The programs of one bottle, read with a single configuration request.
struct BottleProgramsInfo {
    QString bottleName;   // as the caller gave it
    QString bottleFolder; // the configuration's "Path"; empty when there is none
    QJsonObject programs; // the configuration's "External_Programs"
};

// One program of a bottle together with its bottle.
struct BottleProgramEntry {
    QJsonObject entry;    // the program's `ExternalProgramEntry`
    QString bottleName;
    QString bottleFolder; // the bottle's "Path"
    QString id;           // the program's key in "External_Programs"
};

// The bottle's prefix folder ("Path"), runner ("Runner") and programs ("External_Programs").
QString bottlePath(const QString &bottleName);
QJsonObject bottlePrograms(const QString &bottleName);
QString bottleRunner(const QString &bottleName);
BottleProgramsInfo bottleProgramsInfo(const QString &bottleName);

// The entry's "icon" file, as the bottle's configuration names it. A picture from the
// bottle: shown only through the bounded decoder off the GUI thread
// (BoundedImage::loadIcon, in the widgets).
QString programIconFile(const BottleProgramEntry &entry);

// The theme icon "zel_app_default_icon" (the program's own drawing when the theme lacks
// it): what a program without a usable picture shows. Never null.
QIcon defaultProgramIcon();

// The program whose key equals the id exactly (letter case counts); none when absent.
std::optional<BottleProgramEntry> programEntry(const BottleProgramsInfo &info, const QString &id);

// True when the user's desktop folder holds a visible regular ".desktop" file whose name
// contains programName (letter case ignored), or a desktop entry the backend made for that
// program of that bottle (named by DesktopEntryName).
bool findDesktopFile(const QString &bottleName, const QString &programName);

// The Unix path of the program's executable: its "path" unchanged when that is an existing
// file or not a Windows drive path, else mapped into the bottle. Empty when the bottle or
// the path is unknown.
QString programExePath(const QString &bottleName, const QString &programUuid);

// Directions of programUnixPath.
enum ProgramPathDirection { ToUnixPath = 0, ToWindowsPath = 1 };

// The entry's "path" in the form asked for: 0 maps a Windows drive path into the bottle,
// 1 maps a Unix path to its Windows form; a path already in the asked form, or any other
// direction, is returned unchanged.
QString programUnixPath(const BottleProgramEntry &entry, int direction = ToUnixPath);
