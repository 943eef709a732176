#pragma once

#include <widgets/clippedtexttip.h>
#include <widgets/custombuttons.h>

#include <widget/dcombobox.h>
#include <widget/dlineedit.h>

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QFormLayout;
class QValidator;
namespace Lyr {
namespace Widget {
class DTextEdit;
}
} // namespace Lyr

// The fields the contributor forms (wish, delivery, manifest export) are built from: a
// self-checking line edit with one factory per kind of field, the description editor
// with its live counter, the category chooser filled from the catalogue server, the
// application icon box, the row label and the form layout, and the two normalisers that
// turn a program's version information into acceptable name and version texts.
namespace SubmitAppInfoFormWidgets {

class FormLineEdit;

// One field's rules, handed to the FormLineEdit constructor.
struct FormLineEditConfig {
    QString placeholder;
    // Minimum number of characters (UTF-16 units) of the trimmed text.
    int minLength = 0;
    // Maximum number of characters that can be typed; 0 or less means no limit.
    int maxLength = 0;
    // Checks the raw text; the field takes it over (re-parents it).
    QValidator *validator = nullptr;
    // Alert text for a text the validator does not accept; empty only clears the alert.
    QString invalidMessage;
    // One more rule, run after the validator: (field, showAlert) -> passes.
    std::function<bool(FormLineEdit *, bool)> extraCheck;
    // The unit of the value, shown at the field's right end; the text stays the bare value.
    QString unit;
};

// A single-line field that checks itself on every edit and shows a broken rule as its
// alert (for 3000 ms), or, in a form made by createFormLayout, in the note under it.
class FormLineEdit : public Lyr::Widget::DLineEdit
{
public:
    FormLineEdit(FormLineEditConfig config, QWidget *parent = nullptr);

    // The field's verdict; with showAlert false the field keeps quiet about failures
    // (it only clears its alert). Steps, each overwriting the alert of the one before:
    // the trimmed minimum length, the validator on the raw text (an empty text passes
    // it), the extra rule (whose failure ends the check with its own alert).
    bool validateInput(bool showAlert);
    // A non-empty message switches the alert on and shows it for 3000 ms, or in the note
    // under the field while the alert lasts; an empty one switches the alert off and hides
    // the message.
    void setInputError(const QString &message);
    // The note under the field (createFormLayout gives one); nullptr without.
    void setNote(FieldNote *note) { m_note = note; }
    FieldNote *note() const { return m_note; }
    // The message of the alert, empty while the alert is off.
    QString inputError() const { return m_inputError; }
    const FormLineEditConfig &config() const { return m_config; }

    void onTextChanged();

private:
    FormLineEditConfig m_config;
    QString m_inputError;
    QPointer<FieldNote> m_note;
};

// The extra rules of the factories below.
bool checkAppNameSpacing(FormLineEdit *field, bool showAlert);
bool checkTemporaryLink(FormLineEdit *field, bool showAlert);
bool checkPackageSizeRange(FormLineEdit *field, bool showAlert);

// The field factories; each fixes placeholder, limits, validator and messages.
FormLineEdit *createPlainAppNameEdit(QWidget *parent);
FormLineEdit *createAppNameEdit(QWidget *parent);
FormLineEdit *createVersionEdit(QWidget *parent);
FormLineEdit *createDownloadUrlEdit(QWidget *parent);
// A size in MB, shown with its unit; good when bottom < size < top.
FormLineEdit *createPackageSizeEdit(QWidget *parent, double bottom = 0.0, double top = 1048576.0);
FormLineEdit *createNicknameEdit(QWidget *parent);
FormLineEdit *createEmailEdit(QWidget *parent);

// A plain-text editor with a counter "(n/max)" in its lower right corner (a warning
// "n/min characters are required" while 0 < n < min). Text past maxLength is taken away
// 100 ms after the last change, just before the cursor. The minimum is only shown.
Lyr::Widget::DTextEdit *createDescriptionEdit(QWidget *parent, int minLength, int maxLength);

// The label of a form row, with "*" before it for a required field.
QWidget *createRowLabel(const QString &text, bool required, QWidget *parent);

struct FormRow {
    bool required = false;
    QString label;
    QWidget *field = nullptr;
};

// A form layout on parent (spacing 10, labels right-aligned) with one row per entry.
QFormLayout *createFormLayout(const QList<FormRow> &rows, QWidget *parent);

// Trimmed, every run of white space made one space, control and format characters
// removed: "  My   App Pro " gives "My App Pro".
QString normalizeAppName(const QString &text);
// Lower case, "。，+,_@" made dots, only letters, digits, dots and dashes kept, runs of
// dots made one, leading dots and one trailing dot removed: "Ver2.5_1 Final" gives
// "ver2.5.1final".
QString normalizeVersion(const QString &text);

// The text problems the extra rules complain about, for callers without a field.
namespace Rules {
// The spacing complaint about an application name; empty when it has none.
QString appNameSpacingProblem(const QString &text);
// Whether a link carries a signed or expiring parameter after an "&".
bool isTemporaryLink(const QString &text);
}

// The category chooser: item 0 "Select category" without data, then the catalogue's
// categories with their id (int) under Qt::UserRole.
class AppCategoryComboBox : public Lyr::Widget::DComboBox
{
    Q_OBJECT

public:
    explicit AppCategoryComboBox(QWidget *parent = nullptr);

    // Asks the catalogue server for its categories and appends them (all but the first
    // entry of the reply) when they arrive; a failure is shown as a floating message.
    void fetchCategories();
};

// The fixed-size (72 x 72) application icon box: the icon (48 x 48) on a rounded
// background.
class IconWidget : public QWidget, public CustomButtonBase
{
    Q_OBJECT

public:
    explicit IconWidget(QWidget *parent = nullptr);

    void setIcon(const QIcon &icon);
    QIcon icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon m_icon;
};

} // namespace SubmitAppInfoFormWidgets
