#pragma once

#include <QIcon>
#include <QMap>
#include <QPlainTextEdit>

namespace Lyr {
namespace Widget {
class DFrame;
}
} // namespace Lyr

// The state of one line of a log view.
// Scoped, so that the short names clash with nothing (X11's headers define None).
enum class LogLineState : int {
    Ok = 0,
    Failed = 1,
    Waiting = 2,
    None = 3, // no icon, and the line is not recorded
};

// A read-only log view whose lines can carry a state: a narrow margin left of the text
// shows an ok, failed or waiting icon beside each line that has one, and failed lines are
// drawn in the warning colour. The margin scrolls with the text like a line-number margin.
class LogsWidget : public QPlainTextEdit
{
    Q_OBJECT

public:
    class LeftIconWidget : public QWidget
    {
    public:
        explicit LeftIconWidget(LogsWidget *view);
        QSize sizeHint() const override;

    protected:
        void paintEvent(QPaintEvent *event) override;

    private:
        LogsWidget *m_view;
    };

    explicit LogsWidget(QWidget *parent = nullptr);

    void appendLog(const QString &text, LogLineState state);
    void setWaitingLineState(LogLineState state);
    int iconAreaWidth() const;
    void markLineFailed(int lineNumber);
    void iconAreaPaintEvent(QPaintEvent *event);

    // The recorded state of a line (None when the line has none).
    LogLineState lineState(int lineNumber) const;
    int waitingLineNumber() const { return waitingLine; }
    QWidget *iconAreaWidget() const;

public Q_SLOTS:
    void updateIconAreaWidth();
    void updateLineNumberArea(const QRect &rect, int dy);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    LeftIconWidget *iconArea;
    QIcon okIcon;
    QIcon failedIcon;
    QIcon waitingIcon;
    Lyr::Widget::DFrame *background;
    QMap<int, LogLineState> lineStates;
    int waitingLine = -1;
};
