#pragma once

#include <QFrame>
#include <QIcon>
#include <QString>

class QLabel;
class QTimer;

namespace Lyr {
namespace Widget {

// A short message with an icon that floats over the lower part of a widget and goes away
// by itself after its duration.
class DFloatingMessage : public QFrame
{
    Q_OBJECT

public:
    explicit DFloatingMessage(QWidget *parent = nullptr);

    void setIcon(const QIcon &icon);
    void setMessage(const QString &message);
    QString message() const;
    // The width that shows the whole message on one line.
    int oneLineWidth() const;
    // Milliseconds until the message closes itself (counted from show); 0 keeps it.
    void setDuration(int milliseconds);
    int duration() const { return m_duration; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_icon;
    QLabel *m_text;
    QTimer *m_timer;
    int m_duration = 4000;
};

// Shows floating messages over widgets.
class DMessageManager : public QObject
{
    Q_OBJECT

public:
    static DMessageManager *instance();

    // Shows the message over the lower middle of parent for durationMs milliseconds.
    DFloatingMessage *sendMessage(QWidget *parent, const QIcon &icon, const QString &message,
                                  int durationMs = 4000);

private:
    using QObject::QObject;
};

} // namespace Widget
} // namespace Lyr
