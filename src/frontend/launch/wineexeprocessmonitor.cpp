#include "wineexeprocessmonitor.h"

#include "launchpaths.h"

#include <bottlereaders.h>

#include <QDateTime>
#include <QDebug>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

const QString fieldSeparator = QStringLiteral(" - ");
const QString trayIconTitle = QStringLiteral("__wine_tray_icon");

// Wine's own services, the shell, the lister and the launch helpers: never the program.
// Compared case-sensitively.
const QSet<QString> &ignoredProcessNames()
{
    static const QSet<QString> names{
        QStringLiteral("taskpeek.exe"),   QStringLiteral("proc-launcher.exe"),
        QStringLiteral("start.exe"),      QStringLiteral("winemenubuilder.exe"),
        QStringLiteral("services.exe"),   QStringLiteral("winedevice.exe"),
        QStringLiteral("plugplay.exe"),   QStringLiteral("svchost.exe"),
        QStringLiteral("explorer.exe"),   QStringLiteral("conhost.exe"),
        QStringLiteral("rpcss.exe"),      QStringLiteral("mscorsvw.exe"),
    };
    return names;
}

const QSet<QString> &ignoredWindowTitles()
{
    static const QSet<QString> titles{QStringLiteral("Default IME"),
                                      QStringLiteral("DXGI device window")};
    return titles;
}

// How many windowless reports with an unchanged process list mean that the program is
// gone: after a window was seen, or with no process left, 5 reports (about 7.5 s);
// otherwise 20 (about 30 s), since a program may take long to show its first window.
quint64 unchangedReportLimit(bool started, bool noProcesses)
{
    if (started || noProcesses)
        return 5;
    return 20;
}

} // namespace

WineExeProcessMonitor::WineExeProcessMonitor(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<ProcessList>("ProcessList");
    qRegisterMetaType<WindowList>("WindowList");

    connect(&process, &QProcess::readyReadStandardOutput, this, &WineExeProcessMonitor::onProcessStdout);
    // Wine's own messages of the lister are only logged, so they do not pile up unread.
    connect(&process, &QProcess::readyReadStandardError, this, [this]() {
        const QByteArray text = process.readAllStandardError();
        qDebug() << "stderr:" << text;
    });
    connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &WineExeProcessMonitor::onListerFinished);
    // A lister that cannot even be started would otherwise leave the run waiting for a
    // decision that never comes: it counts as a lister that ended.
    connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qWarning().noquote() << "cannot start the process lister:" << process.errorString();
        onListerFinished();
    });
    connect(this, &WineExeProcessMonitor::processListUpdate, this,
            &WineExeProcessMonitor::onProcessListUpdate);
}

WineExeProcessMonitor::~WineExeProcessMonitor()
{
    stop();
}

void WineExeProcessMonitor::start(const QString &bottleName)
{
    if (process.state() != QProcess::NotRunning) {
        qWarning() << "monitoring already started";
        return;
    }
    bottle = bottleName;
    stopped = false;
    startTime = QDateTime::currentMSecsSinceEpoch();
    const QString lister = taskpeekPathFor(bottlePath(bottle));
    qDebug() << "launch:" << launcherScriptPath() << bottle << lister;

    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start(launcherScriptPath(), {bottle, lister}, QIODevice::ReadWrite);

    lastWindowCount = 0;
    lastProcessList.clear();
    unchangedReports = 0;
    crashed = false;
    started = false;
}

void WineExeProcessMonitor::stop()
{
    if (stopped)
        return;
    stopped = true;
    qInfo() << "";
    startTime = 0;

    // A monitor that never ran in a bottle has no lister to end.
    if (!bottle.isEmpty()) {
        // Killing the launcher script alone would leave the lister running inside Wine.
        auto *killer = new QProcess;
        connect(killer, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), killer,
                &QObject::deleteLater);
        connect(killer, &QProcess::errorOccurred, killer, [killer](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                killer->deleteLater();
        });
        killer->start(launcherScriptPath(),
                      {bottle, QStringLiteral("taskkill.exe"), QStringLiteral("/f"),
                       QStringLiteral("/im"), QStringLiteral("taskpeek.exe")});
        killer->waitForStarted(200);
        if (killer->state() != QProcess::Running)
            qWarning() << "taskkill.exe for taskpeek lauch failed";
    }

    if (process.isOpen())
        process.close();
    if (process.state() != QProcess::NotRunning) {
        qInfo() << "stop monitoring";
        process.kill();
    }
}

void WineExeProcessMonitor::onProcessStdout()
{
    while (process.canReadLine()) {
        const QByteArray raw = process.readLine();
        // Decoding stops at a NUL byte; the line end is not part of the line.
        QString line = QString::fromUtf8(raw.constData());
        if (line.endsWith(QLatin1Char('\n')))
            line.chop(1);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        qDebug().noquote() << "stdout:" << line;
        handleLine(line);
        // A decision may have stopped the lister: what is left of its output is stale.
        if (!process.isOpen())
            return;
    }
}

void WineExeProcessMonitor::handleLine(const QString &line)
{
    if (line.startsWith(QLatin1String("::process list"))) {
        processList.clear();
        section = Section::Processes;
        return;
    }
    if (line.startsWith(QLatin1String("::window list"))) {
        windowList.clear();
        section = Section::Windows;
        return;
    }
    if (line.startsWith(QLatin1String("::end"))) {
        emit processListUpdate(processList, windowList);
        return;
    }

    const QStringList fields = line.split(fieldSeparator);
    const QString pid = fields.value(0);
    switch (section) {
    case Section::Processes: {
        // pid - start time - name; the name may itself contain the separator.
        const QString name = fields.mid(2).join(fieldSeparator);
        if (ignoredProcessNames().contains(name))
            return;
        if (!pid.isEmpty() && !name.isEmpty())
            processList.insert(pid, name);
        return;
    }
    case Section::Windows: {
        const QString title = fields.mid(1).join(fieldSeparator);
        if (title == trayIconTitle
            || (!pid.isEmpty() && processList.contains(pid) && !ignoredWindowTitles().contains(title)))
            windowList.append(qMakePair(pid, title));
        return;
    }
    case Section::None:
        return;
    }
}

void WineExeProcessMonitor::quitWith(const char *reason)
{
    qInfo() << reason;
    stop();
    emit appQuit();
}

void WineExeProcessMonitor::onProcessListUpdate(const ProcessList &processes, const WindowList &windows)
{
    if (!lastProcessList.isEmpty() && processes.isEmpty()) {
        quitWith("Seems all processs are dead.");
        return;
    }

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
    emit appQuit();
}
