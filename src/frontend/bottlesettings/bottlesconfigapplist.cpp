// The settings window's list of program tiles: adding, selecting and removing programs.
#include "bottlesconfigview.h"

#include <widget/dmessagemanager.h>

#include "appentrybutton.h"
#include "bottlesconfigviewhelpers.h"
#include "debugginglogsview.h"
#include "wineparamscfgwidget.h"

#include <backend/bottleactions.h>
#include <backend/bottlesconfig.h>
#include <backend/pathmapping.h>
#include <chooseexecutabledialog.h>
#include <widget/dframe.h>
#include <widget/diconbutton.h>

#include <QAction>
#include <QCursor>
#include <QDebug>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Lyr::Widget;
using namespace BottlesConfigViewHelpers;

// Builds the strip of tiles and the context menu. The add tile is the first item placed and stays
// last, because addProgramEntry inserts in front of it. A program tile's layout index therefore
// equals its index in m_programs and m_launchParams, and the selection and removal code depends on
// that.
QWidget *BottlesConfigView::buildAppList()
{
    auto *frame = new DFrame(m_leftColumn);
    frame->setFrameRounded(true);
    frame->setLineWidth(0);
    frame->setAccessibleName(QStringLiteral("content_applist_frame"));
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    m_appScroll = new QScrollArea(frame);
    m_appScroll->setAccessibleName(QStringLiteral("content_applist_scrollarea"));
    m_appScroll->setFrameShape(QFrame::NoFrame);
    m_appScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_appScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_appScroll->setWidgetResizable(true);
    m_appScroll->viewport()->setAutoFillBackground(false);
    auto *listWidget = new QWidget(m_appScroll);
    listWidget->setAccessibleName(QStringLiteral("content_applist_widget"));
    m_appLayout = new QHBoxLayout(listWidget);
    m_appLayout->setAlignment(Qt::AlignLeft);
    m_appLayout->setSpacing(20);
    auto *addTile = new AppEntryButton(listWidget);
    addTile->setAccessibleName(QStringLiteral("content_applist_addentry"));
    m_addButton = new DIconButton(DStyle::SP_IncreaseElement, addTile);
    m_addButton->setAccessibleName(QStringLiteral("content_applist_addentry_btn"));
    addTile->setIconWidget(m_addButton);
    m_appLayout->addWidget(addTile);
    m_appScroll->setWidget(listWidget);
    m_appScroll->installEventFilter(this);
    frameLayout->addWidget(m_appScroll);
    connect(m_addButton, &QAbstractButton::clicked, this, &BottlesConfigView::onAddEntryButtonClicked);

    m_entryMenu = new QMenu(this);
    QAction *terminal = m_entryMenu->addAction(tr("Run in terminal"));
    QAction *folder = m_entryMenu->addAction(tr("Open folder of app"));
    QAction *internet = m_entryMenu->addAction(tr("Internet Settings"));
    // Kept as a member because onAppEntryBtnRightClicked shows or hides it before the menu opens.
    m_deleteAction = m_entryMenu->addAction(tr("Delete"));
    connect(terminal, &QAction::triggered, this, &BottlesConfigView::onOpenInTerminalActionTriggered);
    connect(internet, &QAction::triggered, this, &BottlesConfigView::onOpenInternalOptsTriggered);
    connect(folder, &QAction::triggered, this, &BottlesConfigView::onOpenFolderActionTriggered);
    connect(m_deleteAction, &QAction::triggered, this, &BottlesConfigView::onDeleteActionTriggered);
    return frame;
}

// Adds the tile at once with the default picture and replaces that when loadTileIcon delivers the
// icon. No icon is requested when the other overload returns null, which means the id was empty or
// already listed.
void BottlesConfigView::addProgramEntry(const QJsonObject &program)
{
    AppEntryButton *tile = addProgramEntry(program, QImage());
    if (tile)
        loadTileIcon(program.value(QStringLiteral("icon")).toString(), tile,
                     [tile](const QIcon &icon) { tile->setIcon(icon); });
}

// Returns the new tile, or null when the program has no id or its id is already listed. The
// program, its launch parameters and its tile are added together, so the three sequences keep the
// same order.
AppEntryButton *BottlesConfigView::addProgramEntry(const QJsonObject &program, const QImage &icon)
{
    const QString id = program.value(QStringLiteral("id")).toString();
    if (id.isEmpty())
        return nullptr;
    for (const QJsonObject &known : qAsConst(m_programs)) {
        if (known.value(QStringLiteral("id")).toString() == id)
            return nullptr;
    }
    m_programs << program;
    auto *tile = new AppEntryButton(m_appLayout->parentWidget());
    // A null image becomes a null QIcon, for which the tile shows the default program picture.
    tile->setIcon(icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon)));
    tile->setText(program.value(QStringLiteral("name")).toString());
    // The last layout item is the add tile. With two programs count() is 3, so the new tile goes
    // to index 2, which is also its index in m_programs, and the add tile moves to 3.
    m_appLayout->insertWidget(m_appLayout->count() - 1, tile);
    connect(tile, &AppEntryButton::clicked, this, [this, tile] { onAppEntryBtnClicked(tile); });
    connect(tile, &AppEntryButton::rightClicked, this, [this, tile] { onAppEntryBtnRightClicked(tile); });
    const QSharedPointer<ProgramLaunchParams> params = ProgramLaunchParams::fromProgram(m_bottleName, program);
    qInfo() << "program envs" << params->envs;
    m_launchParams << params;
    return tile;
}

// Takes the program from the bottle's configuration by its uuid instead of from the signal's
// arguments. An unknown uuid yields an empty object and is dropped with a warning; reports about
// other bottles are ignored.
void BottlesConfigView::onProgramAdded(const QString &bottle, const QString &uuid, const QString &)
{
    if (bottle != m_bottleName)
        return;
    const QJsonObject program = BottlesConfig::instance()
                                    ->get(m_bottleName)
                                    .value(QStringLiteral("External_Programs"))
                                    .toObject()
                                    .value(uuid)
                                    .toObject();
    if (program.isEmpty()) {
        qWarning() << "The program is empty.";
        return;
    }
    addProgramEntry(program);
}

void BottlesConfigView::onAppEntryBtnClicked(AppEntryButton *btn)
{
    changeSelectedIndex(btn);
}

void BottlesConfigView::onAppEntryBtnRightClicked(AppEntryButton *btn)
{
    // The menu's actions work on m_selectedIndex, so the tile must be selected before the menu
    // opens.
    changeSelectedIndex(btn);
    // Delete is offered from two programs up, so this menu does not remove the last one.
    m_deleteAction->setVisible(m_programs.size() >= 2);
    m_entryMenu->popup(QCursor::pos());
}

// Moves the selection to the given tile, then shows that program's launch parameters and debug log
// path. The layout index is used directly as the index into m_programs and m_launchParams.
void BottlesConfigView::changeSelectedIndex(AppEntryButton *btn)
{
    const int index = m_appLayout->indexOf(btn);
    // indexOf gives -1 for a tile outside the layout, and the add tile's index equals
    // m_programs.size(), so neither can be selected.
    if (index < 0 || m_programs.isEmpty() || index >= m_programs.size()) {
        qWarning() << "AppEntryButton not in list" << btn;
        return;
    }
    // The old tile is deselected before the new one is selected, so a click on the tile already
    // selected leaves it selected.
    if (m_selectedIndex >= 0 && m_selectedIndex < m_programs.size()) {
        if (auto *old = qobject_cast<AppEntryButton *>(m_appLayout->itemAt(m_selectedIndex)->widget()))
            old->setSelected(false);
    }
    btn->setSelected(true);
    m_wineParams->setProgram(m_launchParams.at(index));
    m_selectedIndex = index;
    m_logsView->logPath = debugLogPath();
}

void BottlesConfigView::changeSelectedIndex(int index)
{
    if (index < 0 || index >= m_programs.size())
        return;
    if (auto *tile = qobject_cast<AppEntryButton *>(m_appLayout->itemAt(index)->widget()))
        changeSelectedIndex(tile);
}

// Sends the selected program as one whole compact JSON object. It is read from m_programs, so an
// edit must be stored there before this is called.
void BottlesConfigView::syncCurrentAppEntry()
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_programs.size()) {
        qWarning() << "Entry not found";
        return;
    }
    const QString method = QStringLiteral("updateExternalProgram");
    BottlesConfig::instance()->sendChange(
        method, {m_bottleName, QString::fromUtf8(QJsonDocument(m_programs.at(m_selectedIndex)).toJson(QJsonDocument::Compact))},
        this, [this, method](const QString &why) { showChangeFailed(method, why); });
}

void BottlesConfigView::onOpenFolderActionTriggered()
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_programs.size()) {
        qWarning() << "Entry not found";
        Lyr::Widget::DMessageManager::instance()->sendMessage(this, QIcon(QStringLiteral(":/images/warning.svg")),
                                                              tr("The bottle has no program to show yet."));
        return;
    }
    showProgramInFileManager(m_bottleName, m_programs.at(m_selectedIndex).value(QStringLiteral("id")).toString(), this);
}

void BottlesConfigView::onDeleteActionTriggered()
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_programs.size()) {
        qWarning() << "Entry not found";
        return;
    }
    // m_selectedIndex may be adjusted below, so the index of the removed program is kept apart for
    // the lists and the layout.
    const int old = m_selectedIndex;
    // A removal the backend refused leaves the program, and its tile, where they are.
    const QString error = BottlesConfig::instance()->removeExternalProgram(
        m_bottleName, m_programs.at(old).value(QStringLiteral("id")).toString());
    if (!error.isEmpty()) {
        showChangeFailed(QStringLiteral("removeExternalProgram"), error);
        return;
    }
    // Both lists and the layout must lose the same index, or later tiles would act on another
    // program's data.
    m_programs.removeAt(old);
    m_launchParams.removeAt(old);
    // With three programs, removing index 2 selects index 1, while removing index 0 keeps 0, now
    // the former second program. Removing the sole program gives -1.
    if (m_selectedIndex >= m_programs.size())
        m_selectedIndex = m_programs.size() - 1;
    // takeAt hands over the layout item but does not delete the widget, so the two are freed
    // separately. The tile lives on until the event loop runs, hence it is disconnected and hidden
    // first.
    if (QLayoutItem *item = m_appLayout->takeAt(old)) {
        if (QWidget *tile = item->widget()) {
            disconnect(tile, nullptr, this, nullptr);
            tile->hide();
            tile->deleteLater();
        }
        delete item;
    }
    if (m_selectedIndex >= 0) {
        // The tile now at the selected index was never deselected: select it afresh.
        const int index = m_selectedIndex;
        // With -1, changeSelectedIndex skips its deselecting step, because the tile that was
        // selected has left the layout.
        m_selectedIndex = -1;
        changeSelectedIndex(index);
    }
    m_runDebugButton->setEnabled(m_selectedIndex != -1);
}

// exec() runs its own event loop until the dialog closes, and its result is not used here. The
// inner block destroys the dialog before this window is activated again.
void BottlesConfigView::onAddEntryButtonClicked()
{
    {
        ChooseExecutableDialog dialog(tr("Adding application shortcuts"), this);
        dialog.loadPrograms(m_bottleName);
        dialog.exec();
    }
    activateWindow();
}

// The selected program's path on the host, or an empty text when nothing is selected. "C:\a\b.exe"
// becomes m_bottlePath + "/dosdevices/c:/a/b.exe", with the on-disk letter case if that exact path
// does not exist; a path without a drive letter is returned as stored.
QString BottlesConfigView::currentAppExePath() const
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_programs.size()) {
        qWarning() << "Entry not found";
        return {};
    }
    const QString path = m_programs.at(m_selectedIndex).value(QStringLiteral("path")).toString();
    return isWindowsDrivePath(path) ? windowsToUnixPath(m_bottlePath, path) : path;
}

void BottlesConfigView::onOpenInTerminalActionTriggered()
{
    startDebugRun(true);
}
