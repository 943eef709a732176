#include "clippedtexttip.h"

#include <gui/dtooltip.h>

#include <QAction>
#include <QEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

namespace {

QString shownText(const QLineEdit *edit)
{
    return edit->text().isEmpty() ? edit->placeholderText() : edit->displayText();
}

// The room the field gives its text: the style's contents rectangle less the text margins,
// the field's own side margins and the icons of its actions.
int textRoom(const QLineEdit *edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    room = room.marginsRemoved(edit->textMargins());
    int width = room.width() - 2 * 2;
    for (const QAction *action : edit->actions()) {
        if (action->isVisible())
            width -= edit->height();
    }
    return width;
}

class ClippedTextTip : public QObject
{
public:
    explicit ClippedTextTip(QLineEdit *edit)
        : QObject(edit)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *edit = qobject_cast<QLineEdit *>(watched);
        if (edit && event->type() == QEvent::ToolTip && edit->toolTip().isEmpty() && isLineEditTextClipped(edit)) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), Lyr::Gui::plainToolTip(shownText(edit)),
                               edit);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

bool isLineEditTextClipped(const QLineEdit *edit)
{
    const QString text = shownText(edit);
    return !text.isEmpty() && edit->fontMetrics().horizontalAdvance(text) > textRoom(edit);
}

void showClippedTextAsToolTip(QLineEdit *edit)
{
    edit->installEventFilter(new ClippedTextTip(edit));
}
