/*
 * Draws the component list of the offline dialogs and keeps the header's check box and the empty
 * label in step with the model. A press on a row's box goes through the delegate to the model. A
 * press on the header's box goes out as a signal, which attachModel turns into a change of each
 * row. The model's change signals come back through syncHeaderCheckState, which counts the checked
 * rows and sets the header without emitting a click, so the circle ends there. The model holds the
 * check states; the header keeps just the summary it paints.
 */
#include "offlinecomponentslistview.h"

#include "checklistparts.h"
#include "offlinecomponentsmodel.h"

#include <gui/dguiapplicationhelper.h>
#include <widget/dfontsizemanager.h>
#include <widget/dframe.h>
#include <widget/dpalettehelper.h>
#include <widget/dstyle.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QTimer>

using Lyr::Gui::DGuiApplicationHelper;
using Lyr::Gui::DPalette;
using Lyr::Widget::DFontSizeManager;
using Lyr::Widget::DPaletteHelper;
using Lyr::Widget::DStyle;

// --- Delegate -------------------------------------------------------------------------------

OfflineComponentsItemDelegate::OfflineComponentsItemDelegate(QObject *parent)
    : CheckListItemDelegate(36, parent)
{
}

void OfflineComponentsItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    // The option is const, so beginCell works on a copy; rect, font and text are read from that
    // copy below.
    QStyleOptionViewItem opt = option;
    const QPalette::ColorGroup group = beginCell(painter, &opt, index);
    const QPalette palette = DGuiApplicationHelper::instance()->applicationPalette();

    if (index.column() == 0) {
        // The opacity stays in force until the restore at the end, so it fades just this row's
        // box.
        if (!(index.flags() & Qt::ItemIsEnabled))
            painter->setOpacity(0.5);
        CheckListParts::paintCheckBox(painter, opt, index.data(Qt::CheckStateRole).toInt() == Qt::Checked,
                                      false, styleOf(opt));
    } else {
        // For a cell from x 0 to 299 the text area runs from 10 to 279, and the status box below
        // starts at 279 - 10 - 100 = 169.
        const QRect textRect = opt.rect.adjusted(10, 0, -20, 0);
        const QString text = opt.fontMetrics.elidedText(opt.text, opt.textElideMode, textRect.width());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        const QVariant status = index.data(OfflineComponentsModel::StatusTextRole);
        // A row without a status yields an invalid variant and shows the name alone.
        if (status.isValid()) {
            painter->setPen(palette.color(group, QPalette::Highlight));
            painter->setFont(DFontSizeManager::instance()->get(DFontSizeManager::T9, opt.font));
            const QRect statusRect(textRect.right() - 10 - 100, textRect.top(), 100, textRect.height());
            painter->drawText(statusRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, status.toString());
        }
    }
    // Drops the opacity, pen and font set above, which would otherwise carry over into the next
    // cell.
    painter->restore();
}


// The argument checked is the state before the press, so its opposite goes to the model. With a
// model of another type the cast gives null and nothing happens.
void OfflineComponentsItemDelegate::toggleCheck(QAbstractItemModel *model, const QModelIndex &index, bool checked)
{
    // The model checks or unchecks the dependencies with the component.
    if (auto *components = qobject_cast<OfflineComponentsModel *>(model))
        components->setComponentChecked(components->componentNameAt(index.row()), !checked);
}

// --- Header ---------------------------------------------------------------------------------

OfflineComponentsHeaderView::OfflineComponentsHeaderView(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{
}

void OfflineComponentsHeaderView::setCheckState(Qt::CheckState state)
{
    // An unchanged state costs no repaint, which matters because a click on the header can lead
    // here once per changed row.
    if (state == m_checkState)
        return;
    m_checkState = state;
    viewport()->update();
}

QRect OfflineComponentsHeaderView::checkBoxRect() const
{
    const int width = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    const int height = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    // Must match the box drawn in paintSection, or clicks would miss it. With a section 40 wide at
    // 0, a header 36 high and a 16 by 16 indicator, the box starts at (12, 10). The local height
    // hides the method, hence this->height().
    return QRect(sectionViewportPosition(0) + (sectionSize(0) - width) / 2, (this->height() - height) / 2,
                 width, height);
}

void OfflineComponentsHeaderView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && checkBoxRect().contains(event->pos())) {
        // A partly checked box becomes checked, so the first click on a mixed list checks
        // everything and the second clears it.
        m_checkState = m_checkState == Qt::Checked ? Qt::Unchecked : Qt::Checked;
        viewport()->update();
        Q_EMIT headerCheckBoxClicked(m_checkState);
        // The press ends here; the base class would also treat it as a press on the section.
        return;
    }
    QHeaderView::mousePressEvent(event);
}

void OfflineComponentsHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(1);
    const DPalette palette = DPaletteHelper::instance()->palette(this);
    const QPalette::ColorGroup group = this->palette().currentColorGroup();
    const int radius = DStyle::frameRadius(this);
    const int margin = DStyle::pixelMetric(style(), DStyle::PM_ContentsMargins, nullptr, this);

    // The first and the last visible section round their outer top corner.
    int firstVisible = -1;
    // Counted in visual order, since sections can be hidden or moved and the logical index does
    // not tell which one is at the edge.
    int lastVisible = -1;
    for (int visual = 0; visual < count(); ++visual) {
        // Qualified because the parameter logicalIndex hides the method of that name.
        if (isSectionHidden(QHeaderView::logicalIndex(visual)))
            continue;
        if (firstVisible < 0)
            firstVisible = visual;
        lastVisible = visual;
    }
    const int visual = visualIndex(logicalIndex);
    const QRect band = rect.adjusted(0, 0, 0, -1);
    QPainterPath path;
    path.addRoundedRect(band, radius, radius);
    const QSize corner(radius, radius);
    QPainterPath square;
    // Square patches cover the corners that must not be round. With three visible sections the
    // first keeps its top left corner round, the last its top right, and the middle one neither.
    if (visual != firstVisible)
        square.addRect(QRect(band.topLeft(), corner));
    if (visual != lastVisible)
        square.addRect(QRect(QPoint(band.right() - radius + 1, band.top()), corner));
    // This strip squares both bottom corners in every section, so the header meets the rows with a
    // straight edge.
    square.addRect(QRect(QPoint(band.left(), band.bottom() - radius + 1), QSize(band.width(), radius)));
    QColor base = palette.color(group, QPalette::Base);
    base.setAlphaF(0.7);
    painter->setPen(Qt::NoPen);
    // United into one path because the colour is translucent: filling the two shapes separately
    // would darken the places where they overlap.
    painter->fillPath(path.united(square), base);

    const QRect bottomLine(rect.left(), rect.top() + rect.height(), rect.width(), 1);
    // The Window colour goes down first, so a translucent border colour blends with it and not
    // with what was painted before.
    painter->fillRect(bottomLine, palette.color(group, QPalette::Window));
    painter->fillRect(bottomLine, palette.color(group, DPalette::FrameBorder));
    if (visual > 0) {
        // At a height of 36 the separator is 21 high, leaving 8 pixels above and 7 below.
        const QRect separator(rect.left(), rect.top() + 8, 1, rect.height() - 15);
        painter->fillRect(separator, palette.color(group, QPalette::Window));
        painter->fillRect(separator, palette.color(group, DPalette::FrameBorder));
    }

    const QPalette textPalette = DGuiApplicationHelper::instance()->applicationPalette();
    // The titles look active while any window of this application is active, whereas the band
    // follows the widget's own colour group.
    const QPalette::ColorGroup textGroup = QApplication::activeWindow() ? QPalette::Active : QPalette::Inactive;
    painter->setPen(textPalette.color(textGroup, QPalette::Text));
    if (logicalIndex == 0) {
        QStyleOptionButton box;
        box.state = QStyle::State_Enabled;
        box.state |= m_checkState == Qt::Checked          ? QStyle::State_On
                     : m_checkState == Qt::PartiallyChecked ? QStyle::State_NoChange
                                                            : QStyle::State_Off;
        box.rect = QRect(0, 0, style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this),
                         style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this));
        box.rect.moveCenter(rect.center());
        style()->drawControl(QStyle::CE_CheckBox, &box, painter, this);
    } else {
        // Keeps the title clear of the sort arrow: with a margin of 10 the text ends 28 pixels
        // before the section's right edge.
        const int right = isSortIndicatorShown() && sortIndicatorSection() == logicalIndex
                              ? rect.right() - 2 * margin - 8
                              : rect.right();
        const QRect textRect(QPoint(rect.left() + margin, rect.top()), QPoint(right, rect.bottom() - 1));
        const QString title = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString()
                                      : QString();
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    }
    painter->restore();
}

// Counts column 0 of the top-level rows. Of three rows, none checked gives unchecked, one or two
// give partly checked, three give checked.
void syncHeaderCheckState(QAbstractItemModel *model, OfflineComponentsHeaderView *header)
{
    if (!model || !header)
        return;
    const int rows = model->rowCount();
    int checked = 0;
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model->index(row, 0);
        bool ok = false;
        // A row without a check state converts to 0 with ok false and counts as not checked.
        if (index.isValid() && model->data(index, Qt::CheckStateRole).toInt(&ok) == Qt::Checked && ok)
            ++checked;
    }
    // The test for no rows comes first, as 0 checked of 0 rows would also satisfy "all checked".
    const Qt::CheckState wanted = rows == 0 || checked == 0 ? Qt::Unchecked
                                  : checked == rows        ? Qt::Checked
                                                           : Qt::PartiallyChecked;
    header->setCheckState(wanted);
}

// --- View -----------------------------------------------------------------------------------

OfflineComponentsListView::OfflineComponentsListView(QWidget *parent)
    : CheckListView(parent)
    , m_header(new OfflineComponentsHeaderView(Qt::Horizontal, this))
{
    setAccessibleName(QStringLiteral("fileassociations_listview"));
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_header->setFixedHeight(36);
    CheckListParts::setUpListView(this, m_header);

    m_emptyLabel = new QLabel(QStringLiteral("No contents"), this);
    m_emptyLabel->setTextFormat(Qt::PlainText);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);
    DFontSizeManager::instance()->bind(m_emptyLabel, DFontSizeManager::T7);
    m_emptyLabel->hide();
    addBackgroundFrame();
    // Label and viewport are siblings inside the view, so their stacking order decides which one
    // covers the other.
    m_emptyLabel->stackUnder(viewport());
    setItemDelegate(new OfflineComponentsItemDelegate(this));
    setMouseTracking(true);
}

void OfflineComponentsListView::setEmptyText(const QString &text)
{
    m_emptyLabel->setText(text);
}

QString OfflineComponentsListView::emptyText() const
{
    return m_emptyLabel->text();
}

void OfflineComponentsListView::setEmptyVisible(bool visible)
{
    // Label and rows exclude each other: the viewport and the header are hidden exactly while the
    // label is shown.
    m_emptyLabel->setVisible(visible);
    if (visible)
        m_emptyLabel->raise();
    viewport()->setVisible(!visible);
    m_header->setVisible(!visible);
}

bool OfflineComponentsListView::isEmptyVisible() const
{
    // Asks for the label's own flag, not isVisible(), which would be false as long as the dialog
    // itself is not on screen.
    return !m_emptyLabel->isHidden();
}

void OfflineComponentsListView::updateOverlayGeometry()
{
    // The corner points are inclusive, so a view 400 wide gives a right edge of 399 and an area of
    // the full width.
    const QRect area(QPoint(0, 0), QPoint(width() - 1, height() - 1));
    backgroundFrame()->setGeometry(area);
    m_emptyLabel->setGeometry(area);
}

// Call it once per view: each call adds connections and removes none.
void OfflineComponentsListView::attachModel(OfflineComponentsModel *model)
{
    setModel(model);
    // The state arrives by value. While the loop runs, dataChanged may turn the header partly
    // checked after the first row, yet the remaining rows still get the state that was clicked.
    connect(m_header, &OfflineComponentsHeaderView::headerCheckBoxClicked, model, [model](Qt::CheckState state) {
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString name = model->componentNameAt(row);
            // Unlocks the row before setting it, so locked rows take part in a click on the header
            // as well.
            model->setComponentEnabled(name, true);
            model->setComponentChecked(name, state == Qt::Checked);
        }
    });
    connect(model, &QAbstractItemModel::dataChanged, this, [this, model] { syncHeaderCheckState(model, m_header); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this, model] {
        syncHeaderCheckState(model, m_header);
        setEmptyVisible(model->rowCount() == 0);
    });
    // The signal comes after the removal, so rowCount() is already the new count and removing the
    // last row brings up the label.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this, model] {
        setEmptyVisible(model->rowCount() == 0);
        syncHeaderCheckState(model, m_header);
    });
    // Rows already in the model send no signal, so the header and the label are set once by hand.
    syncHeaderCheckState(model, m_header);
    setEmptyVisible(model->rowCount() == 0);
}
