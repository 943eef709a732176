#include "programsubsystems.h"

#include <backend/bottlesconfig.h>
#include <launch/appitemwidgetstatemanager.h>
#include <bottlesettings/bottlesconfigview.h>
#include <installer/wineversionchecker.h>
#include <launch/run/envinit.h>
#include <launch/run/exefileexecutor.h>
#include <launch/run/exefilerunner.h>
#include <launch/run/winefilehandler.h>
#include <feedback/feedbackdialog.h>
#include <widgets/networkimage.h>

#include <QtConcurrent>

namespace {

// A run asks for its bottle's settings window and for the feedback dialog by signals; the
// windows are opened here, above the run.
ProgramRun *connectRun(ExeFileRunner *runner)
{
    QObject::connect(runner, &ExeFileRunner::bottleSettingsWanted, runner,
        [runner](const QString &bottleName, QWidget *parent, bool loadNow) {
            BottlesConfigView *view = BottlesConfigView::openForBottle(bottleName, parent, loadNow);
            if (view && !loadNow)
                view->showLoadingView();
            runner->setBottleSettingsWindow(view);
        });
    QObject::connect(runner, &ExeFileRunner::bottleSettingsBottleReady, runner,
        [](QWidget *window, const QString &bottleName) {
            if (auto *view = qobject_cast<BottlesConfigView *>(window)) {
                view->loadBottle(bottleName);
                view->showWineParameterTab();
            }
        });
    QObject::connect(runner, &ExeFileRunner::feedbackWanted, runner,
        [](const QString &bottleName, const QString &appName, const QString &appVersion) {
            runFeedbackDialog(bottleName, appName, appVersion);
        });
    return runner;
}

} // namespace

ProgramRun *ProgramSubsystems::createExeRun(const QString &exePath, QObject *parent)
{
    // The file's checks run while the runner and its banner are built.
    ExeFileExecutor::prefetch(exePath);
    return connectRun(new ExeFileRunner(exePath, parent));
}

ProgramRun *ProgramSubsystems::createProgramRun(const QString &bottleName, const QString &programUuid,
    QObject *parent)
{
    return connectRun(new ExeFileRunner(bottleName, programUuid, parent));
}

QString ProgramSubsystems::exeRunKey(const QString &exePath)
{
    return ExeFileExecutor::safeExeName(exePath);
}

void ProgramSubsystems::prefetchExe(const QString &exePath)
{
    ExeFileExecutor::prefetch(exePath);
}

bool ProgramSubsystems::runsWithoutSetUp(const QString &exePath)
{
    // A run started before the application object found the bottle already.
    return clientVersionCurrent() && bottleEnvironmentReady()
           && (!ExeFileExecutor::earlyLaunchBottle(exePath).isEmpty()
               || BottlesConfig::instance()->list().contains(ExeFileExecutor::safeExeName(exePath)));
}

ShortcutStart ProgramSubsystems::resolveShortcut(const QString &path)
{
    return ShortcutFile::resolve(path);
}

bool ProgramSubsystems::hasSetupingApps()
{
    return AppItemWidgetStateManager::instance()->hasSetupingApps();
}

void ProgramSubsystems::closeBottleSettings(const QString &bottleName)
{
    BottlesConfigView::closeForBottle(bottleName);
}

void ProgramSubsystems::clearImageCache(int days)
{
    NetworkImageLoader::clearCache(days);
}

bool ProgramSubsystems::checkClientVersion()
{
    return ::checkClientVersion();
}

bool ProgramSubsystems::isEnvInitRunning()
{
    return bottleEnvInitScript().running;
}

void ProgramSubsystems::startEnvInitCheck()
{
    if (m_envInitCheckStarted)
        return;
    // A set-up environment is told by the script's own file tests, done here: the script
    // runs only when one of them fails, and then decides.
    if (bottleEnvironmentReady())
        return;
    m_envInitCheckStarted = true;
    // The script's run state stays on this thread: the pool asks a copy holding only the path.
    const QString scriptPath = bottleEnvInitScript().scriptPath;
    m_envInitCheck = QtConcurrent::run([scriptPath] {
        EnvInitScript script;
        script.scriptPath = scriptPath;
        return ::checkEnvInitNeeded(script);
    });
}

bool ProgramSubsystems::envInitNeeded()
{
    if (m_envInitCheckStarted) {
        m_envInitCheckStarted = false;
        m_envInitKnownNeeded = m_envInitCheck.result();
    } else {
        m_envInitKnownNeeded = !bottleEnvironmentReady() && ::checkEnvInitNeeded(bottleEnvInitScript());
    }
    return m_envInitKnownNeeded;
}

void ProgramSubsystems::runEnvInit(bool force)
{
    // Just answered "needed": the script is not asked a second time.
    const bool known = m_envInitKnownNeeded;
    m_envInitKnownNeeded = false;
    ::runEnvInit(bottleEnvInitScript(), force || known);
}

void ProgramSubsystems::checkWineUpdates()
{
    WineVersionChecker::checkUpdates();
}

bool ProgramSubsystems::installWineUpdate(const QString &packageName)
{
    return WineVersionChecker::instance()->installUpdate(packageName);
}

int ProgramSubsystems::openDocument(const QString &bottleName, const QString &extension, const QString &document)
{
    auto *handler = new WineFileHandler(bottleName, extension, document);
    const int result = handler->openFile();
    handler->deleteLater();
    return result;
}
