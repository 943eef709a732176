/*
 * Shows the window that accompanies a launch: a header picture, the program's icon, name and
 * status, and below them either a running message or the failed view. showFailed and showRunning
 * switch between the two and set state, which closeEvent reads to decide whether closing needs a
 * question first. That question is a BannerCloseConfirmDialog held in confirmDialog, and its
 * answer goes on to stopRunning. Background, content and title bar lie on top of each other
 * without a layout, so resizeEvent has to place them whenever the height changes.
 */
#include "wineexelaunchbanner.h"

#include <builtinicons.h>
#include <desktopservices.h>
#include <shippedpng.h>

#include <gui/dguiapplicationhelper.h>
#include <widget/dfirstpaint.h>
#include <widget/dfontsizemanager.h>
#include <widget/dlabel.h>
#include <widget/dtitlebar.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopWidget>
#include <QFrame>
#include <QGraphicsColorizeEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using Lyr::Widget::DFontSizeManager;
using Lyr::Widget::DLabel;

namespace {

constexpr int bannerWidth = 660;
constexpr int bannerHeight = 432;
// A failed run gets 500 - 432 = 68 more pixels, for the hint and the debug or repair buttons.
constexpr int failedHeight = 500;
constexpr int headerHeight = 302;

// Moves a dialog so that its centre lies on another widget's centre, raised by `up`.
class CentreOnShow : public QObject
{
public:
    // The dialog owns the filter, so a caller makes it with new and keeps no pointer to it.
    CentreOnShow(QWidget *dialog, QWidget *anchor, int up)
        : QObject(dialog)
        , anchor(anchor)
        , up(up)
    {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && anchor) {
            auto *dialog = static_cast<QWidget *>(watched);
            const QPoint centre = anchor->mapToGlobal(anchor->rect().center());
            // With the anchor's centre at (800, 500), a dialog of 478 by 331 and up = 30, the
            // dialog's own centre is (238, 165) and its corner goes to (562, 305).
            dialog->move(centre - dialog->rect().center() - QPoint(0, up));
        }
        // The filter only adds the move; the Show event still has to reach the dialog.
        return false;
    }

private:
    // Becomes null when the anchor is destroyed first; a later show then leaves the dialog where
    // it is.
    QPointer<QWidget> anchor;
    int up;
};

// The header's picture, at its shown size; one that libpng cannot read, or one with
// alpha, goes through Qt's reader.
QPixmap headerPicture(const QString &resource)
{
    const QImage decoded = decodeShippedPng(resource);
    if (decoded.isNull() || decoded.hasAlphaChannel())
        return QPixmap(resource);
    return QPixmap::fromImage(decoded);
}

constexpr int appIconSize = 24;

// Looks a text up under the context "BannerCloseConfirmDialog". The translations must be filed
// under that very name, otherwise translate() gives back the English source text.
QString dialogTr(const char *text)
{
    return QCoreApplication::translate("BannerCloseConfirmDialog", text);
}

// The colour comes from a palette role and the font from the size manager instead of fixed values.
// The text is left for the caller to set.
DLabel *tipsLabel(QWidget *parent, DFontSizeManager::SizeType size)
{
    auto *label = new DLabel(parent);
    label->setForegroundRole(Lyr::Gui::DPalette::TextTips);
    DFontSizeManager::instance()->bind(label, size);
    return label;
}

} // namespace

// Makes the two buttons without texts; setRunningTexts and setInstallerTexts fill them in by
// index. Index 0 must stay the button that ends the run and index 1 the one that goes on, because
// the handler below and both text methods count on that order.
BannerCloseConfirmDialog::BannerCloseConfirmDialog(WineExeLaunchBanner *owner)
    : Lyr::Widget::DDialog(owner)
    , banner(owner)
{
    setAccessibleName(QStringLiteral("close_confirm_dialog"));
    setModal(true);
    addButton(QString(), false, ButtonNormal);
    addButton(QString(), true, ButtonRecommend);
    getButton(0)->setAccessibleName(QStringLiteral("close_btn"));
    getButton(1)->setAccessibleName(QStringLiteral("keep_waiting_btn"));
    // Only button 0 emits confirmClose. The other one has no action here, so the run simply goes
    // on.
    connect(this, &Lyr::Widget::DDialog::buttonClicked, this, [this](int index, const QString &) {
        if (index == 0)
            emit confirmClose();
    });
}

// Makes a new dialog at each call, with the banner as its parent. It does nothing to the run until
// setCloseConfirmDialog has connected its confirmClose.
BannerCloseConfirmDialog *BannerCloseConfirmDialog::setRunningTexts(WineExeLaunchBanner *banner)
{
    auto *dialog = new BannerCloseConfirmDialog(banner);
    dialog->setTitle(dialogTr("Close Running"));
    dialog->setMessage(dialogTr("The application is starting up, this process will continue for a short while,\n"
                                "are you sure you want to close it now?"));
    dialog->getButton(0)->setText(dialogTr("Close"));
    dialog->getButton(1)->setText(dialogTr("Keep waiting"));
    return dialog;
}

// Differs from setRunningTexts in the wording only: "Cancel Installation" sits at index 0 and so
// emits the same confirmClose as "Close" does.
BannerCloseConfirmDialog *BannerCloseConfirmDialog::setInstallerTexts(WineExeLaunchBanner *banner)
{
    auto *dialog = new BannerCloseConfirmDialog(banner);
    dialog->setTitle(dialogTr("Close Running"));
    dialog->setMessage(dialogTr("To ensure that the application runs properly,\n"
                                "please wait for the component download to complete!"));
    dialog->getButton(0)->setText(dialogTr("Cancel Installation"));
    dialog->getButton(1)->setText(dialogTr("Continue Installation"));
    return dialog;
}

// The base class goes first, so that the move to the banner's centre has the last word on the
// position.
void BannerCloseConfirmDialog::showEvent(QShowEvent *event)
{
    Lyr::Widget::DDialog::showEvent(event);
    centreOnBanner();
}

void BannerCloseConfirmDialog::centreOnBanner()
{
    if (!banner)
        return;
    // A banner of 660 by 432 has its centre at (329, 215). Shown at (100, 100), that is (429, 315)
    // on the screen, and a dialog of 400 by 200 moves to (230, 216).
    const QPoint centre = banner->mapToGlobal(banner->rect().center());
    move(centre - rect().center());
}

// Builds a flat button from an icon label and a text label. The layout's fixed-size constraint
// makes the widget exactly as large as the two need, so a longer translation widens the button.
BannerCustomButton::BannerCustomButton(const QIcon &buttonIcon, const QString &text, QWidget *parent)
    : QWidget(parent)
    , icon(buttonIcon)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    iconLabel = new QLabel(this);
    iconLabel->setFixedSize(20, 20);
    iconLabel->setPixmap(icon.pixmap(20, 20));
    auto *textLabel = tipsLabel(this, DFontSizeManager::T8);
    textLabel->setText(text);
    textLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(iconLabel, 1);
    layout->addWidget(textLabel, 1);
    opacity = new QGraphicsOpacityEffect(iconLabel);
    opacity->setOpacity(0.6);
    // A disabled effect leaves the icon at full strength; eventFilter enables it while the window
    // is inactive.
    opacity->setEnabled(false);
    iconLabel->setGraphicsEffect(opacity);
    installEventFilter(this);
    setCursor(Qt::PointingHandCursor);
    // The label holds a finished pixmap, which does not follow the theme by itself, so it is drawn
    // from the icon again when the theme type changes.
    connect(Lyr::Gui::DGuiApplicationHelper::instance(), &Lyr::Gui::DGuiApplicationHelper::themeTypeChanged, this,
            [this] { iconLabel->setPixmap(icon.pixmap(20, 20)); });
}

// The widget filters its own events to learn of the window's activity, and passes each of them on
// to the base class. Only the icon is dimmed, to 0.6; the text label has no effect set.
bool BannerCustomButton::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate)
        opacity->setEnabled(true);
    else if (event->type() == QEvent::WindowActivate)
        opacity->setEnabled(false);
    return QWidget::eventFilter(watched, event);
}

// The click is reported on the press, not on the release. Presses of other buttons are accepted as
// well, so they do not travel on to the parent widget.
void BannerCustomButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    event->accept();
}

// Builds only what a running launch shows. The order matters in places: iconLabel has to exist
// before setBuiltinAppIcon draws on it, and the title bar is raised last so that it lies over the
// picture and takes the mouse there.
WineExeLaunchBanner::WineExeLaunchBanner(QWidget *parent)
    : Lyr::Widget::DMainWindow(parent)
{
    setFixedSize(bannerWidth, bannerHeight);
    // CustomizeWindowHint drops the default window buttons, so only the title and the close button
    // are asked for, without minimise and maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAccessibleName(QStringLiteral("exelaunch_banner"));
    // The base window's own title bar is folded away, because ownTitlebar below takes its place on
    // top of the picture.
    if (titlebar())
        titlebar()->setFixedHeight(0);

    auto *central = new QWidget(this);
    setCentralWidget(central);

    // Stands behind everything: the window's own background.
    background = new QWidget(central);
    background->setAutoFillBackground(true);
    background->setGeometry(0, 0, bannerWidth, bannerHeight);
    background->lower();

    content = new QWidget(central);
    content->setGeometry(0, 0, bannerWidth, bannerHeight);
    content->raise();
    auto *layout = new QVBoxLayout(content);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignTop);

    auto *header = new QLabel(content);
    header->setFixedSize(bannerWidth, headerHeight);
    QPixmap picture = headerPicture(QStringLiteral(":/images/background.png"));
    // Expanding fills the whole header and lets one side run over: a picture of 1320 by 700
    // becomes 660 by 350, and the label's fixed height of 302 cuts the rest.
    if (picture.size() != QSize(bannerWidth, headerHeight))
        picture = picture.scaled(bannerWidth, headerHeight, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    header->setPixmap(picture);
    headerEffect = new QGraphicsColorizeEffect(header);
    headerEffect->setColor(QColor(0, 0, 0, 200));
    // At strength 0 the picture shows unchanged; animateHeader moves the value up to 1 to darken
    // it.
    headerEffect->setStrength(0.0);
    header->setGraphicsEffect(headerEffect);
    // The animation finds its target by this property name, so the text has to match the effect's
    // "strength" property.
    headerAnimation = new QPropertyAnimation(headerEffect, "strength", this);
    headerAnimation->setDuration(400);
    layout->addWidget(header);
    layout->addSpacing(34);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(6);
    titleRow->setAlignment(Qt::AlignCenter);
    iconLabel = new QLabel(content);
    iconLabel->setFixedSize(appIconSize, appIconSize);
    setBuiltinAppIcon(QStringLiteral("kavlin-terminal"));
    // This text, the status and the message below are untranslated placeholders that stand until
    // setAppName, setStatus and setMessage replace them.
    auto *name = new DLabel(QStringLiteral("App Name"), content);
    // Longer names are shortened in the middle. The limits of 200 and 400 pixels and the 24-pixel
    // icon add up to 624, which leaves 36 of the 660 for the gaps.
    name->setMaximumWidth(200);
    name->setElideMode(Qt::ElideMiddle);
    DFontSizeManager::instance()->bind(name, DFontSizeManager::T6, QFont::DemiBold);
    nameLabel = name;
    auto *status = new DLabel(QStringLiteral("A Wine App is executing"), content);
    status->setMaximumWidth(400);
    status->setElideMode(Qt::ElideMiddle);
    DFontSizeManager::instance()->bind(status, DFontSizeManager::T6, QFont::DemiBold);
    statusLabel = status;
    titleRow->addWidget(iconLabel, 0, Qt::AlignVCenter);
    titleRow->addWidget(nameLabel, 0, Qt::AlignVCenter);
    titleRow->addSpacing(5);
    titleRow->addWidget(statusLabel, 0, Qt::AlignVCenter);
    layout->addLayout(titleRow);

    // Takes turns with failedView below the title row: showFailed hides this one and shows the
    // other, showRunning does the reverse.
    runningView = new QWidget(content);
    runningView->setAccessibleName(QStringLiteral("running_view"));
    auto *runningLayout = new QVBoxLayout(runningView);
    runningLayout->setAlignment(Qt::AlignTop);
    runningLayout->setContentsMargins(50, 0, 50, 0);
    runningLayout->addSpacing(16);
    auto *message = tipsLabel(runningView, DFontSizeManager::T7);
    message->setText(QStringLiteral("I am a description...."));
    message->setAlignment(Qt::AlignCenter);
    message->setElideMode(Qt::ElideMiddle);
    message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    messageLabel = message;
    runningLayout->addWidget(messageLabel);
    layout->addWidget(runningView);

    ownTitlebar = new Lyr::Widget::DTitlebar(central);
    ownTitlebar->setMenuVisible(false);
    ownTitlebar->setAutoFillBackground(false);
    ownTitlebar->setAttribute(Qt::WA_TranslucentBackground);
    ownTitlebar->setGeometry(0, 0, bannerWidth, ownTitlebar->sizeHint().height());
    ownTitlebar->setAccessibleName(QStringLiteral("titlebar"));
    ownTitlebar->raise();

    // Without a screen there is nothing to centre on, and the window is left where it is.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The window's icon is for the window manager, not part of the banner's picture; it
    // looks the name up in the icon theme (where the package installs it) and draws it in
    // every size. It is set after the banner's first frame, once the theme's listing is
    // there: while a launch's program starts, after its window is up.
    Lyr::Widget::callAfterFirstPaint(content, this, [this] {
        BuiltinIcons::whenThemeIndexReady(this, [this] {
            setWindowIcon(BuiltinIcons::themeIcon(QStringLiteral("kavlin-wine-builder")));
        });
    });
}

// The failed view (its hint, the feedback, logs and help buttons, the debug and repair
// buttons) is built when a run first fails: most runs never show it, and every launch
// would otherwise wait for it before its program starts.
void WineExeLaunchBanner::buildFailedView()
{
    // showFailed calls this at each failure, so a second call must not build the widgets again.
    if (failedView)
        return;
    // The cast relies on the constructor having given content a QVBoxLayout. The failed view is
    // added at its end, in the place under the title row that the hidden running view leaves free.
    auto *layout = static_cast<QVBoxLayout *>(content->layout());
    failedView = new QWidget(content);
    failedView->setAccessibleName(QStringLiteral("failed_view"));
    failedView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *failedLayout = new QVBoxLayout(failedView);
    failedLayout->setAlignment(Qt::AlignCenter);
    hintLabel = tipsLabel(failedView, DFontSizeManager::T7);
    hintLabel->setAccessibleName(QStringLiteral("failed_hint"));
    // The hint spans the view and centres its text: a wrapped reason then gets the height
    // of the lines it has at the width it is shown at, none of them cut.
    hintLabel->setAlignment(Qt::AlignCenter);
    failedLayout->addWidget(hintLabel);
    // The gap is a widget and not layout spacing because showFailed changes its height between 25
    // and 6.
    hintSpacer = new QWidget(failedView);
    hintSpacer->setFixedSize(1, 25);
    failedLayout->addWidget(hintSpacer, 0, Qt::AlignHCenter);
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(20);
    actions->setAlignment(Qt::AlignCenter);
    feedbackButton = new BannerCustomButton(BuiltinIcons::themeIcon(QStringLiteral("zel_feedback")), tr("Feedback"), failedView);
    feedbackButton->setAccessibleName(QStringLiteral("feedback_btn"));
    logsButton = new BannerCustomButton(BuiltinIcons::themeIcon(QStringLiteral("zel_showlog")), tr("View Logs"), failedView);
    logsButton->setAccessibleName(QStringLiteral("view_logs_btn"));
    issuesButton = new BannerCustomButton(BuiltinIcons::themeIcon(QStringLiteral("zel_common_issues_banner")),
                                          tr("Common Issues"), failedView);
    issuesButton->setAccessibleName(QStringLiteral("common_issues_btn"));
    actions->addWidget(feedbackButton);
    actions->addWidget(logsButton);
    actions->addWidget(issuesButton);
    failedLayout->addLayout(actions);
    failedLayout->addSpacing(8);
    // Stands alone when no repair is offered. With a repair, repairRow replaces it and brings its
    // own Debug button, so showFailed has to switch the two together.
    debugButton = new QPushButton(tr("Debug"), failedView);
    debugButton->setDefault(true);
    debugButton->setAccessibleName(QStringLiteral("debug_btn"));
    debugButton->setFixedWidth(220);
    DFontSizeManager::instance()->bind(debugButton, DFontSizeManager::T7);
    failedLayout->addWidget(debugButton, 1, Qt::AlignBottom | Qt::AlignHCenter);
    repairRow = new QWidget(failedView);
    repairRow->setAccessibleName(QStringLiteral("repair_btns"));
    auto *repairLayout = new QHBoxLayout(repairRow);
    repairLayout->setContentsMargins(0, 0, 0, 0);
    repairLayout->setSpacing(10);
    repairLayout->setAlignment(Qt::AlignCenter);
    secondDebugButton = new QPushButton(tr("Debug"), repairRow);
    secondDebugButton->setAccessibleName(QStringLiteral("debug_btn"));
    secondDebugButton->setFixedWidth(184);
    auto *line = new QFrame(repairRow);
    line->setFrameShape(QFrame::VLine);
    repairButton = new QPushButton(tr("Repair"), repairRow);
    repairButton->setDefault(true);
    repairButton->setAccessibleName(QStringLiteral("repair_btn"));
    repairButton->setFixedWidth(184);
    repairLayout->addWidget(secondDebugButton);
    repairLayout->addWidget(line);
    repairLayout->addWidget(repairButton);
    failedLayout->addWidget(repairRow, 1, Qt::AlignTop | Qt::AlignHCenter);
    repairRow->hide();
    failedView->hide();
    layout->addWidget(failedView);

    // The header darkens when a run fails; the failure's picture stands on it, in the
    // middle (not a child of the header, whose effect would darken it too).
    constexpr int pictureWidth = 160;
    constexpr int pictureHeight = 151;
    failedPicture = new QLabel(content);
    failedPicture->setAccessibleName(QStringLiteral("failed_picture"));
    // Clicks pass through the picture to whatever lies beneath it.
    failedPicture->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The place below comes out as x = (660 - 160) / 2 = 250 and y = (302 - 151) / 2 + 12 = 87,
    // with 151 / 2 rounded down to 75.
    failedPicture->setFixedSize(pictureWidth, pictureHeight);
    // Its picture is drawn when a failure shows it (showFailed), not on the first frame.
    failedPicture->move((bannerWidth - pictureWidth) / 2, (headerHeight - pictureHeight) / 2 + 12);
    failedPicture->hide();

    connect(feedbackButton, &BannerCustomButton::clicked, this, &WineExeLaunchBanner::feedBackButtonClicked);
    connect(logsButton, &BannerCustomButton::clicked, this, &WineExeLaunchBanner::showLogsButtonClicked);
    connect(issuesButton, &BannerCustomButton::clicked, this, [this] { openHelpManualFor(this, tr("Common Issues")); });
    connect(debugButton, &QPushButton::clicked, this, &WineExeLaunchBanner::debugButtonClicked);
    // Both Debug buttons lead to the same debugButtonClicked, so a receiver need not know which of
    // them was visible.
    connect(secondDebugButton, &QPushButton::clicked, this, &WineExeLaunchBanner::debugButtonClicked);
    connect(repairButton, &QPushButton::clicked, this, &WineExeLaunchBanner::repairButtonClicked);
}

WineExeLaunchBanner::~WineExeLaunchBanner() = default;

void WineExeLaunchBanner::setStatus(const QString &text)
{
    statusLabel->setText(text);
}

void WineExeLaunchBanner::setAppName(const QString &text)
{
    nameLabel->setText(text);
}

void WineExeLaunchBanner::setMessage(const QString &text)
{
    messageLabel->setText(text);
    messageLabel->update();
}

// Raising the serial makes a theme lookup still pending from setBuiltinAppIcon void, so it cannot
// replace this icon later. Clearing the name lets the next setBuiltinAppIcon draw even if it asks
// for the same name as before.
void WineExeLaunchBanner::setAppIcon(const QIcon &icon)
{
    ++appIconSerial;
    builtinAppIcon.clear();
    iconLabel->setPixmap(icon.pixmap(appIconSize, appIconSize, QIcon::Normal, QIcon::Off));
}

// Shows the shipped picture at once and lets the theme's icon replace it later. If there is no
// shipped picture, the theme is asked directly.
void WineExeLaunchBanner::setBuiltinAppIcon(const QString &name)
{
    // A console launch names the terminal's icon at every step.
    if (name == builtinAppIcon)
        return;
    const QPixmap shipped = BuiltinIcons::shippedPixmap(name, appIconSize, devicePixelRatioF());
    if (shipped.isNull()) {
        setAppIcon(BuiltinIcons::themeIcon(name));
        // Has to come after setAppIcon, which clears the name.
        builtinAppIcon = name;
        return;
    }
    // If this call takes serial 5 and another icon is set before the theme is ready, the counter
    // stands at 6 and the callback, still holding 5, does nothing.
    const int serial = ++appIconSerial;
    builtinAppIcon = name;
    iconLabel->setPixmap(shipped);
    // The desktop's theme wins where it has the name; asked once its listing is there,
    // which a launch holds until its program's window is up.
    BuiltinIcons::whenThemeIndexReady(this, [this, name, serial] {
        if (serial == appIconSerial && BuiltinIcons::themeMayHave(name))
            setAppIcon(BuiltinIcons::themeIcon(name));
    });
}

QString WineExeLaunchBanner::statusText() const
{
    return statusLabel->text();
}

QString WineExeLaunchBanner::appNameText() const
{
    return nameLabel->text();
}

QString WineExeLaunchBanner::messageText() const
{
    return messageLabel->text();
}

void WineExeLaunchBanner::animateHeader(qreal from, qreal to)
{
    // start() has no effect on an animation that is already running, so a quick change from
    // running to failed would otherwise not begin anew.
    headerAnimation->stop();
    headerAnimation->setStartValue(from);
    headerAnimation->setEndValue(to);
    headerAnimation->start();
}

// Switches to the failed view in one of three forms: with a given reason, with general advice when
// debug actions are enabled, or with neither. canRepair chooses between the single Debug button
// and the row with Repair, and counts only while debug actions are enabled. It can be called again
// for another failure, as each form sets the hint and both button sets.
void WineExeLaunchBanner::showFailed(const bool &canRepair, const QString &reason)
{
    animateHeader(0.0, 1.0);
    setStatus(tr("The app fails to run"));
    // The run is already over, so an open question about closing it has lost its point.
    if (confirmDialog)
        confirmDialog->close();
    runningView->hide();
    // Must come before the first use of the hint, the spacer, the buttons or the picture, which do
    // not exist until then.
    buildFailedView();
    failedView->show();
    // Drawn on the first failure and kept for later ones.
    if (failedPicture->pixmap(Qt::ReturnByValue).isNull())
        failedPicture->setPixmap(BuiltinIcons::themeIcon(QStringLiteral("zel_package_failed")).pixmap(failedPicture->size()));
    failedPicture->show();
    // Raising works among siblings: the picture rises within content, then the title bar above
    // content itself.
    failedPicture->raise();
    ownTitlebar->raise();
    if (!reason.isEmpty()) {
        // A known reason takes the place of the general advice; the buttons stay where
        // they can still help.
        setFixedHeight(failedHeight);
        // A reason may wrap over several lines, so the gap gives up 25 - 6 = 19 pixels to the
        // text.
        hintSpacer->setFixedSize(1, 6);
        hintLabel->setWordWrap(true);
        hintLabel->setText(reason);
        hintLabel->show();
        debugButton->setVisible(debugActionsEnabled && !canRepair);
        repairRow->setVisible(debugActionsEnabled && canRepair);
    } else if (debugActionsEnabled) {
        setFixedHeight(failedHeight);
        hintSpacer->setFixedSize(1, 25);
        hintLabel->show();
        debugButton->setVisible(!canRepair);
        repairRow->setVisible(canRepair);
        hintLabel->setText(canRepair
                               ? tr("You can try to repair, or use advanced debugging tools to improve the run success rate")
                               : tr("You can try to use advanced debugging tools to improve the run success rate"));
    } else {
        // Only the feedback, logs and help buttons remain, and the window keeps the height it has.
        hintSpacer->setFixedSize(1, 6);
        debugButton->hide();
        repairRow->hide();
        hintLabel->hide();
    }
    // From here on closeEvent lets the window close without asking.
    state = 1;
}

// Brings the running view back, for instance when a failed run is started again. The status text
// that showFailed set is not touched, so the caller has to set a new one.
void WineExeLaunchBanner::showRunning()
{
    setFixedHeight(bannerHeight);
    animateHeader(1.0, 0.0);
    state = 0;
    // The failed view's widgets are all built together, so this one check covers the buttons and
    // the picture too; it is null while no run has failed.
    if (failedView) {
        debugButton->hide();
        repairRow->hide();
        failedView->hide();
        failedPicture->hide();
    }
    runningView->show();
    update();
}

// Replaces the question that closeEvent shows. The former dialog is deleted, so the dialog already
// held must not be passed in again. With null the banner holds none, and closeEvent makes the
// standard one when it needs it.
void WineExeLaunchBanner::setCloseConfirmDialog(BannerCloseConfirmDialog *dialog)
{
    if (confirmDialog) {
        // deleteLater leaves the old dialog alive until the event loop runs; once disconnected, it
        // can no longer stop the run in the meantime.
        confirmDialog->disconnect(this);
        confirmDialog->deleteLater();
    }
    confirmDialog = dialog;
    if (dialog)
        connect(dialog, &BannerCloseConfirmDialog::confirmClose, this, &WineExeLaunchBanner::stopRunning);
}

// No key is passed to the base class, so Escape and the others have no default action in this
// window.
void WineExeLaunchBanner::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        event->ignore();
}

// Follows the height changes that showFailed and showRunning make, between 432 and 500. The title
// bar takes the new width but keeps its own height.
void WineExeLaunchBanner::resizeEvent(QResizeEvent *event)
{
    ownTitlebar->setGeometry(0, 0, width(), ownTitlebar->height());
    content->setGeometry(0, 0, width(), height());
    background->setGeometry(0, 0, width(), height());
    Lyr::Widget::DMainWindow::resizeEvent(event);
}

// A state other than 0 means that nothing is left to protect: finished is emitted and the window
// closes. In state 0 the close is refused and the question shown instead; the run ends only if
// confirmClose follows.
void WineExeLaunchBanner::closeEvent(QCloseEvent *event)
{
    qInfo() << "launch banner close event, state" << state;
    if (state != 0) {
        emit finished();
        Lyr::Widget::DMainWindow::closeEvent(event);
        return;
    }
    // A dialog set beforehand, such as the one with the installer texts, takes precedence over
    // this standard one.
    if (!confirmDialog)
        setCloseConfirmDialog(BannerCloseConfirmDialog::setRunningTexts(this));
    confirmDialog->show();
    event->ignore();
}

// The question refers to the banner, so it must not stay open once the banner is gone from the
// screen.
void WineExeLaunchBanner::hideEvent(QHideEvent *event)
{
    if (confirmDialog)
        confirmDialog->close();
    Lyr::Widget::DMainWindow::hideEvent(event);
}

// Wraps logsWidget in a dialog that belongs to the banner, and leaves showing it to the caller.
// The layout makes logsWidget a child of the dialog's content, so it is deleted along with the
// dialog.
Lyr::Widget::DDialog *createRunningLogsDialog(QWidget *banner, QWidget *logsWidget, const QString &title)
{
    auto *dialog = new Lyr::Widget::DDialog(banner);
    dialog->setTitle(title);
    auto *contentWidget = new QWidget(dialog);
    auto *layout = new QVBoxLayout(contentWidget);
    layout->setContentsMargins(0, 16, 0, 0);
    layout->addWidget(logsWidget);
    dialog->addContent(contentWidget);
    dialog->setFixedSize(478, 331);
    // The title label is found by its object name inside the dialog; if there is none, the title
    // simply keeps its default look.
    if (auto *titleLabel = dialog->findChild<QWidget *>(QStringLiteral("TitleLabel"))) {
        titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        Lyr::Widget::DFontSizeManager::instance()->bind(titleLabel, Lyr::Widget::DFontSizeManager::T5, 63);
    }
    // Places the dialog 30 pixels above the banner's centre each time it is shown, so it follows a
    // banner that has been moved.
    new CentreOnShow(dialog, banner, 30);
    return dialog;
}
