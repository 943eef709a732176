#include "wineexeprocessmonitor.h"

#include "launchpaths.h"
#include "wineprocessinfo.h"

#include <bottlereaders.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QPointer>
#include <QDebug>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <csignal>

namespace {

// How long a stopped lister may take to end before its launcher script is killed.
constexpr int listerEndTimeoutMs = 5000;

// The longest silence a lister is given before it is started again, however often it was.
constexpr int maxSilenceLimitMs = 10 * 60 * 1000;

// How many windowless reports with an unchanged process list mean that the program is
// gone: after a window was seen, or with no process left, 5 reports (about 7.5 s);
// otherwise 20 (about 30 s), since a program may take long to show its first window.
quint64 unchangedReportLimit(bool started, bool noProcesses)
{
    if (started || noProcesses)
        return 5;
    return 20;
}

// Ends a lister's launcher script at once, and the processes it started (the lister's
// Wine process): killed, the script could not pass the end on.
void killLister(QProcess *lister)
{
    const qint64 pid = lister->processId();
    if (pid > 0) {
        for (const quint32 child : WineProcessInfo::childProcesses(quint32(pid)))
            ::kill(pid_t(child), SIGKILL);
    }
    lister->kill();
}

// The listers asked to end that have not ended yet.
QList<QPointer<QProcess>> &endingListers()
{
    static QList<QPointer<QProcess>> listers;
    return listers;
}

} // namespace

void WineExeProcessMonitor::endListersNow()
{
    QList<QPointer<QProcess>> &listers = endingListers();
    QDeadlineTimer bound(3000);
    for (const QPointer<QProcess> &lister : qAsConst(listers)) {
        if (!lister || lister->state() == QProcess::NotRunning)
            continue;
        if (!lister->waitForFinished(int(qMax<qint64>(1, bound.remainingTime())))) {
            qWarning() << "the process lister did not end: killed";
            killLister(lister);
            lister->waitForFinished(1000);
        }
    }
    listers.clear();
}

WineExeProcessMonitor::WineExeProcessMonitor(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<ProcessList>("ProcessList");
    qRegisterMetaType<WindowList>("WindowList");

    connect(this, &WineExeProcessMonitor::processListUpdate, this,
            &WineExeProcessMonitor::onProcessListUpdate);
    silenceTimer.setSingleShot(true);
    connect(&silenceTimer, &QTimer::timeout, this, &WineExeProcessMonitor::onListerSilent);
}

WineExeProcessMonitor::~WineExeProcessMonitor()
{
    stop();
}

void WineExeProcessMonitor::start(const QString &bottleName, bool programEnded)
{
    if (process && process->state() != QProcess::NotRunning) {
        qWarning() << "monitoring already started";
        return;
    }
    bottle = bottleName;
    afterProgramEnd = programGone = programEnded;
    stopped = false;
    quitSent = false;
    startTime = QDateTime::currentMSecsSinceEpoch();
    lastWindowCount = 0;
    lastProcessList.clear();
    unchangedReports = 0;
    crashed = false;
    started = false;
    currentSilenceLimitMs = silenceLimitMs;
    startLister();
}

void WineExeProcessMonitor::startLister()
{
    reader = ListerProtocolReader();
    const QString lister = taskpeekPathFor(bottlePath(bottle));
    qDebug() << "launch:" << launcherScriptPath() << bottle << lister;

    // A process of its own for each start: a stopped lister may still be ending.
    if (process)
        process->deleteLater();
    process = new QProcess(this);
    connect(process, &QProcess::readyReadStandardOutput, this, &WineExeProcessMonitor::onProcessStdout);
    // Wine's own messages of the lister are only logged, so they do not pile up unread.
    connect(process, &QProcess::readyReadStandardError, this, [this]() {
        const QByteArray text = process->readAllStandardError();
        qDebug() << "stderr:" << text;
    });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &WineExeProcessMonitor::onListerFinished);
    // A lister that cannot even be started would otherwise leave the run waiting for a
    // decision that never comes: it counts as a lister that ended.
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qWarning().noquote() << "cannot start the process lister:" << process->errorString();
        onListerFinished();
    });
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // Armed before the start: a lister that cannot be started ends the watch at once
    // (onListerFinished), which disarms it.
    if (currentSilenceLimitMs > 0)
        silenceTimer.start(currentSilenceLimitMs);
    process->start(launcherScriptPath(), {bottle, lister}, QIODevice::ReadWrite);
}

void WineExeProcessMonitor::onListerSilent()
{
    if (stopped || !process)
        return;
    // A Wine program whose Wine server is ended while it starts (the program quit, or its
    // bottle was ended, at that moment) can hang for good without writing a line or
    // ending. The watch goes on with a new lister: it finds what is left of the program
    // (if anything) in the bottle as it is now. The findings so far are kept.
    // Once the program's launcher has ended and the bottle's Wine server is gone, nothing
    // of the program is left to find: a new lister would only start the bottle's Wine
    // again.
    if (programGone && !WineProcessInfo::prefixServerRunning(bottlePath(bottle))) {
        qWarning().noquote() << QStringLiteral("the process lister sent nothing for %1 s, and the bottle's Wine has ended")
                                    .arg(currentSilenceLimitMs / 1000.0);
        quitWith("Nothing of the program is left.");
        return;
    }
    qWarning().noquote() << QStringLiteral("the process lister sent nothing for %1 s: started again")
                                .arg(currentSilenceLimitMs / 1000.0);
    endLister(process);
    process = nullptr;
    // A lister that is only slow to start on a busy machine gets more time each time.
    currentSilenceLimitMs = qMin(currentSilenceLimitMs * 2, maxSilenceLimitMs);
    startLister();
}

void WineExeProcessMonitor::stop()
{
    if (stopped)
        return;
    stopped = true;
    silenceTimer.stop();
    qInfo() << "";
    startTime = 0;

    if (!process)
        return;
    QProcess *lister = process;
    process = nullptr;
    endLister(lister);
}

void WineExeProcessMonitor::endLister(QProcess *lister)
{
    // Only this monitor's lister ends: other runs in the same bottle have listers of their
    // own (a "taskkill /im taskpeek.exe" in the bottle would end theirs too, and their runs
    // would be taken for ended). The launcher script passes SIGTERM on to the lister, which
    // Wine then ends; the script is killed only if it is still there a while later.
    lister->disconnect(this);
    if (lister->state() == QProcess::NotRunning) {
        lister->deleteLater();
        return;
    }
    qInfo() << "stop monitoring";
    lister->setParent(nullptr);
    connect(lister, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), lister, &QObject::deleteLater);
    QTimer::singleShot(listerEndTimeoutMs, lister, [lister] {
        qWarning() << "the process lister did not end: killed";
        killLister(lister);
    });
    // A program that quits right after its run (a start for one file) ends its listers
    // before it goes.
    QList<QPointer<QProcess>> &listers = endingListers();
    listers.removeAll(nullptr);
    listers << lister;
    static const bool followed = QCoreApplication::instance()
        && connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { endListersNow(); });
    Q_UNUSED(followed)
    lister->terminate();
}

void WineExeProcessMonitor::onProcessStdout()
{
    // Everything there is, every time: the reader keeps no more of an unfinished line than
    // a line of the protocol can be, so a lister that never ends its line fills no memory.
    const QList<ListerProtocolReader::Report> reports = reader.feed(process->readAllStandardOutput());
    if (!reports.isEmpty() && currentSilenceLimitMs > 0)
        silenceTimer.start(currentSilenceLimitMs);
    for (const ListerProtocolReader::Report &report : reports) {
        emit processListUpdate(report.processes, report.windows);
        // A decision may have stopped the lister: what is left of its output is stale.
        if (!process)
            return;
    }
}

void WineExeProcessMonitor::quitWith(const char *reason)
{
    qInfo() << reason;
    stop();
    emitQuit();
}

void WineExeProcessMonitor::emitQuit()
{
    // The end of one start is told once, whichever way it is found (a decision, the
    // lister's own end, a lister that could not start) and however they follow each other.
    if (quitSent)
        return;
    quitSent = true;
    emit appQuit();
}

void WineExeProcessMonitor::onProcessListUpdate(const ProcessList &processes, const WindowList &windows)
{
    if (!lastProcessList.isEmpty() && processes.isEmpty()) {
        quitWith("Seems all processs are dead.");
        return;
    }
    // Started after the program's launcher ended: nothing to wait for if nothing is left.
    if (afterProgramEnd && processes.isEmpty() && windows.isEmpty()) {
        quitWith("Nothing of the program is left.");
        return;
    }
    afterProgramEnd = false;

    if (lastWindowCount == 0 && !windows.isEmpty()) {
        qInfo() << "a window created";
        started = true;
        emit appStart();
    }

    if (started && windows.isEmpty() && processes.isEmpty()) {
        quitWith("Seems app quit!");
        return;
    }
    if (windows.isEmpty() && lastWindowCount == 0) {
        if (processes == lastProcessList) {
            ++unchangedReports;
            qInfo().noquote() << QStringLiteral("am I Dead? ") + QString::number(unchangedReports);
            if (unchangedReports >= unchangedReportLimit(started, processes.isEmpty())) {
                quitWith("Seems app quit, but processs are still alive.");
                return;
            }
        } else {
            unchangedReports = 0;
        }
    } else {
        unchangedReports = 0;
    }

    if (!crashed) {
        static const QRegularExpression crashNames(QStringLiteral("bugreport|crash|winedbg"),
                                                   QRegularExpression::CaseInsensitiveOption);
        for (auto it = processes.cbegin(); it != processes.cend(); ++it) {
            const QString &name = it.value();
            if (crashNames.match(name).hasMatch()
                && !name.contains(QLatin1String("crashpad"), Qt::CaseInsensitive)) {
                crashed = true;
                qInfo().noquote() << QStringLiteral("Seems app crash. process_name: ") + name;
                break;
            }
        }
    }

    lastWindowCount = windows.size();
    lastProcessList = processes;
}

void WineExeProcessMonitor::onListerFinished()
{
    if (startTime == 0)
        return;
    qInfo() << "Monitor process quit";
    startTime = 0;
    silenceTimer.stop();
    emitQuit();
}
