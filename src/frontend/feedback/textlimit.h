#pragma once

class QLabel;
class QPlainTextEdit;

// Keeps a text field at most maxLength characters (UTF-16 units) long: what goes past the
// limit is taken away before the cursor (what was just typed or pasted), or from the end
// when the cursor stands too near the start. A counter "(n/max)" in the placeholder
// colour sits in the field's bottom-right corner; it is returned.
QLabel *addLengthLimit(QPlainTextEdit *edit, int maxLength);
