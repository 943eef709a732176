#pragma once

#include <toluclientdefaultapi.h>

#include <QNetworkReply>
#include <QObject>
#include <QPointer>

class AddWishDialog;
namespace Lyr {
namespace Widget {
class DDialog;
}
} // namespace Lyr

// One run of sending a wish from the wish form to the catalogue server: it asks whether
// the wish may be made (a wish that others or the user already made is put to the user
// first), uploads the logo and posts the wish, both signed. It ends with exactly one of
// ok (the form has emitted submitSuccess just before) and failed; failures are told on the
// form, except when the user declines or the form has no logo. A run is used once; it and
// its client end with the form, and closing the form ends it silently.
class WishSubmission : public QObject
{
    Q_OBJECT

public:
    WishSubmission(AddWishDialog *form, QObject *parent);

    void start();

    // The wish post's request for the form's data: trimmed texts, one description for the
    // given locale name, the size in bytes (MB cut towards zero), "from" "brisol", signed.
    static OpenAPI::ToluClientPostAppWish_request buildWishRequest(const AddWishDialog *form, const QString &locale,
                                                                   const QString &iconSaveKey);

Q_SIGNALS:
    void ok();
    void failed();

private:
    void checkInfo();
    void onCheckResult(const OpenAPI::ToluClientCheckAppCanWish_200_response &reply);
    void showCheckResultDialog();
    void onCheckDialogFinished(int result);
    void uploadFiles();
    void onFileUploaded(const OpenAPI::ToluClientUploadFile_default_response &reply);
    void onAllUploadsFinished();
    void submit();
    void onSubmitResult(const OpenAPI::ToluClientPostAppWish_200_response &reply);
    void handleNetworkError(QNetworkReply::NetworkError error, const QString &errorText);
    void showWarning(const QString &text);
    static QString networkWarning();
    // Cuts the client's connections to this run and drops its pending requests.
    void resetApi();
    void finish(bool success);

    OpenAPI::ToluClientDefaultApi *api;
    QPointer<AddWishDialog> form;
    QString iconSaveKey;
    int checkCode = 0;
    OpenAPI::ToluClientCheckAppCanWish_200_response_data checkData;
    Lyr::Widget::DDialog *resultDialog;
    bool ended = false;
};
