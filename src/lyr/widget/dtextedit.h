#pragma once

#include <QTextEdit>

namespace Lyr {
namespace Widget {

// The toolkit's multi-line text edit: Qt's, framed like the toolkit's line edit and
// taking pasted text as plain text.
class DTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit DTextEdit(QWidget *parent = nullptr);
};

} // namespace Widget
} // namespace Lyr
