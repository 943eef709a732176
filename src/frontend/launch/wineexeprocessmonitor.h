#pragma once

#include "listerprotocolreader.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

// Watches a Windows program from inside its bottle. It runs the process lister
// "taskpeek.exe" in the bottle through the launcher script, reads its report (a process
// list and a window list every 1500 ms) and decides from it whether the program has shown
// a window (appStart), has quit (appQuit), or has started a crash reporter or debugger
// (the public flag `crashed`; no signal). A lister that stops reporting is replaced by a
// new one.
class WineExeProcessMonitor : public QObject
{
    Q_OBJECT

public:
    explicit WineExeProcessMonitor(QObject *parent = nullptr);
    ~WineExeProcessMonitor() override;

    // Starts the lister in the bottle; refused with a warning while it runs. With
    // `programEnded` the program's own start is over (its launcher has ended): a first
    // report without any process of it means that nothing of it is left.
    void start(const QString &bottle, bool programEnded = false);
    // Ends this monitor's lister (and no other lister of the bottle): its launcher script
    // is terminated, which ends the lister inside Wine. The findings stay readable.
    void stop();
    // The program's own start is over (its launcher has ended) while the lister runs: the
    // next report without any process of it means that nothing of it is left.
    void programEnded() { afterProgramEnd = programGone = true; }

    // Listers this process has asked to end and that have not ended yet: the launcher
    // script of each is ended, and the lister's Wine process with it, before the program
    // quits (at most a few seconds), so that no lister outlives the program and keeps its
    // bottle's Wine up.
    static void endListersNow();

    // A crash reporter or debugger process was seen.
    bool crashed = false;
    // A window has been seen.
    bool started = false;
    // How long the lister may send no report (it sends one every 1500 ms) before it counts
    // as stuck and is started again; doubled at each restart. 0 never restarts it.
    int silenceLimitMs = 30000;

Q_SIGNALS:
    void processListUpdate(const ProcessList &processList, const WindowList &windowList);
    void appQuit();
    void appStart();

private Q_SLOTS:
    void onProcessStdout();
    void onProcessListUpdate(const ProcessList &processList, const WindowList &windowList);

private:
    // Starts the lister of the current watch.
    void startLister();
    // Ends a lister of this monitor; its launcher script is killed if it does not end.
    void endLister(QProcess *lister);
    // The lister sent no report for the current silence limit: a new one takes over.
    void onListerSilent();
    void onListerFinished();
    // Ends monitoring with appQuit after a decision.
    void quitWith(const char *reason);
    // appQuit, once per start.
    void emitQuit();

    // The lister of the current start (its launcher script); none before the first start
    // and after a stop.
    QProcess *process = nullptr;
    ListerProtocolReader reader;
    bool quitSent = false;
    qint64 startTime = 0;
    qint64 lastWindowCount = 0;
    ProcessList lastProcessList;
    quint64 unchangedReports = 0;
    QString bottle;
    bool afterProgramEnd = false;
    // The program's launcher has ended in this watch (unlike afterProgramEnd, not cleared
    // by the next report).
    bool programGone = false;
    // Set by stop(), cleared by start(): the lister of one start is ended once, however
    // often stop() is called (the executor and the destructor both call it).
    bool stopped = true;
    QTimer silenceTimer;
    int currentSilenceLimitMs = 0;
};
