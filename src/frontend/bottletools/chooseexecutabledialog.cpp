/*
 * Lets the user add a program to a bottle, either from a list the backend finds or from a file on
 * the disk. loadPrograms sends an asynchronous request, and onProgramsListed fills the list when
 * the reply arrives. Row 0 is the search entry, so the program in row r is m_entries[r - 1], and
 * the model and m_entries have to grow together. Clicking row 0 opens the file dialog, while other
 * rows are just selected and then sent by the confirm button.
 */
#include "chooseexecutabledialog.h"
#include <widgets/builtinicons.h>
#include <widgets/boundedimage.h>
#include <widgets/custombuttons.h>

#include "externalprograms.h"

#include <backend/bottlereaders.h>
#include <backend/bottlesconfig.h>
#include <gui/dguiapplicationhelper.h>
#include <widget/dfontsizemanager.h>
#include <widget/dframe.h>
#include <widget/dlabel.h>
#include <widget/dlistview.h>
#include <widget/dmessagemanager.h>
#include <widget/dspinner.h>
#include <widget/dsuggestbutton.h>
#include <widget/dtitlebar.h>

#include <QApplication>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>

using Lyr::Gui::DGuiApplicationHelper;
using Lyr::Gui::DPalette;
using Lyr::Widget::DFontSizeManager;
using Lyr::Widget::DFrame;
using Lyr::Widget::DLabel;
using Lyr::Widget::DListView;
using Lyr::Widget::DSpinner;
using Lyr::Widget::DSuggestButton;
using Lyr::Widget::DTitlebar;

namespace ChooseExecutableDialogNS {

// Paints the row in layers: selection or hover, then the faint band, then the search row's own
// fill, and icon and text on top. Later fills are translucent, so the earlier ones show through.
void ItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The rounded background keeps 9 px away from both edges of the list, and the icon and text
    // positions count from this inner rectangle.
    const QRect rect = opt.rect.adjusted(9, 0, -9, 0);
    const bool enabled = opt.state & QStyle::State_Enabled;
    const QPalette::ColorGroup group = !enabled ? QPalette::Disabled
                                       : QApplication::activeWindow() ? QPalette::Active
                                                                      : QPalette::Inactive;
    const DPalette palette(DGuiApplicationHelper::instance()->applicationPalette());
    QPen textPen(palette.color(group, QPalette::Text));
    const bool searchRow = index.row() == 0;

    painter->setPen(Qt::NoPen);
    const auto fill = [&](const QColor &color) {
        painter->setBrush(color);
        painter->drawRoundedRect(rect, 8, 8);
    };
    // The search row gets no selection colour even when it is current, but it does react to the
    // mouse.
    if (enabled && (opt.state & QStyle::State_Selected) && !searchRow) {
        fill(palette.color(group, QPalette::Highlight));
        textPen.setColor(palette.color(group, QPalette::HighlightedText));
    } else if (enabled && (opt.state & QStyle::State_MouseOver)) {
        fill(palette.color(group, DPalette::ObviousBackground).darker(200));
    }
    // Rows 2, 4, 6 and so on get the band. At 5 % opacity it also lies over a selected or hovered
    // row without hiding its colour.
    if (!searchRow && index.row() % 2 == 0) {
        QColor band = palette.color(QPalette::Active, DPalette::ItemBackground);
        band.setAlphaF(0.05);
        fill(band);
    }
    if (searchRow) {
        QColor strong = palette.color(group, DPalette::ObviousBackground);
        // Scales the opacity the colour already has: 0.5 would become 0.4.
        strong.setAlphaF(strong.alphaF() * 0.8);
        fill(strong);
    }

    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    // In the 36 px row from sizeHint the icon sits 6 px below the top. It ends 34 px from the
    // left, which leaves 8 px before the text at 42.
    const QRect iconRect(rect.left() + 10, rect.top() + (rect.height() - 24) / 2, 24, 24);
    icon.paint(painter, iconRect, Qt::AlignCenter, QIcon::Normal, QIcon::On);

    painter->setPen(textPen);
    const QRect textRect(QPoint(rect.left() + 42, rect.top()), QPoint(rect.right() - 1, rect.bottom()));
    // Shortened to the width left beside the icon, so a long name does not run past the row's
    // background.
    const QString text = opt.fontMetrics.elidedText(opt.text, opt.textElideMode, textRect.width());
    painter->drawText(textRect, int(opt.displayAlignment) | Qt::TextSingleLine, text);
    painter->restore();
}

QSize ItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The width follows the content; the fixed height is what the icon and text positions in paint
    // work with.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 36);
}

} // namespace ChooseExecutableDialogNS

ChooseExecutableDialog::ChooseExecutableDialog(const QString &title, QWidget *parent)
    : DAbstractDialog(parent)
{
    setAccessibleName(QStringLiteral("choose_executable_dialog"));
    setModal(true);
    setFixedSize(478, 360);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignTop);

    auto *titlebar = new DTitlebar(this);
    titlebar->setAccessibleName(QStringLiteral("titlebar"));
    titlebar->setMenuVisible(false);
    titlebar->setAutoFillBackground(false);
    layout->addWidget(titlebar);

    auto *titleLabel = new DLabel(title, this);
    titleLabel->setForegroundRole(DPalette::TextTitle);
    DFontSizeManager::instance()->bind(titleLabel, DFontSizeManager::T5, 63);
    titleLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(titleLabel);
    layout->addSpacing(20);

    m_listFrame = new DFrame(this);
    m_listFrame->setFrameRounded(true);
    m_listFrame->setLineWidth(0);
    m_listFrame->setBackgroundRole(DPalette::ItemBackground);
    m_listFrame->setContentsMargins(10, 10, 10, 10);
    auto *frameLayout = new QHBoxLayout(m_listFrame);
    frameLayout->setContentsMargins(0, 10, 0, 10);
    m_list = new DListView(m_listFrame);
    m_list->setAccessibleName(QStringLiteral("app_listview"));
    m_list->setItemDelegate(new ChooseExecutableDialogNS::ItemDelegate(m_list));
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_model = new QStandardItemModel(m_list);
    m_list->setModel(m_model);
    frameLayout->addWidget(m_list);
    layout->addWidget(m_listFrame, 1);
    layout->addSpacing(10);

    auto *buttons = new QHBoxLayout;
    buttons->setAlignment(Qt::AlignCenter);
    buttons->setSpacing(10);
    buttons->setContentsMargins(0, 0, 0, 10);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setFixedWidth(150);
    cancel->setAccessibleName(QStringLiteral("cancel_btn"));
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    m_okButton = new DSuggestButton(tr("Next Step"), this);
    m_okButton->setFixedWidth(150);
    m_okButton->setAccessibleName(QStringLiteral("ok_btn"));
    // Disabled until something is selected; the selectionChanged connection below switches it from
    // then on.
    m_okButton->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(line);
    buttons->addWidget(m_okButton);
    layout->addLayout(buttons);

    // The spinner and the empty label are children of the frame but not in its layout, so they
    // float over the list and showEvent has to place them.
    m_spinner = new DSpinner(m_listFrame);
    m_spinner->setFixedSize(30, 30);
    m_spinner->raise();
    m_spinner->hide();
    m_emptyLabel = new DLabel(tr("No programs found"), m_listFrame);
    m_emptyLabel->setForegroundRole(DPalette::PlaceholderText);
    DFontSizeManager::instance()->bind(m_emptyLabel, DFontSizeManager::T7);
    m_emptyLabel->raise();
    m_emptyLabel->hide();

    // Connected to pressed, so the step is taken when the mouse button goes down, not on its
    // release.
    connect(m_okButton, &QPushButton::pressed, this, &ChooseExecutableDialog::onOkBtnClicked);
    // A disabled button emits no pressed signal, so a click on it is answered here with a hint
    // about what to do first.
    onClickWhileDisabled(m_okButton, this, [this] {
        Lyr::Widget::DMessageManager::instance()->sendMessage(
            this, QIcon(QStringLiteral(":/images/warning.svg")),
            tr("Choose a program in the list first; \"Click to search\" picks a file on the disk."));
    });
    // The button is disabled just while close() runs, so it works again if the dialog is shown
    // another time.
    connect(cancel, &QPushButton::pressed, this, [this, cancel] {
        cancel->setEnabled(false);
        close();
        cancel->setEnabled(true);
    });
    connect(m_list, &QAbstractItemView::clicked, this, &ChooseExecutableDialog::onItemClicked);
    // Follows the selection itself, so choosing a row with the keyboard enables the button as
    // well.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { m_okButton->setEnabled(m_list->selectionModel()->hasSelection()); });
}

// Call it once per dialog: onProgramsListed appends its rows without clearing earlier ones, and
// the search entry has to stay the only row ahead of the programs.
void ChooseExecutableDialog::loadPrograms(const QString &bottleName)
{
    m_bottleName = bottleName;
    // Kept as the starting folder of the file dialog that the search row opens.
    m_bottleFolder = bottlePath(bottleName);
    m_spinner->show();
    m_spinner->start();
    m_listing = true;
    // The call does not wait for the answer, so the window keeps painting and the spinner can turn
    // meanwhile.
    const QDBusPendingCall pending =
        BottlesConfig::instance()->asyncCall(QStringLiteral("listBottlesAllPrograms"), bottleName);
    // The dialog owns the watcher, so if the dialog is deleted before the reply, the watcher goes
    // too and the slot is not called.
    auto *watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &ChooseExecutableDialog::onProgramsListed);
}

void ChooseExecutableDialog::onProgramsListed(QDBusPendingCallWatcher *watcher)
{
    // The deletion happens back in the event loop, so the watcher can still be read below.
    watcher->deleteLater();
    m_listing = false;
    m_spinner->stop();
    m_spinner->hide();
    // Added before the reply is looked at, so it takes row 0 and a file can be picked even when
    // the listing failed.
    auto *search = new QStandardItem(BuiltinIcons::themeIcon(QStringLiteral("zel_search")), tr("Click to search"));
    m_model->appendRow(search);
    const QDBusMessage reply = watcher->reply();
    // An error reply can carry arguments as well, so the type is checked before the first argument
    // is taken as the listing. Otherwise an invalid value is passed on.
    const QVariant value = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                               ? reply.arguments().constFirst()
                               : QVariant();
    const QList<QJsonObject> entries = discoveredPrograms(value);
    const QIcon fallback = BuiltinIcons::themeIcon(QStringLiteral("zel_app_default_icon"));
    for (const QJsonObject &entry : entries) {
        auto *item = new QStandardItem(fallback, entry.value(QStringLiteral("name")).toString());
        m_model->appendRow(item);
        // Has to stay in step with appendRow, because onOkBtnClicked finds the entry by its row
        // number.
        m_entries << entry;
        // The program's picture replaces the default one once it is decoded off the GUI
        // thread, unless the list was filled anew meanwhile.
        const QPersistentModelIndex row(item->index());
        BoundedImage::loadIcon(entry.value(QStringLiteral("icon")).toString(), QSize(64, 64), this,
                               [this, row](const QIcon &icon) {
                                   // A null icon leaves the default picture in place. The
                                   // persistent index follows its row when rows move and turns
                                   // invalid when the row is removed.
                                   if (!icon.isNull() && row.isValid())
                                       m_model->setData(row, icon, Qt::DecorationRole);
                               });
    }
    // Counts programs and not rows, since the search entry is there in either case.
    m_emptyLabel->setVisible(m_entries.isEmpty());
    // Also emitted after a failed call, so it tells that loading has ended and not that programs
    // were found.
    Q_EMIT programsLoaded();
}

void ChooseExecutableDialog::showEvent(QShowEvent *event)
{
    DAbstractDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window
    // returns. The dialog's size is fixed, so the positions still hold.
    if (event->spontaneous())
        return;
    for (QWidget *floating : {static_cast<QWidget *>(m_spinner), static_cast<QWidget *>(m_emptyLabel)}) {
        // The size must be settled before it is used for centring. In a frame 478 px wide the 30
        // px spinner is placed at x = 224; both widgets sit 10 px below the middle.
        floating->adjustSize();
        floating->move((m_listFrame->width() - floating->width()) / 2,
                       (m_listFrame->height() - floating->height()) / 2 + 10);
    }
    // Gives the focus to the dialog itself and not to one of its buttons.
    setFocus();
}

void ChooseExecutableDialog::onItemClicked(const QModelIndex &index)
{
    // Clicks on programs do no more than select them; the confirm button acts on the selection.
    if (index.row() != 0)
        return;
    // Hidden first so that the file dialog takes its place, which is why that dialog gets the
    // parent widget as its parent.
    hide();
    const QStringList files = QFileDialog::getOpenFileNames(
        parentWidget(), QString(), m_bottleFolder, tr("Executable Files (*.exe *.msi *.EXE *.MSI *.bat *.BAT)"));
    // Runs after the file dialog has closed. Cancelling it gives an empty list, which is passed on
    // like any other.
    addExternalProgram(m_bottleName, files);
    close();
}

void ChooseExecutableDialog::onOkBtnClicked()
{
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    if (!selected.isEmpty()) {
        const int row = selected.constFirst().row();
        // A click on the search row already opens the file dialog, so this serves a row selected
        // by other means, such as the keyboard.
        if (row == 0) {
            onItemClicked(selected.constFirst());
        } else if (row - 1 < m_entries.size()) {
            // Row 3 stands for m_entries.at(2). The entry is a copy, so taking a key out of it
            // leaves the list's own data as it was.
            QJsonObject entry = m_entries.at(row - 1);
            qInfo() << "Append program: " << entry.value(QStringLiteral("name")).toString();
            entry.remove(QStringLiteral("auto_discovered"));
            // Added after the dialog: a refused entry is said over the window it came from.
            QWidget *over = parentWidget();
            // The callback captures the parent and not the dialog, because the dialog is closed
            // right after this and may be gone when a refusal arrives.
            BottlesConfig::instance()->sendChange(
                QStringLiteral("updateExternalProgram"),
                {m_bottleName, QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact))}, over,
                [over](const QString &why) {
                    Lyr::Widget::DMessageManager::instance()->sendMessage(
                        over, QIcon(QStringLiteral(":/images/warning.svg")),
                        tr("The program could not be added: %1").arg(why));
                });
        }
    }
    // Reached in each case, also when nothing was selected; the dialog does not wait to learn
    // whether the entry was accepted.
    close();
}

void ChooseExecutableDialog::addExternalProgram(const QString &bottleName, const QStringList &filePaths)
{
    // Hands the bottle name and the paths on unchanged, an empty list included, to the free
    // function that does the adding.
    addExternalPrograms(bottleName, filePaths);
}
