#pragma once

#include <QLabel>
#include <QPointer>

class QDialog;
class QLineEdit;

// Lets a line edit show its whole text as its tool tip while the field is too narrow to
// show all of it: the typed text, or, while nothing is typed, the placeholder (a field
// of a fixed-width form whose hint is longer than the field). A tool tip given to the
// field itself still wins.
void showClippedTextAsToolTip(QLineEdit *edit);

// Whether the field shows its text (or, while empty, its placeholder) shortened.
bool isLineEditTextClipped(const QLineEdit *edit);

// A line under a line edit for what the edit's box cannot show: a message given to it (a
// broken rule, in the warning colour), or else the edit's hint (its placeholder), wrapped,
// while the edit is too narrow to show that hint whole (the edit then draws no hint of its
// own). Hidden when there is neither. It takes its room in the layout, so it covers nothing.
class FieldNote : public QLabel
{
    Q_OBJECT

public:
    explicit FieldNote(QLineEdit *edit, QWidget *parent = nullptr);

    // A non-empty message is shown instead of the hint; an empty one brings the hint back.
    void setMessage(const QString &message);
    QString message() const { return m_message; }
    // Whether the note shows the edit's hint now.
    bool showsHint() const { return m_hintShown; }
    // Looks at the edit again (its hint may have changed).
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void hideEditHint(bool hide);

    QPointer<QLineEdit> m_edit;
    // The edit as the object it filters, compared as it is: while the edit is destroyed,
    // its events come here when it is a QLineEdit no more.
    const QObject *m_watched;
    QString m_message;
    bool m_hintShown = false;
    bool m_editHintHidden = false;
};

// The edit with a note under it, as one widget for a form's field column.
QWidget *withFieldNote(QLineEdit *edit, FieldNote **note);

// Keeps a dialog of fixed height as high as its content needs, also when that changes (a
// note under a field shows or goes): no resize bar, and nothing is squeezed. The height is
// fitted again when the dialog is shown, before it is placed and mapped.
void keepDialogHeightFitted(QDialog *dialog);
