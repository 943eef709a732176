/*
 * Decides whether a started program came up, by racing a window report from the watch thread
 * against a timer for each program. m_traces, keyed by program uuid, is the shared state: its
 * first entry starts the watch thread and removing its last one asks the thread to stop. Both
 * outcomes meet in slotsUploadEventLog(), which removes the trace through cancelTrace() and then
 * hands the result to report(). Runs judged by their end skip the traces and go to report()
 * directly.
 */
#include "appbootingstatemanager.h"

#include "bottleevents.h"
#include "eventlogwriter.h"
#include "runexeevent.h"
#include "x11waitwineprogramthread.h"

#include <QDebug>
#include <QTimer>

AppBootingStateManager::AppBootingStateManager()
    : m_waitThread(new X11WaitWineProgramThread(this))
    , m_eventSink([](const QJsonObject &event) { EventLogWriter::instance()->writeWithMachine(event); })
{
    // Reports come from the watch thread; they are handled here in the GUI thread.
    connect(m_waitThread, &X11WaitWineProgramThread::winpopuped, this,
            [this](const QString &uuid) { slotsUploadEventLog(uuid, true); });
    // Stopping a bottle's Wine server first ends the traces of its programs.
    connect(BottleEvents::instance(), &BottleEvents::wineServerStopping, this,
            &AppBootingStateManager::cancelBottleTraces);
}

AppBootingStateManager::~AppBootingStateManager()
{
    // The order matters: the loop is asked to stop and then waited for, before the base class
    // deletes the thread object as a child. Destroying a QThread that is still running aborts the
    // program.
    m_waitThread->stop();
    m_waitThread->quit();
    m_waitThread->wait();
    m_traces.clear();
}

void AppBootingStateManager::setEventSink(EventSink sink)
{
    m_eventSink = std::move(sink);
}

void AppBootingStateManager::startTrace(const QString &bottleName, const QString &programUuid, bool debuggingRun)
{
    if (m_traces.contains(programUuid))
        return;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // Precise: a coarse timer may fire (and report its remaining time) up to a second late.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(kTraceTimeoutMs);
    timer->start();
    // Checked before the insert below, so the first trace is the one that starts the thread. The
    // timer is already running here, so time spent waiting for an old watch loop counts towards
    // the limit.
    if (m_traces.isEmpty())
        startWaitThread();
    // Connecting after start() loses nothing, because the timeout is delivered by the event loop
    // and not during this function.
    connect(timer, &QTimer::timeout, this, [this, programUuid] { slotsUploadEventLog(programUuid, false); });
    m_traces.insert(programUuid, LaunchTrace{bottleName, timer, debuggingRun});
}

float AppBootingStateManager::cancelTrace(const QString &programUuid)
{
    qWarning() << "trace canceled for program " << programUuid;
    const auto it = m_traces.find(programUuid);
    if (it == m_traces.end()) {
        qWarning() << "program " << programUuid << "not in recording list";
        return -1.0f;
    }
    QTimer *timer = it->timer;
    // A timer that has fired has no time left.
    const int remaining = timer->isActive() ? qBound(0, timer->remainingTime(), kTraceTimeoutMs) : 0;
    // With 15000 ms left of 20000 this gives 5.0 seconds; a timer that has fired gives the full
    // 20.0.
    const float waited = float(kTraceTimeoutMs - remaining) / 1000.0f;
    disconnect(timer, nullptr, this, nullptr);
    // Deleted later and not at once, because this may be running inside the timer's own timeout
    // signal.
    timer->deleteLater();
    m_traces.erase(it);
    if (m_traces.isEmpty())
        stopWaitThread();
    return waited;
}

void AppBootingStateManager::cancelBottleTraces(const QString &bottleName)
{
    // The matching uuids are collected first, since cancelTrace() erases from m_traces and would
    // invalidate the iterator.
    QStringList uuids;
    for (auto it = m_traces.cbegin(); it != m_traces.cend(); ++it) {
        if (it->bottleName == bottleName)
            uuids.append(it.key());
    }
    for (const QString &uuid : qAsConst(uuids))
        cancelTrace(uuid);
}

void AppBootingStateManager::slotsUploadEventLog(const QString &programUuid, bool successed)
{
    // A window report can arrive after the time ran out or the trace was cancelled. Ignoring it
    // here keeps each trace to one result.
    if (!m_traces.contains(programUuid)) {
        qWarning() << "program " << programUuid << "not in recording list";
        return;
    }
    // A copy, because cancelTrace() erases the entry while its bottle name and debugging flag are
    // still needed for the report.
    const LaunchTrace trace = m_traces.value(programUuid);
    const float waited = cancelTrace(programUuid);
    qInfo() << "program " << programUuid << " popuped window";
    report(trace.bottleName, programUuid, successed, waited, trace.debuggingRun);
}

void AppBootingStateManager::reportRunEnd(const QString &bottleName, const QString &programUuid, bool successed,
                                          float waitingSeconds)
{
    qInfo() << "program" << programUuid << "ended, ran well:" << successed;
    report(bottleName, programUuid, successed, waitingSeconds, false);
}

void AppBootingStateManager::report(const QString &bottleName, const QString &programUuid, bool successed,
                                    float waited, bool debuggingRun)
{
    Q_EMIT launchResult(programUuid, successed, waited);
    // Built even when there is no sink: building the event also records the outcome and updates
    // the bottle's information cache.
    const QJsonObject event = buildRunExeEvent(bottleName, programUuid, successed, waited, debuggingRun);
    if (m_eventSink)
        m_eventSink(event);
    else
        qDebug() << "no usage-event writer: run_exe event not sent";
}

void AppBootingStateManager::startWaitThread()
{
    if (m_waitThread->isRunning()) {
        // A running loop that nobody asked to stop will serve the new trace too.
        if (!m_stopRequested)
            return;
        // The last run is still finishing after a stop request: let it end, then watch
        // again for the new trace.
        m_waitThread->wait();
    }
    qDebug() << "start bg wait thread";
    m_stopRequested = false;
    m_waitThread->start(QThread::InheritPriority);
}

void AppBootingStateManager::stopWaitThread()
{
    if (!m_waitThread->isRunning())
        return;
    qDebug() << "stop bg wait thread";
    // Does not wait for the loop to end, so the GUI thread is not held up. The flag tells
    // startWaitThread() that a thread which still runs is on its way out.
    m_waitThread->stop();
    m_stopRequested = true;
}
