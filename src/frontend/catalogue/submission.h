#pragma once

#include <apiclient/toluclientdefaultapi.h>

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class AppSubmissionDialog;
class QTemporaryDir;
namespace Lyr {
namespace Widget {
class DDialog;
}
} // namespace Lyr

// The delivery run of the delivery form: checks the delivery with the catalogue server,
// asks the user when the program was delivered before, has the backend dump the
// program's install manifest into a private temporary folder, uploads the dumped icon and
// manifest side by side and, once every upload has ended with both storage keys, sends
// the signed delivery. Each attempt ends with exactly one of ok() and failed(); failures
// are told as floating messages on the form. The dump folder is removed when the attempt
// ends.
class Submission : public QObject
{
    Q_OBJECT

public:
    Submission(AppSubmissionDialog *form, QObject *parent);
    ~Submission() override;

    // Begins a new attempt (fresh keys, a fresh folder).
    void start();

    // The folder of the running attempt's dump; empty between attempts.
    QString saveDir() const;

Q_SIGNALS:
    void ok();
    void failed();

private:
    void checkInfo();
    void onCheckResult(const OpenAPI::ToluClientCheckAppDeliver_default_response &reply);
    void showCheckResultDialog();
    void onCheckDialogFinished(int result);
    void generateYaml();
    void uploadFiles();
    void onFileUploaded(const OpenAPI::ToluClientUploadFile_default_response &reply);
    void onAllUploadsFinished();
    void submit();
    void onSubmitResult(const OpenAPI::ToluClientAppDeliverResponse &reply);
    void handleNetworkError(QNetworkReply::NetworkError error, const QString &errorText);
    // Cuts the client's connections to this run and drops its pending requests.
    void resetApi();
    void fail(const QString &warning = QString());
    void finishAttempt();
    void showWarning(const QString &message);

    OpenAPI::ToluClientDefaultApi *api;
    QPointer<AppSubmissionDialog> form;
    std::unique_ptr<QTemporaryDir> dumpDir;
    QString manifestFile; // the manifest the backend dumped into dumpDir
    QString iconSaveKey;
    QString ymlSaveKey;
    int checkCode = 0;
    OpenAPI::ToluClientAppDeliverCheckFailedApp checkData;
    QPointer<Lyr::Widget::DDialog> resultDialog;
    int pendingUploads = 0;
    bool running = false;
};
