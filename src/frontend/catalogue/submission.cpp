/*
 * Carries one delivery attempt through a chain of asynchronous stages: a check with the server, a
 * question to the user for some answers, the manifest dump by the backend, the file uploads and
 * the final request. Each stage starts the next from its reply handler, and the stages share one
 * API client, whose connections are dropped and remade before each group of requests. The save
 * keys, the check answer and the temporary folder are kept in members between stages. An attempt
 * ends through fail() or a successful submit reply, and both clear the running flag before they
 * emit their signal.
 */
#include "submission.h"

#include "appsubmissiondialog.h"
#include "deliveryuploads.h"

#include <apiclient/toluhttpclient.h>
#include <backend/bottlesconfig.h>
#include <core/systeminfo.h>
#include <feedback/feedbacksigning.h>

#include <widget/ddialog.h>
#include <widget/dmessagemanager.h>

#include <QDBusReply>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QTemporaryDir>

using namespace OpenAPI;
using Lyr::Widget::DDialog;

namespace {
constexpr int requestTimeoutMs = 10000;
}

Submission::Submission(AppSubmissionDialog *form, QObject *parent)
    : QObject(parent)
    , api(ToluHttpClient::createApi(QString(), this))
    , form(form)
{
    api->setTimeOut(requestTimeoutMs);
}

Submission::~Submission() = default;

// Empty except while an attempt holds its folder: from generateYaml() until the uploads are
// complete or the attempt ends.
QString Submission::saveDir() const
{
    return dumpDir ? dumpDir->path() : QString();
}

// Everything an earlier attempt left is cleared first. An old save key would otherwise let
// onAllUploadsFinished() go on to submit with a file of the previous attempt.
void Submission::start()
{
    resetApi();
    dumpDir.reset();
    manifestFile.clear();
    iconSaveKey.clear();
    ymlSaveKey.clear();
    checkCode = 0;
    checkData = ToluClientAppDeliverCheckFailedApp();
    running = true;
    qCDebug(deliverLog) << "[Submission] State initialized";
    checkInfo();
}

void Submission::resetApi()
{
    // The order matters: aborting may make the client report errors, and with the connections
    // already gone these cannot reach fail() and end the attempt. Disconnecting also keeps
    // handlers from piling up, since every stage connects its own again and a doubled connection
    // would run a handler twice for one reply.
    disconnect(api, nullptr, this, nullptr);
    api->abortRequests();
}

void Submission::checkInfo()
{
    qCDebug(deliverLog) << "[Submission] Starting info check process";
    resetApi();
    ToluClientAppDeliverCheckInfo body;
    // The form's texts are read afresh here and again in submit(), trimmed both times, so that
    // surrounding spaces do not make the checked name or version differ from the delivered one.
    body.setAppName(form->nameText().trimmed());
    body.setPackageVersion(form->versionText().trimmed());
    body.setPackageArch(machineArch());
    body.setDevName(form->nicknameText().trimmed());
    body.setDevEmail(form->emailText().trimmed());
    connect(api, &ToluClientDefaultApi::checkAppDeliverSignal, this, &Submission::onCheckResult);
    connect(api, &ToluClientDefaultApi::checkAppDeliverSignalError, this,
            [this](const ToluClientCheckAppDeliver_default_response &, QNetworkReply::NetworkError error,
                   const QString &text) {
                qCDebug(deliverLog) << "[Submission] Error in checkAppDeliverSignal" << error << ", " << text;
                handleNetworkError(error, text);
            });
    qCDebug(deliverLog) << "[Submission] Calling checkAppDeliver API";
    api->checkAppDeliver(body);
}

void Submission::onCheckResult(const ToluClientCheckAppDeliver_default_response &reply)
{
    const int code = reply.getCode();
    qCDebug(deliverLog) << "[Submission] Received check info response - Code:" << code;
    switch (code) {
    case 4200:
        qCDebug(deliverLog) << "[Submission] Check info successful, proceeding to generateYaml";
        generateYaml();
        return;
    case 4201:
    case 4202:
    case 4203:
        qCDebug(deliverLog) << "[Submission] Check info returned warning code:" << code << "Showing dialog to user";
        // The code and data are kept in members because the dialog is shown without blocking: the
        // answer arrives later in onCheckDialogFinished(), which needs the code again.
        checkCode = code;
        checkData = reply.getData();
        showCheckResultDialog();
        return;
    case 400:
        qCDebug(deliverLog) << "[Submission] Check info failed with code:" << code;
        fail(tr("Submission failed due to incorrectly filled content"));
        return;
    default:
        qCDebug(deliverLog) << "[Submission] Check info failed with code:" << code;
        fail(tr("Please check your network connection"));
    }
}

void Submission::showCheckResultDialog()
{
    qCDebug(deliverLog) << "[Submission] Showing check result dialog with code:" << checkCode;
    if (resultDialog)
        resultDialog->deleteLater();
    resultDialog = new DDialog(form);
    resultDialog->setObjectName(QStringLiteral("deliver_check_result"));
    resultDialog->setWordWrapMessage(true);
    resultDialog->setMaximumWidth(450);
    const QString name = form->nameText().trimmed();
    // Only the day is shown to the user. A creation time that does not match the pattern gives an
    // invalid QDateTime, whose text is empty, so the message then appears without a date.
    const QString date = QDateTime::fromString(checkData.getCreateTime(), QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                             .toString(QStringLiteral("yyyy-MM-dd"));
    if (checkCode == 4201) {
        resultDialog->setMessage(tr("Your submitted App %1 has been published. If you believe your configuration "
                                    "significantly improves the user experience, you may proceed to submit it for "
                                    "manual review!")
                                     .arg(name));
    } else if (checkCode == 4202) {
        resultDialog->setMessage(tr("Your App %1 submitted on %2 has been released. Would you like to update the "
                                    "application configuration information?")
                                     .arg(name, date));
    } else {
        resultDialog->setMessage(
            tr("Your App %1 submitted on %2 is still pending review. Please do not resubmit it!").arg(name, date));
    }
    // 4203 offers nothing to choose, since a pending submission must not be sent again. The other
    // codes let the user cancel or go on.
    if (checkCode == 4203) {
        resultDialog->addButton(tr("OK"), true, DDialog::ButtonRecommend);
    } else {
        resultDialog->addButton(tr("Cancel"));
        resultDialog->addButton(tr("Submit"), true, DDialog::ButtonRecommend);
    }
    connect(resultDialog, &QDialog::finished, this, &Submission::onCheckDialogFinished);
    resultDialog->show();
}

void Submission::onCheckDialogFinished(int result)
{
    qCDebug(deliverLog) << "[Submission] Check result dialog finished with result:" << result;
    // The dialog is still emitting its finished signal at this point, so it is released through
    // the event loop and not deleted directly.
    if (resultDialog)
        resultDialog->deleteLater();
    // The code is tested along with the result, so 4203 ends the attempt however its dialog was
    // closed. fail() is then called without a text: the user has just read the reason or
    // cancelled, and no further warning is shown.
    if (result == 1 && checkCode != 4203) {
        qCDebug(deliverLog) << "[Submission] Dialog accepted, proceeding to generateYaml";
        generateYaml();
        return;
    }
    qCDebug(deliverLog) << "[Submission] Dialog rejected or app is duplicated, emitting failed";
    fail();
}

void Submission::generateYaml()
{
    qCDebug(deliverLog) << "[Submission] Starting YAML generation";
    QJsonObject info = form->manifestInfo();
    qCDebug(deliverLog) << "[Submission] Manifest info extracted from dialog";
    // A private folder (mode 0700) that only this user's backend writes into.
    dumpDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/.tolusub-XXXXXX"));
    if (!dumpDir->isValid()) {
        qWarning() << "Failed to dump manifest: cannot create a temporary folder:" << dumpDir->errorString();
        fail(tr("Failed to export manifest to submit, seems like envronment is broken"));
        return;
    }
    qCDebug(deliverLog) << "[Submission] Created temp directory:" << dumpDir->path();
    // The folder travels inside the manifest data itself, so it must be inserted before the object
    // is serialised for the call; it tells the backend where to write.
    info.insert(QStringLiteral("savedToDir"), dumpDir->path());

    qCDebug(deliverLog) << "[Submission] Calling BottlesConfig to dump manifest";
    const QDBusReply<QString> reply = BottlesConfig::instance()->call(
        QStringLiteral("dumpManifest"), QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Indented)));
    // The backend answers with the manifest it wrote; the icon beside it is found by that
    // name (the folder is never listed: a program could have put files of the user there).
    manifestFile = reply.isValid() ? reply.value() : QString();
    // Covers two cases: a D-Bus error, and a valid reply that carries an empty name. Only the
    // first has an error text to log.
    if (manifestFile.isEmpty()) {
        const QString error = reply.isValid() ? QString() : reply.error().message();
        qCDebug(deliverLog) << "[Submission] Failed to dump manifest, error:" << error;
        qWarning() << "Failed to dump manifest: " << error;
        fail(tr("Failed to export manifest to submit, seems like envronment is broken"));
        return;
    }
    qCDebug(deliverLog) << "[Submission] Manifest files generated:" << manifestFile;
    qCDebug(deliverLog) << "[Submission] Proceeding to upload files";
    uploadFiles();
}

void Submission::uploadFiles()
{
    qCDebug(deliverLog) << "[Submission] Starting file upload process";
    resetApi();
    const QStringList candidates = deliveryUploadCandidates(dumpDir->path(), manifestFile);
    if (candidates.isEmpty()) {
        // Without a request the client never reports completion: end the attempt here.
        fail(tr("The exported manifest holds nothing to upload: the app cannot be delivered."));
        return;
    }
    // The handlers are in place before the first request goes out. The requests are issued
    // together without waiting for one another, and the completion signal, not a count kept here,
    // tells when to look at the collected keys.
    connect(api, &ToluClientDefaultApi::uploadFileSignal, this, &Submission::onFileUploaded);
    connect(api, &ToluClientDefaultApi::allPendingRequestsCompleted, this, &Submission::onAllUploadsFinished);
    connect(api, &ToluClientDefaultApi::uploadFileSignalError, this,
            [this](const ToluClientUploadFile_default_response &, QNetworkReply::NetworkError error,
                   const QString &text) { handleNetworkError(error, text); });
    for (const QString &path : candidates) {
        const QFileInfo file(path);
        QJsonObject params{{QStringLiteral("file_name"), file.fileName()},
                           {QStringLiteral("file_size"), QString::number(file.size())}};
        // The signature is computed over the name and size and read back from the same object as
        // "sign". The request below takes its values from that object too, so what is sent is
        // exactly what was signed.
        signRequestParams(params, false, false);
        ToluClientHttpFileElement element;
        element.setFileName(path); // safe-files: a name only; the request reads it through SafeFiles
        qCDebug(deliverLog) << "[Submission] Uploading file:" << file.fileName() << "Size:" << file.size()
                            << "Path:" << path;
        qCDebug(deliverLog) << "[Submission] Calling uploadFile API for" << file.fileName();
        api->uploadFile(params.value(QStringLiteral("file_name")).toString(),
                        params.value(QStringLiteral("file_size")).toString(),
                        params.value(QStringLiteral("sign")).toString(), element);
    }
}

void Submission::onFileUploaded(const ToluClientUploadFile_default_response &reply)
{
    qCDebug(deliverLog) << "[Submission] File upload response code:" << reply.getCode();
    const QString key = reply.getData().getKey();
    // A reply without success code or key leaves its key missing, which fails the attempt.
    if (reply.getCode() == 200 && !key.isEmpty()) {
        qCDebug(deliverLog) << "[Submission] File uploaded successfully, saveKey:" << key;
        // Replies may come in any order, so the key itself tells which file it belongs to:
        // "icon/abc" is stored as the icon's, and a key with any other prefix as the manifest's.
        if (key.startsWith(QLatin1String("icon/")))
            iconSaveKey = key;
        else
            ymlSaveKey = key;
    }
    qCDebug(deliverLog) << "[Submission] iconSaveKey:" << iconSaveKey << "yamlSaveKey:" << ymlSaveKey;
    qCDebug(deliverLog) << "[Submission] Waiting for more files to upload";
}

void Submission::onAllUploadsFinished()
{
    // Completion alone does not mean success, as a reply with another code or an empty key also
    // counts as completed. Both keys must be present before the delivery request can refer to the
    // files.
    if (!iconSaveKey.isEmpty() && !ymlSaveKey.isEmpty()) {
        qCDebug(deliverLog) << "[Submission] Both files uploaded, proceeding to submit";
        // The server holds the files now and submit() needs only their keys, so the local copies
        // are removed before the last request.
        dumpDir.reset();
        submit();
        return;
    }
    qCDebug(deliverLog).noquote() << "[Submission] Some files failed to upload, emitting failed\n"
                                  << "ico: " << (iconSaveKey.isEmpty() ? "false" : "true")
                                  << "yaml: " << (ymlSaveKey.isEmpty() ? "false" : "true");
    fail(tr("Please check your network connection"));
}

void Submission::submit()
{
    qCDebug(deliverLog) << "[Submission] Starting final submission process";
    resetApi();
    connect(api, &ToluClientDefaultApi::deliverAppSignal, this, &Submission::onSubmitResult);
    connect(api, &ToluClientDefaultApi::deliverAppSignalError, this,
            [this](const ToluClientAppDeliverResponse &, QNetworkReply::NetworkError error, const QString &text) {
                qCDebug(deliverLog) << "[Submission] Submission failed, err_type: " << error << ", err_str: " << text;
                handleNetworkError(error, text);
            });

    ToluClientAppDeliverParams body;
    ToluClientAppDeliverParams_languageInfos_inner language;
    language.setLan(QLocale().name());
    language.setBriefInfo(form->descriptionText().trimmed());
    body.setLanguageInfos({language});
    body.setAppName(form->nameText().trimmed());
    body.setPackageVersion(form->versionText().trimmed());
    body.setDevName(form->nicknameText().trimmed());
    body.setDevEmail(form->emailText().trimmed());
    body.setCategoryId(form->categoryId());
    body.setDownloadUrl(form->downloadUrlText().trimmed());
    // The form's size is taken as mebibytes and sent as whole bytes: "1.5" becomes 1.5 * 1024 *
    // 1024 = 1572864. A fraction of a byte is cut off, and text that is not a number gives 0.
    body.setPackageSize(qint64(form->sizeText().trimmed().toDouble() * 1024 * 1024));
    body.setIconSaveKey(iconSaveKey);
    body.setYmlSaveKey(ymlSaveKey);
    body.setFrom(QStringLiteral("brisol"));
    // Signing comes after every other field is set, because the signature is made from the JSON
    // form of the body. A field changed after this point would no longer match it.
    QJsonObject params = body.asJsonObject();
    signRequestParams(params, false, false);
    body.setSign(params.value(QStringLiteral("sign")).toString());
    api->deliverApp(body);
}

void Submission::onSubmitResult(const ToluClientAppDeliverResponse &reply)
{
    const int code = reply.getCode();
    qCDebug(deliverLog) << "[Submission] Submission response code:" << code;
    if (code == 200) {
        resetApi();
        // The state is cleared before ok() is emitted, so a slot that starts a new attempt
        // straight away does not have its fresh state wiped on return.
        finishAttempt();
        Q_EMIT ok();
        return;
    }
    qCDebug(deliverLog) << "[Submission] Submission failed, emitting failed signal";
    // 3200 and 400 blame the content, which the user can correct in the form; other codes are
    // reported as a connection problem.
    fail(code == 3200 || code == 400 ? tr("Content does not comply with the standards")
                                     : tr("Please check your network connection"));
}

void Submission::handleNetworkError(QNetworkReply::NetworkError error, const QString &errorText)
{
    Q_UNUSED(errorText)
    fail(error == QNetworkReply::TimeoutError ? tr("Network timeout, please try again later")
             : tr("Please check your network connection"));
}

void Submission::fail(const QString &warning)
{
    // Later replies of this attempt (other uploads still running) are dropped.
    resetApi();
    // An attempt reports its end once. A call made when none is running still quiets the client
    // but shows no warning and emits nothing.
    if (!running)
        return;
    if (!warning.isEmpty())
        showWarning(warning);
    // As on success, the flag and folder are cleared before the signal, so a receiver may call
    // start() from its slot.
    finishAttempt();
    Q_EMIT failed();
}

void Submission::finishAttempt()
{
    running = false;
    dumpDir.reset();
}

void Submission::showWarning(const QString &message)
{
    // The message needs the form as its parent. Without one it is skipped, and fail() still goes
    // on to emit failed().
    if (form)
        Lyr::Widget::DMessageManager::instance()->sendMessage(
            form, QIcon(QStringLiteral(":/images/warning.svg")), message, 3000);
}
