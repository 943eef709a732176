#pragma once

#include <backend/uploadfilesservice.h>

#include <widget/ddialog.h>

#include <QMap>
#include <QPointer>
#include <QString>

class AddImageButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class UploadedImage;
namespace Lyr {
namespace Widget {
class DFlowLayout;
}
} // namespace Lyr

// The form through which the user reports a problem: issue type, description, the
// application's name and version, a download address, up to nine screenshots and a
// contact. Submit uploads the screenshots that have no file key yet, then collects and
// uploads the bottle's logs and posts the report once. While uploads of a Submit run,
// Submit is disabled and starts nothing; after a failed upload it is enabled again once
// every upload of that Submit has ended, so a retry never uploads a file whose upload
// still runs. Only the end of the task a screenshot waits for counts for it. While a
// request of the dialog waits, closing it is held back until the request has returned,
// and a second posting cannot start.
class FeedBackDialog : public Lyr::Widget::DDialog
{
    Q_OBJECT

public:
    struct ScreenshotEntry {
        QPointer<UploadedImage> thumbnail;
        QString fileKey;
        // The upload task that runs for the screenshot; 0 while none does.
        quint64 uploadTask = 0;
    };

    explicit FeedBackDialog(QWidget *parent = nullptr);
    ~FeedBackDialog() override;

    void setAppName(const QString &name);
    void setAppVersion(const QString &version);

    // The bottle whose versions and logs go with the report; empty for none.
    QString bottleName;

    // Fills the problem-type box from the service (waits for it).
    void loadIssueTypes();
    // Adds chosen image files, as the image chooser does.
    void addScreenshots(const QStringList &paths);
    QMap<QString, ScreenshotEntry> screenshotEntries() const { return screenshots; }
    // Whether a request of the dialog is waiting.
    bool isWaiting() const { return waiting > 0; }

public Q_SLOTS:
    void onAddImageButtonClicked();
    void updateSubmitButtonStatus();
    void slotsSubmitButtonClicked();
    void slotsImageUploaded(UploadFilesTaskStatus status, const QString &filePath, const QString &file_key,
                            qulonglong ireplycount);
    void slotsImageUploadProgress(UploadFilesTaskStatus status, const QString &filePath, int currentByteSize,
                                  int total);
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildForm();
    void startImageUpload(const QString &path);
    // Whether an upload of a screenshot runs.
    bool uploading() const;
    // After an upload has ended: once none runs any more, posts when every screenshot has
    // its key, or else lets the user submit again.
    void uploadsEnded();
    void removeScreenshot(UploadedImage *thumbnail);
    void submitReport();
    void showResultDialog(const QString &message, const QString &address);
    void showMessage(const QString &text, bool failure = true);
    // Ends one wait; false when the dialog was closed meanwhile (it is finished then).
    bool endWait();

    QComboBox *problemType = nullptr;
    QPlainTextEdit *description = nullptr;
    QLineEdit *appName = nullptr;
    QLineEdit *appVersion = nullptr;
    QLineEdit *downloadUrl = nullptr;
    QLineEdit *contact = nullptr;
    AddImageButton *addImageButton = nullptr;
    Lyr::Widget::DFlowLayout *screenshotFlow = nullptr;
    QPushButton *submitButton = nullptr;
    QPushButton *cancelButton = nullptr;

    QMap<QString, ScreenshotEntry> screenshots;
    bool uploadFailed = false;
    bool posting = false;
    bool loadingTypes = false;
    int waiting = 0;
    int pendingResult = -1;
};

// Runs the feedback dialog modally for a bottle (empty for none), with the application's
// name and version filled in, and destroys it afterwards.
void runFeedbackDialog(const QString &bottleName, const QString &appName, const QString &appVersion,
                       QWidget *parent = nullptr);
