#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>

// The "run_exe" usage event: whether a program started by its uuid showed a window in
// time, how long that took, the bottle's runner and settings, what the executable is, and
// the tail of the program's Wine log. The bottle's "fileinfo.cache" keeps each program's
// executable name and information (gathered once) and the outcome of its latest run, so a
// success after a failure is reported as repaired.

// Tells the layers above about the runs the events are built for.
class RunExeEvents : public QObject
{
    Q_OBJECT
public:
    // The process-wide object, made on first use.
    static RunExeEvents *instance();

    // Whether the program's latest run started well, as its bottle's "fileinfo.cache"
    // records it: false for a program that never ran, or whose latest run failed (a
    // crash, a missing DLL). The first question about a bottle reads its cache off the GUI
    // thread and answers false meanwhile; lastRunChanged tells what it found. GUI thread.
    bool lastRunWentWell(const QString &bottleName, const QString &programUuid);

Q_SIGNALS:
    // The outcome of the program's latest run became known or changed.
    void lastRunChanged(const QString &programUuid, bool wentWell);
    // A program started by its uuid showed its window in time (buildRunExeEvent of a
    // successful run that was no debugging run): the catalogue may invite the user to
    // deliver it.
    void startedWell(const QString &programUuid, const QString &bottleName);

private:
    using QObject::QObject;
    friend QJsonObject buildRunExeEvent(const QString &, const QString &, bool, float, bool);
    void recordLastRun(const QString &programUuid, bool wentWell);

    QHash<QString, bool> m_lastRuns;
    QSet<QString> m_readBottles;
};

// Builds the event for one run (without the machine's description, which the writer adds:
// EventLogWriter::writeWithMachine) and rewrites the bottle's information cache. Blocks for the
// backend queries and, the first time for a program, for the executable checks. A
// successful run that is no debugging run is told by RunExeEvents::startedWell.
QJsonObject buildRunExeEvent(const QString &bottleName, const QString &programUuid, bool successed,
                             float waitingSeconds, bool debuggingRun = false);

// Fills an empty path with the Unix path of the program's executable.
void resolveProgramExePath(QString &path, const QString &bottleName, const QString &programUuid);

// The last count lines of a text split at "\n" (a negative count means 5); the text itself
// when it has no more lines than that.
QString joinLastLines(const QString &text, int count);

// The "winelogs" value: the last 40 lines of the log that are not traces and not longer
// than 1024 characters, joined with line feeds plus a final one, in the local 8-bit
// encoding and Base64. Empty when the log cannot be read. Only the last 10 MiB are read.
// The log is `logName` ("logs/<file>") below the bottle's folder, read only when it is a
// regular file of this user reached through no link.
QString wineLogTailBase64(const QString &folder, const QString &logName);
