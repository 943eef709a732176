#pragma once

#include "submitappinfoformwidgets.h"

#include <widget/ddialog.h>
#include <widget/dtextedit.h>

#include <QJsonObject>
#include <QString>

class Submission;

// The delivery form ("Delivery App"): offers one installed program of a bottle to the
// catalogue. Name, icon, version and installer size come from the program and cannot be
// edited; the user adds a description, a category, a download link for retesting, the
// size if needed, a nickname and an e-mail address. Submit starts the delivery run. When
// name or version cannot be read, the second button becomes "Feedback" and leads to the
// feedback form instead. What the user typed is stored per program (the contributor's
// details scrambled) and restored next time.
class AppSubmissionDialog : public Lyr::Widget::DDialog
{
    Q_OBJECT

public:
    explicit AppSubmissionDialog(QWidget *parent = nullptr);
    ~AppSubmissionDialog() override;

    // Fills the form for one program; called once, before showing.
    void setProgram(const QString &bottleName, const QString &programUuid);

    // The manifest details of the current contents, texts untrimmed.
    QJsonObject manifestInfo() const;

    QString nameText() const;
    QString versionText() const;
    QString nicknameText() const;
    QString emailText() const;
    QString descriptionText() const;
    QString downloadUrlText() const;
    QString sizeText() const;
    // The chosen category's id (user role data); 0 when none.
    int categoryId() const;

    bool isFeedbackMode() const { return feedbackMode; }
    Submission *submissionRun() const { return submission; }

    SubmitAppInfoFormWidgets::FormLineEdit *nameField() const { return nameEdit; }
    SubmitAppInfoFormWidgets::FormLineEdit *versionField() const { return versionEdit; }
    SubmitAppInfoFormWidgets::FormLineEdit *downloadUrlField() const { return downloadUrlEdit; }
    SubmitAppInfoFormWidgets::FormLineEdit *sizeField() const { return sizeEdit; }
    SubmitAppInfoFormWidgets::FormLineEdit *nicknameField() const { return nicknameEdit; }
    SubmitAppInfoFormWidgets::FormLineEdit *emailField() const { return emailEdit; }
    Lyr::Widget::DTextEdit *descriptionField() const { return descriptionEdit; }
    SubmitAppInfoFormWidgets::AppCategoryComboBox *categoryField() const { return categoryBox; }
    SubmitAppInfoFormWidgets::IconWidget *iconField() const { return iconBox; }
    QWidget *contentWidget() const { return content; }

public Q_SLOTS:
    bool validateInputs(bool needAlert);
    bool validateInputs() { return validateInputs(true); }
    void onSubmit();
    void onFeedBack();

private:
    void initUI();
    void initConnections();
    void fillFromSavedInfo(const QJsonObject &info);
    void saveSubmitInfo();
    void onSubmitted();

    Submission *submission;
    SubmitAppInfoFormWidgets::FormLineEdit *nameEdit = nullptr;
    SubmitAppInfoFormWidgets::IconWidget *iconBox = nullptr;
    Lyr::Widget::DTextEdit *descriptionEdit = nullptr;
    SubmitAppInfoFormWidgets::AppCategoryComboBox *categoryBox = nullptr;
    SubmitAppInfoFormWidgets::FormLineEdit *versionEdit = nullptr;
    SubmitAppInfoFormWidgets::FormLineEdit *downloadUrlEdit = nullptr;
    SubmitAppInfoFormWidgets::FormLineEdit *sizeEdit = nullptr;
    SubmitAppInfoFormWidgets::FormLineEdit *nicknameEdit = nullptr;
    SubmitAppInfoFormWidgets::FormLineEdit *emailEdit = nullptr;
    QWidget *content = nullptr;
    QString bottleName;
    QString programUuid;
    bool feedbackMode = false;
    // The stored details were read (a failed read must not be overwritten on close).
    bool savedInfoLoaded = false;
    QJsonObject loadedInfo;
};
