#pragma once

#include <widget/dcombobox.h>
#include <widget/dcommandlinkbutton.h>

#include <QPushButton>
#include <QStackedWidget>

class BottleChangeSender;
class QGraphicsOpacityEffect;
namespace Lyr {
namespace Widget {
class DIconButton;
class DLabel;
class DProgressBar;
class DSpinner;
} // namespace Widget
} // namespace Lyr

// The runner combo: re-reads the runner list from the component manager each time it opens.
class WineVersionCombobox : public Lyr::Widget::DComboBox
{
    Q_OBJECT

public:
    explicit WineVersionCombobox(QWidget *parent = nullptr);
    ~WineVersionCombobox() override;

    void showPopup() override;
};

// The red "Cancel" / "Stop Debugging" button, half transparent while disabled.
class CancelButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CancelButton(QWidget *parent = nullptr);
    ~CancelButton() override;

protected:
    void changeEvent(QEvent *event) override;

private:
    QGraphicsOpacityEffect *m_effect;
};

// The "Install proton" link beside the runner.
class ProtonTips : public Lyr::Widget::DCommandLinkButton
{
    Q_OBJECT

public:
    explicit ProtonTips(QWidget *parent = nullptr);
    ~ProtonTips() override;
};

// Chooses the runner, DXVK or VKD3D version of a bottle: a combo of the versions the
// component manager knows; a pick asks the backend to switch, and the backend's
// download and set-up signals move the widget over its progress pages until the switch
// is done, failed or cancelled.
class ComponentsSwitcherWidget : public QStackedWidget
{
    Q_OBJECT

public:
    enum ComponentType { Runner = 0, Dxvk = 1, Vkd3d = 2 };
    enum Page { ComboPage = 0, TipsPage = 1, SetupPage = 2 };

    ComponentsSwitcherWidget(int componentType, QWidget *parent = nullptr);
    ~ComponentsSwitcherWidget() override;

    // Starts the probe of the machine's Vulkan driver on the thread pool, once per process:
    // the DXVK and VKD3D switchers filter their choices by its answers, which the probe
    // (a Vulkan instance of its own, some 100 ms) gives the same every time.
    static void probeGraphicsSupport();

    // Binds the switcher to its bottle and fills it; only the first call does anything.
    void setBottleName(const QString &bottleName);
    void setCurrentComponent(const QString &text);
    QString currentText() const;
    void selectAndActivate(const QString &text);
    void showTips(const QString &text);

    QString typeName() const;
    QString pendingName() const { return m_pendingName; }
    QString currentName() const { return m_currentName; }
    QComboBox *comboBox() const { return m_combo; }
    QString tipsText() const;
    QString setupText() const;
    bool isProgressVisible() const;
    BottleChangeSender *sender() const { return m_sender; }

Q_SIGNALS:
    void activated(int index);

public Q_SLOTS:
    void slotsComponentSwitch();
    void slotsWaitingDownloaded(QString bottle_name, QString component_type, QString component_name);
    void slotsSwitchComponentsProgress(QString componentType, QString componentName, uint received_size,
                                       uint total_size, QString status);
    void slotStartSetup(QString bottle_name, QString component_type, QString component_name);
    void slotsSetupDone(QString bottle_name, QString component_type, QString component_name, QString result);
    void slotsCancelDownload();

private:
    void loadComponents();
    QStringList applyGraphicsCheck(const QStringList &names);
    void showFailure(const QString &componentName);
    bool concernsMe(const QString &bottle, const QString &type, const QString &name) const;

    int m_type;
    QString m_bottleName;
    QString m_pendingName;
    QString m_currentName;
    QComboBox *m_combo;
    Lyr::Widget::DLabel *m_tipsLabel;
    Lyr::Widget::DProgressBar *m_progressBar;
    Lyr::Widget::DIconButton *m_closeButton;
    Lyr::Widget::DSpinner *m_spinner;
    Lyr::Widget::DLabel *m_setupLabel;
    Lyr::Widget::DIconButton *m_setupCloseButton;
    BottleChangeSender *m_sender;
};
