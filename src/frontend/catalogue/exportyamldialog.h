#pragma once

#include "manifestexportform.h"
#include "submitappinfoformwidgets.h"

#include <widget/ddialog.h>
#include <widget/dtextedit.h>

#include <QIcon>
#include <QString>


// "Export Configuration": turns an installed program into an install manifest that the
// backend writes ("dumpManifest"); the file manager then shows the file. What the user
// typed is saved per bottle in "dump-manifest.json" in the bottle's folder whenever the
// dialog closes, and restored for any program of that bottle; the contributor's name and
// e-mail are kept scrambled in the submission bookkeeping, not in the bottle. A failed
// export is shown and keeps the dialog open.
class ExportYamlDialog : public Lyr::Widget::DDialog
{
    Q_OBJECT

public:
    explicit ExportYamlDialog(QWidget *parent = nullptr);
    ~ExportYamlDialog() override;

    // Binds the dialog to one program, restores the bottle's saved form, then shows the
    // name and icon.
    void setAppInfo(const QString &bottlesName, const QString &programUuid, const QString &appName,
                    const QIcon &icon);

    // The form as it stands.
    ManifestExportForm form() const;
    // The path the last successful export wrote; empty before.
    QString exportedPath() const { return m_exportedPath; }

    SubmitAppInfoFormWidgets::FormLineEdit *nameField() const { return m_name; }
    SubmitAppInfoFormWidgets::IconWidget *logoField() const { return m_logo; }
    Lyr::Widget::DTextEdit *introductionField() const { return m_introduction; }
    SubmitAppInfoFormWidgets::AppCategoryComboBox *categoryField() const { return m_category; }
    SubmitAppInfoFormWidgets::FormLineEdit *downloadUrlField() const { return m_downloadUrl; }
    SubmitAppInfoFormWidgets::FormLineEdit *sizeField() const { return m_size; }
    SubmitAppInfoFormWidgets::FormLineEdit *contributorField() const { return m_contributor; }
    SubmitAppInfoFormWidgets::FormLineEdit *emailField() const { return m_email; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateOkButton();
    void onButtonClicked(int index);
    void exportManifest();
    void saveForm();
    void showFailure(const QString &message);

    QString m_bottleName;
    QString m_programUuid;
    QWidget *m_content;
    SubmitAppInfoFormWidgets::FormLineEdit *m_name;
    SubmitAppInfoFormWidgets::IconWidget *m_logo;
    Lyr::Widget::DTextEdit *m_introduction;
    SubmitAppInfoFormWidgets::AppCategoryComboBox *m_category;
    SubmitAppInfoFormWidgets::FormLineEdit *m_downloadUrl;
    SubmitAppInfoFormWidgets::FormLineEdit *m_size;
    SubmitAppInfoFormWidgets::FormLineEdit *m_contributor;
    SubmitAppInfoFormWidgets::FormLineEdit *m_email;
    QString m_exportedPath;
    // The program's stored submission details were read, so they may be written back.
    bool m_detailsLoaded = false;
    QJsonObject m_details;
};
