#include "dsuggestbutton.h"

namespace Lyr {
namespace Widget {

DSuggestButton::DSuggestButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    setDefault(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Button, pal.color(QPalette::Highlight));
    pal.setColor(QPalette::ButtonText, pal.color(QPalette::HighlightedText));
    setPalette(pal);
}

} // namespace Widget
} // namespace Lyr
