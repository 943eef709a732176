#pragma once

#include <core/dsingleton.h>

#include <QDBusAbstractInterface>
#include <QDBusPendingCall>
#include <QString>

// Proxy of the backend daemon's InstallerManager object: runs a catalogue application's
// YAML install script in a bottle and reports the run through five signals, each naming
// the bottle first.
class InstallerManager : public QDBusAbstractInterface,
                         public Lyr::Core::DSingleton<InstallerManager>
{
    Q_OBJECT
    friend class Lyr::Core::DSingleton<InstallerManager>;

public:
    static inline const char *staticInterfaceName() { return "com.kavlin.Manager.InstallerManager"; }

    // script: the whole YAML install script as Base64 text. Returns at once.
    QDBusPendingCall setupYaml(const QString &bottleName, const QString &script);
    QDBusPendingCall cancelSetup(const QString &bottleName);

Q_SIGNALS:
    void setupSuccessed(QString bottle_name);
    void setupFailed(QString bottle_name, QString resultObject);
    void setupTitleChanged(QString bottle_name, QString title);
    void setupDescriptionChanged(QString bottle_name, QString desc, int level);
    void setupProgressChanged(QString bottle_name, int curStep, int totalSteps);

private:
    InstallerManager();
    ~InstallerManager() override;
};
