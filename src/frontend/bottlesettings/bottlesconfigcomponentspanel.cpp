// The settings window's component installation tab: the list, its search and the state of an
// installation in progress.
#include "bottlesconfigview.h"
#include <widgets/builtinicons.h>
#include <widgets/clippedtexttip.h>

#include "bottlesconfigviewhelpers.h"
#include "componentslistview.h"
#include "componentsmodel.h"
#include "componentsswitcherwidget.h"

#include <backend/bottlesconfig.h>
#include <offlinecomponentsdialog.h>
#include <widgets/custombuttons.h>
#include <widget/dframe.h>
#include <widget/dlabel.h>
#include <widget/dsearchedit.h>
#include <widget/dspinner.h>

#include <QDBusMessage>
#include <QDebug>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Lyr::Widget;
using namespace BottlesConfigViewHelpers;

// Builds the components page from top to bottom and then switches it between two states. Idle
// shows the search field and the transfer buttons; installing shows the spinner, the component's
// name and a cancel button. The list's model drives the switch: startSetup leads to
// setComponentsInstalling and setupDone to setComponentsIdle. Pressing cancel sends a request to
// the backend and leaves the widgets alone until the model reports. The state functions use the
// member widgets without null checks, so the page has to be built before they are called.
QWidget *BottlesConfigView::buildComponentsPage()
{
    auto *page = new QWidget(m_pages);
    page->setAccessibleName(QStringLiteral("components_area"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto *tips = new QWidget(page);
    tips->setAccessibleName(QStringLiteral("components_tips_widget"));
    DFontSizeManager::instance()->bind(tips, DFontSizeManager::T8);
    auto *tipsLayout = new QHBoxLayout(tips);
    // The search field takes the row's room (its long hint would be cut at the width a
    // left-aligned layout gives it); the installing note keeps to the left.
    tipsLayout->setContentsMargins(0, 0, 0, 0);
    auto *search = new DSearchEdit(tips);
    search->setAccessibleName(QStringLiteral("components_search_edit"));
    search->lineEdit()->setAlignment(Qt::AlignLeft);
    search->setPlaceholderText(
        tr("Install the recommended system components to improve the success rate of the application."));
    showClippedTextAsToolTip(search->lineEdit());
    // Other functions cast this member back to DSearchEdit with static_cast, which checks nothing
    // at run time, so the widget stored here must be one.
    m_componentsSearch = search;
    tipsLayout->addWidget(search, 1);
    auto *installing = new QWidget(tips);
    auto *installingLayout = new QHBoxLayout(installing);
    installingLayout->setAlignment(Qt::AlignLeft);
    installingLayout->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new DSpinner(installing);
    spinner->setFixedSize(14, 14);
    m_componentsSpinner = spinner;
    m_installingLabel = new DLabel(installing);
    m_installingLabel->setAccessibleName(QStringLiteral("installing_tips"));
    // The fixed width keeps the row steady whatever the length of the component's name.
    m_installingLabel->setFixedWidth(300);
    m_installingLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    installingLayout->addWidget(spinner);
    installingLayout->addWidget(m_installingLabel);
    tipsLayout->addWidget(installing, 0, Qt::AlignLeft);
    tipsLayout->addSpacing(20);

    QHBoxLayout *row = descriptionRow(QString(), page);
    // The row's description is empty here: it gets no share of the room, the tips do.
    if (QWidget *description = row->itemAt(0)->widget())
        row->setStretchFactor(description, 0);
    // Inserting at index 0 pushes the description to index 1, so its stretch has to be cleared
    // before this, while it is still item 0.
    row->insertWidget(0, tips, 1);
    auto *cancel = new CancelButton(page);
    cancel->setText(tr("Cancel"));
    cancel->setFixedSize(80, 30);
    // The button stays disabled until setComponentsInstalling is called with cancelEnabled true.
    cancel->setEnabled(false);
    cancel->setAccessibleName(QStringLiteral("cancel_btn"));
    m_componentsCancel = cancel;
    row->addWidget(cancel);
    // The order counts: the loop appends the buttons to m_componentsTransfer in this order, and
    // the export button is later looked up there by index 1.
    const QList<QPair<QString, QString>> transfers{
        {QStringLiteral("zel_import_deps"), tr("Import the components that app needed")},
        {QStringLiteral("zel_export_deps"), tr("Export the components that installed")}};
    for (const auto &transfer : transfers) {
        auto *button = new CustomPushbutton(page);
        button->setFixedSize(36, 36);
        button->setIconSize(QSize(26, 26));
        button->setFlat(true);
        button->setIcon(BuiltinIcons::themeIcon(transfer.first));
        button->setToolTip(transfer.second);
        button->setAccessibleName(transfer.first + QStringLiteral("_btn"));
        // Worked out here and captured by value, because the click comes long after the loop's
        // transfer is gone.
        const bool importing = transfer.first == QLatin1String("zel_import_deps");
        connect(button, &QAbstractButton::clicked, this, [this, importing] {
            if (importing) {
                // exec() runs its own event loop, so the dialog can live on the stack: the handler
                // returns, and destroys it, after the user has closed it.
                OfflineComponentsImportDialog dialog(m_bottleName, this);
                dialog.exec();
            } else {
                OfflineComponentsExportDialog dialog(m_bottleName, this);
                dialog.exec();
            }
        });
        row->addWidget(button);
        m_componentsTransfer << button;
    }
    layout->addLayout(row);

    // Why an installation failed, when the reason is one the user cannot mend by trying again.
    m_noRepositoryLabel = new DLabel(
        tr("Components cannot be installed because no component repository is set up."), page);
    m_noRepositoryLabel->setAccessibleName(QStringLiteral("components_no_repository_tips"));
    m_noRepositoryLabel->setWordWrap(true);
    m_noRepositoryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The cast reaches DLabel's own setForegroundRole, which takes a DPalette role; the one from
    // QWidget knows just the QPalette roles.
    static_cast<DLabel *>(m_noRepositoryLabel)->setForegroundRole(Lyr::Gui::DPalette::TextWarning);
    DFontSizeManager::instance()->bind(m_noRepositoryLabel, DFontSizeManager::T8);
    layout->addWidget(m_noRepositoryLabel);

    auto *frame = new DFrame(page);
    frame->setFrameRounded(true);
    frame->setLineWidth(0);
    frame->setBackgroundRole(QPalette::AlternateBase);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(10, 10, 10, 10);
    frameLayout->setSpacing(0);
    m_components = new ComponentsListView(frame, false);
    // The viewport is a widget of its own, so both it and the list must stop filling their
    // background for the frame's AlternateBase colour to show through.
    m_components->setAutoFillBackground(false);
    m_components->viewport()->setAutoFillBackground(false);
    frameLayout->addWidget(m_components);
    layout->addWidget(frame, 1);

    ComponentsModel *model = m_components->components();
    // Without a component repository the reason stands from the start, and no row offers
    // to install; otherwise it shows when an installation fails for that reason.
    m_noRepositoryLabel->setVisible(!model->canInstall());
    connect(model, &ComponentsModel::startSetup, this,
            [this](const QString &name, bool downloading) { setComponentsInstalling(name, downloading); });
    // The slot takes no arguments, so the page goes back to idle without looking at how the setup
    // ended.
    connect(model, &ComponentsModel::setupDone, this, &BottlesConfigView::setComponentsIdle);
    connect(model, &ComponentsModel::repositoryMissing, m_noRepositoryLabel, &QWidget::show);
    // A new installation shows its own outcome.
    connect(model, &ComponentsModel::startSetup, m_noRepositoryLabel, &QWidget::hide);
    // This also runs when code sets the text, which is how a "component:" link in the debugging
    // hints narrows the list.
    connect(search, &DSearchEdit::textChanged, m_components, &ComponentsListView::filter);
    // Export offers the installed components: with none there is nothing to export.
    QWidget *exportButton = m_componentsTransfer.value(1);
    auto updateExport = [model, exportButton] {
        const bool any = model->hasInstalled();
        exportButton->setEnabled(any);
        exportButton->setToolTip(any ? tr("Export the components that installed") : tr("No installed components to export"));
    };
    // With the button as context object, the connection ends when the button is destroyed and the
    // lambda cannot use a dead pointer.
    connect(model, &QAbstractItemModel::dataChanged, exportButton, updateExport);
    // The signal reports later changes only, so the first state is set by hand.
    updateExport();
    connect(cancel, &QAbstractButton::clicked, this, &BottlesConfigView::slotsStopInstallingDeps);
    // This comes last because it uses the spinner, label, search field, cancel button and list,
    // which must all exist by now.
    setComponentsIdle();
    return page;
}

// Reached from the model's startSetup, whose downloading flag becomes cancelEnabled: with false
// the cancel button is visible but greyed out.
void BottlesConfigView::setComponentsInstalling(const QString &name, bool cancelEnabled)
{
    m_installingLabel->setText(tr("Installing %1...").arg(name));
    static_cast<DSpinner *>(m_componentsSpinner)->start();
    m_componentsSpinner->show();
    m_installingLabel->show();
    // Hiding keeps the text in the field, and setComponentsIdle filters by it again.
    m_componentsSearch->hide();
    m_componentsCancel->show();
    m_componentsCancel->setEnabled(cancelEnabled);
    for (QWidget *button : qAsConst(m_componentsTransfer))
        button->hide();
    ComponentsModel *model = m_components->components();
    // The model is told only when it holds a different name, and an empty name never replaces the
    // one it has.
    if (!name.isEmpty() && name != model->installingComponent())
        model->setInstallingComponent(name, false);
}

void BottlesConfigView::setComponentsIdle()
{
    static_cast<DSpinner *>(m_componentsSpinner)->stop();
    m_componentsSpinner->hide();
    m_installingLabel->hide();
    m_componentsSearch->show();
    m_componentsCancel->hide();
    // The list is filtered anew by the text kept in the hidden field: a word typed before the
    // installation narrows the list again after it.
    m_components->filter(static_cast<DSearchEdit *>(m_componentsSearch)->text());
    // This changes visibility alone; whether export is enabled stays with updateExport in
    // buildComponentsPage.
    for (QWidget *button : qAsConst(m_componentsTransfer))
        button->show();
}

void BottlesConfigView::slotsStopInstallingDeps()
{
    qInfo() << "Stop install deps -> " << m_bottleName;
    const QDBusMessage reply =
        BottlesConfig::instance()->call(QStringLiteral("cancelInstallingDependency"), m_bottleName);
    // A failed request is logged and nothing more: the page keeps its installing state until the
    // model emits setupDone.
    if (reply.type() == QDBusMessage::ErrorMessage)
        qWarning() << "Failed to cancel installing dependencies:" << reply.errorMessage();
}
