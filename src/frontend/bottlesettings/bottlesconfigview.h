#pragma once

#include "programlaunchparams.h"

#include <widget/dabstractdialog.h>

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSharedPointer>

class AppEntryButton;
class BottleChangeSender;
class BottlesSetupView;
class ComponentsListView;
class DebuggingLogsView;
class WineLauncher;
class ComponentsSwitcherWidget;
class DllOverrideListView;
class FontReplacementListView;
class WineParamsCfgWidget;
class CustomIconButton;
class QAction;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QTimer;
namespace Lyr {
namespace Widget {
class DButtonBox;
class DComboBox;
class DDialog;
class DIconButton;
class DSpinBox;
class DSwitchButton;
} // namespace Widget
} // namespace Lyr

// The settings window of one bottle: its program tiles and the tabs of settings. Every
// change goes to the backend at once; nothing of the bottle is kept here beyond what the
// controls show. At most one window exists per bottle.
class BottlesConfigView : public Lyr::Widget::DAbstractDialog
{
    Q_OBJECT

public:
    BottlesConfigView(const QString &bottleName, QWidget *parent = nullptr);
    ~BottlesConfigView() override;

    // The open window of the bottle, or a new one (loading at once when load is true);
    // application-modal, not shown yet.
    static BottlesConfigView *openForBottle(const QString &bottleName, QWidget *parent, bool load);
    static BottlesConfigView *findOpened(const QString &bottleName);
    static void closeForBottle(const QString &bottleName);
    // The library's "Advanced Debugging": the bottle's window over parent with the
    // program's tile first, loading and shown.
    static void openForProgram(const QString &bottleName, const QString &programUuid, QWidget *parent);

    void loadBottle(const QString &bottleName);
    void loadConfig();
    void showLoadingView();
    void setLoading(bool loading);
    bool isLoading() const;
    void setInitialProgram(const QString &programId);
    void showWineParameterTab();
    bool ensureProtonEnvironment();

    QString bottleName() const { return m_bottleName; }
    int programCount() const { return m_programs.size(); }
    int selectedEntryIndex() const { return m_selectedIndex; }
    QList<QJsonObject> programs() const { return m_programs; }
    QSharedPointer<ProgramLaunchParams> launchParams(int index) const { return m_launchParams.value(index); }
    QString currentAppExePath() const;
    BottleChangeSender *changeSender() const { return m_sender; }
    ComponentsSwitcherWidget *switcher(int componentType) const;
    DllOverrideListView *dllOverrideList() const { return m_dllOverrides; }
    FontReplacementListView *fontReplacementList() const { return m_fontReplacements; }
    WineParamsCfgWidget *wineParams() const { return m_wineParams; }
    ComponentsListView *componentsList() const { return m_components; }
    DebuggingLogsView *debuggingLogs() const { return m_logsView; }

    // The debugging run of the selected program (in a terminal: its output stays there).
    void startDebugRun(bool inTerminal);
    // The log file of the selected program (the logs folder when there is none).
    QString debugLogPath();
    void analyseDebugRunLog(const QString &exePath, const QString &logPath);
    void showHintsPane();
    bool shouldSuggestStagingRunner(int flags);
    QString pendingLogHint() const { return m_pendingLogHint; }
    bool isDebugRunning() const { return m_debugLauncher != nullptr; }

Q_SIGNALS:
    // A debugging run ended and its hints (if any) are shown.
    void debugRunAnalysed();
    void bottlesLoaded();
    void closed();
    void resetBottles();
    void startPackageBottle(QString bottleName);
    // The rules that need machine probes (NTSync row, 32-bit driver warning) are done.
    void runnerRulesApplied();

public Q_SLOTS:
    // Escape closes the window the same way as its close button.
    void reject() override;
    void onConfigurePageToggled();
    void onAppEntryBtnClicked(AppEntryButton *btn);
    void onAppEntryBtnRightClicked(AppEntryButton *btn);
    void changeSelectedIndex(AppEntryButton *btn);
    void changeSelectedIndex(int index);
    void syncCurrentAppEntry();
    void onOpenFolderActionTriggered();
    void onDeleteActionTriggered();
    void onAddEntryButtonClicked();
    void slotstoggleLogsView();
    void slotsUpdateMemOptimizedSwitchButtonStates(int index = 0);
    void onNtSyncSwitchBtnClicked();
    void slotsStopInstallingDeps();
    void onOpenInTerminalActionTriggered();
    void onOpenInternalOptsTriggered();
    void openBottlesDebugTerminal();
    // Tells (and logs) why the bottle's terminal could not be opened.
    void tellTerminalFailure(const QString &text);
    // Shows the Wine version of the runner beside its name (asked of the backend).
    void showRunnerVersion(const QString &runner);
    void slotsAppendLogs(const QString &logs);
    void slotsHandleLogsAnchorClicked(const QUrl &url);
    void slotsOpenLogsDir();
    void slotsimportRegs();
    void stopDebugging();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Asks whether to stop the debugging run and close; a yes closes the window.
    void askStopDebugRunAndClose();
    QWidget *buildContents();
    QWidget *buildAppList();
    QWidget *buildBasicPage();
    QWidget *buildWineParamsPage();
    QWidget *buildDllOverridePage();
    QWidget *buildFontReplacementPage();
    QWidget *buildComponentsPage();
    QWidget *buildDebuggingToolsPage();
    QWidget *buildRightPanel();
    void editHintsHtml(const QString &id, const QString &text, const QString &href);
    void setComponentsInstalling(const QString &name, bool cancelEnabled);
    void setComponentsIdle();
    QWidget *settingsRow(const QString &title, const QString &tip, const QList<QWidget *> &controls,
                         QWidget *extra = nullptr);
    void connectBasicControls();
    void fillBasicControls(const QJsonObject &config);
    void addProgramEntry(const QJsonObject &program);
    // The new tile, null when the program has no id or is shown already.
    AppEntryButton *addProgramEntry(const QJsonObject &program, const QImage &icon);
    void onProgramAdded(const QString &bottle, const QString &uuid, const QString &text);
    void onRendererChanged(const QString &text);
    void onGraphicsSwitcherActivated();
    void onWindowsVersionChanged(const QString &text);
    void onRunnerActivated();
    void onChangeFailed(const QString &method, const QString &message);
    // Says over the window that a change the backend refused did not happen.
    void showChangeFailed(const QString &method, const QString &message);
    void updateRendererRows(const QString &text);
    void updateNTSyncRow();
    void checkGraphicsDriverForProgram();
    void showDriverWarning();
    void sendDpi();

    QString m_bottleName;
    QString m_bottlePath;
    QList<QJsonObject> m_programs;
    QList<QSharedPointer<ProgramLaunchParams>> m_launchParams;
    int m_selectedIndex = -1;
    QString m_initialProgram;
    BottleChangeSender *m_sender;

    QStackedWidget *m_outerStack = nullptr;
    BottlesSetupView *m_loadingView = nullptr;
    QWidget *m_contents = nullptr;
    QWidget *m_leftColumn = nullptr;
    QWidget *m_rightPanel = nullptr;
    CustomIconButton *m_toggleLogs = nullptr;
    Lyr::Widget::DButtonBox *m_tabBox = nullptr;
    QStackedWidget *m_pages = nullptr;
    QScrollArea *m_appScroll = nullptr;
    QHBoxLayout *m_appLayout = nullptr;
    Lyr::Widget::DIconButton *m_addButton = nullptr;
    QMenu *m_entryMenu = nullptr;
    QAction *m_deleteAction = nullptr;
    QWidget *m_runDebugButton = nullptr;
    QWidget *m_stopDebugButton = nullptr;
    DebuggingLogsView *m_logsView = nullptr;
    WineLauncher *m_debugLauncher = nullptr;
    bool m_debugRunLaunched = false;
    // Closing goes ahead without asking about a debugging run (the user said yes, or the
    // bottle is gone).
    bool m_closeWithoutAsking = false;
    QPointer<Lyr::Widget::DDialog> m_stopRunQuestion;
    QString m_pendingLogHint;

    Lyr::Widget::DComboBox *m_rendererCombo = nullptr;
    Lyr::Widget::DComboBox *m_windowsCombo = nullptr;
    Lyr::Widget::DSpinBox *m_dpiSpin = nullptr;
    QTimer *m_dpiTimer = nullptr;
    Lyr::Widget::DSwitchButton *m_discreteGpu = nullptr;
    Lyr::Widget::DSwitchButton *m_cpuRendering = nullptr;
    Lyr::Widget::DSwitchButton *m_memOptimized = nullptr;
    Lyr::Widget::DSwitchButton *m_ntsync = nullptr;
    ComponentsSwitcherWidget *m_runnerSwitcher = nullptr;
    QLabel *m_runnerVersion = nullptr;
    ComponentsSwitcherWidget *m_dxvkSwitcher = nullptr;
    ComponentsSwitcherWidget *m_vkd3dSwitcher = nullptr;
    QLabel *m_errorLabel = nullptr;
    WineParamsCfgWidget *m_wineParams = nullptr;
    DllOverrideListView *m_dllOverrides = nullptr;
    FontReplacementListView *m_fontReplacements = nullptr;
    ComponentsListView *m_components = nullptr;
    QWidget *m_componentsSearch = nullptr;
    QWidget *m_componentsSpinner = nullptr;
    QLabel *m_installingLabel = nullptr;
    // Shown after an installation failed for lack of a component repository.
    QLabel *m_noRepositoryLabel = nullptr;
    QWidget *m_componentsCancel = nullptr;
    QList<QWidget *> m_componentsTransfer;
    int m_runnerRuleRun = 0;
};
