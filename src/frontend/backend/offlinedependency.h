#pragma once

#include <core/dsingleton.h>

#include <QDBusAbstractInterface>
#include <QDBusPendingCall>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// Proxy of the backend daemon's OfflineDependency object: exports components as archives
// into a folder and imports them again. Queries block; failures give false or empty values.
class OfflineDependency : public QDBusAbstractInterface,
                          public Lyr::Core::DSingleton<OfflineDependency>
{
    Q_OBJECT
    friend class Lyr::Core::DSingleton<OfflineDependency>;

public:
    static inline const char *staticInterfaceName() { return "com.kavlin.Manager.OfflineDependency"; }

    // Note the orders: export takes the list first, import the bottle first.
    QDBusPendingCall exportDeps(const QStringList &componentNames, const QString &targetFolder);
    // Installs the components of the archive files into the bottle.
    QDBusPendingCall importDeps(const QString &bottleName, const QStringList &archiveFiles);
    bool isExporting();
    bool isImporting();
    // Component name -> {"name", "status", "progress"}.
    QJsonObject exportingStatus();
    QJsonObject importingStatus();
    // {"valid": {...}, "missing": {...}} keyed by component name.
    QJsonObject checkDeps(const QStringList &archiveFiles);
    QJsonArray getDependencies(const QString &componentName);

Q_SIGNALS:
    // The daemon's signal: type "export" or "import", info JSON object text.
    void notifyProgress(QString type, QString info);
    // The same with info parsed (empty when it is not JSON).
    void progressNotified(QString type, QJsonObject info);

private:
    OfflineDependency();
    ~OfflineDependency() override;
};
