#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

// A console program started where no terminal program can be found (the machine has none):
// the launcher script runs it without a window, keeps what it writes in its run log and
// says so on its standard error. The user is told, and shown what the program wrote.
namespace ConsoleRun {

// Whether the launcher script's standard error holds its note that no terminal program
// was found.
bool ranWithoutTerminal(const QByteArray &scriptErrors);

// What the program wrote, from the end of its run log: Wine's own lines ("0024:fixme:...",
// "wine: ...") left out; at most the last maxLines lines, each cut to maxLineLength.
QString programOutput(const QByteArray &logTail);
inline constexpr int maxLines = 40;
inline constexpr int maxLineLength = 300;

// The end of the run log at logPath that programOutput reads (a bounded read of the
// bottle's file); empty when it cannot be read.
QByteArray logTail(const QString &logPath);

// Tells it in a dialog over `window` (not modal): no terminal was found, what the program
// wrote (or that it wrote nothing), and where its log is.
void showOutput(QWidget *window, const QString &programName, const QString &output, const QString &logPath);

// The line for the bottle settings' debugging view and the launch banner's log.
QString noTerminalText(const QString &programName);

} // namespace ConsoleRun
