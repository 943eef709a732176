#pragma once

#include <QLineEdit>
#include <QPointer>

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
    ~DLineEdit() override;

    void setAlert(bool alert);
    bool isAlert() const { return m_alert; }
    // Shows the message for duration milliseconds (until hidden when duration is negative).
    // The message is drawn inside the field's window, right under the field (over it when
    // there is no room below), above the widgets there; a message given while the field is
    // not shown appears when it is shown, and it goes when the field is hidden.
    void showAlertMessage(const QString &text, int duration = 3000);
    void hideAlertMessage();
    QString alertMessage() const;
    bool isAlertMessageVisible() const;
    // The label that shows the message (a child of the field's window while it is shown).
    QLabel *alertMessageLabel() const { return m_message; }

Q_SIGNALS:
    void alertChanged(bool alert);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void revealMessage();
    void placeMessage();

    bool m_alert = false;
    QPointer<QLabel> m_message;
    QPointer<QWidget> m_host;
    QTimer *m_hideTimer;
    int m_duration = -1;
    bool m_pending = false;
};

} // namespace Widget
} // namespace Lyr
