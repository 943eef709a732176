/*
 * Keeps user input plain and lets Tab leave the editor.
 */
#include "dtextedit.h"

namespace Lyr {
namespace Widget {

DTextEdit::DTextEdit(QWidget *parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
    setTabChangesFocus(true);
}

} // namespace Widget
} // namespace Lyr
