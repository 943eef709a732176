// The settings window's DLL override and font replacement tabs.
#include "bottlesconfigview.h"
#include <widgets/builtinicons.h>

#include "bottlesconfigviewhelpers.h"
#include "overridelistviews.h"
#include "overridemodels.h"

#include <widgets/frametableview.h>
#include <widget/diconbutton.h>

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Lyr::Widget;
using namespace BottlesConfigViewHelpers;

namespace {

// A tab of one table: the description row with the add button (and further buttons) above
// the view in a frame with its empty placeholder.
QWidget *tablePage(QWidget *parent, const QString &name, const QString &description, QWidget **addButton,
                   const QList<QWidget *> &buttons, QTreeView *view, QAbstractItemModel *model,
                   const QString &emptyText, const QString &emptyIcon, int firstColumnWidth)
{
    // Everything the tab needs is parented to this page, which in turn belongs to the settings
    // window's page stack. The table is finished completely here, so the two callers only wire up
    // signals.
    auto *page = new QWidget(parent);
    page->setAccessibleName(name + QStringLiteral("_area"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QHBoxLayout *row = descriptionRow(description, page);
    auto *add = new DIconButton(DStyle::SP_IncreaseElement, page);
    add->setAccessibleName(name + QStringLiteral("_addbtn"));
    add->setFixedSize(36, 36);
    *addButton = add;
    row->addWidget(add);
    // A further button may be created without a parent, as the scan button is. It is adopted here,
    // so the page deletes it, and it is placed right of the add button in list order.
    for (QWidget *button : buttons) {
        button->setParent(page);
        row->addWidget(button);
    }
    layout->addLayout(row);
    auto *frame = new FrameTableView(page);
    frame->setAccessibleName(name + QStringLiteral("_listview_frame"));
    frame->setView(view, model);
    frame->setEmptyPlaceholder(emptyText, BuiltinIcons::themeIcon(emptyIcon));
    view->setSortingEnabled(true);
    // The width can only take hold once the view has a model with a column 0, so it is set after
    // the frame has been given both.
    view->setColumnWidth(0, firstColumnWidth);
    layout->addWidget(frame, 1);
    return page;
}

} // namespace

// Creates m_dllOverrides, which the constructor connects to and loadBottle fills, so this must run
// before either of them. Rows are not loaded here: the table starts with whatever an empty model
// shows.
QWidget *BottlesConfigView::buildDllOverridePage()
{
    auto *scan = new QPushButton(QStringLiteral("       "));
    scan->setAccessibleName(QStringLiteral("dlloverride_scanbtn"));
    scan->setFixedSize(58, 36);
    scan->setIcon(BuiltinIcons::themeIcon(QStringLiteral("zel_configure")));
    scan->setIconSize(QSize(26, 26));
    auto *menu = new QMenu(scan);
    QAction *scanDlls = menu->addAction(tr("Scan app dlls from bottles"));
    QAction *disableUpdaters = menu->addAction(tr("Disable app updater"));
    scan->setMenu(menu);
    m_dllOverrides = new DllOverrideListView;
    QWidget *add = nullptr;
    QWidget *page = tablePage(m_pages, QStringLiteral("dlloverride"),
                              tr("Set the way to load the dll, double click the option to edit"), &add, {scan},
                              m_dllOverrides, m_dllOverrides->overrides(), tr("There are no DLLs overridden"),
                              QStringLiteral("zel_empty_dlllist"), 310);
    // The add button comes back from tablePage as a plain QWidget, and the cast relies on
    // tablePage creating a button there. The action runs on the press, before the mouse is
    // released.
    connect(static_cast<QAbstractButton *>(add), &QAbstractButton::pressed, m_dllOverrides,
            &DllOverrideListView::addNewOverride);
    connect(scanDlls, &QAction::triggered, m_dllOverrides, &DllOverrideListView::scanAppDlls);
    connect(disableUpdaters, &QAction::triggered, m_dllOverrides, &DllOverrideListView::disableAppUpdaters);
    return page;
}

// Like the DLL tab, this creates the view that the constructor and loadBottle use later, so it
// must run first.
QWidget *BottlesConfigView::buildFontReplacementPage()
{
    m_fontReplacements = new FontReplacementListView;
    QWidget *add = nullptr;
    QWidget *page = tablePage(m_pages, QStringLiteral("fontreplacement"),
                              tr("If windows fonts don't exist, use system fonts instead."), &add, {},
                              m_fontReplacements, m_fontReplacements->replacements(), tr("There are no fonts replaced"),
                              QStringLiteral("zel_empty_fontlist"), 320);
    // Adds an empty row and opens its first cell for typing. The row is looked up as row 0, so
    // this depends on the model placing an empty replacement at the top; if new rows went
    // elsewhere, the editor would open on another entry.
    connect(static_cast<QAbstractButton *>(add), &QAbstractButton::pressed, this, [this] {
        m_fontReplacements->addNewReplacements(QString(), QString(), false);
        const QModelIndex first = m_fontReplacements->replacements()->index(0, 0);
        m_fontReplacements->setCurrentIndex(first);
        m_fontReplacements->edit(first);
    });
    return page;
}
