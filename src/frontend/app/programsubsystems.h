#pragma once

#include "appsubsystems.h"

// The program's own subsystems, called directly.
class ProgramSubsystems : public AppSubsystems
{
public:
    QObject *bottles() override;
    ProgramRun *createExeRun(const QString &exePath, QObject *parent) override;
    ProgramRun *createProgramRun(const QString &bottleName, const QString &programUuid, QObject *parent) override;
    QString exeRunKey(const QString &exePath) override;
    void prefetchExe(const QString &exePath) override;
    QWidget *createMainWindow() override;
    bool hasSetupingApps() override;
    void closeBottleSettings(const QString &bottleName) override;
    void clearImageCache(int days) override;
    bool checkClientVersion() override;
    bool isEnvInitRunning() override;
    bool envInitNeeded() override;
    void runEnvInit(bool force) override;
    void checkWineUpdates() override;
    bool installWineUpdate(const QString &packageName) override;
    int openDocument(const QString &bottleName, const QString &extension, const QString &document) override;
};
