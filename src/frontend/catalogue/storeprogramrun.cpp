/*
 * Launches a program through a WineLauncher and turns the launcher's end, or its failure to start,
 * into one clean-up that resets the shared run state and schedules the object's deletion.
 */
#include "storeprogramrun.h"

#include <appbootingstatemanager.h>
#include <appitemwidgetstatemanager.h>
#include <winelauncher.h>

#include <QDebug>

StoreProgramRun *StoreProgramRun::start(const QString &bottleName, const QString &programUuid)
{
    return new StoreProgramRun(bottleName, programUuid);
}

StoreProgramRun::StoreProgramRun(const QString &bottleName, const QString &programUuid)
    : m_programUuid(programUuid)
{
    m_launcher = new WineLauncher(bottleName);
    m_launcher->cli = false;
    connect(m_launcher, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this] { end(true); });
    // A launcher script that cannot be started sends no finished signal.
    connect(m_launcher, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            qWarning() << "the launcher script did not start:" << m_launcher->errorString();
            end(false);
        }
    });
    // The signals are connected before this call because a failed start can be reported while it
    // is still running; end() has then set m_ended, and no trace is begun for a run that is
    // already over.
    m_launcher->launchByUuid(programUuid);
    if (!m_ended)
        AppBootingStateManager::instance()->startTrace(bottleName, programUuid);
}

StoreProgramRun::~StoreProgramRun()
{
    delete m_launcher;
}

void StoreProgramRun::end(bool started)
{
    if (m_ended)
        return;
    m_ended = true;
    if (!started)
        AppBootingStateManager::instance()->cancelTrace(m_programUuid);
    if (!m_programUuid.isEmpty())
        AppItemWidgetStateManager::instance()->setProgramRunning(m_programUuid, false);
    // Deletion is deferred because end() runs inside a signal of the launcher, which the
    // destructor deletes.
    deleteLater();
}
