#pragma once

#include <QString>

#include <functional>

class QObject;
class QWidget;

// Bottle changes that have no method of their own on the Bottles proxy, and ways to open
// a bottle's files for the user. Each change is one call on the backend's Bottles object;
// none keeps state between calls.

// Opens the bottle's C: drive folder with the desktop's default handler; when nothing
// opens it, a message over the window says so (openUrlFor).
void openBottleDriveC(const QString &bottleName, QWidget *window = nullptr);
// Asks for a ".reg" file and runs it in the bottle through the launcher script; a
// cancelled dialog does nothing.
void importRegistryFile(const QString &bottleName, QWidget *parent);
// Asks the backend to make the program's desktop entry (waits for the reply); false when
// the backend could not.
bool createDesktopEntry(const QString &bottleName, const QString &programUuid);
// Removes the program (waits for the reply) and returns why the backend could not (empty
// when it did). With deleteEmptyBottle, the bottle then goes too when no program is left,
// without waiting: `deletionFailed` is told why when that fails (not at all once `context`
// is gone).
QString deleteAppEntry(const QString &bottleName, const QString &programUuid, bool deleteEmptyBottle,
                       const QObject *context = nullptr, std::function<void(const QString &why)> deletionFailed = {});
// Stops the program's processes.
void killProgram(const QString &bottleName, const QString &programUuid);
// Runs a command line in the bottle.
void runBottleCommand(const QString &bottleName, const QString &command);
// Cancels the launch traces of the bottle's programs, then stops the bottle's wine server.
void killWineServer(const QString &bottleName);
// "Quit All Apps": killWineServer, then a message over the window that says whether any
// program of the bottle was running (and is closed now) or none was.
void quitAllApps(const QString &bottleName, QWidget *window);
// Whether a process of this user runs in the Wine prefix (its WINEPREFIX names the
// folder), not counting Wine's server, which stays a few seconds after the last program.
bool prefixHasPrograms(const QString &prefixPath, const QString &procFolder = QStringLiteral("/proc"));
// Adds an executable to the bottle as a program and returns its new id (36 characters),
// or an empty text when the backend refused the entry. `id` is the id to give it (a run
// of the file that already carries it), else a new one is made.
QString addProgramToBottle(const QString &bottleName, const QString &exePath, const QString &name,
                           const QString &id = QString());
// Stores the user's rating (clamped to 1..5) of a program the bottle holds (waits for the
// reply); returns why the backend could not store it (empty when it did, or when the
// bottle holds no such program).
QString updateProgramRating(const QString &bottleName, const QString &programId, int stars);
// Shows the program's executable in the desktop's file manager (or opens its folder);
// when neither can be done, a message over the window says so.
void showProgramInFileManager(const QString &bottleName, const QString &programId, QWidget *window = nullptr);
