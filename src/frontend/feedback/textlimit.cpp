/*
 * Limits the length of a text field by correcting it after each change, and shows the current
 * length in a label. The label is a child of the field and the context of the connection, so all
 * of it ends with the field.
 */
#include "textlimit.h"

#include <widget/danchors.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>

QLabel *addLengthLimit(QPlainTextEdit *edit, int maxLength)
{
    auto *counter = new QLabel(QStringLiteral("(0/%1)").arg(maxLength), edit);
    counter->setObjectName(edit->objectName() + QStringLiteral("_counter"));
    counter->setFixedWidth(60);
    counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    counter->setForegroundRole(QPalette::PlaceholderText);
    auto *anchors = new Lyr::Widget::DAnchors(counter);
    anchors->setRight(edit, Qt::AnchorRight);
    anchors->setBottom(edit, Qt::AnchorBottom);
    anchors->setRightMargin(10);
    anchors->setBottomMargin(10);
    QObject::connect(edit, &QPlainTextEdit::textChanged, counter, [edit, counter, maxLength] {
        const QString text = edit->toPlainText();
        const int excess = text.size() - maxLength;
        if (excess > 0) {
            QTextCursor cursor = edit->textCursor();
            // With a limit of 5, "abcdXYe" and the cursor after Y, the excess of 2 removes "XY". A
            // cursor at position 1 could not go back 2, so it moves to the end first.
            if (cursor.position() < excess)
                cursor.setPosition(text.size());
            cursor.setPosition(cursor.position() - excess, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            return; // the removal changes the text again, which updates the counter
        }
        counter->setText(QStringLiteral("(%1/%2)").arg(text.size()).arg(maxLength));
    });
    return counter;
}
