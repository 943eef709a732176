#pragma once

#include <toluclientrecords.h>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <yaml-cpp/yaml.h>

namespace OpenAPI {
class ToluClientHttpRequestWorker;
}

// One installation of a catalogue application: the record query (unless a complete
// record was given), the check that the application is not installed yet, the download and
// check of its YAML install script, the setup information dialog and, when the user
// accepts it with a setup program, the YamlProgramInstaller. It ends (signalDone, once)
// when that installer is gone, or earlier on any failure, refusal or cancel; a failure or
// refusal is told first through signalError. The creator deletes it after signalDone.
class YamlProgramInstallerSession : public QObject
{
    Q_OBJECT

public:
    YamlProgramInstallerSession(const QString &appId, const QString &appInfoId);
    // With a record whose appId is valid, the record query is skipped.
    YamlProgramInstallerSession(const OpenAPI::ToluClientAppInfo &record, QObject *parent);

    // Begins the work and returns at once.
    Q_INVOKABLE void start();

    // Read by tests.
    QString applicationId() const { return appId; }
    QString applicationInfoId() const { return appInfoId; }
    QByteArray downloadedManifest() const { return manifest; }

Q_SIGNALS:
    void signalError(QString msg);
    void signalDone();

private:
    void queryAppInfo();
    void onAppInfoReply(const OpenAPI::ToluClientAppInfoQueryResponse &reply);
    void applyAppInfo(const OpenAPI::ToluClientAppInfo &record);
    void fetchManifest();
    void onManifestDownloaded(OpenAPI::ToluClientHttpRequestWorker *worker);
    void validateManifest(const YAML::Node &root, const QByteArray &bytes);
    void showAppInfoDialog(const YAML::Node &root);
    void onAppInfoDialogFinished(int result);
    void startInstall(const QString &installerPath, const QByteArray &manifest);
    void fail(QString msg);
    void finish();

    QString appInfoId;
    QString appId;
    OpenAPI::ToluClientAppInfo appRecord;
    QByteArray manifest;
    bool ended = false;
};
