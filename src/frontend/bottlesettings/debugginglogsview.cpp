/*
 * Turns the output of a debugged run into a coloured log pane with a pane of hints below it.
 * appendOutput sorts text into lines and parks them in pending; queueDrain and drainPending then
 * move them into the document in short edits, all through putLines, while appendLines goes there
 * directly. The panes are transparent, and a frame beneath each paints background and error bands
 * from the block formats putLines leaves. clearLogs resets everything to the empty page and arms
 * the connection that turns to the logs page at the first text, so the constructor calls it last.
 */
#include "debugginglogsview.h"
#include <widgets/builtinicons.h>

#include "debugrunrules.h"

#include <core/desktopservices.h>
#include <gui/dguiapplicationhelper.h>
#include <widgets/custombuttons.h>
#include <widget/dfontsizemanager.h>
#include <widget/diconbutton.h>
#include <widget/dlabel.h>
#include <widget/dpalettehelper.h>

#include <QDebug>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPainter>
#include <QAbstractTextDocumentLayout>
#include <QPainterPath>
#include <QProcess>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QVBoxLayout>

using namespace Lyr::Widget;

namespace {

// Serves both as the text colour of error lines and, with its alpha changed, as the colour of the
// band behind them.
const QColor errorColor(0xF5, 0x50, 0x58);
const QColor normalColor(0x00, 0x86, 0x86);
// Shared by the background shapes and the clip of the error bands, which have to follow the same
// corners.
constexpr int radius = 8;

// Asked anew at each use rather than stored, so whatever is painted after a theme change already
// has the new colours.
bool isLight()
{
    return Lyr::Gui::DGuiApplicationHelper::instance()->themeType() == Lyr::Gui::DGuiApplicationHelper::LightType;
}

// Paints one rounded rectangle and, where only one end is to be round, lays a plain rectangle over
// the other end to square its corners. With the top round and a height of 20, the plain part runs
// from y = 8 down to 20 and covers the two lower corners.
void paintTranslucentBackground(QWidget *widget, QPainter &painter, bool roundTop, bool roundBottom)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isLight() ? QColor(0, 0, 0, 20) : QColor(255, 255, 255, 30));
    const QRectF all(0, 0, widget->width(), widget->height());
    QPainterPath path;
    // The two shapes overlap. Under the default odd-even rule the overlap would be left as a hole;
    // winding fill joins them into one area, which the translucent brush then covers once.
    path.setFillRule(Qt::WindingFill);
    if (!roundTop && !roundBottom) {
        path.addRect(all);
    } else {
        path.addRoundedRect(all, radius, radius);
        if (roundBottom && !roundTop)
            path.addRect(0, 0, all.width(), all.height() - radius);
        else if (roundTop && !roundBottom)
            path.addRect(0, radius, all.width(), all.height() - radius);
    }
    painter.drawPath(path);
}

// The log panes paint nothing of their own background: their rounded background and
// error bands are painted by a frame beneath them.
void showOnBackgroundFrame(QAbstractScrollArea *pane)
{
    pane->setFrameShape(QFrame::NoFrame);
    pane->setLineWidth(0);
    pane->setAutoFillBackground(false);
    // The viewport is a widget of its own lying over the frame; if it filled its background, the
    // frame would be hidden.
    pane->viewport()->setAutoFillBackground(false);
}

} // namespace

// Sets the colour for the theme of the moment only, so it has to be called again on each theme
// change; the view's constructor connects that.
void applyTitleColor(QLabel *title)
{
    QPalette palette = title->palette();
    const QColor color = isLight() ? QColor(0x00, 0x1A, 0x2E) : QColor(0xF6, 0xFB, 0xFF);
    // A label draws with the window text colour; the text colour is set alike.
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::WindowText, color);
    title->setPalette(palette);
}

// The frame draws bands for a text edit if edit is given, for a plain text pane if output is set
// afterwards, and none if both stay null, as on the empty page.
DebuggingLogsFrame::DebuggingLogsFrame(QTextEdit *edit, QWidget *parent)
    : DFrame(parent)
    , edit(edit)
{
    setFrameRounded(false);
    setLineWidth(0);
    connect(Lyr::Gui::DGuiApplicationHelper::instance(), &Lyr::Gui::DGuiApplicationHelper::themeTypeChanged, this,
            [this] {
                // A frame that never asked for the theme background, such as the one under the
                // hints, has to keep ignoring theme changes.
                if (m_themeBackground)
                    applyFrameBackground();
            });
}

// Besides choosing the role for the current theme, this marks the frame as themed: from then on
// paintEvent fills it and the theme signal calls back here.
void DebuggingLogsFrame::applyFrameBackground()
{
    m_themeBackground = true;
    if (isLight())
        QFrame::setBackgroundRole(QPalette::AlternateBase);
    else
        setBackgroundRole(Lyr::Gui::DPalette::ItemBackground);
    setAutoFillBackground(true);
    update();
}

// Paints in layers: first the background, where drawBackground wins over the themed fill, then the
// error bands clipped to the pane's shape. The bands are read from the document on each paint, so
// nothing has to be kept in step with scrolling or trimming.
void DebuggingLogsFrame::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (drawBackground) {
        paintTranslucentBackground(this, painter, false, true);
    } else if (m_themeBackground) {
        const Lyr::Gui::DPalette palette = Lyr::Widget::DPaletteHelper::instance()->palette(this);
        painter.fillRect(rect(), isLight() ? palette.color(QPalette::AlternateBase)
                                           : palette.color(Lyr::Gui::DPalette::ItemBackground));
    }
    if (edit || output) {
        // The bands stay inside the rounded bottom corners of the pane.
        QPainterPath clip;
        // Winding fill unites the two parts: at a height of 200 the plain rectangle covers 0 to
        // 192 and leaves the top corners square, while the rounded one adds the last 8 pixels with
        // round corners.
        clip.setFillRule(Qt::WindingFill);
        clip.addRect(0, 0, width(), height() - radius);
        clip.addRoundedRect(QRectF(0, 0, width(), height()), radius, radius);
        painter.setClipPath(clip);
        auto fillBand = [&](const QRect &band, QColor color) {
            // Opaque black counts as no band. Other colours arrive with whatever alpha the block
            // has, 0 for error lines, and are given a tenth of full opacity here.
            if (color != QColor(Qt::black)) {
                color.setAlphaF(0.1);
                painter.fillRect(band, color);
            }
        };
        if (output) {
            // The band rectangles are in viewport coordinates, while the frame covers the whole
            // pane, so they are shifted by the viewport's offset.
            const int top = output->viewport()->y();
            for (const DebuggingLogsOutput::Band &band : output->bandsInView())
                fillBand(QRect(0, top + int(band.rect.top()), width(), int(band.rect.height())), band.color);
        } else {
            // The document layout gives block positions from the top of the document, so the
            // scroll value is taken off: a block at 500 with the pane scrolled by 480 is painted
            // at 20.
            const int scroll = edit->verticalScrollBar()->value();
            QTextBlock block = edit->cursorForPosition(QPoint(0, 0)).block();
            const QRect visible(0, 0, width(), height());
            for (; block.isValid(); block = block.next()) {
                const QRectF rect = edit->document()->documentLayout()->blockBoundingRect(block);
                const QRect band(0, int(rect.top()) - scroll, width(), int(rect.height()));
                // Blocks run downwards from the one at the top of the view, so the first one out
                // of sight ends the search.
                if (!band.intersects(visible))
                    break;
                const QBrush background = block.blockFormat().background();
                if (background.style() != Qt::NoBrush)
                    fillBand(band, background.color());
            }
        }
    }
    // Has to come before the base class call, which may open its own painter on this widget; only
    // one painter can be active on it at a time.
    painter.end();
    // The background is painted above; the frame itself has no line to draw.
    QFrame::paintEvent(event);
}

DebuggingLogsEdit::DebuggingLogsEdit(QWidget *parent)
    : QTextBrowser(parent)
    , backgroundFrame(nullptr)
{
    showOnBackgroundFrame(this);
    // The browser must not follow links itself. It still emits anchorClicked, which the view
    // passes on.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    document()->setMaximumBlockCount(1000);
    document()->setUndoRedoEnabled(false);
    DFontSizeManager::instance()->bind(this, DFontSizeManager::T9);
    backgroundFrame = new DebuggingLogsFrame(this, this);
    // The frame is a child of the pane and a sibling of its viewport; lowering it puts it behind
    // the text.
    backgroundFrame->lower();
}

// The frame is in no layout, so its size is carried along here. It takes the whole pane, not just
// the viewport, so that the bands also run under the scroll bar.
void DebuggingLogsEdit::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    backgroundFrame->setGeometry(0, 0, width(), height());
}

DebuggingLogsOutput::DebuggingLogsOutput(QWidget *parent)
    : QPlainTextEdit(parent)
    , backgroundFrame(nullptr)
{
    showOnBackgroundFrame(this);
    setReadOnly(true);
    // Long paths and other text without spaces are broken too, so no line needs sideways
    // scrolling.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setUndoRedoEnabled(false);
    // putLines reads this limit back from the document, but appendOutput and its queue use 1000 as
    // a number of their own; change them together.
    document()->setMaximumBlockCount(1000);
    DFontSizeManager::instance()->bind(this, DFontSizeManager::T9);
    // The frame gets no edit: with output set it takes its bands from bandsInView instead of
    // walking a QTextEdit layout.
    backgroundFrame = new DebuggingLogsFrame(nullptr, this);
    backgroundFrame->output = this;
    backgroundFrame->lower();
}

// Walks from the first visible block to the bottom of the viewport, so the cost depends on what is
// in view and not on the length of the log. Blocks without a background brush are left out.
QVector<DebuggingLogsOutput::Band> DebuggingLogsOutput::bandsInView() const
{
    QVector<Band> bands;
    // Moves block geometry from content coordinates to those of the viewport; a first block
    // scrolled partly out of view gets a negative top.
    const QPointF offset = contentOffset();
    const int bottom = viewport()->height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF rect = blockBoundingGeometry(block).translated(offset);
        if (rect.top() > bottom)
            break;
        const QBrush background = block.blockFormat().background();
        if (background.style() != Qt::NoBrush)
            bands.append({rect, background.color()});
    }
    return bands;
}

void DebuggingLogsOutput::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    backgroundFrame->setGeometry(0, 0, width(), height());
}

CustomSplitterHandle::CustomSplitterHandle(Qt::Orientation orientation, QSplitter *parent)
    : QSplitterHandle(orientation, parent)
    , arrowButton(new DIconButton(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    arrowButton->setIcon(BuiltinIcons::themeIcon(QStringLiteral("zel_arrow_up")));
    arrowButton->setFixedSize(20, 12);
    arrowButton->setIconSize(QSize(10, 5));
    arrowButton->setCursor(Qt::PointingHandCursor);
    arrowButton->setAccessibleName(QStringLiteral("splitter_arrow_btn"));
    layout->addWidget(arrowButton, 0, Qt::AlignCenter);
    connect(arrowButton, &QAbstractButton::clicked, this, &CustomSplitterHandle::toggle);
}

// Closing stores the sizes and opening puts them back: with {300, 100} stored, a click gives the
// lower pane 0 and the next click returns its 100.
void CustomSplitterHandle::toggle()
{
    QSplitter *owner = splitter();
    if (owner->count() < 2 || !owner->widget(1))
        return;
    // A height of 0 is what marks the pane as closed; no separate flag is kept.
    if (owner->widget(1)->height() == 0) {
        owner->setSizes(savedSizes);
    } else {
        savedSizes = owner->sizes();
        owner->setSizes({owner->height(), 0});
    }
}

// Reads open or closed from the pane's real height, so the shape and the arrow follow dragging as
// well as clicks on the arrow.
void CustomSplitterHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Open: the handle is the rounded top of the hints pane below it. Closed: it stands
    // alone, rounded all round.
    const bool open = splitter()->count() >= 2 && splitter()->widget(1)->height() >= 1;
    paintTranslucentBackground(this, painter, true, !open);
    // The icon is changed only when the state flips. Setting it on each paint would ask for yet
    // another repaint from within painting.
    if (open && !arrowDown) {
        arrowButton->setIcon(BuiltinIcons::themeIcon(QStringLiteral("zel_arrow_down")));
        arrowDown = true;
    } else if (!open && arrowDown) {
        arrowButton->setIcon(BuiltinIcons::themeIcon(QStringLiteral("zel_arrow_up")));
        arrowDown = false;
    }
}

// QSplitter calls this itself when it needs a handle for a widget, so the override alone brings in
// the custom handle.
QSplitterHandle *CustomSPitter::createHandle()
{
    return new CustomSplitterHandle(orientation(), this);
}

DebuggingLogsView::DebuggingLogsView(QWidget *parent)
    : QWidget(parent)
    , logEdit(new DebuggingLogsOutput(this))
    , hintsView(new DebuggingLogsEdit(this))
    , splitter(new CustomSPitter(Qt::Vertical, this))
    , pageStack(new QStackedWidget(this))
{
    // Single shot, because queueDrain starts it again for each wait; the waits are 16 ms at most,
    // hence the precise timer type.
    drainTimer.setSingleShot(true);
    drainTimer.setTimerType(Qt::PreciseTimer);
    connect(&drainTimer, &QTimer::timeout, this, &DebuggingLogsView::drainPending);
    setAccessibleName(QStringLiteral("debugging_logs_view"));
    logEdit->setAccessibleName(QStringLiteral("debugging_logs_edit"));
    hintsView->setAccessibleName(QStringLiteral("debugging_hints_view"));
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignTop);
    layout->setSpacing(20);
    layout->setContentsMargins(10, 0, 10, 10);

    auto iconButton = [this](const QString &icon, const QString &tip) {
        auto *button = new CustomPushbutton(this);
        button->setFixedSize(20, 20);
        button->setIconSize(QSize(20, 20));
        button->setFlat(true);
        button->setIcon(BuiltinIcons::themeIcon(icon));
        button->setToolTip(tip);
        return button;
    };
    auto *clear = iconButton(QStringLiteral("zel_refresh_terminal"), tr("Clear Log"));
    clear->setAccessibleName(QStringLiteral("clear_log_btn"));
    auto *open = iconButton(QStringLiteral("zel_show_winelogs"), tr("Open folder of log"));
    open->setAccessibleName(QStringLiteral("open_log_folder_btn"));
    connect(clear, &QAbstractButton::clicked, this, &DebuggingLogsView::clearLogs);
    connect(open, &QAbstractButton::clicked, this, &DebuggingLogsView::openLogFolder);

    layout->addSpacing(20);
    auto *title = new QLabel(tr("Debug Log"), this);
    DFontSizeManager::instance()->bind(title, DFontSizeManager::T5, 63);
    applyTitleColor(title);
    // The title is the context object, so the connection ends with it and the lambda cannot
    // outlive the label it captured.
    connect(Lyr::Gui::DGuiApplicationHelper::instance(), &Lyr::Gui::DGuiApplicationHelper::themeTypeChanged, title,
            [title] { applyTitleColor(title); });
    layout->addWidget(title);

    auto *box = new DFrame(this);
    box->setFrameRounded(true);
    box->setBackgroundRole(Lyr::Gui::DPalette::ItemBackground);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(10, 4, 10, 4);
    header->addStretch(1);
    header->addWidget(open);
    header->addWidget(clear);
    boxLayout->addLayout(header);
    auto *line = new QFrame(box);
    line->setFrameShape(QFrame::HLine);
    boxLayout->addWidget(line);
    boxLayout->addWidget(pageStack, 1);
    layout->addWidget(box, 1);

    auto *empty = new DebuggingLogsFrame(nullptr, pageStack);
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setAlignment(Qt::AlignCenter);
    auto *picture = new QLabel(empty);
    picture->setFixedSize(248, 148);
    picture->setScaledContents(true);
    picture->setPixmap(BuiltinIcons::themeIcon(QStringLiteral("zel_logs_empty")).pixmap(248, 148));
    emptyLayout->addWidget(picture, 0, Qt::AlignHCenter | Qt::AlignTop);
    emptyLayout->addSpacing(22);
    auto *emptyText = new DLabel(tr("No debugging logs yet"), empty);
    emptyText->setForegroundRole(QPalette::PlaceholderText);
    emptyLayout->addWidget(emptyText, 0, Qt::AlignHCenter | Qt::AlignTop);
    pageStack->addWidget(empty);

    auto *logsPage = new QWidget(pageStack);
    auto *logsLayout = new QVBoxLayout(logsPage);
    logsLayout->setContentsMargins(0, 0, 0, 0);
    logsLayout->setSpacing(0);
    splitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    splitter->addWidget(logEdit);
    splitter->addWidget(hintsView);
    splitter->setHandleWidth(20);
    splitter->setSizes({1, 6});
    logsLayout->addWidget(splitter);
    pageStack->addWidget(logsPage);

    // The hints frame paints the translucent shape with a round bottom, which continues the round
    // top of the splitter handle. Automatic filling stays off, or a solid colour would lie behind
    // it.
    hintsView->backgroundFrame->drawBackground = true;
    hintsView->backgroundFrame->setAutoFillBackground(false);
    logEdit->backgroundFrame->applyFrameBackground();
    empty->applyFrameBackground();
    connect(hintsView, &QTextBrowser::anchorClicked, this, &DebuggingLogsView::anchorClicked);
    // Needs both panes, the splitter and the two pages in place, as it touches them all.
    clearLogs();
}

// Writes the lines from begin up to but not including end at the bottom of the pane and makes room
// for them at the top first. The document ends in an empty block before and after the call, which
// is what the next line is written into. Callers open the edit block, so that several calls can
// count as one edit.
void DebuggingLogsView::putLines(QTextCursor &cursor, const QList<QPair<QString, LineColor>> &lines, int begin,
                                 int end)
{
    QTextDocument *document = logEdit->document();
    // The pane keeps its last 1000 blocks, the last one the empty block the next line goes
    // into: of more lines than that only the last ones stay.
    begin = qMax(begin, end - (document->maximumBlockCount() - 1));
    // Reached with an empty range, where there is nothing to write and nothing may be trimmed.
    if (begin >= end)
        return;
    QTextCharFormat normal;
    normal.setForeground(normalColor);
    QTextCharFormat error;
    error.setForeground(errorColor);
    // With alpha 0 the pane itself draws nothing for the block; the format only carries the colour
    // to the frame beneath, which paints it faintly over the full width.
    QColor bandColor = errorColor;
    bandColor.setAlpha(0);
    QTextBlockFormat band;
    band.setBackground(bandColor);
    const QTextBlockFormat plain;
    // The blocks the new lines push out are removed from the top here, in one cursor
    // operation: the document's own trimming walks them a block at a time and lays each
    // one out on the way.
    const int excess = document->blockCount() + (end - begin) - document->maximumBlockCount();
    // The excess is how many blocks would be over the limit: 950 blocks and 100 new lines make 50.
    // If it reaches all the written lines, as with 1000 blocks and 999 new lines, the whole text
    // is dropped, leaving one empty block.
    if (excess >= document->blockCount() - 1) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
    } else if (excess > 0) {
        // Blocks are numbered from 0, so with an excess of 50 blocks 0 to 49 go and number 50 is
        // the first to stay.
        const QTextBlock newFirst = document->findBlockByNumber(excess);
        // Copied before the removal, which joins this block with the old first one; otherwise an
        // ordinary line could end up with the band of a removed error line.
        const QTextBlockFormat blockFormat = newFirst.blockFormat();
        const QTextCharFormat blockCharFormat = newFirst.charFormat();
        cursor.setPosition(0);
        cursor.setPosition(newFirst.position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        // The block that is now the first keeps its own format.
        cursor.setBlockFormat(blockFormat);
        cursor.setBlockCharFormat(blockCharFormat);
    }
    cursor.movePosition(QTextCursor::End);
    for (int i = begin; i < end; ++i) {
        const bool isError = lines.at(i).second == LineColor::Error;
        // The cursor sits in the empty last block: it takes this line's format, and the
        // block after it starts plain.
        cursor.setBlockFormat(isError ? band : plain);
        cursor.insertText(lines.at(i).first, isError ? error : normal);
        // Both formats are passed explicitly, since a new block would otherwise inherit the error
        // band of the line above.
        cursor.insertBlock(plain, QTextCharFormat());
    }
}

// Hands the pane a cursor standing at the end and scrolls to it, so each append brings the newest
// line into view. It is called once the edit block is closed, when the layout is up to date.
void DebuggingLogsView::showEnd(const QTextCursor &cursor)
{
    logEdit->setTextCursor(cursor);
    logEdit->ensureCursorVisible();
}

// Puts the lines in at once, without going through pending; meant for short lists, as nothing here
// limits the time taken.
void DebuggingLogsView::appendLines(const QList<QPair<QString, LineColor>> &lines)
{
    if (lines.isEmpty())
        return;
    QTextCursor cursor(logEdit->document());
    cursor.beginEditBlock();
    putLines(cursor, lines, 0, lines.size());
    cursor.endEditBlock();
    showEnd(cursor);
}

void DebuggingLogsView::appendOutput(const QString &text)
{
    // Only the last 1000 shown lines of a piece can stay in the pane: the piece is read
    // from its end, and older lines are not even cut out of it, so a burst of output never
    // holds up the window.
    QList<QPair<QString, LineColor>> lines;
    // Here end is the position just past a line, and the loop steps to the newline before it until
    // it falls below 0. For "a\nbc" it takes "bc" from 2 to 4, then "a" from 0 to 1. A trailing
    // newline yields an empty line, which is classified like the others. At end 0 no search is
    // made, as lastIndexOf treats -1 as the last character and would find the same newline again.
    for (int end = text.size(); end >= 0 && lines.size() < 1000;) {
        const int start = end > 0 ? text.lastIndexOf(QLatin1Char('\n'), end - 1) + 1 : 0;
        QString line = text.mid(start, end - start);
        const DebugRunRules::LineKind kind = DebugRunRules::classifyLine(line);
        // Skipped lines do not count towards the 1000, so the search goes further back to make up
        // for them.
        if (kind != DebugRunRules::LineKind::Skip)
            lines.prepend({line, kind == DebugRunRules::LineKind::Error ? LineColor::Error : LineColor::Normal});
        end = start - 1;
    }
    // Put in the pane a turn of the event loop at a time, so the window keeps answering.
    pending += lines;
    // Drops the oldest waiting lines: 700 waiting and 500 new make 1200, of which the first 200
    // go, as they would be pushed out of the pane anyway.
    if (pending.size() > 1000)
        pending.erase(pending.begin(), pending.end() - 1000);
    if (!pending.isEmpty())
        queueDrain();
}

// Schedules one call of drainPending, however often it is asked; drainQueued stays set until that
// call begins.
void DebuggingLogsView::queueDrain()
{
    if (drainQueued)
        return;
    drainQueued = true;
    // At most one edit of the pane per frame: output that arrives in between waits and is
    // put in together (of a fast stream only the lines that stay in the pane), so the
    // window has the rest of the frame for painting and input.
    const qint64 frameMs = 16;
    // If the last drain began 5 ms ago, 11 ms remain to wait. Before the first drain the clock is
    // not valid and there is no wait.
    const qint64 wait = lastDrain.isValid() ? frameMs - lastDrain.elapsed() : 0;
    // Even without a wait the drain is queued and not called directly, so the caller returns to
    // the event loop first.
    if (wait > 0)
        drainTimer.start(int(wait));
    else
        QMetaObject::invokeMethod(this, &DebuggingLogsView::drainPending, Qt::QueuedConnection);
}

void DebuggingLogsView::drainPending()
{
    // Cleared before the early return: clearLogs may have emptied pending after this call was
    // scheduled, and later output must still be able to queue a drain.
    drainQueued = false;
    if (pending.isEmpty())
        return;
    // Taken at the start, so the 16 ms run from the beginning of one drain to the beginning of the
    // next and include the time spent here.
    lastDrain.start();
    // Lines go in a slice at a time until this turn's share of time is spent, all in one
    // edit of the document, so every turn of the event loop stays short and the window
    // paints between them.
    const int slice = 100;
    const qint64 budgetNs = 4 * 1000 * 1000;
    QElapsedTimer clock;
    clock.start();
    QTextCursor cursor(logEdit->document());
    cursor.beginEditBlock();
    int taken = 0;
    // The first slice goes in whatever the clock says, so each turn makes progress. Time is
    // checked only between slices: 250 lines go as 100, 100 and 50 unless the 4 ms run out
    // earlier.
    while (taken < pending.size() && (taken == 0 || clock.nsecsElapsed() < budgetNs)) {
        const int count = qMin(slice, pending.size() - taken);
        putLines(cursor, pending, taken, taken + count);
        taken += count;
    }
    cursor.endEditBlock();
    showEnd(cursor);
    // Only what was written leaves the queue; the rest keeps its order and waits for the drain
    // queued next.
    pending.erase(pending.begin(), pending.begin() + taken);
    if (!pending.isEmpty())
        queueDrain();
}

void DebuggingLogsView::appendErrorLine(const QString &text)
{
    appendLines({{text, LineColor::Error}});
}

void DebuggingLogsView::appendLine(const QString &text)
{
    appendLines({{text, LineColor::Normal}});
}

void DebuggingLogsView::setHintsVisible(bool visible)
{
    if (visible) {
        // Gives the hints the lowest 100 pixels, {400, 100} at a height of 500, in place of any
        // division set by dragging.
        splitter->setSizes({splitter->height() - 100, 100});
        hintsView->show();
    } else {
        hintsView->hide();
    }
}

// Tells whether the hints would show if the view were shown, so it works before the window is
// visible. It is also false while the empty page is in front, since the stack hides the page that
// holds the hints.
bool DebuggingLogsView::isHintsVisible() const
{
    return hintsView->isVisibleTo(const_cast<DebuggingLogsView *>(this));
}

// Goes in at the pane's own text cursor, which is not necessarily the end of the text.
void DebuggingLogsView::insertHintsHtml(const QString &html)
{
    hintsView->textCursor().insertHtml(html);
}

void DebuggingLogsView::clearHints()
{
    hintsView->clear();
}

void DebuggingLogsView::clearLogs()
{
    // Waiting lines belong to the cleared log and would otherwise appear after it at the next
    // drain.
    pending.clear();
    logEdit->clear();
    hintsView->clear();
    pageStack->setCurrentIndex(0);
    setHintsVisible(false);
    // Without this, clearing twice with no text in between would leave two handlers connected.
    disconnect(firstTextConnection);
    firstTextConnection = connect(logEdit, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged also comes when the document is emptied, so the handler waits for real
        // content, turns to the logs page once and then disconnects itself.
        if (!logEdit->document()->isEmpty() && pageStack->currentIndex() == 0) {
            pageStack->setCurrentIndex(1);
            disconnect(firstTextConnection);
        }
    });
}

// Works in steps, each started by the end of the one before: look for the log tool, run it on the
// path, and fall back to the file manager if either step fails. Both processes are children of the
// view and do not outlive it.
void DebuggingLogsView::openLogFolder()
{
    if (logPath.isEmpty()) {
        qWarning() << "wine logs to be opened is empty";
        return;
    }
    // The log tool is looked up without waiting on the GUI thread.
    auto *which = new QProcess(this);
    // Copied, because logPath may have changed by the time the processes finish.
    const QString path = logPath;
    connect(which, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, which, path](int code, QProcess::ExitStatus status) {
                which->deleteLater();
                // which reports a missing program through a non-zero exit code, not through a
                // process error.
                if (status != QProcess::NormalExit || code != 0) {
                    qWarning() << "kavlin-wine-logtool is not installed";
                    showInFileManager(path);
                    return;
                }
                qInfo() << "open wine logs folder: " << path;
                auto *tool = new QProcess(this);
                connect(tool, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), tool,
                        [tool, path](int toolCode, QProcess::ExitStatus toolStatus) {
                            tool->deleteLater();
                            if (toolStatus != QProcess::NormalExit || toolCode != 0) {
                                qWarning() << "open wine logs folder failed";
                                showInFileManager(path);
                            }
                        });
                // A tool that is found but cannot be started never finishes: it is
                // handled here, as a failed one.
                connect(tool, &QProcess::errorOccurred, tool, [tool, path](QProcess::ProcessError error) {
                    // A crash is reported here and through finished as well; handling it in both
                    // places would open the file manager twice.
                    if (error != QProcess::FailedToStart)
                        return;
                    tool->deleteLater();
                    qWarning() << "open wine logs folder failed";
                    showInFileManager(path);
                });
                // Started only after the handlers are connected, since a failure can be reported
                // from within start().
                tool->start(QStringLiteral("kavlin-wine-logtool"), {QStringLiteral("-l"), path});
            });
    // Covers the case that which itself cannot be started, for which finished is never emitted.
    connect(which, &QProcess::errorOccurred, this, [which, path](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            which->deleteLater();
            qWarning() << "kavlin-wine-logtool is not installed";
            showInFileManager(path);
        }
    });
    which->start(QStringLiteral("which"), {QStringLiteral("kavlin-wine-logtool")});
}
