#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

// A console program started where no terminal program can be found (the machine has none):
// the launcher script runs it without a window, keeps what it writes in a file beside its
// run log and says so on its standard error. The user is told, and shown what it wrote.
namespace ConsoleRun {

// Whether the launcher script's standard error holds its note that no terminal program
// was found.
bool ranWithoutTerminal(const QByteArray &scriptErrors);

// The file beside the run log that holds what the program wrote, as the launcher script
// names it: "wine-program-<uuid>.txt" gives "wine-program-<uuid>-output.txt".
QString outputPath(const QString &logPath);

// The last lines of what the program wrote: at most maxLines, each cut to maxLineLength,
// without the empty lines around them.
QString programOutput(const QByteArray &written);
inline constexpr int maxLines = 40;
inline constexpr int maxLineLength = 300;

// programOutput of the end of the output file of the run whose log is at logPath (a
// bounded read of the bottle's file); empty when it cannot be read.
QString readOutput(const QString &logPath);

// Tells it in a dialog over `window` (not modal): no terminal was found, what the program
// wrote (or that it wrote nothing), and where that is kept.
void showOutput(QWidget *window, const QString &programName, const QString &output, const QString &logPath);

// The line for the bottle settings' debugging view and the launch banner's log.
QString noTerminalText(const QString &programName);

} // namespace ConsoleRun
