#pragma once

#include <QString>

namespace Lyr {
namespace Gui {

// A tool tip that shows `text` as it is written. Qt shows a tool tip as rich text whenever
// its first line looks like markup, and rich text loads the pictures it names from any
// path; a tip made from a name or message that comes from outside goes through here. A
// text Qt would show as plain text is returned unchanged.
QString plainToolTip(const QString &text);

} // namespace Gui
} // namespace Lyr
