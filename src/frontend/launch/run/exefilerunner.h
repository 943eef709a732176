#pragma once

#include <msgtype.h>
#include "programrun.h"

#include <QDateTime>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class ExeFileExecutor;
class QJsonObject;
class LogsWidget;
enum class LogLineState : int;
class WineExeLaunchBanner;

// One user-visible run from its start to its end: an executable, an installed program, a
// repair of one (fix-up), or an executable's bottle opened in its settings window
// (debugging). It owns the executor that does the work, the launch banner and the run's
// log view, keeps the bottle's program list in order afterwards, sends the run's usage
// event and reports its end with emit_finished.
class ExeFileRunner : public ProgramRun
{
    Q_OBJECT

public:
    ExeFileRunner(const QString &exePath, QObject *parent = nullptr);
    ExeFileRunner(const QString &bottleName, const QString &programUuid, QObject *parent = nullptr);
    ~ExeFileRunner() override;

    // Registry key: the bottle; a run in a shared public bottle gets a key of its own so
    // that two runs there are both tracked.
    QString bottleName() const override;
    QString appName() const override { return m_appName; }

    int runExeFile() override;
    int runInBottleConfig() override;
    int runProgram() override;
    int runFixup(const QString &bottleName, const QString &programUuid, const QStringList &components) override;
    void cleanupInstaller(bool cleanUp) override;
    void stop() override;
    bool showFailureAgain() override;
    bool startFailed() const override { return failed; }

    // For owners and tests.
    WineExeLaunchBanner *launchBanner() { return ensureBanner(); }
    ExeFileExecutor *exeExecutor() const { return executor; }
    LogsWidget *logs() { return ensureLogs(); }
    QString runBottleName() const { return m_bottleName; }
    bool isSuccessed() const { return successed; }
    bool isFinished() const { return finished; }
    QString addedProgram() const;

    // The bottle's `.installer_size` file: written once with the executable's size.
    static void writeInstallerSize(const QString &bottleFolder, const QString &exePath);
    // Feedback: the version of an executable from its PE information.
    static QString feedbackVersion(const QString &exePath);

    // The bottle's settings window asked for by bottleSettingsWanted. It has a signal
    // closed(); the run shows it and follows it.
    void setBottleSettingsWindow(QWidget *window);

Q_SIGNALS:
    // The run needs the settings window of a bottle (the debugging of an executable, or
    // the user's debug button), not shown yet: a receiver opens it with that parent, with
    // the bottle loaded now or (loadNow false) showing that it is loading, and hands it
    // over with setBottleSettingsWindow() before it returns. No window: nothing is opened.
    void bottleSettingsWanted(const QString &bottleName, QWidget *parent, bool loadNow);
    // The bottle of a settings window opened with loadNow false exists now: a receiver
    // loads it into the window and shows its Wine parameters.
    void bottleSettingsBottleReady(QWidget *window, const QString &bottleName);
    // The user asked the banner for the feedback dialog of this run's program.
    void feedbackWanted(const QString &bottleName, const QString &appName, const QString &appVersion);

private Q_SLOTS:
    void slotsDebugButtonClicked();
    void handleExecutorFailed(bool canFix, bool isReportSussessed);
    void handleExecutorSuccess();
    void handleWindowPopup();
    void showLogsDialog();
    void onDebugWindowClosed();
    void onSettingsWindowClosed();

private:
    // Shared with the pool tasks that add the executable to its bottle: they never touch
    // the runner itself, and the lock keeps two of them from adding it twice.
    struct AddState {
        QMutex mutex;
        QString addedUuid;
    };
    // `uuid`: the id the file's running processes carry, given to the new program.
    static int addExeToBottle(const std::shared_ptr<AddState> &state, const QString &bottle, const QString &exePath,
                              const QString &name, const QString &uuid = QString());
    void startAddTask();

    int initExecutor(const QString &path);
    // The banner, built on first use: a run of a file starts its program before it.
    WineExeLaunchBanner *ensureBanner();
    // The log view, built with the banner or when it is first asked for.
    LogsWidget *ensureLogs();
    void appendLog(const QString &text, LogLineState state);
    void showBanner();
    void setupBannerForExe();
    void setupBannerForProgram(const QString &bottle, const QString &uuid);
    void connectSignals();
    void connectBanner();
    void onExecutorStep(const QString &text, MsgType level);
    void onExecutorMsg(const QString &text, MsgType level);
    void onRepair();
    void onStop();
    void onFeedback();
    void onBottleSettingsClosed(QWidget *window);
    int programCount() const;
    int ensureBottleHasProgram(bool skipInstaller);
    int checkBottleProgram(const QString &bottle, const QString &uuid);
    bool executableIsInstaller();
    void deleteContainer();
    bool bottleCertainlyEmpty();
    void sendLaunchEvent(bool success);

    QPointer<ExeFileExecutor> executor;
    WineExeLaunchBanner *banner = nullptr;
    bool bannerConnected = false;
    // What the executor reported before the banner was built, shown once it is.
    QString pendingStatus;
    QString pendingMessage;
    LogsWidget *logsWidget = nullptr;
    // Lines for the log view before it is built (a run builds it with its banner).
    QList<QPair<QString, LogLineState>> pendingLogLines;
    QString m_appName;
    QDateTime startTime;
    int waitSeconds = 0;
    int mode = 0;
    bool programsFound = false;
    std::shared_ptr<AddState> addState;
    QString exePath;
    QString m_bottleName;
    QString programUuid;
    int rating = 0;
    bool successed = false;
    bool repaired = false;
    bool canceled = false;
    bool finished = false;
    // The run is shown as failed (until a repair brings the program up).
    bool failed = false;
    // Refused before anything was made or launched: nothing is added or written afterwards.
    bool refused = false;
    bool installerKnown = false;
    bool installer = false;
    QPointer<QWidget> settingsWindow;
    QString debugBottle;
};

// Where the runs' usage events go; by default the process-wide event-log writer. Tests
// put their own receiver here.
void setExeFileRunnerEventSink(std::function<void(const QJsonObject &)> sink);
