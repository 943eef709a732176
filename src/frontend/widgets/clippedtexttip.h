#pragma once

class QLineEdit;

// Lets a line edit show its whole text as its tool tip while the field is too narrow to
// show all of it: the typed text, or, while nothing is typed, the placeholder (a field
// of a fixed-width form whose hint is longer than the field). A tool tip given to the
// field itself still wins.
void showClippedTextAsToolTip(QLineEdit *edit);

// Whether the field shows its text (or, while empty, its placeholder) shortened.
bool isLineEditTextClipped(const QLineEdit *edit);
