/*
 * Turns sets of rules into line edits that judge their own text, and adds the other parts a
 * contributor form needs. A factory packs limits, validator and extra rule into a
 * FormLineEditConfig; the FormLineEdit constructor takes them over and ties textChanged to
 * validateInput, which reports through setInputError. The outcome shows in the field's note once
 * createFormLayout has given it one, and as a timed alert before that. Fields are checked on a
 * change or when a caller runs validateInput, so a form has to run it to catch fields nobody
 * touched.
 */
#include "submitappinfoformwidgets.h"

#include <widgets/clippedtexttip.h>
#include <widgets/builtinicons.h>

#include <apiclient/toluhttpclient.h>

#include <gui/dpalette.h>
#include <widget/danchors.h>
#include <widget/dfontsizemanager.h>
#include <widget/dlabel.h>
#include <widget/dmessagemanager.h>
#include <widget/dtextedit.h>

#include <QCoreApplication>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTextCursor>
#include <QTimer>

using Lyr::Gui::DPalette;
using Lyr::Widget::DLabel;
using Lyr::Widget::DTextEdit;

namespace SubmitAppInfoFormWidgets {

namespace {

// Free functions have no tr() of their own, so the context is named by hand; it has to match the
// context in the translation files, or the source text is shown.
QString formTr(const char *text)
{
    return QCoreApplication::translate("SubmitAppInfoFormWidgets", text);
}

// The white space of the name rules: ASCII only, as the patterns are matched without
// Unicode character classes (an ideographic space is no space to them).
const QString asciiSpace = QStringLiteral("[ \\t\\n\\x0B\\f\\r]");

// The validator has no parent yet; FormLineEdit adopts it. QRegularExpressionValidator anchors the
// pattern at both ends, so the whole text has to match even where a pattern lacks ^ or $.
QValidator *patternValidator(const QString &pattern)
{
    return new QRegularExpressionValidator(QRegularExpression(pattern));
}

// A text field: its placeholder and length limits, a pattern the text must match (none
// when empty) with the alert for a mismatch, and one more rule.
FormLineEdit *textField(QWidget *parent, const QString &placeholder, int minLength, int maxLength,
                        const QString &pattern = QString(), const QString &invalidMessage = QString(),
                        std::function<bool(FormLineEdit *, bool)> extraCheck = nullptr)
{
    FormLineEditConfig config;
    config.placeholder = placeholder;
    config.minLength = minLength;
    config.maxLength = maxLength;
    // Without a pattern the validator stays null, and validateInput skips that step.
    if (!pattern.isEmpty())
        config.validator = patternValidator(pattern);
    config.invalidMessage = invalidMessage;
    config.extraCheck = std::move(extraCheck);
    return new FormLineEdit(config, parent);
}

} // namespace

// --- FormLineEdit ------------------------------------------------------------------

FormLineEdit::FormLineEdit(FormLineEditConfig config, QWidget *parent)
    : Lyr::Widget::DLineEdit(parent)
    , m_config(std::move(config))
{
    setPlaceholderText(m_config.placeholder);
    showClippedTextAsToolTip(this);
    // A limit of 0 handed to QLineEdit would let no character in, so Qt's default limit is kept
    // instead.
    if (m_config.maxLength > 0)
        setMaxLength(m_config.maxLength);
    if (m_config.validator) {
        // setValidator does not take ownership; the parent makes the validator go away with the
        // field.
        m_config.validator->setParent(this);
        // From here on the line edit also refuses edits the validator calls Invalid. Intermediate
        // text can be typed but does not pass validateInput, such as "1." in a version field.
        setValidator(m_config.validator);
    }
    connect(this, &QLineEdit::textChanged, this, &FormLineEdit::onTextChanged);
    if (!m_config.unit.isEmpty()) {
        auto *unit = new DLabel(m_config.unit, this);
        unit->setObjectName(QStringLiteral("unit_label"));
        unit->setForegroundRole(DPalette::TextTips);
        // The unit lies on top of the line edit, in a layout set on the field itself; clicks on it
        // have to fall through to place the cursor.
        unit->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 8, 0);
        row->addStretch();
        row->addWidget(unit);
        // The text never runs under the unit.
        setTextMargins(0, 0, unit->sizeHint().width() + 8, 0);
    }
}

bool FormLineEdit::validateInput(bool showAlert)
{
    const QString raw = text();
    // Spaces at the ends do not count here, though the validator below sees them: "  a " counts as
    // 1 character and misses a minimum of 2.
    bool valid = raw.trimmed().size() >= m_config.minLength;
    if (!valid)
        setInputError(showAlert ? formTr("Minimum %1 characters is required").arg(m_config.minLength) : QString());

    if (m_config.validator && !raw.isEmpty()) {
        // validate() takes its arguments by non-const reference and may change them, so it gets a
        // copy.
        QString probe = raw;
        int position = probe.size();
        if (m_config.validator->validate(probe, position) != QValidator::Acceptable) {
            setInputError(showAlert ? m_config.invalidMessage : QString());
            valid = false;
        }
    }

    // The extra rule runs even after an earlier failure, and its alert then replaces the earlier
    // one. An empty size field ends this way: it misses the minimum of 1, skips the validator, and
    // reads as 0, which gives the range message. If the extra rule passes, the earlier alert stays
    // and the next test returns the failure.
    if (m_config.extraCheck && !m_config.extraCheck(this, showAlert))
        return false;
    if (!valid)
        return false;
    // Reached only when no rule is broken; takes away the alert left by the previous text.
    setInputError(QString());
    return true;
}

void FormLineEdit::setInputError(const QString &message)
{
    m_inputError = message;
    // The pointer turns null if the note is destroyed, and the field then falls back to the timed
    // alert.
    if (m_note) {
        // The message takes its room under the field: it covers no other field.
        setAlert(!message.isEmpty());
        m_note->setMessage(message);
        return;
    }
    if (message.isEmpty()) {
        setAlert(false);
        hideAlertMessage();
    } else {
        setAlert(true);
        showAlertMessage(message, 3000);
    }
}

void FormLineEdit::onTextChanged()
{
    // textChanged is also emitted for setText(), so text filled in by code is checked and can
    // raise an alert like typed text.
    validateInput(true);
}

// --- Rules --------------------------------------------------------------------------

namespace Rules {

// The ends are tested first, so "  App" gets the start-or-end message although its space is
// doubled too. Tabs and line breaks count as spaces here.
QString appNameSpacingProblem(const QString &text)
{
    static const QRegularExpression edge(QStringLiteral("^%1|%1$").arg(asciiSpace));
    static const QRegularExpression doubled(QStringLiteral("%1{2,}").arg(asciiSpace));
    if (edge.match(text).hasMatch())
        return formTr("The application name cannot start or end with space");
    if (doubled.match(text).hasMatch())
        return formTr("The application name cannot contain two consecutive spaces");
    return QString();
}

// A parameter name has to fill the whole stretch between "&" and "=", in any letter case:
// "?id=1&Sign=x" matches, "?id=1&token=x" does not.
bool isTemporaryLink(const QString &text)
{
    // Compiled once for the life of the process.
    static const QRegularExpression pattern(QStringLiteral("&(timestamp|time|auth_key|sign|t)="),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

} // namespace Rules

bool checkAppNameSpacing(FormLineEdit *field, bool showAlert)
{
    // The pattern of the name field lets spaces through, so "My  App" satisfies the validator and
    // is stopped only here.
    const QString problem = Rules::appNameSpacingProblem(field->text());
    if (!problem.isEmpty() && showAlert)
        field->setInputError(problem);
    return problem.isEmpty();
}

bool checkTemporaryLink(FormLineEdit *field, bool showAlert)
{
    if (!Rules::isTemporaryLink(field->text()))
        return true;
    // validateInput returns right after a failed extra rule without setting a message, so the
    // alert has to be set here.
    field->setInputError(showAlert ? formTr("The is a temporary link, it will be expired soon") : QString());
    return false;
}

bool checkPackageSizeRange(FormLineEdit *field, bool showAlert)
{
    // The bounds come from the field's own validator, so they are kept in one place; a field
    // without a QDoubleValidator has none and passes. QDoubleValidator accepts the bounds
    // themselves, while the test below is strict: with 0 and 1048576, the text "0" passes the
    // validator and fails here, and "0.01" passes both.
    const auto *range = qobject_cast<const QDoubleValidator *>(field->validator());
    if (!range)
        return true;
    // Text that is not a number reads as 0.
    const double value = range->locale().toDouble(field->text());
    if (range->bottom() < value && value < range->top())
        return true;
    field->setInputError(showAlert ? formTr("The size is out of range") : QString());
    return false;
}

// --- Factories ----------------------------------------------------------------------

FormLineEdit *createPlainAppNameEdit(QWidget *parent)
{
    // No pattern and no extra rule: only the length counts, and spacing or control characters are
    // not checked.
    return textField(parent, formTr("Please enter the name of the app"), 1, 30);
}

FormLineEdit *createAppNameEdit(QWidget *parent)
{
    // \P{C} is any character outside the control, format and other "C" categories, so letters of
    // all scripts and spaces match; the spacing is left to the extra rule.
    return textField(parent, formTr("Please enter the application name"), 2, 30, QStringLiteral("^[\\P{C}]+$"),
                     formTr("The app name can not contain control characters"), checkAppNameSpacing);
}

FormLineEdit *createVersionEdit(QWidget *parent)
{
    // Lower case only, with a letter or digit after each dot or dash: "1.0-beta" matches, "1..0"
    // and "1.0-" do not. No message is given, so a mismatch fails the field without an alert text.
    return textField(parent, formTr("Please enter the version of the app"), 2, 39,
                     QStringLiteral("[a-z0-9]*([\\.\\-][a-z0-9]+)*"));
}

FormLineEdit *createDownloadUrlEdit(QWidget *parent)
{
    return textField(parent, formTr("Download link of the app for review"), 2, 300,
                     QStringLiteral("^https?://[a-zA-Z0-9-]+\\.[a-zA-Z0-9\\-.]+.*"), formTr("Please enter a valid URL"),
                     checkTemporaryLink);
}

FormLineEdit *createPackageSizeEdit(QWidget *parent, double bottom, double top)
{
    FormLineEditConfig config;
    config.placeholder = formTr("The size of the app package, units: MB");
    config.minLength = 1;
    auto *validator = new QDoubleValidator(bottom, top, 2);
    // Refuses exponents such as "1e3". The 2 above limits the decimals: "1.25" passes, "1.255"
    // does not.
    validator->setNotation(QDoubleValidator::StandardNotation);
    // A dot is the decimal separator whatever the user's locale.
    validator->setLocale(QLocale::c());
    config.validator = validator;
    config.extraCheck = checkPackageSizeRange;
    config.unit = formTr("MB");
    return new FormLineEdit(config, parent);
}

FormLineEdit *createNicknameEdit(QWidget *parent)
{
    // Chinese characters, ASCII letters and digits only, so a space or an underscore does not
    // match; as in the version field, a mismatch has no alert text.
    return textField(parent, formTr("Please enter your nickname"), 2, 30,
                     QStringLiteral("^[\\x{4E00}-\\x{9FA5}a-zA-Z0-9]+$"));
}

FormLineEdit *createEmailEdit(QWidget *parent)
{
    // The part after the "@" needs a dot followed by at least one more character before the text
    // is accepted.
    return textField(parent, formTr("Please enter your email"), 1, 254,
                     QStringLiteral("^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\\.[a-zA-Z0-9\\-.]+$"),
                     formTr("Please enter a valid email address"));
}

// --- Description editor -------------------------------------------------------------

DTextEdit *createDescriptionEdit(QWidget *parent, int minLength, int maxLength)
{
    auto *edit = new DTextEdit(parent);
    edit->setPlaceholderText(formTr("The introduction of the app, limited to %1 characters").arg(maxLength));
    edit->setAcceptRichText(false);

    auto *counter = new DLabel(QStringLiteral("(0/%1)").arg(maxLength), edit);
    counter->setObjectName(QStringLiteral("description_counter"));
    counter->setForegroundRole(DPalette::PlaceholderText);
    counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    counter->setMinimumWidth(edit->width());
    Lyr::Widget::DFontSizeManager::instance()->bind(counter, Lyr::Widget::DFontSizeManager::T7);
    // The counter is a child of the editor and lies over its text area; the anchors keep it at the
    // bottom edge when the editor is resized.
    auto *anchors = new Lyr::Widget::DAnchors(counter);
    anchors->setLeft(edit, Qt::AnchorLeft);
    anchors->setRight(edit, Qt::AnchorRight);
    anchors->setBottom(edit, Qt::AnchorBottom);
    anchors->setRightMargin(10);
    anchors->setBottomMargin(0);

    auto *trimTimer = new QTimer(edit);
    trimTimer->setSingleShot(true);
    trimTimer->setInterval(100);

    auto showCount = [edit, counter, minLength, maxLength] {
        const int n = edit->toPlainText().size();
        // An empty text gets the neutral counter, not the warning. With a minimum of 10, 9
        // characters warn and 10 do not.
        if (n > 0 && n < minLength) {
            counter->setText(formTr("%1/%2 characters are required").arg(n).arg(minLength));
            counter->setForegroundRole(DPalette::TextWarning);
        } else {
            counter->setText(QStringLiteral("(%1/%2)").arg(n).arg(maxLength));
            counter->setForegroundRole(DPalette::PlaceholderText);
        }
    };
    QObject::connect(edit, &QTextEdit::textChanged, counter, [showCount, trimTimer] {
        showCount();
        // Starting a running timer restarts it, so during steady typing the text may exceed the
        // limit and is cut only after a pause.
        trimTimer->start();
    });
    QObject::connect(trimTimer, &QTimer::timeout, edit, [edit, showCount, maxLength] {
        const int excess = edit->toPlainText().size() - maxLength;
        if (excess > 0) {
            // What was just typed or pasted stands before the cursor; near the start the
            // rest goes from the end.
            const bool blocked = edit->blockSignals(true);
            QTextCursor cursor = edit->textCursor();
            // With a limit of 10, 13 characters and the cursor at 2, the excess is 3: the 2
            // characters before the cursor go first, then 1 from the end. With the cursor at 13,
            // all 3 go from before it.
            const int before = qMin(excess, cursor.position());
            cursor.setPosition(cursor.position() - before, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            if (excess > before) {
                cursor.movePosition(QTextCursor::End);
                cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, excess - before);
                cursor.removeSelectedText();
            }
            edit->blockSignals(blocked);
        }
        showCount();
    });
    return edit;
}

// --- Layout -------------------------------------------------------------------------

QWidget *createRowLabel(const QString &text, bool required, QWidget *parent)
{
    auto *container = new QWidget(parent);
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 6, 0, 0);
    // An optional row gets a blank marker of the same fixed width, so the label texts of both
    // kinds line up.
    auto *marker = new DLabel(required ? QStringLiteral("*") : QStringLiteral(" "), container);
    marker->setObjectName(QStringLiteral("required_marker"));
    marker->setContentsMargins(0, 4, 0, 0);
    marker->setFixedWidth(6);
    marker->setAlignment(Qt::AlignRight);
    marker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *label = new DLabel(text, container);
    layout->addWidget(marker, 0, Qt::AlignRight | Qt::AlignTop);
    layout->addWidget(label, 0, Qt::AlignRight | Qt::AlignTop);
    return container;
}

QFormLayout *createFormLayout(const QList<FormRow> &rows, QWidget *parent)
{
    auto *layout = new QFormLayout(parent);
    layout->setHorizontalSpacing(10);
    layout->setVerticalSpacing(10);
    layout->setLabelAlignment(Qt::AlignRight);
    for (const FormRow &row : rows) {
        QWidget *field = row.field;
        // A line edit gets a note under it for its broken rules and for a hint too long
        // for its box: neither then covers the next field.
        if (auto *edit = dynamic_cast<FormLineEdit *>(row.field)) {
            // The row shows the widget returned by withFieldNote in place of the bare edit, while
            // the caller's pointer still leads to the edit itself. Other kinds of field go into
            // the row unchanged.
            FieldNote *note = nullptr;
            field = withFieldNote(edit, &note);
            edit->setNote(note);
        }
        layout->addRow(createRowLabel(row.label, row.required, parent), field);
    }
    return layout;
}

// --- Normalisers --------------------------------------------------------------------

QString normalizeAppName(const QString &text)
{
    static const QRegularExpression spaces(asciiSpace + QStringLiteral("+"));
    static const QRegularExpression other(QStringLiteral("\\p{C}"));
    QString name = text.trimmed();
    // This has to come before the removal below: tabs and line breaks are control characters too,
    // so "My\tApp" would otherwise become "MyApp" instead of "My App".
    name.replace(spaces, QStringLiteral(" "));
    name.remove(other);
    return name;
}

QString normalizeVersion(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[。，+,_@]"));
    static const QRegularExpression unwanted(QStringLiteral("[^a-zA-Z0-9.\\-]"));
    static const QRegularExpression dots(QStringLiteral("\\.{2,}"));
    static const QRegularExpression leadingDots(QStringLiteral("^\\.+"));
    QString version = text.toLower();
    // The order matters, as removing characters can bring dots together. "1.0, (Beta)." is
    // lowered, becomes "1.0. (beta)." here, "1.0.beta." after the removal and "1.0.beta" at the
    // end.
    version.replace(separators, QStringLiteral("."));
    version.remove(unwanted);
    version.replace(dots, QStringLiteral("."));
    version.remove(leadingDots);
    // One chop is enough, since runs of dots have already been merged. A text of nothing but dots
    // is empty by now.
    if (version.endsWith(QLatin1Char('.')))
        version.chop(1);
    return version;
}

// --- AppCategoryComboBox ------------------------------------------------------------

AppCategoryComboBox::AppCategoryComboBox(QWidget *parent)
    : Lyr::Widget::DComboBox(parent)
{
    setDuplicatesEnabled(false);
    // Having no data, this item gives an invalid currentData(), which tells "nothing chosen" from
    // a real category.
    addItem(formTr("Select category"));
}

// Returns at once; the items come with the reply. Each call uses its own client, which is deleted
// after either outcome or together with the box. Nothing here clears earlier items, so a second
// successful call would append the list again.
void AppCategoryComboBox::fetchCategories()
{
    OpenAPI::ToluClientDefaultApi *api = ToluHttpClient::createApi(QString(), this);
    connect(api, &OpenAPI::ToluClientDefaultApi::getCategoriesSignal, this,
            [this, api](const OpenAPI::ToluClientCategoriesResponse &response) {
                // Listeners to the box's signals are not disturbed while it fills; the former
                // blocking state is put back afterwards.
                const bool blocked = blockSignals(true);
                QList<OpenAPI::ToluClientCategoryInfo> categories = response.getData().getList();
                // The server's first entry stands for every category; it is not one to choose.
                if (!categories.isEmpty())
                    categories.removeFirst();
                for (const OpenAPI::ToluClientCategoryInfo &category : qAsConst(categories)) {
                    addItem(category.getName());
                    setItemData(count() - 1, category.getId(), Qt::UserRole);
                }
                blockSignals(blocked);
                api->deleteLater();
            });
    connect(api, &OpenAPI::ToluClientDefaultApi::getCategoriesSignalError, this, [this, api] {
        Lyr::Widget::DMessageManager::instance()->sendMessage(
            window(), BuiltinIcons::themeIcon(QStringLiteral("dialog-warning")),
            formTr("Failed to fetch categories, please check your network connection"));
        api->deleteLater();
    });
    api->getCategories();
}

// --- IconWidget ---------------------------------------------------------------------

IconWidget::IconWidget(QWidget *parent)
    : QWidget(parent)
{
}

void IconWidget::setIcon(const QIcon &icon)
{
    m_icon = icon;
    // Only schedules a repaint, so the radius and size set below are already in force when
    // paintEvent runs.
    update();
    radius = 8;
    customRadius = true;
    setFixedSize(72, 72);
}

void IconWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    paintHoverBackground(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // 12 pixels off each side of the 72 leave 48 for the icon, drawn after the background so that
    // it lies on top.
    m_icon.paint(&painter, rect().adjusted(12, 12, -12, -12), Qt::AlignCenter, QIcon::Normal);
}

} // namespace SubmitAppInfoFormWidgets
