/*
 * Deals with a line edit too narrow for its text in two ways: a tool tip filter on the edit, and a
 * note under it that shows a message or the wrapped hint. Both measure the text against the same
 * estimate of the edit's free width. A last helper pins a dialog's height to its content, so a
 * note that appears or goes makes the dialog grow or shrink. The parts are driven by event
 * filters, each owned by the widget it serves or by that widget's box.
 */
#include "clippedtexttip.h"

#include <gui/dtooltip.h>

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

QString shownText(const QLineEdit *edit)
{
    // displayText() gives what the echo mode shows, so a password field's tip holds the mask and
    // not the typed characters.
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
    // With a contents width of 196, a height of 30 and one visible action, 196 - 4 - 30 leaves
    // 162. The result can be negative in a tiny field, and any visible text then counts as
    // clipped.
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
            // Consumed, so that Qt does not pass the event on to the parent widgets, whose own
            // tool tip could take this one's place.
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

// --- FieldNote ------------------------------------------------------------------------

FieldNote::FieldNote(QLineEdit *edit, QWidget *parent)
    : QLabel(parent)
    , m_edit(edit)
    , m_watched(edit)
{
    setObjectName(QStringLiteral("field_note"));
    setWordWrap(true);
    // Its height is set from the edit's width (see refresh): layouts then need no
    // height-for-width of it, which forms do not always honour.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(false);
    setSizePolicy(policy);
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A little smaller than the field's text (fonts are sized in points or in pixels).
    QFont small = edit->font();
    // pixelSize() is -1 for a font sized in points. A 13 pixel font gives 11.7, rounded to 12; a 9
    // pixel one stays at 9. This happens once, so a later font change of the edit alters the
    // measuring but not the note's size.
    if (small.pixelSize() > 0)
        small.setPixelSize(qMax(9, qRound(small.pixelSize() * 0.9)));
    else if (small.pointSizeF() > 0)
        small.setPointSizeF(qMax(7.0, small.pointSizeF() * 0.9));
    setFont(small);
    hide();
    edit->installEventFilter(this);
}

void FieldNote::setMessage(const QString &message)
{
    m_message = message;
    refresh();
}

void FieldNote::refresh()
{
    if (!m_edit)
        return;
    const QString hint = m_edit->placeholderText();
    // The placeholder itself is measured, whatever is typed, so the note does not come and go with
    // typing.
    const bool clipped = !hint.isEmpty() && m_edit->fontMetrics().horizontalAdvance(hint) > textRoom(m_edit);
    m_hintShown = m_message.isEmpty() && clipped;
    hideEditHint(m_hintShown);
    // The colour is set on each refresh because the note's palette may still hold the warning
    // colour of an earlier message.
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, m_message.isEmpty() ? colours.color(QPalette::PlaceholderText)
                                                                : QColor(0xff, 0x57, 0x36));
    setPalette(colours);
    const QString shown = m_message.isEmpty() ? (m_hintShown ? hint : QString()) : m_message;
    if (text() != shown)
        setText(shown);
    if (!shown.isEmpty()) {
        const QFontMetrics metrics(font());
        const int wide = qMax(1, m_edit->width());
        setFixedHeight(metrics.boundingRect(QRect(0, 0, wide, 100000), Qt::TextWordWrap, shown).height());
    }
    setVisible(!shown.isEmpty());
}

void FieldNote::hideEditHint(bool hide)
{
    if (hide == m_editHintHidden || !m_edit)
        return;
    // Only the colour changes: the placeholder text must stay, since refresh() reads it to decide
    // whether the note is still needed.
    m_editHintHidden = hide;
    // The note's own palette keeps the hint colour the edit had.
    QPalette colours = m_edit->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        colours.setColor(group, QPalette::PlaceholderText,
                         hide ? QColor(Qt::transparent) : palette().color(group, QPalette::PlaceholderText));
    m_edit->setPalette(colours);
}

bool FieldNote::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watched) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            refresh();
            break;
        default:
            break;
        }
    }
    return QLabel::eventFilter(watched, event);
}

QWidget *withFieldNote(QLineEdit *edit, FieldNote **note)
{
    // The box takes the edit's parent before the edit moves into it, so the caller places the
    // returned box and not the edit.
    auto *box = new QWidget(edit->parentWidget());
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    edit->setParent(box);
    layout->addWidget(edit);
    auto *made = new FieldNote(edit, box);
    layout->addWidget(made);
    if (note)
        *note = made;
    return box;
}

namespace {

class HeightFitter : public QObject
{
public:
    explicit HeightFitter(QDialog *dialog)
        : QObject(dialog)
        , m_dialog(dialog)
    {
        dialog->installEventFilter(this);
    }

    void fit()
    {
        // Cleared first, so a fit made on show turns a queued one into a no-op, and a layout
        // request that follows can queue another.
        m_pending = false;
        const int wide = m_dialog->width();
        int high = m_dialog->hasHeightForWidth() ? m_dialog->heightForWidth(wide) : -1;
        if (high <= 0)
            high = m_dialog->sizeHint().height();
        high = qMax(high, m_dialog->minimumSizeHint().height());
        // A height already pinned is left alone; setting it again on every layout request would be
        // needless work.
        if (high != m_dialog->height() || m_dialog->minimumHeight() != high || m_dialog->maximumHeight() != high)
            m_dialog->setFixedHeight(high);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_dialog)
            return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::LayoutRequest && !m_pending) {
            // Several layout requests before the event loop turns lead to a single fit.
            m_pending = true;
            QTimer::singleShot(0, this, [this] {
                if (m_pending)
                    fit();
            });
        } else if (event->type() == QEvent::Show && !event->spontaneous()) {
            // The height is final before the dialog is placed over its parent and mapped: a
            // resize just after the mapping, before the window manager has placed the
            // window, can send a position Qt does not know yet (the top-left corner of the
            // screen, where the title bar is off screen).
            fit();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QDialog *m_dialog;
    bool m_pending = false;
};

} // namespace

void keepDialogHeightFitted(QDialog *dialog)
{
    for (QObject *child : dialog->children()) {
        // One fitter per dialog: a repeated call only fits again. HeightFitter has no Q_OBJECT,
        // hence dynamic_cast rather than qobject_cast.
        if (auto *fitter = dynamic_cast<HeightFitter *>(child)) {
            fitter->fit();
            return;
        }
    }
    (new HeightFitter(dialog))->fit();
}
