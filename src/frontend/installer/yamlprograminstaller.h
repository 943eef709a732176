#pragma once

#include "setupprogress.h"

#include <logswidget.h>
#include <wineexelaunchbanner.h>

#include <QDateTime>
#include <QIcon>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

class ExeFileExecutor;


class QTimer;
class QVariantAnimation;

namespace Lyr {
namespace Widget {
class DDialog;
}
} // namespace Lyr

// The progress window of an install script's run: the launch banner, without repair or
// debugging offers. Every text it shows is plain text.
class YamlProgramInstallerBanner : public WineExeLaunchBanner
{
    Q_OBJECT

public:
    YamlProgramInstallerBanner();
};

// One installation that a session prepared: the daemon runs the install script in the
// bottle programId ("program-<app id>"), the banner shows its steps with a creeping
// percentage, and after the daemon's success the chosen setup program runs in that bottle
// through the executor. When that run is over the program is registered in the bottle, a
// bottle that received nothing is removed (never while Wine still runs in it), the
// "setup_yml" usage event is sent and the installer deletes itself. Failures stay on the
// banner until the user closes it.
class YamlProgramInstaller : public QObject
{
    Q_OBJECT

public:
    YamlProgramInstaller(const QString &programId, const QString &manifestBase64, const QString &installerPath,
                         QObject *parent = nullptr);
    ~YamlProgramInstaller() override;

    // Set by the session before start().
    QIcon icon;
    QString appName;

    // The program's picture, once it is decoded (before or after start()): shown on the
    // banner when there is one.
    void setIcon(const QIcon &picture);

    // Builds the banner, connects everything and asks the daemon to run the script.
    // Called once.
    void start();

    // The "setup_yml" usage event as it would be sent now, without the machine's
    // description, which the writer adds (EventLogWriter::writeWithMachine).
    QJsonObject usageEvent() const;
    // Sends usageEvent() (once per installer, from the end of the installation).
    virtual void reportUsage();

    // Read by tests.
    YamlProgramInstallerBanner *installerBanner() const { return banner; }
    LogsWidget *logs() const { return logsWidget; }
    ExeFileExecutor *setupExecutor() const { return executor; }
    int shownPercent() const { return shownProgress; }
    bool isSetupSucceeded() const { return setupSucceeded; }
    bool isRunSucceeded() const { return runSucceeded; }
    bool isCancelled() const { return cancelled; }

private Q_SLOTS:
    void onSetupTitleChanged(const QString &bottle, const QString &title);
    void onSetupDescriptionChanged(const QString &bottle, const QString &desc, int level);
    void onSetupProgressChanged(const QString &bottle, int curStep, int totalSteps);
    void onSetupSucceeded(const QString &bottle);
    void onSetupFailed(const QString &bottle, const QString &resultObject);

private:
    void createBanner();
    void connectSignals();
    void requestSetup();
    void onProgressAnimated(const QVariant &value);
    void onProgressTick();
    void updateTitle();
    void runSetupProgram();
    void showSetupFailed(const QString &headline, const QString &reason);
    void onRunFailed();
    void onRunSucceeded();
    void cancel();
    void finishInstall();
    void addInstalledPrograms();
    void showRunningLogs();
    void openFeedback();
    void appendLog(const QString &text, LogLineState state);

    const QString programId;
    const QString manifestBase64;
    const QString installerPath;
    QString setupTitle;
    bool setupSucceeded = false;
    bool runSucceeded = false;
    bool runEnded = false;
    bool cancelled = false;
    bool installFinished = false;
    bool started = false;
    QDateTime runStart;
    SetupProgress::Step step;
    int shownProgress = 0;
    QTimer *progressTimer = nullptr;
    QVariantAnimation *progressAnimation = nullptr;
    ExeFileExecutor *executor = nullptr;
    QPointer<YamlProgramInstallerBanner> banner;
    QPointer<Lyr::Widget::DDialog> logsDialog;
    QPointer<LogsWidget> logsWidget;
};
