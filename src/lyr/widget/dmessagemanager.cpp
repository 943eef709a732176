/*
 * Shows short notices inside a parent widget, near its lower edge. sendMessage fills a
 * DFloatingMessage before measuring it, because its size depends on icon and text, then places and
 * shows it. Showing starts the timer, whose timeout closes the message. The manager keeps no list
 * of messages, so two sent to one parent can overlap.
 */
#include "dmessagemanager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace Lyr {
namespace Widget {

DFloatingMessage::DFloatingMessage(QWidget *parent)
    : QFrame(parent)
    , m_icon(new QLabel(this))
    , m_text(new QLabel(this))
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("DFloatingMessage"));
    // Closing deletes the message, so a pointer returned by sendMessage must not be used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    // Room beyond what both need goes to the text, next to the icon.
    m_icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(m_icon);
    layout->addWidget(m_text, 1);
    m_text->setWordWrap(true);
    // Messages often carry text from outside (error replies, names): never read as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &QWidget::close);
}

void DFloatingMessage::setIcon(const QIcon &icon)
{
    m_icon->setPixmap(icon.pixmap(24, 24));
    // A hidden icon label takes no room in the layout, and oneLineWidth leaves it out too.
    m_icon->setVisible(!icon.isNull());
}

void DFloatingMessage::setMessage(const QString &message)
{
    m_text->setText(message);
}

QString DFloatingMessage::message() const
{
    return m_text->text();
}

int DFloatingMessage::oneLineWidth() const
{
    // A wrapping label's size hint may already assume several lines, so the width is summed from
    // the font metrics. A text of 200 with a frame of 1, no label margin and a 24 pixel icon gives
    // 24 + 2 + 200 + 2 + 32 = 260.
    const QMargins margins = layout()->contentsMargins();
    int width = margins.left() + margins.right() + 2 * frameWidth()
                + m_text->fontMetrics().horizontalAdvance(m_text->text()) + 2 * m_text->margin() + 2;
    // isVisible would be false for any child before the message is shown; isHidden reflects what
    // setIcon chose.
    if (!m_icon->isHidden())
        width += m_icon->sizeHint().width() + layout()->spacing();
    return width;
}

void DFloatingMessage::setDuration(int milliseconds)
{
    m_duration = milliseconds;
}

void DFloatingMessage::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // With a duration of 0 or less no timer starts, and the message stays until it is closed.
    if (m_duration > 0)
        m_timer->start(m_duration);
}

DMessageManager *DMessageManager::instance()
{
    static DMessageManager manager;
    return &manager;
}

DFloatingMessage *DMessageManager::sendMessage(QWidget *parent, const QIcon &icon, const QString &message,
                                               int durationMs)
{
    if (!parent)
        return nullptr;
    auto *floating = new DFloatingMessage(parent);
    floating->setIcon(icon);
    floating->setMessage(message);
    floating->setDuration(durationMs);
    // As wide as the message on one line where the parent has room; a longer one wraps.
    const int width
        = qMin(qMax(floating->sizeHint().width(), floating->oneLineWidth()), qMax(100, parent->width() - 40));
    // A parent 400 wide limits the width to 360. The size hint serves when the layout reports no
    // height for that width.
    floating->resize(width, floating->heightForWidth(width) > 0 ? floating->heightForWidth(width)
                                                                : floating->sizeHint().height());
    // The position is set once and does not follow later resizing of the parent; the floor of 0
    // keeps the top of a tall message in view.
    floating->move((parent->width() - floating->width()) / 2,
                   qMax(0, parent->height() - floating->height() - 20));
    floating->show();
    floating->raise();
    return floating;
}

} // namespace Widget
} // namespace Lyr
