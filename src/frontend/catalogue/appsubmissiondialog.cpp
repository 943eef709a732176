/*
 * Runs a form that sends one installed program to the catalogue. The constructor builds the
 * widgets and wires them; setProgram then fills them from the bottle's program entry and from the
 * details stored under the program's uuid. Each edit runs validateInputs, which decides whether
 * the second button is enabled. That button starts the submission run, or opens the feedback form
 * once setProgram has found no name or no version. Each way out goes through done(), whose
 * finished signal stores the form's contents.
 */
#include "appsubmissiondialog.h"

#include "contactscrambling.h"
#include "deliveryuploads.h"
#include "submission.h"
#include "submitappinfoformwidgets.h"

#include <backend/appsubmissioninfo.h>
#include <backend/bottleinfo.h>
#include <backend/bottlereaders.h>
#include <core/systeminfo.h>
#include <feedback/feedbackdialog.h>
#include <widgets/boundedimage.h>

#include <widgets/clippedtexttip.h>

#include <widget/dmessagemanager.h>
#include <widget/dtextedit.h>

#include <QAbstractButton>
#include <QFormLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace SubmitAppInfoFormWidgets;

// The submission run must exist before initConnections, which connects to its signals, and initUI
// must come first because the connections dereference the widgets it creates.
AppSubmissionDialog::AppSubmissionDialog(QWidget *parent)
    : Lyr::Widget::DDialog(parent)
    , submission(new Submission(this, this))
{
    initUI();
    initConnections();
}

AppSubmissionDialog::~AppSubmissionDialog() = default;

void AppSubmissionDialog::initUI()
{
    setObjectName(QStringLiteral("AppSubmissionDialog"));
    setTitle(tr("Delivery App"));
    setFixedWidth(500);
    // Clicks must not close the dialog by themselves: a submission runs while it is still open,
    // and the buttonClicked handler calls done() where closing is wanted.
    setOnButtonClickedClose(false);

    // All fields sit in this one widget, so that onSubmit can lock them with a single setEnabled
    // call while both buttons stay outside it.
    content = new QWidget(this);
    content->setObjectName(QStringLiteral("deliver_content"));
    nameEdit = createAppNameEdit(content);
    nameEdit->setEnabled(false);
    nameEdit->setClearButtonEnabled(false);
    iconBox = new IconWidget(content);
    descriptionEdit = createDescriptionEdit(content, 30, 100);
    descriptionEdit->setMaximumHeight(100);
    descriptionEdit->setPlaceholderText(tr("App Description, Limited to 100 Characters"));
    categoryBox = new AppCategoryComboBox(content);
    categoryBox->clear();
    // Index 0 is a prompt, not a category. validateInputs and manifestInfo both rely on this and
    // take only an index above 0 as a choice.
    categoryBox->insertItem(0, tr("Please scroll down to select"));
    versionEdit = createVersionEdit(content);
    versionEdit->setEnabled(false);
    versionEdit->setClearButtonEnabled(false);
    downloadUrlEdit = createDownloadUrlEdit(content);
    downloadUrlEdit->setPlaceholderText(
        tr("Please provide a link for retesting, favor official links where available"));
    sizeEdit = createPackageSizeEdit(content, 0.0, 1048576.0);
    sizeEdit->setPlaceholderText(tr("Please enter the size of the EXE file. Default unit: MB"));
    nicknameEdit = createNicknameEdit(content);
    nicknameEdit->setPlaceholderText(tr("Please enter your nickname"));
    emailEdit = createEmailEdit(content);
    emailEdit->setPlaceholderText(tr("Please enter your email address"));

    QFormLayout *layout = createFormLayout({{false, tr("App name:"), nameEdit},
                                            {false, tr("App logo:"), iconBox},
                                            {true, tr("App Description:"), descriptionEdit},
                                            {true, tr("App Categories:"), categoryBox},
                                            {false, tr("App Version:"), versionEdit},
                                            {true, tr("EXE download link:"), downloadUrlEdit},
                                            {true, tr("EXE file size:"), sizeEdit},
                                            {true, tr("Contributor Name:"), nicknameEdit},
                                            {true, tr("Contact Email:"), emailEdit}},
                                           content);
    QMargins margins = layout->contentsMargins();
    margins.setTop(margins.top() + 20);
    layout->setContentsMargins(margins);
    addContent(content);

    addButton(tr("Cancel"));
    // The second button added has index 1. The click handler, validateInputs and the feedback
    // switch all address it by that number.
    addButton(tr("Submit"), true, ButtonRecommend);
    getButton(1)->setObjectName(QStringLiteral("deliver_submitbtn"));
    // As high as its rows need, also while a note under a field shows: a height the user
    // cannot change, so the window manager draws no resize bar under the form.
    ensurePolished();
    keepDialogHeightFitted(this);
}

void AppSubmissionDialog::initConnections()
{
    // The slot sees the edited field as its sender: only that field raises its alert.
    for (FormLineEdit *field : {nameEdit, versionEdit, downloadUrlEdit, sizeEdit, nicknameEdit, emailEdit})
        connect(field, &QLineEdit::textChanged, this, QOverload<>::of(&AppSubmissionDialog::validateInputs));
    // Passing false re-checks the form without raising an alert in any line field, since none of
    // them was edited.
    connect(descriptionEdit, &QTextEdit::textChanged, this, [this] { validateInputs(false); });
    connect(categoryBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { validateInputs(false); });
    // The mode is read at the click, not when connecting, so the same button can change its
    // meaning after setProgram has set feedbackMode.
    connect(this, &DDialog::buttonClicked, this, [this](int index) {
        if (index == 1) {
            if (feedbackMode)
                onFeedBack();
            else
                onSubmit();
        } else {
            done(0);
        }
    });
    // QDialog emits finished from done() whatever the result, so the contents are stored after
    // Cancel and Feedback as well as after a submission.
    connect(this, &QDialog::finished, this, &AppSubmissionDialog::saveSubmitInfo);
    connect(submission, &Submission::ok, this, &AppSubmissionDialog::onSubmitted);
    // Undoes the locking made by onSubmit, so the user can correct the form and submit again with
    // the texts still in place.
    connect(submission, &Submission::failed, this, [this] {
        content->setEnabled(true);
        if (QAbstractButton *second = getButton(1))
            second->setEnabled(true);
    });
}

void AppSubmissionDialog::setProgram(const QString &bottle, const QString &uuid)
{
    bottleName = bottle;
    programUuid = uuid;
    const std::optional<BottleProgramEntry> entry = programEntry(bottleProgramsInfo(bottleName), programUuid);
    // Without an entry the fields stay empty and savedInfoLoaded stays false: validation disables
    // the second button, and closing the dialog stores nothing.
    if (!entry) {
        qWarning() << "Failed to get program info";
        validateInputs(false);
        return;
    }
    nameEdit->setText(normalizeAppName(programDisplayName(*entry)));
    // The default icon until the program's picture is decoded off the GUI thread.
    iconBox->setIcon(defaultProgramIcon());
    // The picture may arrive later, so the uuid is captured by value and compared with the current
    // one; a null icon leaves the default in place.
    BoundedImage::loadIcon(programIconFile(*entry), QSize(256, 256), iconBox, [this, uuid](const QIcon &icon) {
        if (!icon.isNull() && programUuid == uuid)
            iconBox->setIcon(icon);
    });
    versionEdit->setText(normalizeVersion(programEntryVersionInfo(*entry)));

    bool loaded = false;
    loadedInfo = AppSubmissionInfo::instance()->loadSubmitInfo(programUuid, &loaded);
    savedInfoLoaded = loaded;
    // Only this copy gets the readable contact details. loadedInfo keeps them as stored, which
    // saveSubmitInfo needs when it writes an untouched value back.
    QJsonObject info = loadedInfo;
    info.insert(contributorKey, unscrambleContact(info.value(contributorKey).toString()));
    info.insert(contributorEmailKey, unscrambleContact(info.value(contributorEmailKey).toString()));
    fillFromSavedInfo(info);

    categoryBox->fetchCategories();
    validateInputs(false);
    // Bytes become megabytes with two decimals: 1572864 bytes give "1.50". The cast to double
    // comes before the divisions, as integer division would give 1.
    sizeEdit->setText(QString::number(double(programInstallerSize(*entry)) / 1024 / 1024, 'f', 2));

    // Without a shortcut name and a product name (a program added by its path whose
    // executable has no version information), the name the library shows for the program.
    if (nameEdit->text().trimmed().isEmpty())
        nameEdit->setText(normalizeAppName(entry->entry.value(QStringLiteral("name")).toString()));
    const bool noVersion = versionEdit->text().trimmed().isEmpty();
    const bool noName = nameEdit->text().trimmed().isEmpty();
    if (noVersion) {
        versionEdit->setPlaceholderText(tr("Failed to read app version"));
        versionEdit->setInputError(tr("Failed to read app version, please submit the issue via Feedback"));
    }
    if (noName) {
        nameEdit->setPlaceholderText(tr("Failed to read app name"));
        nameEdit->setInputError(tr("Failed to read app name, please submit the issue via Feedback"));
    }
    // This comes after the fallback for the name, so only a name that is still blank counts. Once
    // the flag is set, validateInputs returns before it reaches the button, and later edits cannot
    // disable it.
    if (noVersion || noName) {
        feedbackMode = true;
        getButton(1)->setText(tr("Feedback"));
        getButton(1)->setEnabled(true);
    }
}

// Puts back the four typed texts only; setProgram sets the size afterwards from the installer.
void AppSubmissionDialog::fillFromSavedInfo(const QJsonObject &info)
{
    descriptionEdit->setPlainText(info.value(QStringLiteral("introduction")).toString());
    downloadUrlEdit->setText(info.value(QStringLiteral("downloadUrl")).toString());
    nicknameEdit->setText(info.value(contributorKey).toString());
    emailEdit->setText(info.value(contributorEmailKey).toString());
}

// The contact details are in plain text here, so a caller that stores the result has to scramble
// them first. The size goes back to bytes: "1.50" gives 1572864, and text that is not a number
// gives 0. The prompt at index 0 yields an empty category.
QJsonObject AppSubmissionDialog::manifestInfo() const
{
    return QJsonObject{
        {QStringLiteral("bottlesName"), bottleName},
        {QStringLiteral("programUuid"), programUuid},
        {QStringLiteral("introduction"), descriptionText()},
        {QStringLiteral("downloadUrl"), downloadUrlText()},
        {QStringLiteral("packageSize"), sizeText().toDouble() * 1024 * 1024},
        {contributorKey, nicknameText()},
        {contributorEmailKey, emailText()},
        {QStringLiteral("category"), categoryBox->currentIndex() > 0 ? categoryBox->currentText() : QString()},
        {QStringLiteral("arch"), machineArch()},
    };
}

QString AppSubmissionDialog::nameText() const { return nameEdit->text(); }
QString AppSubmissionDialog::versionText() const { return versionEdit->text(); }
QString AppSubmissionDialog::nicknameText() const { return nicknameEdit->text(); }
QString AppSubmissionDialog::emailText() const { return emailEdit->text(); }
QString AppSubmissionDialog::descriptionText() const { return descriptionEdit->toPlainText(); }
QString AppSubmissionDialog::downloadUrlText() const { return downloadUrlEdit->text(); }
QString AppSubmissionDialog::sizeText() const { return sizeEdit->text(); }

int AppSubmissionDialog::categoryId() const
{
    // The prompt was inserted without user data, so its invalid QVariant converts to 0.
    return categoryBox->currentData(Qt::UserRole).toInt();
}

// Checks the whole form and enables the second button to match. A line field raises its alert only
// when needAlert is true and its own signal led here, so typing in one field does not flag the
// others.
bool AppSubmissionDialog::validateInputs(bool needAlert)
{
    if (feedbackMode)
        return true;
    QObject *source = sender();
    bool valid = true;
    for (FormLineEdit *field : {nameEdit, versionEdit, downloadUrlEdit, sizeEdit, nicknameEdit, emailEdit}) {
        // The loop does not stop at the first invalid field, so validateInput runs on each of
        // them.
        if (!field->validateInput(needAlert && source == field))
            valid = false;
    }
    // Counts every character, spaces and line breaks included: 29 are too few, 30 are enough.
    if (descriptionEdit->toPlainText().size() < 30)
        valid = false;
    if (categoryBox->currentIndex() <= 0)
        valid = false;
    if (QAbstractButton *second = getButton(1))
        second->setEnabled(valid);
    return valid;
}

// Does not validate again: it relies on the button being enabled only while the form is valid. The
// fields stay locked until the run reports failure; Cancel is left as it is.
void AppSubmissionDialog::onSubmit()
{
    qCDebug(deliverLog) << "[AppSubmissionDialog] Starting submission process";
    if (QAbstractButton *second = getButton(1)) {
        qCDebug(deliverLog) << "[AppSubmissionDialog] Disabling UI elements during submission";
        content->setEnabled(false);
        second->setEnabled(false);
    }
    qCDebug(deliverLog) << "[AppSubmissionDialog] Calling submission start";
    submission->start();
}

void AppSubmissionDialog::onSubmitted()
{
    Lyr::Widget::DMessageManager::instance()->sendMessage(this, QIcon(QStringLiteral(":/images/ok.svg")),
                                                         tr("Application submitted successfully"), 1500);
    AppSubmissionInfo::instance()->setHasAppSubmited(programUuid);
    // The dialog stays open for 1800 ms so that the message sent to it can be seen. Result 1 tells
    // a submission from Cancel and Feedback, which give 0. With the dialog as context, the timer
    // does nothing if the dialog is destroyed earlier.
    QTimer::singleShot(1800, this, [this] { done(1); });
}

void AppSubmissionDialog::onFeedBack()
{
    // The parent is this dialog's own parent, because this dialog closes at the end of the method
    // while the feedback form stays open. The form deletes itself when finished.
    auto *feedback = new FeedBackDialog(parentWidget());
    feedback->setAppName(nameEdit->text());
    connect(feedback, &QDialog::finished, feedback, &QObject::deleteLater);
    feedback->show();
    feedback->activateWindow();
    done(0);
}

void AppSubmissionDialog::saveSubmitInfo()
{
    // A failed read of the stored details must not be overwritten with an empty form.
    if (!savedInfoLoaded)
        return;
    QJsonObject info = manifestInfo();
    // The contributor's details are kept only when typed; an emptied field keeps the stored
    // value. They are stored scrambled.
    for (const QString &key : {contributorKey, contributorEmailKey}) {
        const QString typed = info.value(key).toString();
        // The loaded value is already scrambled and goes back unchanged; only typed text is
        // scrambled. Both keys are replaced before saving, so the plain text from manifestInfo is
        // not stored.
        info.insert(key, typed.isEmpty() ? loadedInfo.value(key).toString() : scrambleContact(typed));
    }
    AppSubmissionInfo::instance()->saveSubmitInfo(programUuid, info);
}
