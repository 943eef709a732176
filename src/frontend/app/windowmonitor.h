#pragma once

#include <QObject>
#include <QSet>

class QWidget;

// Watches every object of the GUI thread (installed as an application-wide event filter)
// and remembers the top-level windows that have been shown, so the application can tell
// whether a window of its own is still up when deciding to quit.
class WindowMonitor : public QObject
{
    Q_OBJECT
public:
    explicit WindowMonitor(QObject *parent = nullptr);
    ~WindowMonitor() override;

    bool isTracked(const QObject *object) const { return m_tracked.contains(object); }

    // The log line of a window: object name, class name, title and native id.
    static void logWindow(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void trackWindow(QWidget *widget);

    QSet<const QObject *> m_tracked;
};
