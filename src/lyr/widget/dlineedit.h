#pragma once

#include <QLineEdit>

class QLabel;
class QTimer;

namespace Lyr {
namespace Widget {

// A line edit that can be put into an alert state (a warning-coloured frame) and show an
// alert message under itself for a while.
class DLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit DLineEdit(QWidget *parent = nullptr);

    void setAlert(bool alert);
    bool isAlert() const { return m_alert; }
    // Shows the message for duration milliseconds (until hidden when duration is negative).
    void showAlertMessage(const QString &text, int duration = 3000);
    void hideAlertMessage();
    QString alertMessage() const;
    bool isAlertMessageVisible() const;

Q_SIGNALS:
    void alertChanged(bool alert);

private:
    bool m_alert = false;
    QLabel *m_message;
    QTimer *m_hideTimer;
};

} // namespace Widget
} // namespace Lyr
