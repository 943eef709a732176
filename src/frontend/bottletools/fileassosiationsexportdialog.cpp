/*
 * Shows a bottle's file associations as a table of check boxes and sends the checked extensions to
 * the backend when the dialog is accepted. execForBottle gets the dialog from showForBottle, fills
 * it through loadAssociations and runs it modally. The check state in column 0 of the model is
 * what the parts share: the delegate draws and toggles it, the list view rewrites it while a band
 * is dragged, and exportCheckedAssociations reads it at the end. Loading has to come before
 * exporting, because it sets the bottle name that the export sends.
 */
#include "fileassosiationsexportdialog.h"

#include "checklistparts.h"
#include "fileassociations.h"

#include <backend/bottlereaders.h>
#include <backend/bottlesconfig.h>
#include <widgets/boundedimage.h>
#include <widgets/builtinicons.h>
#include <gui/dguiapplicationhelper.h>
#include <widget/dframe.h>
#include <widget/dmessagemanager.h>

#include <QApplication>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRubberBand>
#include <QStandardItemModel>
#include <QTimer>

using Lyr::Gui::DGuiApplicationHelper;
using Lyr::Widget::DDialog;

namespace {

const QString headerStyle = QStringLiteral(
    "QHeaderView::section {     background-color: transparent;     border: none;     border-left: none;     "
    "border-right: none;     border-top: none;     border-bottom: none; } QHeaderView::section:horizontal {     "
    "border-right: none; } QHeaderView {     background-color: transparent;     border: none; }");

// The picture of an association's row until its program's own is decoded (off the GUI
// thread), and when it has none: the desktop theme's picture of the file type, else the
// default program picture, so that no row stands without one.
QIcon fileTypeIcon(const QString &extension)
{
    // Only the name is matched, so no such file has to exist: ".txt" is looked up as "file.txt".
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("file") + extension, QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault()) {
        // The type's own icon name is tried before the generic one, which stands for a whole
        // family of types.
        for (const QString &name : {type.iconName(), type.genericIconName()}) {
            const QIcon themed = BuiltinIcons::themeIcon(name);
            if (!themed.isNull())
                return themed;
        }
    }
    return BuiltinIcons::themeIcon(QStringLiteral("zel_app_default_icon"));
}

} // namespace

// --- Delegate -------------------------------------------------------------------------------

FileAssosiationsItemDelegate::FileAssosiationsItemDelegate(QObject *parent)
    : CheckListItemDelegate(40, parent)
{
}

void FileAssosiationsItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    beginCell(painter, &opt, index);

    if (index.column() == 0) {
        CheckListParts::paintCheckBox(painter, opt, index.data(Qt::CheckStateRole).toInt() == Qt::Checked, true,
                                      styleOf(opt));
    } else if (index.column() == 1) {
        if (!opt.icon.isNull()) {
            // Centres an 18-pixel icon: in a row 40 pixels high, 11 remain above and 11 below; in
            // a cell 50 wide, 16 remain on each side.
            const QRect iconRect(opt.rect.left() + (opt.rect.width() - 18) / 2, opt.rect.top() + 11, 18, 18);
            opt.icon.paint(painter, iconRect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        }
    } else {
        // The margins take 30 pixels off the width, so a cell 120 wide elides its text at 90.
        const QRect textRect = opt.rect.adjusted(10, 0, -20, 0);
        const QString text = opt.fontMetrics.elidedText(opt.text, opt.textElideMode, textRect.width());
        painter->drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
    painter->restore();
}


// The checked argument is the state before the click, so the opposite is written.
void FileAssosiationsItemDelegate::toggleCheck(QAbstractItemModel *model, const QModelIndex &index, bool checked)
{
    model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

// --- Header ---------------------------------------------------------------------------------

void CustomHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(rect, Qt::transparent);
    const QPalette palette = DGuiApplicationHelper::instance()->applicationPalette();
    // With no active window in this application the header takes the inactive text colour.
    painter->setPen(palette.color(QApplication::activeWindow() ? QPalette::Active : QPalette::Inactive, QPalette::Text));
    const QString title = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString()
                                  : QString();
    // The left offset only narrows the width at which the title is elided; the text itself is
    // centred in the whole section. A first section 80 pixels wide starting at 0 has its right
    // edge at 79 and leaves 79 - 10 - 20 = 49 pixels for the title.
    const int left = rect.left() + (logicalIndex == 0 ? 20 : 10);
    const int width = rect.right() - 10 - left;
    painter->drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, fontMetrics().elidedText(title, Qt::ElideRight, width));
    painter->restore();
}

// --- List view ------------------------------------------------------------------------------

FileAssosiationsListView::FileAssosiationsListView(QWidget *parent)
    : CheckListView(parent)
{
    setAccessibleName(QStringLiteral("fileassociations_listview"));
    auto *header = new CustomHeaderView(Qt::Horizontal, this);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setStyleSheet(headerStyle);
    CheckListParts::setUpListView(this, header);
    addBackgroundFrame();
    setItemDelegate(new FileAssosiationsItemDelegate(this));
    // A child of the view, not of its viewport, so its coordinates count from the top of the
    // header; mouseMoveEvent has to allow for that.
    m_rubberBand = new QRubberBand(QRubberBand::Rectangle, this);
    m_rubberBand->hide();
}

QStandardItemModel *FileAssosiationsListView::standardModel() const
{
    return qobject_cast<QStandardItemModel *>(model());
}

void FileAssosiationsListView::updateOverlayGeometry()
{
    // A QRect made from two points includes both, hence the -1. A view of 500 by 300 with a header
    // 36 high gets a frame of 500 by 264 starting right below the header.
    backgroundFrame()->setGeometry(QRect(QPoint(0, header()->height()), QPoint(width() - 1, height() - 1)));
}

// Prepares a possible band selection: remembers where the press was and the check state of each
// checkable row. Nothing is toggled here, since the press may still turn out to be a plain click.
void FileAssosiationsListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        BackgroundTreeView::mousePressEvent(event);
        return;
    }
    m_pressPos = event->pos();
    m_isDragging = false;
    m_rubberBand->setGeometry(QRect(m_pressPos, QSize()));
    m_rubberBand->hide();
    m_savedCheckStates.clear();
    if (QStandardItemModel *items = standardModel()) {
        for (int row = 0; row < items->rowCount(); ++row) {
            const QStandardItem *check = items->item(row, 0);
            if (check && check->isCheckable())
                m_savedCheckStates.insert(row, check->data(Qt::CheckStateRole).toInt());
        }
    }
    // Passed on after the states are saved, so that nothing the base class does with the press
    // gets into the snapshot.
    BackgroundTreeView::mousePressEvent(event);
}

// Once the pointer has moved far enough, each move recomputes the check states of the visible rows
// from the snapshot of the press. Working from the snapshot instead of the current states keeps a
// row from flipping back and forth with every event, and lets it return to its old state when the
// band shrinks away from it.
void FileAssosiationsListView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        BackgroundTreeView::mouseMoveEvent(event);
        return;
    }
    if (!m_isDragging) {
        // The distance is the sum of both axes and has to exceed the limit: with a limit of 10, a
        // move by (6, 4) is still a click and one by (6, 5) starts the band.
        if ((event->pos() - m_pressPos).manhattanLength() <= QApplication::startDragDistance()) {
            BackgroundTreeView::mouseMoveEvent(event);
            return;
        }
        m_isDragging = true;
        m_rubberBand->show();
    }
    // Normalized because a drag up or to the left would give a rectangle of negative size, which
    // is no use for the intersection tests.
    const QRect band = QRect(m_pressPos, event->pos()).normalized();
    // Event positions count from the viewport, below the header, while the rubber band is placed
    // in the view, so it moves down by the header's height. The row tests below use the unshifted
    // band, as visualRect counts from the viewport too.
    m_rubberBand->setGeometry(band.translated(0, header()->height()));
    QStandardItemModel *items = standardModel();
    const int lastColumn = items ? items->columnCount() - 1 : 0;
    for (int row = 0; items && row < items->rowCount(); ++row) {
        QStandardItem *check = items->item(row, 0);
        const QRect first = visualRect(items->index(row, 0));
        const QRect last = visualRect(items->index(row, lastColumn));
        // Spans the first to the last column, so the band catches a row wherever it crosses it,
        // not just at the check box.
        const QRect rowRect(first.topLeft(), QPoint(last.right(), first.bottom()));
        // Rows scrolled out of sight keep the state they have, whether the band would reach them
        // or not.
        if (!rowRect.intersects(viewport()->rect()) || !check || !check->isCheckable())
            continue;
        const auto saved = m_savedCheckStates.constFind(row);
        int state;
        // Inside the band the saved state is inverted, outside it is restored. A row saved as
        // checked is unchecked while covered and checked again once the band leaves it; a row
        // without a saved state counts as unchecked.
        if (rowRect.intersects(band))
            state = saved != m_savedCheckStates.constEnd() && *saved == Qt::Checked ? Qt::Unchecked : Qt::Checked;
        else
            state = saved != m_savedCheckStates.constEnd() ? *saved : int(Qt::Unchecked);
        check->setData(state, Qt::CheckStateRole);
    }
    BackgroundTreeView::mouseMoveEvent(event);
}

// The states were written to the model during the drag, so ending it only hides the band and drops
// the snapshot; the rows keep what the last move gave them.
void FileAssosiationsListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_isDragging) {
        m_rubberBand->hide();
        m_isDragging = false;
        m_savedCheckStates.clear();
    }
    BackgroundTreeView::mouseReleaseEvent(event);
}

// --- Dialog ---------------------------------------------------------------------------------

QHash<QString, FileAssosiationsExportDialog *> FileAssosiationsExportDialog::s_dialogsByBottle;

FileAssosiationsExportDialog::FileAssosiationsExportDialog(QWidget *parent)
    : DDialog(parent)
    , m_listView(new FileAssosiationsListView(this))
    , m_model(new QStandardItemModel(this))
{
    setAccessibleName(QStringLiteral("fileassociations_export_dialog"));
    setTitle(tr("Export File Associations"));
    setMinimumWidth(500);
    setMaximumHeight(600);
    auto *spacer = new QWidget(this);
    spacer->setFixedSize(10, 24);
    addContent(spacer);
    m_listView->setModel(m_model);
    m_model->setHorizontalHeaderLabels({tr("Select"), tr("Icon"), tr("Extension"), tr("Application")});
    m_listView->setColumnWidth(0, 80);
    m_listView->setColumnWidth(1, 50);
    m_listView->setColumnWidth(2, 120);
    addContent(m_listView);
    addButton(tr("Cancel"));
    addButton(tr("Export"), true, DDialog::ButtonRecommend);
    connect(this, &QDialog::accepted, this, &FileAssosiationsExportDialog::exportCheckedAssociations);
    // "Export" is button 1: the dialog ends with result 1, which QDialog counts as accepted.
}

// Gives at most one registered dialog per bottle name: a second call while the first dialog exists
// returns that one and ignores the parent. It does not show the dialog, which is left to the
// caller.
FileAssosiationsExportDialog *FileAssosiationsExportDialog::showForBottle(const QString &bottleName, QWidget *parent)
{
    if (FileAssosiationsExportDialog *existing = s_dialogsByBottle.value(bottleName))
        return existing;
    auto *dialog = new FileAssosiationsExportDialog(parent);
    // Takes the entry out when the dialog is destroyed, by whatever route, so the table does not
    // hand out a dangling pointer. The lambda uses only the copied name, as the dialog is already
    // being torn down when it runs.
    connect(dialog, &QObject::destroyed, [bottleName] { s_dialogsByBottle.remove(bottleName); });
    s_dialogsByBottle.insert(bottleName, dialog);
    return dialog;
}

void FileAssosiationsExportDialog::execForBottle(const QString &bottleName, QWidget *parent)
{
    // exec runs its own event loop, in which the dialog can be destroyed, for instance together
    // with its parent. The guarded pointer is null then, and the deletion below is skipped.
    QPointer<FileAssosiationsExportDialog> dialog = showForBottle(bottleName, parent);
    dialog->setModal(true);
    dialog->loadAssociations(bottleName);
    dialog->exec();
    if (dialog)
        dialog->deleteLater();
}

void FileAssosiationsExportDialog::loadAssociations(const QString &bottleName)
{
    const QJsonObject associations = readBottleFileAssociations(bottleName).value_or(QJsonObject());
    if (associations.isEmpty())
        return;
    const QString folder = bottlePath(bottleName);
    const QJsonObject record = readExportedAssociations();
    // QJsonObject keeps its keys in ascending order.
    for (auto it = associations.begin(); it != associations.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        auto *check = new QStandardItem;
        auto *icon = new QStandardItem;
        icon->setIcon(fileTypeIcon(it.key()));
        auto *extension = new QStandardItem(it.key());
        auto *application = new QStandardItem(associationApplicationText(entry, it.key()));
        // Blocks editing of the text only; the check box depends on the checkable flag set next.
        for (QStandardItem *item : {check, icon, extension, application})
            item->setEditable(false);
        check->setCheckable(true);
        // The boxes start from what is exported now, so accepting without a change sends the
        // present selection again.
        check->setCheckState(isAssociationExported(record, it.key(), folder) ? Qt::Checked : Qt::Unchecked);
        m_model->appendRow({check, icon, extension, application});
        // The picture is decoded off the GUI thread and shown when it comes, unless the list
        // was filled anew meanwhile.
        const QPersistentModelIndex cell(icon->index());
        BoundedImage::loadIcon(entry.value(QStringLiteral("icon")).toString(), QSize(64, 64), this,
                               [this, cell](const QIcon &picture) {
                                   // An empty picture leaves the file type's icon in place, and a
                                   // cell whose row has gone is not written to.
                                   if (!picture.isNull() && cell.isValid())
                                       m_model->setData(cell, picture, Qt::DecorationRole);
                               });
    }
    m_listView->setColumnWidth(0, 80);
    m_listView->setColumnWidth(1, 50);
    m_listView->setColumnWidth(2, 120);
    m_bottleName = bottleName;
}

// Sends the full list of checked extensions, not just the changes since loading. The call is
// asynchronous, so this returns before the backend has answered.
void FileAssosiationsExportDialog::exportCheckedAssociations()
{
    QStringList extensions;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        bool ok = false;
        // A cell without a check state gives an invalid value; ok is false then and the row is
        // passed over.
        const int state = m_model->index(row, 0).data(Qt::CheckStateRole).toInt(&ok);
        if (ok && state == Qt::Checked)
            extensions << m_model->index(row, 2).data(Qt::DisplayRole).toString();
    }
    // The export ends after the dialog: what became of it is said over the window it came
    // from, once the backend answers (an empty list takes back an earlier export).
    QWidget *over = parentWidget();
    // Owner of the watcher and context of the connection. The dialog will not do, as execForBottle
    // deletes it once exec returns. If the parent window is destroyed before the reply, watcher
    // and connection go with it, and the lambda does not run with a dangling window pointer.
    QObject *context = over ? static_cast<QObject *>(over) : BottlesConfig::instance();
    auto *watcher = new QDBusPendingCallWatcher(
        BottlesConfig::instance()->asyncCallWithArgumentList(QStringLiteral("exportFileAssociations"), {m_bottleName, extensions}),
        context);
    connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, over, extensions] {
        // Deferred because the watcher is still emitting its signal here.
        watcher->deleteLater();
        QString text;
        QString icon = QStringLiteral(":/images/ok.svg");
        if (watcher->isError()) {
            // Some errors carry no message; the D-Bus error name then stands in, so that the text
            // does not end after the colon.
            const QString why = watcher->error().message().isEmpty() ? watcher->error().name() : watcher->error().message();
            qWarning().noquote() << "exportFileAssociations failed:" << why;
            text = tr("The file associations could not be exported: %1").arg(why);
            icon = QStringLiteral(":/images/warning.svg");
        } else if (extensions.isEmpty()) {
            text = tr("Nothing was checked: no file association of this bottle is exported.");
        } else {
            text = tr("File associations exported: %1 files now open with this bottle's programs.")
                       .arg(extensions.join(QStringLiteral(", ")));
        }
        Lyr::Widget::DMessageManager::instance()->sendMessage(over, QIcon(icon), text);
    });
    qDebug() << "export file associations" << extensions;
}
