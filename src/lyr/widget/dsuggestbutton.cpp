#include "dsuggestbutton.h"

namespace Lyr {
namespace Widget {

DSuggestButton::DSuggestButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    setDefault(true);
    // The highlight marks the button only while it can be pressed: the disabled colour
    // group keeps the plain button colours, so a disabled suggest button looks disabled.
    QPalette pal = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Button, pal.color(group, QPalette::Highlight));
        pal.setColor(group, QPalette::ButtonText, pal.color(group, QPalette::HighlightedText));
    }
    setPalette(pal);
}

} // namespace Widget
} // namespace Lyr
