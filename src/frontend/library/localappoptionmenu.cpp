/*
 * Gives a program tile its option button, its right-click menu and its rating prompt, and runs
 * what the user picks there. The actions are created once per tile, while buildOptionMenu arranges
 * them in a menu for the bottle's kind and refreshes their visibility from the backend at each
 * opening. Handlers read the bottle and program from the tile when they are triggered, because the
 * library re-binds tiles to other programs. Dialogs and messages hang on the tile's window instead
 * of the tile. The tile's widgets must exist before this object is made.
 */
#include "localappoptionmenu.h"

#include "appitemwidget.h"
#include "apppropertydlg.h"
#include "libraryactions.h"

#include <backend/bottleactions.h>
#include <backend/bottleinfo.h>
#include <backend/bottlereaders.h>
#include <backend/bottlesconfig.h>
#include <bottlesettings/bottlesconfigview.h>
#include <bottletools/fileassosiationsexportdialog.h>
#include <catalogue/appsubmissiondialog.h>
#include <catalogue/exportyamldialog.h>
#include <feedback/applyscoredialog.h>
#include <feedback/feedbackdialog.h>
#include <feedback/feedbackreport.h>
#include <packaging/appconfigdialog.h>
#include <widgets/builtinicons.h>
#include <widgets/networkimage.h>
#include <widgets/scorecontainer.h>
#include <widgets/searchwidgets.h>
#include <winelauncher.h>

#include <gui/dguiapplicationhelper.h>
#include <widget/ddialog.h>
#include <widget/dmessagemanager.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QHash>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

using Lyr::Widget::DDialog;
using namespace LibraryActions;

namespace {
// The menu's texts belong to the tile: they are translated in its context.
QString tileTr(const char *text)
{
    // The context has to be the same as in the QT_TRANSLATE_NOOP marks of createActions; with
    // another one the lookup finds nothing and the English text is shown.
    return QCoreApplication::translate("LocalAppItemWidget", text);
}
} // namespace

namespace {

// The option button's picture of the current theme, looked up once per theme (a theme
// lookup searches the icon folders on disk, and every tile has the button).
QIcon optionIcon()
{
    static QHash<int, QIcon> icons;
    const int theme = Lyr::Gui::DGuiApplicationHelper::instance()->themeType();
    auto found = icons.constFind(theme);
    if (found == icons.constEnd())
        found = icons.insert(theme, BuiltinIcons::themeIcon(QStringLiteral("zel_hor_option")));
    // On a miss, found was set to the newly inserted entry, so it is valid on both paths.
    return found.value();
}

} // namespace

// The tile is the parent of this object and of the button, so both go with it and nobody has to
// keep the pointer that LocalAppItemWidget::uiCreated gets from new.
LocalAppOptionMenu::LocalAppOptionMenu(AppItemWidget *tile)
    : QObject(tile)
    , m_tile(tile)
    , m_optionButton(new QPushButton(tile))
{
    setObjectName(QStringLiteral("LocalAppOptionMenu"));
    m_optionButton->setIcon(optionIcon());
    m_optionButton->setIconSize(QSize(20, 20));
    m_optionButton->setMinimumWidth(36);
    m_optionButton->adjustSize();
    m_optionButton->setAccessibleName(QStringLiteral("appitem_option"));
    m_optionButton->setObjectName(QStringLiteral("appitem_option"));
    // Right of the run button, in the tile's row.
    tile->ui()->mainLayout->addWidget(m_optionButton);
    // Right clicks reach the menu through eventFilter, so the tile class needs no context menu
    // handler of its own.
    tile->installEventFilter(this);

    setupRatingPrompt();
    createActions();
    connect(m_optionButton, &QPushButton::clicked, this, &LocalAppOptionMenu::onBtnOptionClicked);
}

// The rating dialog has two ways in: a left press on the stars, caught in eventFilter, and the
// pressed signal of the text. The text set here replaces the one LocalAppItemWidget::uiCreated put
// there just before.
void LocalAppOptionMenu::setupRatingPrompt()
{
    AppItemWidgetUI *ui = m_tile->ui();
    ui->stars->setCursor(Qt::PointingHandCursor);
    ui->stars->setAccessibleName(QStringLiteral("appitem_score_area"));
    // eventFilter compares the watched object with this pointer to tell the stars from the tile.
    m_stars = ui->stars;
    ui->stars->installEventFilter(this);
    ui->infoText->setCursor(Qt::PointingHandCursor);
    // The invitation ends with the program's icon-font arrow.
    ui->infoText->setText(QCoreApplication::translate("LocalAppItemWidget", "Invitation to Evaluate")
        + QLatin1Char(' ') + QChar(0xE901));
    ui->infoText->setAccessibleName(QStringLiteral("appitem_scoreapply_tips"));
    connect(ui->infoText, &HightLightText::pressed, this, &LocalAppOptionMenu::openRatingDialog);
}

// The dialog runs its own event loop in exec, and submitScore is called from within it while the
// dialog is still open. Deletion is deferred until exec has returned, so the dialog outlives the
// signal it sends.
void LocalAppOptionMenu::openRatingDialog()
{
    auto *dialog = new ApplyScoreDialog(m_tile->name(), m_tile->ui()->icon->icon(), dialogParent());
    connect(dialog, &ApplyScoreDialog::submit, this, &LocalAppOptionMenu::submitScore);
    dialog->setModal(true);
    dialog->setScore(m_tile->stars());
    dialog->exec();
    dialog->deleteLater();
}

void LocalAppOptionMenu::submitScore(int score, bool uploadConf)
{
    // The tile shows the rating at once, whatever the service answers.
    m_tile->setStars(score);
    Q_EMIT m_tile->appStarsUpdate(m_tile->name(), score);
    // The sender is known only while the slot runs for a signal. Called directly, the method finds
    // no dialog and skips the success or failure display. The QPointer turns null if the dialog is
    // destroyed during the submission.
    QPointer<ApplyScoreDialog> dialog = qobject_cast<ApplyScoreDialog *>(sender());
    // Copies of the bottle and uuid keep the submission and the later update on the same program,
    // even if the tile is bound to another one in between.
    const QString bottle = m_tile->bottleName();
    const QString uuid = m_tile->programUuid();
    const bool accepted = submitProgramRating(bottle, uuid, m_tile->name(), score, uploadConf);
    if (dialog) {
        if (accepted)
            dialog->showSubmitSuccess();
        else
            dialog->showSubmitFailure();
    }
    // This runs whether or not the submission was accepted, so a rating the service refused is
    // still handed to the update. An empty string means success.
    const QString error = updateProgramRating(bottle, uuid, score);
    if (!error.isEmpty())
        Lyr::Widget::DMessageManager::instance()->sendMessage(dialogParent(), QIcon(QStringLiteral(":/images/warning.svg")),
            tr("Changing the setting failed (%1): %2").arg(QStringLiteral("updateExternalProgram"), error));
}

void LocalAppOptionMenu::createActions()
{
    // The position of a text is its Entry value, since handlers and menus pick actions with
    // m_actions.at(entry). A new entry needs its text at the matching place, or every action after
    // it gets the wrong label. Too few texts would leave null pointers at the end of the array.
    const char *const texts[EntryCount] = {
        QT_TRANSLATE_NOOP("LocalAppItemWidget", "Packaged apps"),
        QT_TRANSLATE_NOOP("LocalAppItemWidget", "Dump Manifest"),
        QT_TRANSLATE_NOOP("LocalAppItemWidget", "Advanced Debugging"),
        QT_TRANSLATE_NOOP("LocalAppItemWidget", "Uninstall"),
        QT_TRANSLATE_NOOP("LocalAppItemWidget", "Feedback"),
        QT_TRANSLATE_NOOP("LocalAppItemWidget", "Create Desktop Icon"),
        QT_TRANSLATE_NOOP("LocalAppItemWidget", "Edit Details"),
        QT_TRANSLATE_NOOP("LocalAppItemWidget", "Delivery App"),
        QT_TRANSLATE_NOOP("LocalAppItemWidget", "Open in Terminal"),
        QT_TRANSLATE_NOOP("LocalAppItemWidget", "Open folder of app"),
        QT_TRANSLATE_NOOP("LocalAppItemWidget", "Open c-drive"),
        QT_TRANSLATE_NOOP("LocalAppItemWidget", "Registry Editor"),
        QT_TRANSLATE_NOOP("LocalAppItemWidget", "Importing the registry"),
        QT_TRANSLATE_NOOP("LocalAppItemWidget", "Internet Settings"),
        QT_TRANSLATE_NOOP("LocalAppItemWidget", "Quit All Apps"),
        QT_TRANSLATE_NOOP("LocalAppItemWidget", "File Associations"),
        QT_TRANSLATE_NOOP("LocalAppItemWidget", "Translator"),
    };
    m_actions.reserve(EntryCount);
    for (int i = 0; i < EntryCount; ++i) {
        auto *action = new QAction(tileTr(texts[i]), this);
        // The untranslated text serves as the object name, so an action can be found by the same
        // name in every language.
        action->setObjectName(QString::fromLatin1(texts[i]));
        m_actions << action;
    }

    AppItemWidget *tile = m_tile;
    // Slots of this class are connected through this helper; the lambdas below use the tile as
    // their context and are disconnected when it is destroyed. Translator gets no handler, because
    // updateTranslatorMenu hangs a submenu on it.
    auto on
        = [this](Entry entry, auto slot) { connect(m_actions.at(entry), &QAction::triggered, this, slot); };
    on(InternetSettings, &LocalAppOptionMenu::onInternetOptActionTriggered);
    on(PackagedApps, &LocalAppOptionMenu::onCreatePackageTriggered);
    on(DumpManifest, &LocalAppOptionMenu::onDumpManifestActionTriggered);
    on(Uninstall, &LocalAppOptionMenu::onRemoveActionTriggered);
    on(AdvancedDebugging, &LocalAppOptionMenu::onOpenConfigureTriggered);
    on(Feedback, &LocalAppOptionMenu::onOpenFeedbackDialogTriggered);
    on(CreateDesktopIcon, &LocalAppOptionMenu::oncreateDesktopFileAction);
    on(EditDetails, &LocalAppOptionMenu::onOpenPropDialogActionTriggered);
    // A console run of the program, as from the run button; it does not look at the run
    // state, so it may start a second run.
    connect(m_actions.at(OpenInTerminal), &QAction::triggered, tile,
        [tile] { tile->onStartButtonClicked(true); });
    connect(m_actions.at(OpenCDrive), &QAction::triggered, tile,
        [tile] { openBottleDriveC(tile->bottleName(), tile); });
    connect(m_actions.at(RegistryEditor), &QAction::triggered, tile,
        [tile] { runBottleCommand(tile->bottleName(), QStringLiteral("regedit.exe")); });
    // The tile is marked as not running at once. A run started from it that ends afterwards is
    // then taken by LibraryProgramRun::end as quit by the user, and the program fixer is not
    // started.
    connect(m_actions.at(QuitAllApps), &QAction::triggered, tile, [tile] {
        quitAllApps(tile->bottleName(), tile);
        tile->setRunning(false);
    });
    connect(m_actions.at(OpenFolder), &QAction::triggered, tile,
        [tile] { showProgramInFileManager(tile->bottleName(), tile->programUuid(), tile); });
    connect(m_actions.at(ImportRegistry), &QAction::triggered, tile,
        [tile] { importRegistryFile(tile->bottleName(), tile); });
    on(FileAssociations, &LocalAppOptionMenu::onExportFileAssosiationsActionTriggered);
    on(DeliveryApp, &LocalAppOptionMenu::onSubmitAppActionTriggered);
}

// Works in two steps: the arrangement of the menu is built once and kept until the bottle's kind
// changes, while visibility, the remove label and the translator list are set anew at each call.
// Both the button and the right click go through here, so they show the same state.
QMenu *LocalAppOptionMenu::buildOptionMenu()
{
    const QString bottle = m_tile->bottleName();
    // A tile re-bound to a program of the other kind of bottle gets that kind's menu.
    if (m_menu && m_menuForPublic != isPublicBottle(bottle))
        delete m_menu.data();
    // Deleting the menu above also clears m_menu, which leads into this branch. The actions
    // survive because they belong to this object and not to the menu; the Quick Tools submenu is a
    // child of the menu and is made again.
    if (!m_menu) {
        m_menuForPublic = isPublicBottle(bottle);
        m_menu = new QMenu(m_tile);
        m_menu->setAccessibleName(QStringLiteral("appitem_option_menu"));
        m_menu->setObjectName(QStringLiteral("appitem_option_menu"));
        connect(m_menu, &QMenu::aboutToHide, m_optionButton, [this] { m_optionButton->update(); });
        // The shorter menu simply leaves the other actions out. Their visibility is still set
        // below, which has no effect on a menu that does not hold them.
        if (isPublicBottle(bottle)) {
            for (Entry entry : { EditDetails, CreateDesktopIcon, Feedback, Uninstall })
                m_menu->addAction(m_actions.at(entry));
        } else {
            m_menu->addAction(m_actions.at(EditDetails));
            m_menu->addAction(m_actions.at(AdvancedDebugging));
            m_quickTools = m_menu->addMenu(QCoreApplication::translate("LocalAppItemWidget", "Quick Tools"));
            m_quickTools->setObjectName(QStringLiteral("Quick Tools"));
            for (Entry entry : { OpenInTerminal, OpenFolder, OpenCDrive, FileAssociations, RegistryEditor,
                     ImportRegistry, InternetSettings, QuitAllApps })
                m_quickTools->addAction(m_actions.at(entry));
            for (Entry entry : { Translator, PackagedApps, DeliveryApp, DumpManifest, CreateDesktopIcon,
                     Feedback, Uninstall })
                m_menu->addAction(m_actions.at(entry));
        }
    }

    const TileMenuState state = readTileMenuState(bottle, m_tile->programUuid());
    m_actions.at(PackagedApps)->setVisible(state.packageVisible);
    m_actions.at(DeliveryApp)->setVisible(state.deliveryVisible);
    m_actions.at(DeliveryApp)->setEnabled(state.deliveryEnabled);
    m_actions.at(CreateDesktopIcon)->setVisible(state.desktopIconVisible);
    m_actions.at(DumpManifest)->setVisible(state.dumpManifestVisible);
    m_actions.at(FileAssociations)->setVisible(state.fileAssociationsVisible);
    // With one program in the bottle the entry reads "Uninstall"; with three, or with zero after a
    // failed read, it reads "Delete". The label is only a forecast: onRemoveActionTriggered counts
    // again before it asks.
    m_actions.at(Uninstall)->setText(state.removeIsUninstall()
            ? QCoreApplication::translate("LocalAppItemWidget", "Uninstall")
            : QCoreApplication::translate("LocalAppItemWidget", "Delete"));
    updateTranslatorMenu(state.emulators);
    return m_menu;
}

// The translator submenu hangs on its action and is a child of the tile, so it outlives a rebuild
// of the option menu. Its entries are replaced at each call, since another bottle can have other
// emulators installed.
void LocalAppOptionMenu::updateTranslatorMenu(const EmulatorsInfo &emulators)
{
    const QString bottle = m_tile->bottleName();
    QAction *translator = m_actions.at(Translator);
    translator->setVisible(!emulators.installed.isEmpty());
    if (!m_translatorMenu) {
        m_translatorMenu = new QMenu(m_tile);
        m_translatorMenu->setObjectName(QStringLiteral("Translator"));
        translator->setMenu(m_translatorMenu);
    }
    // Clearing deletes the old entries, which belong to this submenu, and their connections go
    // with them.
    m_translatorMenu->clear();
    // QMap keeps the names in ascending order.
    for (auto it = emulators.installed.constBegin(); it != emulators.installed.constEnd(); ++it) {
        // The map's value is the label the user sees and its key the name the backend is given, so
        // the key is what gets compared and sent.
        QAction *entry = m_translatorMenu->addAction(it.value());
        entry->setData(it.key());
        entry->setCheckable(true);
        entry->setChecked(it.key() == emulators.using_);
        // The bottle and name are captured as copies: the choice goes to the bottle the list was
        // made for, and the loop's iterator is gone by the time of the click.
        connect(entry, &QAction::triggered, this, [this, bottle, name = it.key()] {
            // A refused change is said over the window.
            QWidget *window = dialogParent();
            BottlesConfig::instance()->setEmulator(bottle, name, window, [window](const QString &why) {
                Lyr::Widget::DMessageManager::instance()->sendMessage(window,
                    QIcon(QStringLiteral(":/images/warning.svg")),
                    tr("Changing the setting failed (%1): %2").arg(QStringLiteral("setEmulator"), why));
            });
        });
    }
    // A bottle that uses none runs with the first one.
    const QList<QAction *> entries = m_translatorMenu->actions();
    // This applies only when no emulator is set. If the set one is not among those installed, no
    // entry is checked.
    if (emulators.using_.isEmpty() && !entries.isEmpty())
        entries.constFirst()->setChecked(true);
}

bool LocalAppOptionMenu::eventFilter(QObject *watched, QEvent *event)
{
    // Here exec waits until the menu closes, whereas the button's popup returns at once. Returning
    // true ends the event, so the tile does not handle the same click a second time.
    if (watched == m_tile && event->type() == QEvent::ContextMenu) {
        buildOptionMenu()->exec(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    // Only the left button opens the dialog. Other presses on the stars go on to the widget as
    // usual.
    if (watched == m_stars && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        openRatingDialog();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QWidget *LocalAppOptionMenu::dialogParent() const
{
    // The library can destroy or re-bind a tile while a dialog is open, so the top-level window is
    // the steadier parent. A tile without a parent is its own window.
    return m_tile->window();
}

void LocalAppOptionMenu::onBtnOptionClicked()
{
    QMenu *menu = buildOptionMenu();
    // The menu opens 10 pixels below the button and flush with its left edge: for a button 30
    // pixels high the point is (0, 40) in the button's coordinates, mapped to the screen.
    menu->popup(m_optionButton->mapToGlobal(QPoint(0, m_optionButton->height() + 10)));
    m_optionButton->update();
}

void LocalAppOptionMenu::onCreatePackageTriggered()
{
    // The runner is not checked here; buildOptionMenu hides the entry when canPackage refuses it,
    // and the menu of a public bottle does not contain it.
    packageProgramFromTile(m_tile->bottleName(), m_tile->programUuid(), m_tile->name(), m_tile);
}

void LocalAppOptionMenu::onRemoveActionTriggered()
{
    // Both are copied before the question is asked. Events go on while the dialog is open, and the
    // removal must hit the program the user was asked about even if the tile shows another one by
    // then.
    const QString bottle = m_tile->bottleName();
    const QString uuid = m_tile->programUuid();
    // What the dialog announces is what happens: the bottle goes only when the user was
    // told that it holds this program alone. A bottle whose programs could not be read
    // counts as one with several, so only this program is removed.
    const bool uninstall = removeUninstallsBottle(bottlePrograms(bottle).size());

    DDialog dialog(dialogParent());
    dialog.setTitle(QCoreApplication::translate("LocalAppItemWidget", "Important Information"));
    dialog.setMessage(uninstall ? QCoreApplication::translate("LocalAppItemWidget",
                          "Uninstalling the application deletes the application container and all "
                          "files and configuration information within the container!")
                                : QCoreApplication::translate("LocalAppItemWidget",
                                    "There are multiple application shortcuts in the current application "
                                    "container, this operation deletes only the currently selected "
                                    "application shortcut!"));
    dialog.setWordWrapMessage(true);
    dialog.addButton(uninstall ? QCoreApplication::translate("LocalAppItemWidget", "Cancel Uninstall")
                               : QCoreApplication::translate("LocalAppItemWidget", "Cancel Delete"));
    dialog.addButton(uninstall ? QCoreApplication::translate("LocalAppItemWidget", "Confirm Uninstall")
                               : QCoreApplication::translate("LocalAppItemWidget", "Confirm Delete"),
        true, DDialog::ButtonRecommend);
    // The keyboard's answer is the harmless one: the dialog opens with the focus on Cancel,
    // which takes Enter and Space while it has the focus; removing takes a click on Confirm
    // (or Tab to it first).
    if (auto *cancel = qobject_cast<QPushButton *>(dialog.getButton(0))) {
        cancel->setAutoDefault(true);
        cancel->setFocus();
    }
    // Buttons are numbered in the order they were added: Cancel is 0 and Confirm is 1. Closing the
    // dialog does not give 1 either, so it removes nothing.
    if (dialog.exec() != 1)
        return;
    // A removal the backend refused (a full disk, a bottle gone) is said over the window;
    // the tile stays, as the program does. The bottle's deletion ends later.
    QWidget *window = dialogParent();
    const QString name = m_tile->name();
    // The lambda holds the window and no reference to this object or the tile, because the
    // callback for the bottle's deletion can come after this method has returned.
    const auto warn = [window](const QString &text) {
        Lyr::Widget::DMessageManager::instance()->sendMessage(window, QIcon(QStringLiteral(":/images/warning.svg")), text);
    };
    // Failures arrive in two ways: the returned text tells of a removal refused right away, and
    // the callback reports a container deletion that failed later.
    const QString error = deleteAppEntry(bottle, uuid, uninstall, window, [warn, name](const QString &why) {
        warn(tr("The container of %1 could not be deleted: %2").arg(name, why));
    });
    if (!error.isEmpty())
        warn(tr("%1 could not be removed: %2").arg(name, error));
}

void LocalAppOptionMenu::onDumpManifestActionTriggered()
{
    // The dialog lives on the stack, which works because exec returns only after it has closed.
    ExportYamlDialog dialog(dialogParent());
    dialog.setAppInfo(m_tile->bottleName(), m_tile->programUuid(), m_tile->name(), m_tile->ui()->icon->icon());
    dialog.exec();
}

void LocalAppOptionMenu::onOpenConfigureTriggered()
{
    BottlesConfigView::openForProgram(m_tile->bottleName(), m_tile->programUuid(), dialogParent());
}

void LocalAppOptionMenu::onOpenFeedbackDialogTriggered()
{
    qDebug() << "onOpenFeedbackDialogTriggered";
    runFeedbackDialog(m_tile->bottleName(), m_tile->name(),
        programVersionInfo(m_tile->bottleName(), m_tile->programUuid()), dialogParent());
}

void LocalAppOptionMenu::oncreateDesktopFileAction()
{
    // The entry appears on the desktop without anything else to see here: say so.
    const bool created = createDesktopEntry(m_tile->bottleName(), m_tile->programUuid());
    Lyr::Widget::DMessageManager::instance()->sendMessage(
        dialogParent(), QIcon(created ? QStringLiteral(":/images/ok.svg") : QStringLiteral(":/images/warning.svg")),
        created ? tr("The desktop icon of %1 was created.").arg(m_tile->name())
                : tr("The desktop icon of %1 could not be created.").arg(m_tile->name()));
}

void LocalAppOptionMenu::onInternetOptActionTriggered()
{
    // Nobody waits for the control panel; the launcher frees itself when it ends.
    auto *launcher = new WineLauncher(m_tile->bottleName());
    connect(launcher, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), launcher,
        &QObject::deleteLater);
    // QProcess sends no finished signal when the process could not be started, so the launcher has
    // to be freed here in that case. A crash is followed by finished and must not be handled here
    // as well. Both connections are made before the launch so that an early failure is not missed.
    connect(launcher, &QProcess::errorOccurred, launcher, [launcher](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            launcher->deleteLater();
    });
    // The DLL and its entry point form one argument, joined by a comma as rundll32 expects; the
    // applet to open is a separate one.
    launcher->launchExe(QStringLiteral("rundll32.exe"),
        { QStringLiteral("shell32.dll,Control_RunDLL"), QStringLiteral("inetcpl.cpl") });
}

void LocalAppOptionMenu::onOpenPropDialogActionTriggered()
{
    // The version is looked up separately; the other details are handed over as the tile holds
    // them now.
    const QString version = programVersionInfo(m_tile->bottleName(), m_tile->programUuid());
    AppPropertyDlg dialog(dialogParent());
    dialog.setModal(true);
    dialog.setProgramUuid(m_tile->programUuid());
    dialog.setBottleName(m_tile->bottleName());
    dialog.setVersion(version);
    dialog.setInfo(m_tile->name(), m_tile->path(), m_tile->icon(), m_tile->size(), m_tile->createdTime());
    dialog.exec();
}

void LocalAppOptionMenu::onExportFileAssosiationsActionTriggered()
{
    FileAssosiationsExportDialog::execForBottle(m_tile->bottleName(), dialogParent());
}

void LocalAppOptionMenu::onSubmitAppActionTriggered()
{
    // Unlike the dialogs run with exec, this form is only shown and the method returns at once. It
    // therefore lives on the heap and frees itself when finished.
    auto *form = new AppSubmissionDialog(dialogParent());
    // Modality has to be set before show, as a change on a visible window takes effect only after
    // it is hidden and shown again.
    form->setModal(true);
    form->setProgram(m_tile->bottleName(), m_tile->programUuid());
    connect(form, &QDialog::finished, form, &QObject::deleteLater);
    form->show();
}
