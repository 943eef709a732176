#include "dlineedit.h"

#include <QLabel>
#include <QTimer>

namespace Lyr {
namespace Widget {

DLineEdit::DLineEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_message(new QLabel(this))
    , m_hideTimer(new QTimer(this))
{
    // The message floats over the widgets below the field, like a tooltip.
    m_message->setWindowFlags(Qt::ToolTip);
    m_message->setObjectName(QStringLiteral("AlertMessage"));
    m_message->setStyleSheet(QStringLiteral("QLabel { color: #ff5736; padding: 4px; }"));
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &QTimer::timeout, this, &DLineEdit::hideAlertMessage);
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
    m_message->setText(text);
    m_message->adjustSize();
    m_message->move(mapToGlobal(QPoint(0, height())));
    m_message->show();
    if (duration >= 0)
        m_hideTimer->start(duration);
    else
        m_hideTimer->stop();
}

void DLineEdit::hideAlertMessage()
{
    m_hideTimer->stop();
    m_message->hide();
}

QString DLineEdit::alertMessage() const
{
    return m_message->text();
}

bool DLineEdit::isAlertMessageVisible() const
{
    return m_message->isVisible();
}

} // namespace Widget
} // namespace Lyr
