#include "dlineedit.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>

namespace Lyr {
namespace Widget {

namespace {
// Room kept between the message and the window's edges.
constexpr int edgeMargin = 4;
} // namespace

DLineEdit::DLineEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_message(new QLabel(this))
    , m_hideTimer(new QTimer(this))
{
    // The message floats over the widgets below the field inside the field's window: a
    // window of its own would be placed apart from the field (before the field's window
    // is mapped its position is not known) and left behind when that window moves.
    m_message->setObjectName(QStringLiteral("AlertMessage"));
    m_message->setStyleSheet(QStringLiteral("QLabel#AlertMessage { color: #ff5736; background-color: palette(base); "
                                            "border: 1px solid rgba(255, 87, 54, 0.6); border-radius: 6px; "
                                            "padding: 4px 8px; }"));
    m_message->setWordWrap(true);
    m_message->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Alert messages may quote what was typed or a reply: plain text.
    m_message->setTextFormat(Qt::PlainText);
    m_message->hide();
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &QTimer::timeout, this, &DLineEdit::hideAlertMessage);
}

DLineEdit::~DLineEdit()
{
    // Lent to the window while shown: it goes with the field.
    if (m_message && m_message->parentWidget() != this)
        delete m_message;
}

void DLineEdit::setAlert(bool alert)
{
    if (alert == m_alert)
        return;
    m_alert = alert;
    setStyleSheet(alert ? QStringLiteral("QLineEdit { border: 1px solid #ff5736; }") : QString());
    Q_EMIT alertChanged(alert);
}

void DLineEdit::showAlertMessage(const QString &text, int duration)
{
    if (!m_message)
        return;
    m_message->setText(text);
    m_duration = duration;
    m_pending = true;
    m_hideTimer->stop();
    if (isVisible())
        revealMessage();
}

void DLineEdit::hideAlertMessage()
{
    m_pending = false;
    m_hideTimer->stop();
    if (m_message)
        m_message->hide();
}

QString DLineEdit::alertMessage() const
{
    return m_message ? m_message->text() : QString();
}

bool DLineEdit::isAlertMessageVisible() const
{
    return m_message && m_message->isVisible();
}

void DLineEdit::revealMessage()
{
    if (!m_message)
        return;
    QWidget *host = window();
    if (host != this && m_message->parentWidget() != host) {
        if (m_host)
            m_host->removeEventFilter(this);
        m_message->setParent(host);
        m_host = host;
        host->installEventFilter(this);
    }
    m_pending = false;
    placeMessage();
    m_message->show();
    m_message->raise();
    if (m_duration >= 0)
        m_hideTimer->start(m_duration);
}

void DLineEdit::placeMessage()
{
    QWidget *host = m_message->parentWidget();
    if (!host || host == this)
        return;
    const QPoint below = mapTo(host, QPoint(0, height()));
    // One line as long as the text where the window has room for it, else wrapped to
    // the room there is.
    const int room = qMax(width(), host->width() - below.x() - edgeMargin);
    m_message->setMaximumWidth(QWIDGETSIZE_MAX);
    m_message->setWordWrap(false);
    const int natural = m_message->sizeHint().width();
    m_message->setWordWrap(true);
    const int wide = qMin(room, natural);
    const int high = m_message->heightForWidth(wide);
    m_message->resize(wide, high > 0 ? high : m_message->sizeHint().height());
    const QSize size = m_message->size();
    int x = qMin(below.x(), host->width() - edgeMargin - size.width());
    x = qMax(edgeMargin, x);
    int y = below.y();
    if (y + size.height() > host->height() - edgeMargin)
        y = qMax(0, mapTo(host, QPoint(0, 0)).y() - size.height());
    m_message->move(x, y);
}

bool DLineEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && isAlertMessageVisible()
        && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        QTimer::singleShot(0, this, [this] {
            if (isAlertMessageVisible())
                placeMessage();
        });
    return QLineEdit::eventFilter(watched, event);
}

void DLineEdit::showEvent(QShowEvent *event)
{
    QLineEdit::showEvent(event);
    if (m_pending)
        revealMessage();
}

void DLineEdit::hideEvent(QHideEvent *event)
{
    QLineEdit::hideEvent(event);
    m_hideTimer->stop();
    if (m_message)
        m_message->hide();
}

void DLineEdit::moveEvent(QMoveEvent *event)
{
    QLineEdit::moveEvent(event);
    if (isAlertMessageVisible())
        placeMessage();
}

void DLineEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    if (isAlertMessageVisible())
        placeMessage();
}

} // namespace Widget
} // namespace Lyr
