#pragma once

#include <QObject>
#include <QPointer>
#include <QVector>

class AppItemWidget;
struct EmulatorsInfo;
class QAction;
#include <QMenu>
class QPushButton;

// The option menu of a library tile: the program's and its bottle's tool box. It adds an
// option button to the tile's row and shows the same menu on a right click anywhere on
// the tile. The menu and its submenus are made at the first showing and kept for the
// tile's life (made again when the tile shows a program of the other kind of bottle);
// what is visible, the remove entry's text and the translator entries are read from the
// backend at every showing. It also turns the tile's info text into the
// rating prompt.
class LocalAppOptionMenu : public QObject
{
    Q_OBJECT

public:
    enum Entry {
        PackagedApps,
        DumpManifest,
        AdvancedDebugging,
        Uninstall,
        Feedback,
        CreateDesktopIcon,
        EditDetails,
        DeliveryApp,
        OpenInTerminal,
        OpenFolder,
        OpenCDrive,
        RegistryEditor,
        ImportRegistry,
        InternetSettings,
        QuitAllApps,
        FileAssociations,
        Translator,
        EntryCount
    };
    Q_ENUM(Entry)

    // Attaches the menu to the tile (its parent).
    explicit LocalAppOptionMenu(AppItemWidget *tile);

    // Creates the menu on the first call, refreshes every entry, returns the menu.
    QMenu *buildOptionMenu();
    // Refreshes the "Translator" entry and its submenu from the bottle's emulators.
    void updateTranslatorMenu(const EmulatorsInfo &emulators);

    QAction *action(Entry entry) const { return m_actions.at(entry); }
    QPushButton *optionButton() const { return m_optionButton; }
    QMenu *menu() const { return m_menu; }
    QMenu *quickToolsMenu() const { return m_quickTools; }
    QMenu *translatorMenu() const { return m_translatorMenu; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void onBtnOptionClicked();
    void onCreatePackageTriggered();
    void onRemoveActionTriggered();
    void onDumpManifestActionTriggered();
    void onOpenConfigureTriggered();
    void onOpenFeedbackDialogTriggered();
    void oncreateDesktopFileAction();
    void onInternetOptActionTriggered();
    void onOpenPropDialogActionTriggered();
    void onExportFileAssosiationsActionTriggered();
    void onSubmitAppActionTriggered();
    // Applies a rating from the rating dialog (the sender): shows it on the tile, posts it
    // with the rating archive, tells the dialog the outcome and stores it in the bottle.
    void submitScore(int score, bool uploadConf = false);

public Q_SLOTS:
    // The rating dialog of the program, run modally.
    void openRatingDialog();

private:
    void setupRatingPrompt();
    void createActions();
    QWidget *dialogParent() const;

    AppItemWidget *m_tile;
    QPushButton *m_optionButton;
    // The tile's stars, watched for a click. Kept here: the filter also sees the events
    // of a tile being destroyed, whose parts must not be asked for then.
    QObject *m_stars = nullptr;
    QVector<QAction *> m_actions;
    QPointer<QMenu> m_menu;
    // Whether the menu was made for a public bottle (its entries differ).
    bool m_menuForPublic = false;
    QPointer<QMenu> m_quickTools;
    QPointer<QMenu> m_translatorMenu;
};
