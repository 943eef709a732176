/*
 * Each step starts an asynchronous request or shows a dialog and returns, and its reply handler
 * starts the next one, so control runs through the event loop from start() to startInstall(). The
 * record and both ids are settled before the manifest is fetched, because the installed check, the
 * download and the bottle's name read them. Every way out, through fail() or not, meets in
 * finish(), which clears the registry's mark for the application, emits signalDone and may quit
 * the process.
 */
#include "yamlprograminstallersession.h"

#include "appstoreviewutils.h"
#include "installmanifest.h"
#include "setupappinfodialog.h"
#include "yamlprograminstaller.h"

#include <appitemwidgetstatemanager.h>
#include <programshell.h>
#include <safefiles.h>
#include <widgets/boundedimage.h>
#include <networkimage.h>
#include <toluhttpclient.h>

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QPointer>
#include <QUrl>

using OpenAPI::ToluClientAppInfo;
using OpenAPI::ToluClientAppInfoQueryResponse;
using OpenAPI::ToluClientDefaultApi;
using OpenAPI::ToluClientHttpRequestWorker;

YamlProgramInstallerSession::YamlProgramInstallerSession(const QString &appId, const QString &appInfoId)
    : QObject(nullptr)
    , appInfoId(appInfoId)
    , appId(appId)
{
}

// The numeric id becomes decimal text, so 42 gives "42", the form that keys the registry and ends
// the bottle's name.
YamlProgramInstallerSession::YamlProgramInstallerSession(const ToluClientAppInfo &record, QObject *parent)
    : QObject(parent)
    , appInfoId(record.getAppInfoId())
    , appId(QStringLiteral("%1").arg(record.getAppId()))
    , appRecord(record)
{
}

void YamlProgramInstallerSession::start()
{
    if (appRecord.isAppIdValid())
        fetchManifest();
    else
        queryAppInfo();
}

void YamlProgramInstallerSession::queryAppInfo()
{
    ToluClientDefaultApi *api = ToluHttpClient::createApi(QString(), this);
    connect(api, &ToluClientDefaultApi::getAppInfoSignal, this, &YamlProgramInstallerSession::onAppInfoReply);
    connect(api, &ToluClientDefaultApi::getAppInfoSignalErrorFull, this,
            [this](ToluClientHttpRequestWorker *worker, QNetworkReply::NetworkError, const QString &errorText) {
                qWarning().noquote() << "Failed to query appinfo: " + errorText + ", "
                                            + QString::fromUtf8(worker ? worker->responseBody : QByteArray());
                // An empty record cannot pass the check in applyAppInfo(), so a failed query ends
                // there with the general network message.
                applyAppInfo(ToluClientAppInfo());
            });
    // The api object is itself the sender here, so its deletion is left to the event loop.
    connect(api, &ToluClientDefaultApi::allPendingRequestsCompleted, api, &QObject::deleteLater);
    api->getAppInfo(appInfoId, appId);
}

void YamlProgramInstallerSession::onAppInfoReply(const ToluClientAppInfoQueryResponse &reply)
{
    // Only this code has a message of its own; other codes except 200 are logged and end in the
    // network message.
    if (reply.getCode() == 4000) {
        fail(tr("Failed to fetch setup manifest, the application does not exist"));
        return;
    }
    if (reply.getCode() == 200) {
        applyAppInfo(reply.getData().getAppInfo());
        return;
    }
    qWarning().noquote() << "Failed to query appinfo: " + reply.asJson();
    applyAppInfo(ToluClientAppInfo());
}

void YamlProgramInstallerSession::applyAppInfo(const ToluClientAppInfo &record)
{
    // Without a usable app id there is nothing to key the registry or name the bottle with. The
    // empty text makes fail() choose its default message.
    if (!record.isAppIdSet() || !record.isAppIdValid()) {
        fail(QString());
        return;
    }
    appRecord = record;
    // The record's ids replace those the session was created with, so the download and the later
    // steps agree with the record.
    appInfoId = record.getAppInfoId();
    appId = QStringLiteral("%1").arg(record.getAppId());
    fetchManifest();
}

void YamlProgramInstallerSession::fetchManifest()
{
    // Checked before the download, so an installed program costs no request. Being installed is
    // reported through signalError, but with its own text instead of going through fail().
    if (AppStoreViewUtils::findInstalledProgram(appRecord).found) {
        emit signalError(tr("%1 has been installed").arg(appRecord.getAppName()));
        finish();
        return;
    }
    ToluClientDefaultApi *api = ToluHttpClient::createApi(QString(), this);
    connect(api, &ToluClientDefaultApi::downloadYmlSignalFull, this, &YamlProgramInstallerSession::onManifestDownloaded);
    connect(api, &ToluClientDefaultApi::downloadYmlSignalError, this, [this] { fail(QString()); });
    connect(api, &ToluClientDefaultApi::allPendingRequestsCompleted, api, &QObject::deleteLater);
    api->downloadYml(appInfoId);
}

void YamlProgramInstallerSession::onManifestDownloaded(ToluClientHttpRequestWorker *worker)
{
    // The response body stands in when there is no attachment or the attachment cannot be read.
    QByteArray bytes = worker->responseBody;
    // An attachment lives in the worker's private folder; read and removed from there.
    const QString localFile = worker->getHttpFileElement(QString()).localFileName;
    if (!localFile.isEmpty()) {
        // One byte over the bound tells the loader that the script is too large.
        QByteArray content;
        QString why;
        if (SafeFiles::read(localFile, InstallManifest::maxBytes + 1, &content, SafeFiles::Head, &why)
            == SafeFiles::Outcome::Done)
            bytes = content;
        else
            qWarning().noquote() << "cannot read the downloaded install script:" << why;
        QFile::remove(localFile);
    }
    QString error;
    // A load error is only logged, with at most the first 4096 bytes of the script;
    // validateManifest() decides whether the installation goes on.
    const YAML::Node root = InstallManifest::load(bytes, &error);
    if (!error.isEmpty())
        qWarning().noquote() << "failed to load yaml contents, response: " + QString::fromUtf8(bytes.left(4096))
                                    << error;
    validateManifest(root, bytes);
}

void YamlProgramInstallerSession::validateManifest(const YAML::Node &root, const QByteArray &bytes)
{
    const QString problem = InstallManifest::validationError(root);
    if (!problem.isEmpty()) {
        qWarning().noquote() << "refusing the install script of" << appId + ":" << problem;
        // A script that asks for what may not be installed is refused as such: the user
        // learns that the catalogue's script is at fault, not the network.
        fail(InstallManifest::hasScriptShape(root)
                 ? tr("The install script of %1 was refused: it names packages that cannot be installed.")
                       .arg(appRecord.getAppName().isEmpty() ? appId : appRecord.getAppName())
                 : QString());
        return;
    }
    AppItemWidgetStateManager *states = AppItemWidgetStateManager::instance();
    // The application is marked only once its script has passed the check. The signal comes before
    // the id is added, so a directly called slot cannot count on isAppSetuping() yet;
    // watchSetupingStoreApp() adds the id itself.
    emit states->signalAppSetuping(appId);
    states->addSetupingApp(appId);
    // Kept as downloaded, because the dialog's answer arrives later and the installer gets these
    // bytes, not the parsed tree.
    manifest = bytes;
    showAppInfoDialog(root);
}

void YamlProgramInstallerSession::showAppInfoDialog(const YAML::Node &root)
{
    const SetupAppInfo info = InstallManifest::setupAppInfo(appRecord, root);
    auto *dialog = new SetupAppInfoDialog(info, QApplication::activeWindow());
    dialog->setModal(true);
    dialog->checkDependencies();
    connect(dialog, &QDialog::finished, this, &YamlProgramInstallerSession::onAppInfoDialogFinished);
    // show() returns at once although the dialog is modal; the user's choice comes back through
    // finished.
    dialog->show();
}

void YamlProgramInstallerSession::onAppInfoDialogFinished(int result)
{
    // No member holds the dialog, so it is found as the sender, which works only while this runs
    // as a slot of its signal. The chosen path is read before the deletion is requested.
    auto *dialog = qobject_cast<SetupAppInfoDialog *>(sender());
    const QString installer = dialog ? dialog->selectedInstaller() : QString();
    if (dialog)
        dialog->deleteLater();
    // 1 is QDialog::Accepted. Accepting without a setup program counts as a cancel.
    if (result == 1 && !installer.isEmpty())
        startInstall(installer, manifest);
    else
        finish();
}

void YamlProgramInstallerSession::startInstall(const QString &installerPath, const QByteArray &manifest)
{
    qInfo() << "start install app: " << appId << appRecord.getAppName() << installerPath;
    const QString programId = QStringLiteral("program-") + appId;
    // The information dialog may still count as the active window while it closes; it is
    // deleted now, and the installer must not go with it.
    QWidget *owner = QApplication::activeWindow();
    if (qobject_cast<SetupAppInfoDialog *>(owner))
        owner = owner->parentWidget();
    // Base64 is pure ASCII, so the Latin-1 conversion loses nothing and the script's bytes survive
    // the trip through a QString.
    auto *installer = new YamlProgramInstaller(programId, QString::fromLatin1(manifest.toBase64()), installerPath,
                                               owner);
    installer->appName = appRecord.getAppName();
    // The session ends when the installer is gone.
    QPointer<YamlProgramInstallerSession> self(this);
    // The connection's context is the registry and not the session, so the lambda can still run
    // after the session was deleted; self is null then and nothing happens.
    connect(installer, &QObject::destroyed, AppItemWidgetStateManager::instance(), [self] {
        if (self)
            self->finish();
    });

    // Only an icon that is at hand now (in the image cache) is used, decoded off the GUI
    // thread within the image bounds; the banner shows it once it is ready.
    const QString iconKey = appRecord.getIconSaveKey();
    const QString iconFile =
        iconKey.isEmpty() ? QString() : NetworkImageLoader::fileAtHand(QUrl(iconKey, QUrl::TolerantMode));
    if (!iconFile.isEmpty()) {
        BoundedImage::loadIcon(iconFile, QSize(256, 256), installer, [installer](const QIcon &picture) {
            if (!picture.isNull())
                installer->setIcon(picture);
        });
    }
    installer->start();
    qInfo() << "start install ... " << appId;
}

void YamlProgramInstallerSession::fail(QString msg)
{
    if (msg.isEmpty())
        msg = tr("Failed to fetch setup manifest, please check your network");
    // The message must go out before finish(), since signalDone tells the creator that the session
    // can be deleted.
    emit signalError(msg);
    finish();
}

void YamlProgramInstallerSession::finish()
{
    // A second call does nothing, which keeps signalDone to one emission.
    if (ended)
        return;
    ended = true;
    // Does nothing when the application was never marked. No file is passed, as the downloaded one
    // was already removed after reading. The mark goes before canQuit() is asked, so the answer
    // cannot rest on this installation.
    AppItemWidgetStateManager::instance()->onSetupingYmlDone(appId, QString(), false);
    // Nothing below uses a member of the session, which its creator deletes in response to this
    // signal.
    emit signalDone();
    if (ProgramShell *program = ProgramShell::instance()) {
        const bool canQuit = program->canQuit();
        // While the program has to stay, closing the last window must not end the process either.
        QApplication::setQuitOnLastWindowClosed(canQuit);
        if (canQuit)
            QCoreApplication::quit();
    }
}
