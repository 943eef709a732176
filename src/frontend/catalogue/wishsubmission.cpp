/*
 * Takes a wish through three server requests in turn: the check, the logo upload and the post.
 * Each step first calls resetApi to drop the connections of the step before, then connects just
 * the signals it waits for. The check may pause for a dialog, whose result decides whether the
 * upload starts. The upload leaves the logo's key in iconSaveKey for the post. The ended flag
 * closes the run: finish sets it and emits one signal, while closing the form sets it and emits
 * none.
 */
#include "wishsubmission.h"

#include "addwishdialog.h"
#include "wishsubmissionresult.h"

#include <core/systeminfo.h>
#include <feedback/feedbacksigning.h>
#include <toluhttpclient.h>

#include <widget/ddialog.h>

#include <toluclienthttpfileelement.h>

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

using namespace OpenAPI;


WishSubmission::WishSubmission(AddWishDialog *form, QObject *parent)
    : QObject(parent)
    , api(ToluHttpClient::createApi(QString(), this))
    , form(form)
    , resultDialog(new Lyr::Widget::DDialog(form))
{
    // Ten seconds, in milliseconds; handleNetworkError has a message of its own for a timeout.
    api->setTimeOut(10000);
    resultDialog->setWordWrapMessage(true);
    resultDialog->setMaximumWidth(450);
    connect(resultDialog, &QDialog::finished, this, &WishSubmission::onCheckDialogFinished);
    // A closed form takes no more answers: its run ends without a word.
    connect(form, &QDialog::finished, this, [this] {
        // A run that has already finished keeps its outcome. For one still going, the flag set
        // below makes late callbacks, such as that of the result dialog, return early.
        if (ended)
            return;
        resetApi();
        ended = true;
    });
}

void WishSubmission::start()
{
    iconSaveKey.clear();
    checkCode = 0;
    checkData = ToluClientCheckAppCanWish_200_response_data();
    ended = false;
    qCDebug(addWishLog) << "State initialized";
    checkInfo();
}

void WishSubmission::resetApi()
{
    // The connections go first, so that whatever the aborted requests still report no longer
    // reaches this run. This covers the lambdas too, because they were connected with this as
    // their context. The client itself stays usable for the next step.
    api->disconnect(this);
    emit api->abortRequestsSignal();
}

void WishSubmission::finish(bool success)
{
    if (ended)
        return;
    // Set before the signal is emitted: a slot that closes the form or leads back here then finds
    // the run ended, and no second signal follows.
    ended = true;
    if (success)
        emit ok();
    else
        emit failed();
}

QString WishSubmission::networkWarning()
{
    return tr("Please check your network connection");
}

void WishSubmission::showWarning(const QString &text)
{
    // The pointer turns null when the form is destroyed; the message is then dropped.
    if (form)
        AddWishDialog::showMessage(form, true, text);
}

void WishSubmission::checkInfo()
{
    qCDebug(addWishLog) << "Starting info check process";
    resetApi();
    const WishFormData data = form->formData();
    // The texts are trimmed just as in buildWishRequest, so the name and version that are checked
    // have the same form as those posted.
    ToluClientCheckAppCanWish_request request;
    request.setAppName(data.appName.trimmed());
    request.setPackageVersion(data.version.trimmed());
    request.setPackageArch(machineArch());
    request.setWisherName(data.nickname.trimmed());
    request.setWisherEmail(data.email.trimmed());
    request.setMac(macAddresses());
    connect(api, &ToluClientDefaultApi::checkAppCanWishSignal, this, &WishSubmission::onCheckResult);
    connect(api, &ToluClientDefaultApi::checkAppCanWishSignalErrorFull, this,
            [this](ToluClientHttpRequestWorker *, QNetworkReply::NetworkError error, const QString &text) {
                qCDebug(addWishLog) << "[Submission] Error in checkAddWish" << error << ", " << text;
                handleNetworkError(error, text);
            });
    qCDebug(addWishLog) << "[Submission] Calling checkAddWish API";
    api->checkAppCanWish(request);
}

void WishSubmission::onCheckResult(const ToluClientCheckAppCanWish_200_response &reply)
{
    // Kept beyond this call, because onCheckDialogFinished needs the code to tell a wish that may
    // go on from one that may not.
    checkCode = reply.getCode();
    qCDebug(addWishLog) << "Received check info response - Code:" << checkCode;
    switch (checkCode) {
    case 4300:
        qCDebug(addWishLog) << "[Submission] Check info successful, proceeding to generateYaml";
        uploadFiles();
        return;
    // For these three codes the run neither ends nor sends anything yet; it waits for the user and
    // goes on in onCheckDialogFinished. The reply's data is stored first, as the dialog takes its
    // texts from there.
    case 4301:
    case 4302:
    case 4303:
        qCDebug(addWishLog) << "Check info returned warning code:" << checkCode << "Showing dialog to user";
        checkData = reply.getData();
        showCheckResultDialog();
        return;
    case 400:
        qCDebug(addWishLog) << "[Submission] Check info failed with code:" << checkCode;
        showWarning(tr("Submission failed due to incorrectly filled content"));
        finish(false);
        return;
    // Any code not listed above is told to the user as a network problem.
    default:
        qCDebug(addWishLog) << "[Submission] Check info failed with code:" << checkCode;
        showWarning(networkWarning());
        finish(false);
        return;
    }
}

void WishSubmission::showCheckResultDialog()
{
    qCDebug(addWishLog) << "[Submission] Showing check result dialog with code:" << checkCode;
    resultDialog->clearButtons();
    resultDialog->setWordWrapTitle(true);
    // A time in another format gives an empty date, and the message is still shown.
    const QDateTime time = QDateTime::fromString(checkData.getWishTime(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QString date = time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    const QString name = checkData.getAppName();
    const QString version = checkData.getPackageVersion();
    if (checkCode == 4301) {
        resultDialog->setMessage(tr("The App \"%1 %2\" you submitted has already been submitted by others. Continuing "
                                    "to submit will only increase the Support of the existing App record but will not "
                                    "create a new App record！")
                                     .arg(name, version));
    } else if (checkCode == 4302) {
        resultDialog->setMessage(tr("The App \"%1 %2\" you submitted has already been submitted by others. You has "
                                    "Supported this App record. Continuing to submit not create a new App record！")
                                     .arg(name, version));
    } else {
        resultDialog->setMessage(
            tr("You submitted an adaptation request for the \"%1 %2\" App on %3. Please do not submit it again!")
                .arg(name, version, date));
    }
    // The user's own earlier wish cannot be sent again, so there is nothing to choose and one
    // button is enough.
    if (checkCode == 4303) {
        resultDialog->addButton(tr("OK"), true, Lyr::Widget::DDialog::ButtonRecommend);
    } else {
        resultDialog->addButton(tr("Cancel"), false, Lyr::Widget::DDialog::ButtonNormal);
        resultDialog->addButton(tr("Submit"), true, Lyr::Widget::DDialog::ButtonRecommend);
    }
    // open() does not wait; the choice arrives through the finished signal.
    resultDialog->open();
}

void WishSubmission::onCheckDialogFinished(int result)
{
    qCDebug(addWishLog) << "[Submission] Check result dialog finished with result:" << result;
    // The form may have been closed while the dialog was open; no upload may start then.
    if (ended)
        return;
    // Result 1 means consent for 4301 and 4302. The code is tested as well, so that no result of
    // the 4303 dialog leads to an upload. Everything else ends the run as failed without a further
    // message.
    if (result == 1 && checkCode != 4303) {
        qCDebug(addWishLog) << "[Submission] Dialog accepted, proceeding to generateYaml";
        uploadFiles();
        return;
    }
    qCDebug(addWishLog) << "Dialog rejected or app is duplicated, emitting failed";
    finish(false);
}

void WishSubmission::uploadFiles()
{
    qCDebug(addWishLog) << "[Submission] Starting file upload process";
    const QString logo = form->logoPath();
    if (logo.isEmpty()) {
        qCDebug(addWishLog) << "No Icon to upload, skipping";
        finish(false);
        return;
    }
    // Must precede the connects, which it would otherwise undo.
    resetApi();
    connect(api, &ToluClientDefaultApi::uploadFileSignal, this, &WishSubmission::onFileUploaded);
    // The reply signal only records the key. Whether to post is decided here, once the client has
    // no request left.
    connect(api, &ToluClientDefaultApi::allPendingRequestsCompleted, this, &WishSubmission::onAllUploadsFinished);
    connect(api, &ToluClientDefaultApi::uploadFileSignalError, this,
            [this](ToluClientUploadFile_default_response, QNetworkReply::NetworkError error, const QString &text) {
                handleNetworkError(error, text);
            });
    const QFileInfo file(logo);
    // The name and size signed here have to be the same strings that uploadFile gets below. The
    // signature is then read from the "sign" entry of params.
    QJsonObject params{{QStringLiteral("file_name"), file.fileName()},
                       {QStringLiteral("file_size"), QString::number(file.size())}};
    signRequestParams(params, false, false);
    ToluClientHttpFileElement part;
    // The resolved path: the request reads it through SafeFiles, following no link.
    part.setFileName(file.canonicalFilePath()); // safe-files: a name only
    qCDebug(addWishLog) << "Uploading file:" << file.fileName() << "Size:" << file.size()
                        << "Path:" << file.canonicalFilePath();
    qCDebug(addWishLog) << "Calling uploadFile API for" << file.fileName();
    api->uploadFile(file.fileName(), QString::number(file.size()), params.value(QStringLiteral("sign")).toString(),
                    part);
}

void WishSubmission::onFileUploaded(const ToluClientUploadFile_default_response &reply)
{
    qCDebug(addWishLog) << "File upload response code:" << reply.getCode();
    const QString key = reply.getData().getKey();
    // Just a key under "icon/" is accepted. With any other answer iconSaveKey stays empty, which
    // onAllUploadsFinished treats as a failed upload; the reply's code is logged but decides
    // nothing.
    if (key.startsWith(QLatin1String("icon/"))) {
        iconSaveKey = key;
        qCDebug(addWishLog) << "File uploaded successfully, saveKey:" << key;
        qCDebug(addWishLog) << "iconSaveKey:" << iconSaveKey;
    }
}

void WishSubmission::onAllUploadsFinished()
{
    if (ended)
        return;
    if (!iconSaveKey.isEmpty()) {
        qCDebug(addWishLog) << "Both files uploaded, proceeding to submit";
        submit();
        return;
    }
    qCDebug(addWishLog) << "Some files failed to upload, emitting failed\n"
                        << "ico: " << !iconSaveKey.isEmpty();
    showWarning(networkWarning());
    resetApi();
    finish(false);
}

ToluClientPostAppWish_request WishSubmission::buildWishRequest(const AddWishDialog *form, const QString &locale,
                                                               const QString &iconSaveKey)
{
    const WishFormData data = form->formData();
    ToluClientPostAppWish_request request;
    ToluClientPostAppWish_request_languageInfos_inner description;
    description.setLan(locale);
    description.setBriefInfo(data.description.trimmed());
    request.setLanguageInfos({description});
    request.setAppName(data.appName.trimmed());
    request.setPackageVersion(data.version.trimmed());
    request.setWisherName(data.nickname.trimmed());
    request.setWisherEmail(data.email.trimmed());
    request.setDownloadUrl(data.downloadUrl.trimmed());
    // The form gives the size in MB: "1.5" becomes 1572864 bytes, and "0.3" becomes 314572 after
    // the fraction is cut. The decimal sign is a dot whatever the locale, and text that is not a
    // number gives 0.
    request.setPackageSize(qint64(data.sizeText.trimmed().toDouble() * 1024 * 1024));
    request.setIconSaveKey(iconSaveKey);
    request.setFrom(QStringLiteral("brisol"));
    // Signing comes last because it works on the JSON of the fields set so far; a field set after
    // this would not be covered. The signature lands in the JSON copy, so it has to be carried
    // back into the request.
    QJsonObject signedParams = request.asJsonObject();
    signRequestParams(signedParams, false, false);
    request.setSign(signedParams.value(QStringLiteral("sign")).toString());
    return request;
}

void WishSubmission::submit()
{
    qCDebug(addWishLog) << "Starting final submission process";
    resetApi();
    connect(api, &ToluClientDefaultApi::postAppWishSignal, this, &WishSubmission::onSubmitResult);
    connect(api, &ToluClientDefaultApi::postAppWishSignalError, this,
            [this](ToluClientPostAppWish_200_response, QNetworkReply::NetworkError error, const QString &text) {
                qCDebug(addWishLog) << "Submission failed, err_type: " << error << ", err_str: " << text;
                handleNetworkError(error, text);
            });
    // The name of the default locale, such as "en_US", marks the language of the description.
    api->postAppWish(buildWishRequest(form, QLocale().name(), iconSaveKey));
}

void WishSubmission::onSubmitResult(const ToluClientPostAppWish_200_response &reply)
{
    qCDebug(addWishLog) << "[Submission] Submission response code:" << reply.getCode();
    if (reply.getCode() == 200) {
        // The wish list listens to this signal of the form. It goes out before finish, as a slot
        // of ok may close the form.
        emit form->submitSuccess(reply.getData());
        finish(true);
        return;
    }
    qCDebug(addWishLog) << "[Submission] Submission failed, emitting failed signal";
    // These two codes are put down to the content, which the user can change; the others are told
    // as a network problem.
    if (reply.getCode() == 3200 || reply.getCode() == 400)
        showWarning(tr("Content does not comply with the standards"));
    else
        showWarning(networkWarning());
    finish(false);
}

void WishSubmission::handleNetworkError(QNetworkReply::NetworkError error, const QString &errorText)
{
    // Cutting the connections before the warning keeps a completion signal after a failed upload
    // from reaching onAllUploadsFinished, which would warn a second time.
    Q_UNUSED(errorText)
    resetApi();
    if (error == QNetworkReply::TimeoutError)
        showWarning(tr("Network timeout, please try again later"));
    else
        showWarning(networkWarning());
    finish(false);
}
