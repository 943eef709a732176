/*
 * Builds the problem report form and carries a Submit through to the posted report. A Submit first
 * uploads the screenshots that lack a file key; the uploader's signals come back to the dialog,
 * and when the last upload has ended the report is posted. Requests wait in local event loops, so
 * clicks, closes and signals can arrive in the middle of a method. The flags posting and
 * loadingTypes keep such methods from being entered twice, and the counter waiting makes done()
 * put off a close until endWait() carries it out. After a wait, the code first checks that the
 * dialog still exists before it touches a member.
 */
#include "feedbackdialog.h"

#include <widgets/clippedtexttip.h>

#include "feedbackapi.h"
#include "feedbackreport.h"
#include "textlimit.h"
#include "uploadfilesmanager.h"

#include <backend/bottleinfo.h>
#include <core/systeminfo.h>
#include <widgets/boundedimage.h>
#include <widgets/imagepickers.h>
#include <widgets/uploadedimage.h>

#include <widget/dflowlayout.h>
#include <widget/dfontsizemanager.h>
#include <widget/dmessagemanager.h>
#include <widget/dspinner.h>

#include <QComboBox>
#include <QDebug>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

using Lyr::Widget::DFontSizeManager;

namespace {

// QPlainTextEdit has no length limit of its own, so addLengthLimit applies this one to the
// description.
constexpr int maxDescriptionLength = 500;

// An optional row gets an empty label of the same fixed size, which keeps the captions of all rows
// in one column.
QLabel *requiredMarker(bool required, QWidget *parent)
{
    auto *label = new QLabel(required ? QStringLiteral("*") : QString(), parent);
    label->setContentsMargins(0, 8, 0, 0);
    label->setStyleSheet(QStringLiteral("color: #ff5736;"));
    label->setFixedSize(8, 24);
    return label;
}

// The maximum length also holds for text set by code: QLineEdit cuts a longer text at the limit.
QLineEdit *lineEdit(const QString &name, const QString &placeholder, int maxLength, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setAccessibleName(name);
    edit->setPlaceholderText(placeholder);
    edit->setMaxLength(maxLength);
    showClippedTextAsToolTip(edit);
    return edit;
}

} // namespace

// The form is built first, because updateSubmitButtonStatus and the upload slots use its widgets.
FeedBackDialog::FeedBackDialog(QWidget *parent)
    : DDialog(parent)
{
    setTitle(tr("Feedback"));
    setAccessibleName(QStringLiteral("feedback_dialog"));
    setObjectName(QStringLiteral("feedback_dialog"));
    setFixedWidth(478);
    if (auto *title = findChild<QLabel *>(QStringLiteral("TitleLabel")))
        DFontSizeManager::instance()->bind(title, DFontSizeManager::T4, 63);
    buildForm();

    UploadFilesManager *uploader = UploadFilesManager::instance();
    // The uploader is shared, so these signals also report uploads that other callers started; the
    // slots look up the path among this dialog's screenshots before they act.
    connect(uploader, &UploadFilesService::sigUploadFinished, this, &FeedBackDialog::slotsImageUploaded);
    connect(uploader, &UploadFilesManager::sigUploadProgress, this, &FeedBackDialog::slotsImageUploadProgress);
    updateSubmitButtonStatus();
}

FeedBackDialog::~FeedBackDialog() = default;

void FeedBackDialog::buildForm()
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("feedback_scrollarea"));
    scroll->setAccessibleName(QStringLiteral("feedback_scrollarea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(450);
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    scroll->viewport()->setAutoFillBackground(false);

    auto *form = new QWidget(scroll);
    form->setObjectName(QStringLiteral("___feedback_dialog_contents"));
    form->setAccessibleName(QStringLiteral("___feedback_dialog_contents"));
    form->setAutoFillBackground(false);
    form->setMaximumWidth(458);
    DFontSizeManager::instance()->bind(form, DFontSizeManager::T5);
    auto *grid = new QGridLayout(form);
    grid->setVerticalSpacing(10);
    grid->setHorizontalSpacing(4);
    grid->setContentsMargins(0, 0, 0, 0);

    problemType = new QComboBox(form);
    problemType->setObjectName(QStringLiteral("feedback_problemtype"));
    problemType->setAccessibleName(QStringLiteral("feedback_problemtype"));

    description = new QPlainTextEdit(form);
    description->setObjectName(QStringLiteral("feedback_description"));
    description->setAccessibleName(QStringLiteral("feedback_description"));
    description->setFixedHeight(108);
    description->setPlaceholderText(tr("Briefly describe the problem that occurs of operation"));
    DFontSizeManager::instance()->bind(description, DFontSizeManager::T7);
    addLengthLimit(description, maxDescriptionLength);

    appName = lineEdit(QStringLiteral("feedback_appname"), tr("Browser"), 50, form);
    appVersion = lineEdit(QStringLiteral("feedback_appversion"), tr("Example: 1.0.8.9"), 50, form);
    downloadUrl = lineEdit(QStringLiteral("feedback_downloadurl"),
                           tr("You describe the more accurately, we can more accurately locate the problem"), 200, form);
    contact = lineEdit(QStringLiteral("feedback_contact"), tr("Email or phone number"), 50, form);
    // textChanged also fires for setText, so the name and version filled in by setAppName and
    // setAppVersion can enable Submit without any typing.
    connect(appName, &QLineEdit::textChanged, this, &FeedBackDialog::updateSubmitButtonStatus);
    connect(appVersion, &QLineEdit::textChanged, this, &FeedBackDialog::updateSubmitButtonStatus);

    auto *screenshotArea = new QWidget(form);
    screenshotArea->setObjectName(QStringLiteral("feedback_screenshot_area"));
    screenshotArea->setAccessibleName(QStringLiteral("feedback_screenshot_area"));
    screenshotArea->setMouseTracking(true);
    auto *areaLayout = new QVBoxLayout(screenshotArea);
    areaLayout->setSpacing(4);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    auto *flowHolder = new QWidget(screenshotArea);
    screenshotFlow = new Lyr::Widget::DFlowLayout(flowHolder);
    screenshotFlow->setSpacing(10);
    screenshotFlow->setContentsMargins(0, 0, 0, 0);
    addImageButton = new AddImageButton(flowHolder);
    addImageButton->setObjectName(QStringLiteral("feedback_addimagebtn"));
    addImageButton->setAccessibleName(QStringLiteral("feedback_addimagebtn"));
    // The add button goes into the flow first, so thumbnails added later follow it.
    screenshotFlow->addWidget(addImageButton);
    connect(addImageButton, &QPushButton::clicked, this, &FeedBackDialog::onAddImageButtonClicked);
    auto *hint = new QLabel(tr("Can transfer up to 9 files, single file is less than 2M. (jpg, jpeg, png, gif)"),
                            screenshotArea);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    hint->setForegroundRole(QPalette::PlaceholderText);
    DFontSizeManager::instance()->bind(hint, DFontSizeManager::T7);
    areaLayout->addWidget(flowHolder);
    areaLayout->addWidget(hint);

    // One line of the form; top aligns the caption and a tall field at the upper edge of the row.
    struct Row {
        bool required;
        QString caption;
        QWidget *field;
        bool top;
    };
    // The order here is the order on screen, since the loop below numbers the grid rows from it.
    const Row rows[] = {
        {true, tr("Problem Type:"), problemType, false},
        {false, tr("Problem Description:"), description, true},
        {true, tr("Application Name:"), appName, false},
        {true, tr("Version:"), appVersion, false},
        {false, tr("Download URL:"), downloadUrl, false},
        {false, tr("Screenshot:"), screenshotArea, true},
        {false, tr("Contact:"), contact, false},
    };
    int row = 0;
    for (const Row &r : rows) {
        grid->addWidget(requiredMarker(r.required, form), row, 0, Qt::AlignTop);
        auto *caption = new QLabel(r.caption, form);
        QWidget *field = r.field;
        // AlignTop fixes only the vertical side, so the field still takes the full width of its
        // cell; an empty alignment fills the cell both ways.
        Qt::Alignment alignment = r.top ? Qt::AlignTop : Qt::Alignment();
        // A hint too long for its box is shown whole under it; the caption stays level
        // with the box.
        if (auto *edit = qobject_cast<QLineEdit *>(r.field)) {
            field = withFieldNote(edit, nullptr);
            caption->setMinimumHeight(edit->sizeHint().height());
            alignment = Qt::AlignTop;
        }
        grid->addWidget(caption, row, 1, alignment);
        grid->addWidget(field, row, 2, alignment);
        ++row;
    }
    // The scroll area takes ownership of the form. The form's layout has to be in place before
    // this call, or the form would not show properly.
    scroll->setWidget(form);
    addContent(scroll, Qt::AlignTop);

    auto *buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("feedback_bottombtns"));
    buttons->setAccessibleName(QStringLiteral("feedback_bottombtns"));
    auto *buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 10, 0, 0);
    buttonLayout->setSpacing(10);
    cancelButton = new QPushButton(tr("Cancel"), buttons);
    cancelButton->setObjectName(QStringLiteral("feedback_cancelbtn"));
    cancelButton->setAccessibleName(QStringLiteral("feedback_cancelbtn"));
    submitButton = new QPushButton(tr("Submit"), buttons);
    submitButton->setObjectName(QStringLiteral("feedback_submitbtn"));
    submitButton->setAccessibleName(QStringLiteral("feedback_submitbtn"));
    cancelButton->setFixedWidth(180);
    submitButton->setFixedWidth(180);
    auto *line = new QFrame(buttons);
    line->setFrameShape(QFrame::VLine);
    buttonLayout->addStretch();
    buttonLayout->addWidget(cancelButton);
    buttonLayout->addWidget(line);
    buttonLayout->addWidget(submitButton);
    buttonLayout->addStretch();
    addContent(buttons, Qt::AlignBottom);
    scroll->setMinimumHeight(form->sizeHint().height());

    // reject() ends in done(), so Cancel is held back like any other close while a request waits.
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(submitButton, &QPushButton::clicked, this, &FeedBackDialog::slotsSubmitButtonClicked);
}

void FeedBackDialog::setAppName(const QString &name)
{
    appName->setText(name);
}

void FeedBackDialog::setAppVersion(const QString &version)
{
    appVersion->setText(version);
}

void FeedBackDialog::updateSubmitButtonStatus()
{
    // Trimming makes a name of blanks count as empty. The issue type and the contact are not
    // tested here but only after Submit is pressed, with a message to the user.
    submitButton->setEnabled(!posting && !uploading() && !appName->text().trimmed().isEmpty()
                             && !appVersion->text().trimmed().isEmpty());
}

void FeedBackDialog::showEvent(QShowEvent *event)
{
    DDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored, and must not load the list again. The delay lets the dialog appear before the
    // request starts to wait.
    if (!event->spontaneous())
        QTimer::singleShot(100, this, &FeedBackDialog::loadIssueTypes);
}

// Shows a spinner over the type box, waits for the service and then replaces the box's entries. A
// failed load leaves the entries of an earlier one in place.
void FeedBackDialog::loadIssueTypes()
{
    // The wait below runs an event loop, in which another call can arrive; it would start a second
    // request and a second spinner.
    if (loadingTypes)
        return;
    loadingTypes = true;
    auto *spinner = new Lyr::Widget::DSpinner(this);
    // The spinner keeps 10 pixels above and below: a box 36 high gives a side of 16, and one lower
    // than 20 gives 0 instead of a negative size.
    const int side = qMax(0, problemType->height() - 20);
    spinner->setGeometry(QRect(problemType->mapTo(this, QPoint(10, 10)), QSize(side, side)));
    spinner->show();
    spinner->raise();
    spinner->start();

    // Counted before the request starts, so that a close arriving during the wait finds waiting
    // above 0 in done().
    ++waiting;
    QPointer<FeedBackDialog> self(this);
    FeedBackApi api;
    const QList<FeedBackIssueType> types = api.getIssueTypes();
    // The dialog can be destroyed during the wait, for example together with its parent; from then
    // on no member may be touched.
    if (!self)
        return;
    spinner->deleteLater();
    loadingTypes = false;
    // On false the dialog has just been closed, so there is no form left to fill or message to
    // show.
    if (!endWait())
        return;
    if (types.isEmpty()) {
        // With this as the context object, the timer does nothing if the dialog is destroyed
        // before the 500 ms are over.
        QTimer::singleShot(500, this, [this] {
            showMessage(tr("Failed to get feedback type, please check your internet connection"));
        });
        return;
    }
    problemType->clear();
    const QString locale = QLocale::system().name();
    // The id is kept as the entry's data, where submitReport reads it; the visible text depends on
    // the locale.
    for (const FeedBackIssueType &type : types)
        problemType->addItem(issueTypeText(type, locale), type.id);
    problemType->setAccessibleName(QStringLiteral("feedback_problemtype"));
    problemType->setCurrentIndex(0);
}

void FeedBackDialog::onAddImageButtonClicked()
{
    const QStringList files = QFileDialog::getOpenFileNames(
        this, tr("Select Image"), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        tr("Image Files (*.png *.jpg *.jpeg *.gif)"));
    addScreenshots(files);
}

// chooseScreenshots picks from the paths, given those already in the form; each accepted one gets
// a thumbnail and an entry under its path. Nothing is uploaded until Submit.
void FeedBackDialog::addScreenshots(const QStringList &paths)
{
    QSet<QString> present;
    for (auto it = screenshots.constBegin(); it != screenshots.constEnd(); ++it)
        present.insert(it.key());
    const ScreenshotChoice choice = chooseScreenshots(present, paths);
    for (const QString &path : choice.accepted) {
        // The thumbnail shows once its picture is decoded, off the GUI thread and within
        // bounds: a pipe or a huge picture chosen here never holds the window.
        auto *thumbnail = new UploadedImage(QPixmap(), this);
        BoundedImage::loadChosenFile(path, QSize(), thumbnail, [thumbnail](const QImage &picture) {
            thumbnail->setPicture(QPixmap::fromImage(picture));
        });
        thumbnail->setAccessibleName(QStringLiteral("uploaded_image_") + path);
        // The empty file key marks the screenshot as not yet uploaded. A file that is removed and
        // then added again starts without a key and is uploaded anew.
        screenshots.insert(path, ScreenshotEntry{thumbnail, QString()});
        screenshotFlow->addWidget(thumbnail);
        connect(thumbnail, &UploadedImage::deleteImage, this, [this, thumbnail] { removeScreenshot(thumbnail); });
    }
    // The button comes back in removeScreenshot, as soon as one place is free.
    if (screenshots.size() >= maxScreenshots) {
        addImageButton->hide();
        qInfo() << "already have 9 images";
    }
    if (choice.tooLarge && !choice.reachedLimit)
        showMessage(tr("The image size exceeds 2M not being uploaded, please reselect the image"));
}

// Takes a screenshot out of the form. An upload still running for it is not stopped, but its end
// finds no entry in slotsImageUploaded and is ignored.
void FeedBackDialog::removeScreenshot(UploadedImage *thumbnail)
{
    screenshotFlow->removeWidget(thumbnail);
    for (auto it = screenshots.begin(); it != screenshots.end(); ++it) {
        if (it->thumbnail == thumbnail) {
            screenshots.erase(it);
            break;
        }
    }
    addImageButton->show();
    // This runs inside the thumbnail's own deleteImage signal. Deleting it directly would destroy
    // the sender while it is still emitting, so it is only disconnected here and deleted later.
    disconnect(thumbnail, nullptr, this, nullptr);
    thumbnail->deleteLater();
    // The removed screenshot may have been the last one uploading, in which case Submit can be
    // enabled again.
    updateSubmitButtonStatus();
}

// Starts one attempt. Screenshots that got their key in an earlier attempt are skipped: with three
// screenshots of which one failed, a second Submit uploads just that one.
void FeedBackDialog::slotsSubmitButtonClicked()
{
    // A Submit while uploads of the last one run would upload their files once more.
    if (posting || uploading())
        return;
    // A failure left over from the last attempt would keep uploadsEnded from posting this one.
    uploadFailed = false;
    QStringList pending;
    for (auto it = screenshots.constBegin(); it != screenshots.constEnd(); ++it) {
        if (it->fileKey.isEmpty())
            pending << it.key();
    }
    // Checked before any upload starts, so a mistyped contact costs the user no waiting.
    if (!isValidContact(contact->text())) {
        showMessage(tr("Please enter contact with valid format"));
        return;
    }
    qInfo() << "imgsToUpload:" << pending;
    // With nothing to upload, no finished signal would come to start the posting, so it is started
    // here.
    if (pending.isEmpty()) {
        submitReport();
        return;
    }
    submitButton->setEnabled(false);
    for (const QString &path : qAsConst(pending))
        startImageUpload(path);
}

void FeedBackDialog::startImageUpload(const QString &path)
{
    const auto it = screenshots.find(path);
    if (it == screenshots.end())
        return;
    if (it->thumbnail)
        it->thumbnail->setUploadProgress(0);
    // Each file gets a task of its own, so it can fail or finish by itself. The stored id marks
    // the upload as running and lets slotsImageUploaded recognize its end.
    it->uploadTask = UploadFilesManager::instance()->addUploadTask({path}, UploadFileType::ImageFile, QString());
}

// Worked out from the entries and not from a counter, so a removed screenshot stops counting at
// once.
bool FeedBackDialog::uploading() const
{
    for (const ScreenshotEntry &entry : screenshots) {
        if (entry.uploadTask != 0)
            return true;
    }
    return false;
}

void FeedBackDialog::slotsImageUploadProgress(UploadFilesTaskStatus, const QString &filePath, int currentByteSize,
                                              int total)
{
    const auto it = screenshots.constFind(filePath);
    if (it == screenshots.constEnd() || !it->thumbnail)
        return;
    // The product is formed in 64 bits, since an int would overflow from 21,474,837 bytes on; qMax
    // avoids a division by zero for an empty total. For example, 524288 of 2097152 bytes gives 25.
    it->thumbnail->setUploadProgress(int(qint64(currentByteSize) * 100 / qMax(1, total)));
}

void FeedBackDialog::slotsImageUploaded(UploadFilesTaskStatus status, const QString &filePath,
                                        const QString &file_key, qulonglong taskId)
{
    // The uploader serves every caller: only the end of the task this screenshot waits
    // for counts, not another dialog's upload of the same file nor a log archive's.
    const auto it = screenshots.find(filePath);
    if (it == screenshots.end() || it->uploadTask == 0 || it->uploadTask != taskId)
        return;
    // Any other status is no end, so the task stays registered as running.
    if (status != UploadFilesTaskStatus::UploadFailed && status != UploadFilesTaskStatus::UploadFinished)
        return;
    // Must be cleared before uploadsEnded is called, which would otherwise still count this upload
    // as running.
    it->uploadTask = 0;
    if (status == UploadFilesTaskStatus::UploadFailed) {
        qInfo() << "upload failed: " << filePath;
        if (it->thumbnail)
            it->thumbnail->setUploadFailed();
        // Only noted here, because other uploads of this Submit may still run; uploadsEnded acts
        // on it after the last one.
        uploadFailed = true;
        showMessage(tr("Image upload failed, please try again"));
    } else {
        if (it->thumbnail)
            it->thumbnail->setUploadFinished();
        qInfo() << "upload success file_key:" << file_key;
        it->fileKey = file_key;
    }
    uploadsEnded();
}

void FeedBackDialog::uploadsEnded()
{
    // With three uploads, the first two ends stop here and the third goes on.
    if (posting || uploading())
        return;
    if (!uploadFailed) {
        // A screenshot added while the others were uploading has no key yet. The report is then
        // not posted without it, and Submit is enabled for another attempt.
        bool allKeys = true;
        for (const ScreenshotEntry &entry : qAsConst(screenshots))
            allKeys = allKeys && !entry.fileKey.isEmpty();
        if (allKeys) {
            submitReport();
            return;
        }
    }
    updateSubmitButtonStatus();
}

// Posts the report and shows the outcome. It waits up to twice, for the logs and for the reply,
// and checks after each wait that the dialog still exists.
void FeedBackDialog::submitReport()
{
    if (posting)
        return;
    // An empty box, as after a failed load of the types, gives an invalid value and so an empty
    // id.
    const QString typeId = problemType->currentData().toString();
    if (typeId.isEmpty()) {
        showMessage(tr("Please select the issue type"));
        // The Submit that led here may have disabled the button for its uploads, so it has to be
        // enabled again.
        updateSubmitButtonStatus();
        return;
    }
    submitButton->setEnabled(false);
    // Set before the first wait: a click or an upload's end that arrives during a wait must not
    // start a second posting.
    posting = true;
    ++waiting;
    QPointer<FeedBackDialog> self(this);

    const FeedBackVersionInfo versionInfo = reportVersionInfo(bottleName);
    // The fields are copied before the logs are collected, so edits made during the waits do not
    // get into this report. The empty braces stand for the image keys, added below.
    FeedbackFormFields fields{typeId, description->toPlainText(), appName->text(), appVersion->text(),
                              downloadUrl->text(), {}, contact->text()};
    for (const ScreenshotEntry &entry : qAsConst(screenshots))
        fields.imageKeys << entry.fileKey;
    const QJsonObject hardware = hardwareInfo();
    // Without a bottle there are no logs to collect, and the report goes out with an empty log
    // key.
    const QString logFileKey = bottleName.isEmpty() ? QString() : collectAndUploadFeedbackLogs(UploadFilesManager::instance(), bottleName);
    if (!self)
        return;
    QJsonObject report = buildFeedbackReport(fields, hardware, logFileKey);
    QJsonObject reply;
    FeedBackApi api;
    const int status = api.submitFeedback(report, versionInfo, reply);
    if (!self)
        return;
    // Cleared before the result is handled, because updateSubmitButtonStatus keeps Submit disabled
    // while it is set.
    posting = false;
    if (!endWait())
        return;

    const QString address = followUpAddress(reply);
    // A status of 200 without a follow-up address is not taken as success and ends in the last
    // branch.
    if (status == 200 && !address.isEmpty()) {
        showResultDialog(tr("Your feedback has been submitted successfully. You can bookmark this address to follow "
                            "the progress and responses continuously: "),
                         address);
        accept();
    } else if (status == 300003 || status == 300002) {
        // For these two codes no retry is offered: the user is pointed to the community and the
        // form closes.
        showResultDialog(tr("Submission failed, please report the issue directly in the community: "),
                         communityForumUrl());
        accept();
    } else {
        // The form stays open with its contents. The screenshots keep their keys, so the next
        // Submit goes straight to the posting unless new ones were added.
        showMessage(tr("Failed to submit, please check your network"));
        updateSubmitButtonStatus();
    }
}

bool FeedBackDialog::endWait()
{
    // Two waits can overlap, the issue types and a posting. With waiting at 2 and a close asked
    // for with result 0, the first call lowers it to 1 and returns true; the second reaches 0,
    // closes the dialog and returns false. A pendingResult of -1 means no close was asked for.
    if (--waiting > 0 || pendingResult < 0)
        return true;
    const int result = pendingResult;
    pendingResult = -1;
    // The base class is called directly, as the close has already been put off once.
    DDialog::done(result);
    return false;
}

void FeedBackDialog::done(int result)
{
    // Closing while a request waits would pull the dialog from under it: the close is
    // carried out when the request has returned.
    if (waiting > 0) {
        // A further close during the same wait overwrites the result, so the last one counts.
        pendingResult = result;
        return;
    }
    DDialog::done(result);
}

// Blocks until the user closes the message; submitReport closes the form only afterwards.
void FeedBackDialog::showResultDialog(const QString &message, const QString &address)
{
    Lyr::Widget::DDialog dialog(this);
    dialog.setObjectName(QStringLiteral("feedback_result_dialog"));
    dialog.setModal(true);
    dialog.setFixedWidth(479);
    dialog.setWordWrapMessage(true);
    dialog.addButton(tr("OK"), true, DDialog::ButtonRecommend);
    auto *content = new QWidget(&dialog);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(content);
    label->setObjectName(QStringLiteral("feedback_result_label"));
    label->setTextFormat(Qt::RichText);
    // The label shows rich text, so the address must be escaped: & becomes &amp;, and a quotation
    // mark cannot end the href attribute early.
    const QString escaped = address.toHtmlEscaped();
    // The address comes from the server's reply: only a web address becomes a link.
    if (isOpenableAddress(address))
        label->setText(message.toHtmlEscaped()
                       + QStringLiteral("<a style=\"text-decoration: none;\" href=\"%1\">%1</a>").arg(escaped));
    else
        label->setText(message.toHtmlEscaped() + escaped);
    label->setFixedWidth(399);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("font-weight: 500;"));
    // Lets a click open the address outside the program, where otherwise the label would only emit
    // a signal.
    label->setOpenExternalLinks(true);
    layout->addWidget(label, 0, Qt::AlignCenter);
    dialog.addContent(content);
    dialog.exec();
}

void FeedBackDialog::showMessage(const QString &text, bool failure)
{
    Lyr::Widget::DMessageManager::instance()->sendMessage(
        this, QIcon(failure ? QStringLiteral(":/images/warning.svg") : QStringLiteral(":/images/ok.svg")), text);
}

// The bottle name and the two texts are set before exec(), which returns only once the dialog has
// closed; the dialog lives on the stack and is destroyed on return.
void runFeedbackDialog(const QString &bottleName, const QString &appName, const QString &appVersion,
                       QWidget *parent)
{
    FeedBackDialog dialog(parent);
    dialog.bottleName = bottleName;
    dialog.setAppName(appName);
    dialog.setAppVersion(appVersion);
    dialog.setModal(true);
    dialog.exec();
}
