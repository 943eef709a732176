#pragma once

#include "wishsubmissionresult.h"

#include <widget/ddialog.h>

#include <QMap>
#include <QString>

#include <memory>

class AddImageButton;
class QPushButton;
class QTemporaryDir;
class UploadedImage;
namespace Lyr {
namespace Widget {
class DFlowLayout;
class DTextEdit;
} // namespace Widget
} // namespace Lyr
namespace SubmitAppInfoFormWidgets {
class FormLineEdit;
}

// What a wish run sends: the form's texts as typed and the path of its logo.
struct WishFormData {
    QString appName;
    QString version;
    QString downloadUrl;
    QString sizeText;
    QString nickname;
    QString email;
    QString description;
    QString logoPath;
};

// The "Wish Form": asks for a Windows application that the catalogue does not support yet
// (name, logo, description, version, installer link and size, the wisher's nickname and
// e-mail). An executable or installer dropped on it fills name, version, size and logo
// from the file itself. Submit starts a wish run; when the server has accepted the wish the
// form emits submitSuccess, says so and closes. The nickname and e-mail are remembered
// between forms, scrambled, in the backend's submission bookkeeping.
class AddWishDialog : public Lyr::Widget::DDialog
{
    Q_OBJECT

public:
    explicit AddWishDialog(QWidget *parent = nullptr);
    ~AddWishDialog() override;

    // Fills nickname and e-mail from the stored contributor details.
    void loadContributorInfo();
    // Stores the trimmed nickname and e-mail, scrambled (on every close of the form).
    void saveContributorInfo();

    // Takes a logo (a square PNG or JPG of 96 to 512 pixels and at most 200 KiB) unless
    // the form has one; a refused picture is told as a floating message. A file within the
    // byte bound is decoded off the GUI thread: logoChecked is emitted once the choice is
    // taken, refused or ignored.
    void addImage(const QString &path);
    // Name, version, size and logo from a Windows executable or installer.
    void fillFromExecutable(const QString &exePath);

    WishFormData formData() const;
    QString logoPath() const;
    // The folder the icons of dropped executables are extracted to (empty before a drop).
    QString extractDir() const;

    SubmitAppInfoFormWidgets::FormLineEdit *nameField() const { return m_name; }
    SubmitAppInfoFormWidgets::FormLineEdit *versionField() const { return m_version; }
    SubmitAppInfoFormWidgets::FormLineEdit *downloadUrlField() const { return m_downloadUrl; }
    SubmitAppInfoFormWidgets::FormLineEdit *sizeField() const { return m_size; }
    SubmitAppInfoFormWidgets::FormLineEdit *nicknameField() const { return m_nickname; }
    SubmitAppInfoFormWidgets::FormLineEdit *emailField() const { return m_email; }
    Lyr::Widget::DTextEdit *descriptionEdit() const { return m_description; }
    QPushButton *submitButton() const { return m_submit; }
    QPushButton *cancelButton() const { return m_cancel; }
    AddImageButton *addImageButton() const { return m_addImage; }

    // Marks what keeps Submit disabled: each line field that breaks a rule shows it, and a
    // floating message names every missing or invalid field. Returns their row labels
    // (empty when the form is complete). Run when the disabled Submit is clicked.
    QStringList showMissingFields();

    // A floating message on target: the warning icon, or the ok icon.
    static void showMessage(QWidget *target, bool warning, const QString &text);

Q_SIGNALS:
    void submitSuccess(WishSubmissionResult result);
    // A logo chosen with addImage was taken or refused.
    void logoChecked();

public Q_SLOTS:
    void onAddImageButtonClicked();
    void removeAddedImage(const QString &iconPath);
    bool validateInputs(bool needAlert);
    bool validateInputs() { return validateInputs(true); }
    void slotsSubmitButtonClicked();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void initUI();
    QWidget *createFormContent();
    QWidget *createLogoArea();
    QWidget *createBottomButtons();
    void initConnections();
    void showDropTips();
    void hideDropTips();
    QList<SubmitAppInfoFormWidgets::FormLineEdit *> lineFields() const;

    SubmitAppInfoFormWidgets::FormLineEdit *m_name = nullptr;
    AddImageButton *m_addImage = nullptr;
    Lyr::Widget::DFlowLayout *m_logoLayout = nullptr;
    Lyr::Widget::DTextEdit *m_description = nullptr;
    SubmitAppInfoFormWidgets::FormLineEdit *m_version = nullptr;
    SubmitAppInfoFormWidgets::FormLineEdit *m_downloadUrl = nullptr;
    SubmitAppInfoFormWidgets::FormLineEdit *m_size = nullptr;
    SubmitAppInfoFormWidgets::FormLineEdit *m_nickname = nullptr;
    SubmitAppInfoFormWidgets::FormLineEdit *m_email = nullptr;
    QPushButton *m_submit = nullptr;
    QPushButton *m_cancel = nullptr;
    QMap<QString, UploadedImage *> m_images;
    // Counts logo choices and removals: the answer of a decode started before the last one
    // is dropped.
    quint64 m_logoRequest = 0;
    QWidget *m_dropTips = nullptr;
    // Private (mode 0700) and removed with the form; emptied before each later drop.
    std::unique_ptr<QTemporaryDir> m_extractDir;
};
