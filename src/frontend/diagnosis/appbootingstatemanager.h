#pragma once

#include <core/dsingleton.h>

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;
class X11WaitWineProgramThread;

// Traces every program started by its uuid until it shows a window or a tray icon (a
// success, reported by the X11 window-watch thread) or 20 seconds pass (a failure). Each
// trace that ends by itself emits launchResult and sends a "run_exe" usage event; a
// cancelled trace ends silently. The watch thread runs exactly while at least one trace
// exists. GUI thread only.
class AppBootingStateManager : public QObject, public Lyr::Core::DSingleton<AppBootingStateManager>
{
    Q_OBJECT
    friend class Lyr::Core::DSingleton<AppBootingStateManager>;

public:
    static constexpr int kTraceTimeoutMs = 20000;

    // Starts tracing the program unless it is traced already (the running trace stays).
    // The trace of a debugging run reports like any other, but its success is no reason
    // to invite the user to deliver the program.
    void startTrace(const QString &bottleName, const QString &programUuid, bool debuggingRun = false);
    // Ends the trace without a result; the seconds waited so far, or -1 when not traced.
    float cancelTrace(const QString &programUuid);
    // Cancels every trace started for exactly this bottle name.
    void cancelBottleTraces(const QString &bottleName);
    // The outcome of a run that is judged by its end, not by a window (a console program,
    // which shows none): reported, sent and told by launchResult as a trace's would be.
    void reportRunEnd(const QString &bottleName, const QString &programUuid, bool successed, float waitingSeconds);

    // Where the usage events of finished traces go. By default the process-wide event-log
    // writer; tests put their own receiver here.
    using EventSink = std::function<void(const QJsonObject &event)>;
    void setEventSink(EventSink sink);

Q_SIGNALS:
    // A trace ended by itself: a window appeared (true) or the time ran out (false).
    void launchResult(QString programId, bool successed, float waitingTime);

private Q_SLOTS:
    void slotsUploadEventLog(const QString &programUuid, bool successed);

private:
    AppBootingStateManager();
    ~AppBootingStateManager() override;

    void startWaitThread();
    void stopWaitThread();
    void report(const QString &bottleName, const QString &programUuid, bool successed, float waited, bool debuggingRun);

    struct LaunchTrace {
        QString bottleName;
        QTimer *timer = nullptr;
        bool debuggingRun = false;
    };
    QMap<QString, LaunchTrace> m_traces;
    X11WaitWineProgramThread *m_waitThread = nullptr;
    // A stop was asked of the running watch loop; it may still be finishing.
    bool m_stopRequested = false;
    EventSink m_eventSink;
};
