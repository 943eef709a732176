#pragma once

#include <widget/dframe.h>
#include <widget/diconbutton.h>

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>

class QLabel;
class QStackedWidget;
class DebuggingLogsEdit;
class DebuggingLogsOutput;

// The colour of a section title: #001A2E under the light theme, #F6FBFF otherwise.
void applyTitleColor(QLabel *title);

// The background of a log pane: paints the bands of the edit's error lines behind the
// text (a line's band colour is kept, fully transparent, as its block background).
class DebuggingLogsFrame : public Lyr::Widget::DFrame
{
    Q_OBJECT

public:
    DebuggingLogsFrame(QTextEdit *edit, QWidget *parent);

    // Fills the frame with the theme's background for log panes: the alternate base
    // colour under the light theme, the item background otherwise. Kept across theme
    // changes.
    void applyFrameBackground();

    QTextEdit *edit;
    // The output pane whose bands are painted, when the frame lies behind one.
    DebuggingLogsOutput *output = nullptr;
    bool drawBackground = false;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_themeBackground = false;
};

// A read-only pane that keeps the last 1000 lines; links only raise anchorClicked.
class DebuggingLogsEdit : public QTextBrowser
{
    Q_OBJECT

public:
    explicit DebuggingLogsEdit(QWidget *parent = nullptr);

    DebuggingLogsFrame *backgroundFrame;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

// The read-only pane of a run's output lines; keeps the last 1000 blocks. Only the lines
// in view are laid out, so a stream of lines costs little more than storing them.
class DebuggingLogsOutput : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit DebuggingLogsOutput(QWidget *parent = nullptr);

    struct Band {
        QRectF rect; // in viewport coordinates
        QColor color;
    };
    // The bands of the lines in view: each block whose background is set, in that colour.
    QVector<Band> bandsInView() const;

    DebuggingLogsFrame *backgroundFrame;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

class CustomSplitterHandle : public QSplitterHandle
{
    Q_OBJECT

public:
    CustomSplitterHandle(Qt::Orientation orientation, QSplitter *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

    // Down while the hints pane below is open (a click closes it), up while it is closed.
    Lyr::Widget::DIconButton *arrowButton;
    bool arrowDown = false;

private:
    void toggle();
    QList<int> savedSizes;
};

class CustomSPitter : public QSplitter
{
    Q_OBJECT

public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle *createHandle() override;
};

// The live output of a debugging run, coloured by severity, and the hints built from its
// log in a pane below. Until the first line it shows an empty picture.
class DebuggingLogsView : public QWidget
{
    Q_OBJECT

public:
    enum class LineColor { Normal, Error };

    explicit DebuggingLogsView(QWidget *parent = nullptr);

    void appendErrorLine(const QString &text);
    void appendLine(const QString &text);
    // Many lines at once, in one edit of the document.
    void appendLines(const QList<QPair<QString, LineColor>> &lines);
    // A piece of a run's output: each line cleaned and coloured by its class (see
    // DebugRunRules::classifyLine).
    void appendOutput(const QString &text);
    // Output that is still waiting to be put in the pane.
    bool hasPendingOutput() const { return !pending.isEmpty(); }
    void setHintsVisible(bool visible);
    bool isHintsVisible() const;
    void insertHintsHtml(const QString &html);
    void clearHints();

    QString logPath;
    DebuggingLogsOutput *logEdit;
    DebuggingLogsEdit *hintsView;
    CustomSPitter *splitter;
    QStackedWidget *pageStack;

public Q_SLOTS:
    void clearLogs();
    void openLogFolder();

Q_SIGNALS:
    void anchorClicked(QUrl anchor);

private:
    // Puts lines [begin, end) at the end of the pane, in the cursor's edit of the
    // document; what passes the pane's 1000 blocks goes from the top.
    void putLines(QTextCursor &cursor, const QList<QPair<QString, LineColor>> &lines, int begin, int end);
    // Scrolls to the end of the pane, where the cursor is left.
    void showEnd(const QTextCursor &cursor);
    void queueDrain();
    void drainPending();

    QMetaObject::Connection firstTextConnection;
    // Output waiting to be put in the pane, in turns of the event loop.
    QList<QPair<QString, LineColor>> pending;
    bool drainQueued = false;
    QTimer drainTimer;
    QElapsedTimer lastDrain;
};
