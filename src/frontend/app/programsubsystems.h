#pragma once

#include "appsubsystems.h"

#include <QFuture>

// The program's own subsystems, called directly.
class ProgramSubsystems : public AppSubsystems
{
public:
    ProgramRun *createExeRun(const QString &exePath, QObject *parent) override;
    ProgramRun *createProgramRun(const QString &bottleName, const QString &programUuid, QObject *parent) override;
    QString exeRunKey(const QString &exePath) override;
    void prefetchExe(const QString &exePath) override;
    bool runsWithoutSetUp(const QString &exePath) override;
    ShortcutStart resolveShortcut(const QString &path) override;
    bool hasSetupingApps() override;
    void closeBottleSettings(const QString &bottleName) override;
    void clearImageCache(int days) override;
    bool checkClientVersion() override;
    bool isEnvInitRunning() override;
    void startEnvInitCheck() override;
    bool envInitNeeded() override;
    void runEnvInit(bool force) override;
    void checkWineUpdates() override;
    bool installWineUpdate(const QString &packageName) override;
    int openDocument(const QString &bottleName, const QString &extension, const QString &document) override;

private:
    // The script's answer being worked out on the thread pool, and whether the last answer
    // was that it must run (runEnvInit then runs it without asking once more).
    QFuture<bool> m_envInitCheck;
    bool m_envInitCheckStarted = false;
    bool m_envInitKnownNeeded = false;
};
