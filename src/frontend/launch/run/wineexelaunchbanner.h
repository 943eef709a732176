#pragma once

#include <widget/ddialog.h>
#include <widget/dmainwindow.h>

#include <QIcon>
#include <QPointer>
#include <QWidget>

class QGraphicsColorizeEffect;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QPushButton;

namespace Lyr {
namespace Widget {
class DTitlebar;
}
} // namespace Lyr

class WineExeLaunchBanner;

// Asks whether a starting program's banner may really close.
class BannerCloseConfirmDialog : public Lyr::Widget::DDialog
{
    Q_OBJECT

public:
    explicit BannerCloseConfirmDialog(WineExeLaunchBanner *banner);

    // The variants: closing a starting program, and cancelling an installation.
    static BannerCloseConfirmDialog *setRunningTexts(WineExeLaunchBanner *banner);
    static BannerCloseConfirmDialog *setInstallerTexts(WineExeLaunchBanner *banner);

Q_SIGNALS:
    void confirmClose();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void centreOnBanner();
    QPointer<QWidget> banner;
};

// A small icon-and-text action of the failed view.
class BannerCustomButton : public QWidget
{
    Q_OBJECT

public:
    BannerCustomButton(const QIcon &icon, const QString &text, QWidget *parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QIcon icon;
    QLabel *iconLabel;
    QGraphicsOpacityEffect *opacity;
};

// The window that accompanies one run of a Windows program: icon, name, the current step
// and a message while it starts; a failed view with Feedback, View Logs, Common Issues and,
// where allowed, Debug and Repair. It only presents and reports; its owner decides.
class WineExeLaunchBanner : public Lyr::Widget::DMainWindow
{
    Q_OBJECT

public:
    explicit WineExeLaunchBanner(QWidget *parent = nullptr);
    ~WineExeLaunchBanner() override;

    void setStatus(const QString &text);
    void setAppName(const QString &text);
    void setMessage(const QString &text);
    void setAppIcon(const QIcon &icon);
    // One of the program's own icons as the program's picture (the terminal's, the default
    // program's). While a launch holds the icon theme's listing, the picture comes from the
    // icon's drawing shipped at its shown size, without a theme lookup or the SVG renderer;
    // once the listing is there, an icon of that name in the desktop's theme replaces it.
    void setBuiltinAppIcon(const QString &name);
    // The failed view; a known reason replaces the general hint about repairs and debugging.
    void showFailed(const bool &canRepair, const QString &reason = QString());
    void showRunning();
    void setCloseConfirmDialog(BannerCloseConfirmDialog *dialog);

    // 0 starting (closing asks first), 1 failed view, 2 run over.
    int state = 0;
    bool debugActionsEnabled = true;

    // Read by tests and owners.
    QString statusText() const;
    QString appNameText() const;
    QString messageText() const;
    BannerCloseConfirmDialog *closeConfirmDialog() const { return confirmDialog; }

Q_SIGNALS:
    void stopRunning();
    void feedBackButtonClicked();
    void showLogsButtonClicked();
    void debugButtonClicked();
    void repairButtonClicked();
    void finished();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void animateHeader(qreal from, qreal to);
    void buildFailedView();

    QGraphicsColorizeEffect *headerEffect = nullptr;
    QPropertyAnimation *headerAnimation = nullptr;
    QLabel *iconLabel = nullptr;
    // Counts the pictures set on iconLabel: a late theme icon replaces only its own.
    int appIconSerial = 0;
    // The program's own icon that iconLabel shows, by name (setBuiltinAppIcon); empty for
    // any other picture.
    QString builtinAppIcon;
    QLabel *statusLabel = nullptr;
    QLabel *nameLabel = nullptr;
    QLabel *messageLabel = nullptr;
    QWidget *runningView = nullptr;
    QWidget *failedView = nullptr;
    BannerCustomButton *feedbackButton = nullptr;
    BannerCustomButton *logsButton = nullptr;
    BannerCustomButton *issuesButton = nullptr;
    QLabel *hintLabel = nullptr;
    // The failed view's picture, over the darkened header.
    QLabel *failedPicture = nullptr;
    QWidget *hintSpacer = nullptr;
    QPushButton *debugButton = nullptr;
    QWidget *repairRow = nullptr;
    QPushButton *secondDebugButton = nullptr;
    QPushButton *repairButton = nullptr;
    QPointer<BannerCloseConfirmDialog> confirmDialog;
    QWidget *content = nullptr;
    Lyr::Widget::DTitlebar *ownTitlebar = nullptr;
    QWidget *background = nullptr;
};

// The "Running Logs" window of a banner: a toolkit dialog (child of the banner) of fixed
// size 478 x 331 that holds the run's log widget and shows itself centred on the banner,
// 30 pixels higher. Not shown yet.
Lyr::Widget::DDialog *createRunningLogsDialog(QWidget *banner, QWidget *logsWidget, const QString &title);
