#pragma once

#include "commoninfowidgets.h"
#include "installmanifest.h"

#include <QPointer>
#include <QSet>
#include <QStringList>

class DependencyWarningWidget;
class FileSelectWidget;
class LinksContainer;
class QPushButton;

// The window between a downloaded install script and its installation: what will be
// installed, the Debian packages and the runner component the script needs that are
// missing (each a link that installs the missing entries through the package manager),
// and, once nothing is missing, the choice of the Windows setup program. It is accepted
// (done(1)) only with every requirement met and an existing setup file chosen.
class SetupAppInfoDialog : public CommonInfoBaseDialog
{
    Q_OBJECT

public:
    explicit SetupAppInfoDialog(const SetupAppInfo &info, QWidget *parent = nullptr);

    // Evaluates the dependency expression and the installed runners again and switches
    // between the Missing and the Ready state. Runs the package tools synchronously.
    virtual void checkDependencies();
    QString selectedInstaller() const;

    // Read by the session and by tests.
    QSet<QString> missingEntries() const { return missingDependencies; }
    QPointer<QObject> runningInstaller() const { return installer; }

private Q_SLOTS:
    void slotsInstallMissingDeps(const QString &wineDeps);

private:
    void initUI(const SetupAppInfo &info);
    void initConnections();
    void addMissingDependency(const QString &entry);
    void removeMissingDependency(const QString &entry);
    void updateDependencyState(bool satisfied);
    void updateWarningText();
    void updateInstallButtonStatus();
    void onInstallClicked();
    void onComponentsRefreshed();
    bool selectedFileIsUsable() const;

    FileSelectWidget *selectFilesWidget = nullptr;
    LinksContainer *wineDepsCard = nullptr;
    DependencyWarningWidget *dependencyWarningWidget = nullptr;
    QPointer<QObject> installer; // the package installation started here, while it runs
    QPushButton *cancelButton = nullptr;
    QPushButton *installButton = nullptr;
    QSet<QString> missingDependencies;
    QStringList requiredComponents;
    QString wineDeps;
    QString downloadUrl;
};
