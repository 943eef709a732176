#include "dtooltip.h"

#include <QTextDocument>

namespace Lyr {
namespace Gui {

QString plainToolTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // Escaped markup keeps the lines (as <br>) and shows every character literally.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace Gui
} // namespace Lyr
