/*
 * Shows log lines with a state icon in a margin to the left of the text. appendLog() records a
 * state under the line's block number, and the margin widget hands its painting back to the view,
 * which walks the visible blocks and looks the states up. The latest waiting line is remembered,
 * so that setWaitingLineState() can settle it later. The margin follows the text through
 * updateRequest, and its width follows the font.
 */
#include "logswidget.h"

#include <widget/dfontsizemanager.h>
#include <widget/dframe.h>
#include <widget/dpalettehelper.h>

#include <QDebug>
#include <QPainter>
#include <QTextBlock>

using Lyr::Gui::DPalette;
using Lyr::Widget::DFontSizeManager;
using Lyr::Widget::DFrame;
using Lyr::Widget::DPaletteHelper;

LogsWidget::LeftIconWidget::LeftIconWidget(LogsWidget *view)
    : QWidget(view)
    , m_view(view)
{
}

QSize LogsWidget::LeftIconWidget::sizeHint() const
{
    return QSize(m_view->iconAreaWidth(), 0);
}

// Delegates to the view because the block geometry needed for painting is available only through
// protected functions of QPlainTextEdit.
void LogsWidget::LeftIconWidget::paintEvent(QPaintEvent *event)
{
    m_view->iconAreaPaintEvent(event);
}

LogsWidget::LogsWidget(QWidget *parent)
    : QPlainTextEdit(parent)
    , iconArea(new LeftIconWidget(this))
    , okIcon(QStringLiteral(":/images/ok.svg"))
    , failedIcon(QStringLiteral(":/images/failed.svg"))
    , waitingIcon(QStringLiteral(":/images/waiting.svg"))
    , background(new DFrame(this))
{
    setAccessibleName(QStringLiteral("logs_widget"));

    background->setFrameRounded(true);
    background->setLineWidth(0);
    background->setBackgroundRole(DPalette::ItemBackground);
    // The rounded frame lies beneath the text. It is visible only because the view and its
    // viewport do not fill their own backgrounds, as set below.
    background->lower();

    connect(this, &QPlainTextEdit::updateRequest, this, &LogsWidget::updateLineNumberArea);
    updateIconAreaWidth();

    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setFrameStyle(0);

    DFontSizeManager::instance()->bind(this, DFontSizeManager::T8);
    setReadOnly(true);
}

QWidget *LogsWidget::iconAreaWidget() const
{
    return iconArea;
}

// Derived from the font, so the margin grows with the text: a line spacing of 17 gives 20. The
// viewport margin and the icon widget must both use this value to stay flush.
int LogsWidget::iconAreaWidth() const
{
    return fontMetrics().lineSpacing() + 3;
}

void LogsWidget::updateIconAreaWidth()
{
    setViewportMargins(iconAreaWidth(), 0, 0, 0);
}

// A nonzero dy means the text was scrolled, so the margin's pixels are moved by the same distance;
// otherwise just the strip beside the changed text is repainted.
void LogsWidget::updateLineNumberArea(const QRect &rect, int dy)
{
    if (dy)
        iconArea->scroll(0, dy);
    else
        iconArea->update(0, rect.y(), iconArea->width(), rect.height());
    if (rect.contains(viewport()->rect()))
        updateIconAreaWidth();
}

void LogsWidget::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect cr = contentsRect();
    iconArea->setGeometry(QRect(cr.left(), cr.top(), iconAreaWidth(), cr.height()));
    background->setGeometry(0, 0, width(), height());
}

void LogsWidget::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    // A new font size changes the margin width and the icon size together.
    if (event->type() == QEvent::FontChange) {
        updateIconAreaWidth();
        const QRect cr = contentsRect();
        iconArea->setGeometry(QRect(cr.left(), cr.top(), iconAreaWidth(), cr.height()));
        iconArea->update();
    }
}

// Lines are numbered from 0 by text block: with three blocks present, the next line is number 3.
// Text with line breaks fills several blocks, and the state belongs to the first of them.
void LogsWidget::appendLog(const QString &text, LogLineState state)
{
    // The block that receives the line: a new one, except while the view holds no text,
    // when the document's single empty block takes it.
    const int n = document()->isEmpty() ? 0 : document()->blockCount();
    if (state == LogLineState::None) {
        appendPlainText(text);
        return;
    }
    // The number was taken before appending, because the append changes the block count.
    lineStates[n] = state;
    appendPlainText(text);
    // Colouring has to wait until here, as the block does not exist before the append. A new
    // waiting line replaces the remembered one.
    if (state == LogLineState::Failed)
        markLineFailed(n);
    else if (state == LogLineState::Waiting)
        waitingLine = n;
}

// Does nothing until a line has been appended as waiting. The line stays remembered afterwards, so
// another call changes the same line.
void LogsWidget::setWaitingLineState(LogLineState state)
{
    if (waitingLine < 0)
        return;
    lineStates[waitingLine] = state;
    if (state == LogLineState::Failed)
        markLineFailed(waitingLine);
    // Changing a recorded state does not touch the document, so the repaint has to be requested.
    iconArea->update();
    viewport()->update();
}

LogLineState LogsWidget::lineState(int lineNumber) const
{
    // value() leaves the map as it is, whereas operator[] would insert an entry for each line
    // asked about.
    return lineStates.value(lineNumber, LogLineState::None);
}

// Writes the colour into the document itself. Read-only mode stops the user's edits, not those
// made through a cursor. A number without a block is reported and skipped.
void LogsWidget::markLineFailed(int lineNumber)
{
    const QTextBlock block = document()->findBlockByNumber(lineNumber);
    if (!block.isValid()) {
        qWarning() << "line number is invalid";
        return;
    }
    const DPalette pal = DPaletteHelper::instance()->palette(this);
    const QColor warning = pal.color(pal.currentColorGroup(), DPalette::TextWarning);
    QTextCursor cursor(block);
    cursor.select(QTextCursor::LineUnderCursor);
    QTextCharFormat format;
    format.setForeground(QBrush(warning));
    // Merging changes the foreground and leaves the other character properties alone.
    cursor.mergeCharFormat(format);
}

// Starts at the first visible block and adds up block heights, stopping below the area to be
// repainted. The running number n must advance with each block, even one that draws nothing, or
// the icons would land beside the wrong lines.
void LogsWidget::iconAreaPaintEvent(QPaintEvent *event)
{
    QPainter painter(iconArea);
    QTextBlock block = firstVisibleBlock();
    int n = block.blockNumber();
    int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + int(blockBoundingRect(block).height());
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top() && lineStates.contains(n)) {
            painter.setRenderHint(QPainter::Antialiasing);
            const int h = QFontMetrics(font()).height();
            const QIcon *icon = nullptr;
            switch (lineStates.value(n)) {
            case LogLineState::Ok:
                icon = &okIcon;
                break;
            case LogLineState::Failed:
                icon = &failedIcon;
                break;
            case LogLineState::Waiting:
                icon = &waitingIcon;
                break;
            default:
                break;
            }
            if (icon) {
                const QPixmap pm = icon->pixmap(QSize(h, h));
                // With a font height of 20 and a block starting at 40, the icon is a 12 pixel
                // square at x 7, y 44. In a wrapped block it therefore stands beside the first
                // row.
                painter.drawPixmap(QRectF(7.0, top + 4, h - 8, h - 8), pm, QRectF(pm.rect()));
            }
        }
        block = block.next();
        top = bottom;
        bottom = top + int(blockBoundingRect(block).height());
        ++n;
    }
}
