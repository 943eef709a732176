#pragma once

#include <QObject>

class AppSubmissionInfo;
class Bottles;
class Components;
class InstallScripts;
class JobQueue;
class Manager;
class OfflineComponents;

// Owns the daemon's D-Bus objects and its bus name.
class DaemonService : public QObject
{
    Q_OBJECT

public:
    explicit DaemonService(QObject *parent = nullptr);

    // Registers every object and then the service name. False when the name is taken or
    // the bus is unreachable; the reason has been logged.
    bool start();

    static constexpr const char *serviceName = "com.kavlin.KavlinWineLauncher";

Q_SIGNALS:
    void quitRequested();

private:
    Manager *m_manager;
    JobQueue *m_jobs;
    Components *m_components;
    Bottles *m_bottles;
    AppSubmissionInfo *m_submission;
    InstallScripts *m_installer;
    OfflineComponents *m_offline;
};
