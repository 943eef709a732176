/*
 * Hosts one item view and its model, with a header that outlives each exchange of the view. The
 * constructor installs a plain table that keeps its own header; setView() then swaps in another
 * view and hands it the shared one. The placeholder is a child of the view and dies with it, so
 * setEmptyPlaceholder() has to be called again after setView(). The frame's paintEvent() shows or
 * hides it, so a change in the model's rows takes effect there at the frame's next repaint.
 */
#include "frametableview.h"

#include "tableheaderview.h"

#include <widget/dlabel.h>
#include <widget/dpalettehelper.h>

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

using Lyr::Gui::DPalette;
using Lyr::Widget::DFrame;
using Lyr::Widget::DLabel;
using Lyr::Widget::DPaletteHelper;

FrameTableViewEmptyPlaceholder::FrameTableViewEmptyPlaceholder(const QString &text, const QIcon &icon,
                                                               QWidget *parent)
    : QWidget(parent)
    , icon(icon)
    , iconLabel(new DLabel)
    , textLabel(new DLabel)
{
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(6);
    iconLabel->setPixmap(icon.pixmap(QSize(64, 64), QIcon::Normal, QIcon::Off));
    iconLabel->setFixedSize(64, 64);
    iconLabel->setAlignment(Qt::AlignCenter);
    textLabel->setText(text);
    textLabel->setAlignment(Qt::AlignCenter);
    auto *effect = new QGraphicsOpacityEffect(textLabel);
    effect->setOpacity(0.4);
    textLabel->setGraphicsEffect(effect);
    layout->addWidget(iconLabel, 0, Qt::AlignHCenter);
    layout->addWidget(textLabel, 0, Qt::AlignHCenter);
}

QString FrameTableViewEmptyPlaceholder::text() const
{
    return textLabel->text();
}

void FrameTableViewEmptyPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const DPalette pal = DPaletteHelper::instance()->palette(this);
    painter.fillRect(rect(), pal.color(pal.currentColorGroup(), DPalette::ItemBackground));
    // Render the icon again so a theme icon follows a theme change.
    iconLabel->setPixmap(icon.pixmap(QSize(64, 64), QIcon::Normal, QIcon::Off));
}

FrameTableView::FrameTableView(QWidget *parent)
    : DFrame(parent)
    , header(nullptr)
    , bgWidget(nullptr)
    , model(nullptr)
    , view(nullptr)
{
    setAccessibleName(QStringLiteral("FrameTableView"));
    const QString name = accessibleName();

    header = new TableHeaderView(Qt::Horizontal, this);
    header->setAccessibleName(name + QStringLiteral("_tableHeaderView"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    bgWidget = new DFrame(this);
    bgWidget->setAccessibleName(name + QStringLiteral("_bgWidget"));
    bgWidget->setFrameRounded(true);
    bgWidget->setLineWidth(0);
    // The background is not in the layout: it is lowered behind its siblings here, and
    // resizeEvent() keeps it as large as the frame.
    bgWidget->lower();
    bgWidget->resize(size());

    model = new QStandardItemModel(this);

    auto *table = new QTableView(this);
    table->setAccessibleName(name + QStringLiteral("_tableView"));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setFrameShape(QFrame::NoFrame);
    table->setFocusPolicy(Qt::NoFocus);
    table->setModel(model);
    QPalette vp = table->viewport()->palette();
    // A transparent base lets the rounded background show through the table.
    vp.setBrush(QPalette::All, QPalette::Base, Qt::transparent);
    table->viewport()->setPalette(vp);
    layout->addWidget(table);
    view = table;
}

// The frame takes over both arguments: the next call schedules them for deletion, so the caller
// must not use them after that. Either may be null.
void FrameTableView::setView(QAbstractItemView *newView, QAbstractItemModel *newModel)
{
    if (view) {
        // The header belongs to the frame: take it back before the old view (which adopted
        // it) is deleted.
        if (header->parentWidget() != this) {
            header->setParent(this);
            header->hide();
        }
        view->hide();
        view->disconnect();
        // Deletion waits for the event loop, so a slot of the old view may call this method. Until
        // then the view is hidden and its signals are cut.
        view->deleteLater();
    }
    if (model) {
        disconnect(model, nullptr, this, nullptr);
        if (model != newModel)
            model->deleteLater();
    }
    view = newView;
    model = newModel;

    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setSortIndicatorShown(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    header->setFocusPolicy(Qt::TabFocus);

    // The header goes in before the model, so that the view passes the model on to it. A view that
    // is neither a table nor a tree gets no header, and only a table has sorting switched on here.
    if (auto *table = qobject_cast<QTableView *>(view)) {
        table->setHorizontalHeader(header);
        table->horizontalHeader()->setStretchLastSection(true);
        table->verticalHeader()->hide();
        table->setShowGrid(false);
        table->setSortingEnabled(true);
    } else if (auto *tree = qobject_cast<QTreeView *>(view)) {
        tree->setHeader(header);
        tree->header()->setStretchLastSection(true);
    }
    if (view) {
        view->setModel(model);
        layout()->addWidget(view);
    }
}

void FrameTableView::setEmptyPlaceholder(const QString &text, const QIcon &icon)
{
    // If the old view already took the placeholder with it, the QPointer is null and the delete
    // does nothing.
    delete placeholder.data();
    if (!view)
        return;
    placeholder = new FrameTableViewEmptyPlaceholder(text, icon, view);
    view->update();
    // The frame's own repaint is what sizes and shows the new placeholder.
    update();
}

void FrameTableView::resizeEvent(QResizeEvent *event)
{
    DFrame::resizeEvent(event);
    bgWidget->resize(size());
}

void FrameTableView::paintEvent(QPaintEvent *)
{
    if (!placeholder || !view)
        return;
    // A missing model counts as empty, and for a tree only top-level rows are counted.
    if (!model || model->rowCount() == 0) {
        // Starts below the header so that it stays visible: with a view height of 300 and a
        // viewport top of 36, the placeholder gets y = 36 and height 264. The lower bound of 0
        // covers a view shorter than its header.
        const int y = view->viewport()->geometry().top();
        placeholder->move(0, y);
        placeholder->setFixedWidth(view->width());
        placeholder->setFixedHeight(qMax(0, view->height() - y));
        placeholder->show();
        placeholder->raise();
    } else {
        placeholder->hide();
    }
}
