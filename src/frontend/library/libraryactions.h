#pragma once

#include <backend/bottlesconfig.h>

#include <QString>

// What a library tile's option menu and the program property dialog decide and write,
// without any widget: the menu's visibility rules, the removal choice, the name limit and
// the saving of a program's name and icon. Every backend query asks afresh; a failed
// query reads as an empty answer.
namespace LibraryActions {

// Bottles under "public/" are shared ones: their menu offers only the four entries that
// touch the program alone.
bool isPublicBottle(const QString &bottleName);
// Packaging needs a known runner that is not a Proton build.
bool canPackage(const QString &runner);
// Bottles made by catalogue installations ("program-" and at least eight lower-case hex
// digits anywhere in the name): their install manifest comes from the catalogue already.
bool isCatalogueBottle(const QString &bottleName);

// The remove entry of a program whose bottle holds programCount programs: uninstalling
// the only program removes the bottle as well; anything else (several programs, or a
// bottle whose programs could not be read) removes the program alone.
bool removeUninstallsBottle(int programCount);

// The weight of a name: characters U+4E00..U+9FA5 count 2, every other UTF-16 code unit 1.
int nameWeight(const QString &name);
// The longest prefix of name whose weight is at most maxWeight. A surrogate pair is never
// split.
QString cutName(const QString &name, int maxWeight = 30);

// Writes the program's "name" and "icon" into its entry of the bottle configuration
// ("updateExternalProgram", waited for). Nothing is written when the bottle does not hold
// the program ("program <uuid> not in bottles: <bottle>"). True when the backend accepted
// the change; otherwise *why, when given, holds the backend's reason (for a bottle that
// another process keeps locked: "the bottle \"<name>\" is busy: it is in use by another
// process").
bool saveProgramProperties(const QString &bottleName, const QString &programUuid, const QString &name,
                           const QString &iconPath, QString *why = nullptr);

// The folder to open for a program path shown in the property dialog: a Windows drive
// path is mapped into the bottle; the result is the canonical path of the file's folder,
// or of the folder itself when the path names one (a bare drive opens the drive).
// Empty when the bottle has no prefix folder ("bottles path is empty") or the folder does
// not exist.
QString programFolder(const QString &bottleName, const QString &pathText);

// Everything the option menu shows, read from the backend when the menu opens: the bottle's
// configuration and its emulators are asked once each.
struct TileMenuState
{
    bool publicBottle = false;
    bool packageVisible = false;
    bool deliveryVisible = false;
    bool deliveryEnabled = false;
    bool desktopIconVisible = true;
    bool dumpManifestVisible = true;
    bool fileAssociationsVisible = false;
    int programCount = 0;
    EmulatorsInfo emulators;

    bool removeIsUninstall() const { return removeUninstallsBottle(programCount); }
};
TileMenuState readTileMenuState(const QString &bottleName, const QString &programUuid);

} // namespace LibraryActions
