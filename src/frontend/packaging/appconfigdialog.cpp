/*
 * Collects the settings of a deb package in a form and hands them to the packaging run.
 * packageProgramFromTile settles how one program goes into the package, then drives an
 * AppConfigDialog in a fixed order: portable choice, setBottle, uuid and name, then exec.
 * setBottle makes a tile per shortcut and loads the saved settings; later edits end in
 * slotsValidateWidgets, which decides whether OK is enabled. The tiles in the flow layout are the
 * record of the chosen shortcuts: what is saved and what the run receives are both read back from
 * them.
 */
#include "appconfigdialog.h"
#include <widgets/boundedimage.h>
#include <widgets/builtinicons.h>

#include "dopackagedialog.h"
#include "packagechecker.h"

#include <backend/bottleinfo.h>
#include <backend/bottlereaders.h>
#include <core/systeminfo.h>

#include <widget/dfontsizemanager.h>
#include <widget/dflowlayout.h>
#include <widget/diconbutton.h>
#include <widget/dlabel.h>
#include <widget/dlineedit.h>
#include <widget/dsuggestbutton.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTextCursor>
#include <QVBoxLayout>

using Lyr::Widget::DDialog;
using Lyr::Widget::DFontSizeManager;
using Lyr::Widget::DLabel;
using Lyr::Widget::DLineEdit;

// The close button is a child of the tile's parent, not of the tile, so that it can stand partly
// outside the tile's corner. The tile therefore does not carry it along when it moves, hides or is
// deleted: the methods here place, hide and delete it themselves.
PackageEntryWidget::PackageEntryWidget(const QString &uuid, const QString &name, const QIcon &icon, QWidget *parent)
    : QWidget(parent)
    , m_uuid(uuid)
    , m_closeButton(new Lyr::Widget::DIconButton(parent))
{
    setFixedSize(74, 74);
    setAccessibleName(QStringLiteral("package_entry_widget"));
    setObjectName(QStringLiteral("package_entry_widget"));
    radius = 8;
    customRadius = true;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    auto *picture = new QLabel(this);
    m_picture = picture;
    picture->setFixedSize(48, 48);
    picture->setScaledContents(true);
    setIcon(icon);
    auto *label = new DLabel(name, this);
    DFontSizeManager::instance()->bind(label, DFontSizeManager::T7);
    label->setAlignment(Qt::AlignCenter);
    label->setElideMode(Qt::ElideMiddle);
    layout->addWidget(picture, 0, Qt::AlignCenter);
    layout->addWidget(label);

    m_closeButton->setFlat(true);
    m_closeButton->setFixedSize(32, 32);
    m_closeButton->setIcon(BuiltinIcons::themeIcon(QStringLiteral("zel_tab_close")));
    m_closeButton->setIconSize(QSize(32, 32));
    m_closeButton->hide();
    // Without tracking, moves arrive only while a mouse button is held down; the event filter
    // needs plain moves to keep the close button at the corner.
    setMouseTracking(true);
    m_closeButton->setMouseTracking(true);
    installEventFilter(this);
    m_closeButton->installEventFilter(this);
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] {
        // The tile must outlive this signal, because m_closeButton is read after it; a receiver
        // may only delete the tile later, as removeShortcut does. The button goes later too, since
        // its own click is still being delivered.
        Q_EMIT closed(this);
        m_closeButton->deleteLater();
    });
}

void PackageEntryWidget::setIcon(const QIcon &icon)
{
    m_picture->setPixmap(icon.pixmap(48, 48));
}

// Switching closing off also hides a button already on show. Switching it on shows nothing until
// the mouse next enters the tile.
void PackageEntryWidget::setClosable(bool closable)
{
    m_closable = closable;
    if (!closable && m_closeButton)
        m_closeButton->hide();
}

void PackageEntryWidget::placeCloseButton()
{
    if (!m_closable || !m_closeButton || !parentWidget())
        return;
    // Centres the 32 pixel button on the tile's top right corner, in the parent's coordinates. A
    // tile at (94, 96) is 74 wide, so the button goes to (94 + 58, 96 - 16) = (152, 80) and its
    // middle lies at (168, 96).
    m_closeButton->move(mapTo(parentWidget(), QPoint(width() - 16, -16)));
    m_closeButton->raise();
}

// Watches the tile and its button as a pair: a Leave from one hides the button only when the other
// is not under the mouse. Events are observed, not consumed, so both widgets still handle them as
// usual.
bool PackageEntryWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_closeButton)
        return QWidget::eventFilter(watched, event);
    if (watched == this) {
        if (event->type() == QEvent::Enter && m_closable) {
            placeCloseButton();
            m_closeButton->show();
        } else if (event->type() == QEvent::MouseMove) {
            // The tile may have moved since the mouse entered it, for instance when the layout
            // closed the gap of a removed neighbour.
            placeCloseButton();
        } else if (event->type() == QEvent::Leave && !m_closeButton->underMouse()) {
            m_closeButton->hide();
        }
    } else if (watched == m_closeButton && event->type() == QEvent::Leave && !underMouse()) {
        m_closeButton->hide();
    }
    return QWidget::eventFilter(watched, event);
}

void PackageEntryWidget::paintEvent(QPaintEvent *event)
{
    paintBackground(this);
    QWidget::paintEvent(event);
}

namespace {

// The label is rich text, so the caption is escaped. An optional row gets a space where a required
// one has its star. Both values go into one arg call, so a "%1" inside the caption would not be
// replaced by mistake.
QLabel *rowLabel(const QString &text, bool required, QWidget *parent)
{
    return new QLabel(QStringLiteral("<span style=\"display:inline-block;width:6px\">%1</span>%2")
                          .arg(required ? QStringLiteral("*") : QStringLiteral("&nbsp;"), text.toHtmlEscaped()),
        parent);
}

// An empty text gives a 16 pixel gap between rows instead of a hint; a real hint gets 36 pixels
// and wraps in them.
DLabel *hint(const QString &text, QWidget *parent)
{
    auto *label = new DLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setForegroundRole(Lyr::Gui::DPalette::TextTips);
    DFontSizeManager::instance()->bind(label, DFontSizeManager::T8);
    if (text.isEmpty()) {
        label->setFixedHeight(16);
        label->setContentsMargins(0, 0, 0, 0);
    } else {
        label->setFixedHeight(36);
        label->setContentsMargins(0, 2, 0, 0);
    }
    return label;
}

} // namespace

// The controls are made without a parent and get one when the layouts and the scroll area take
// them in. m_flow is built on shortcutWidget, so the class must declare shortcutWidget before it.
// No bottle is known yet: tiles and saved settings come with setBottle.
AppConfigDialog::AppConfigDialog(QWidget *parent)
    : DDialog(parent)
    , okButton(new Lyr::Widget::DSuggestButton(tr("OK")))
    , cancelButton(new QPushButton(tr("Cancel")))
    , typeBox(new QComboBox)
    , appNameEdit(new DLineEdit)
    , packageNameEdit(new DLineEdit)
    , versionEdit(new DLineEdit)
    , descriptionEdit(new QPlainTextEdit)
    , x86Box(new QCheckBox(QStringLiteral("x86")))
    , armBox(new QCheckBox(QStringLiteral("arm")))
    , shortcutArea(new QScrollArea)
    , shortcutWidget(new QWidget)
    , m_flow(new Lyr::Widget::DFlowLayout(shortcutWidget))
{
    setTitle(tr("Application Deb Package Information"));
    if (auto *title = findChild<QLabel *>(QStringLiteral("TitleLabel")))
        DFontSizeManager::instance()->bind(title, DFontSizeManager::T5, 63);
    setAccessibleName(QStringLiteral("package_configure_dialog"));
    setFixedWidth(500);

    auto *content = new QWidget;
    auto *form = new QFormLayout(content);
    form->setContentsMargins(0, 16, 0, 0);

    appNameEdit->setMaxLength(50);
    appNameEdit->setAccessibleName(QStringLiteral("package_appname"));
    form->addRow(rowLabel(tr("App Name:"), true, content), appNameEdit);
    form->addItem(new QSpacerItem(0, 20));

    m_flow->setContentsMargins(0, 2, 0, 0);
    m_flow->setSpacing(20);
    shortcutWidget->setAccessibleName(QStringLiteral("shortcuts_widget"));
    shortcutArea->setFrameShape(QFrame::NoFrame);
    shortcutArea->setWidgetResizable(true);
    shortcutArea->setWidget(shortcutWidget);
    auto *shortcutLabel = rowLabel(tr("Shortcuts:"), true, content);
    shortcutLabel->setContentsMargins(0, 8, 0, 0);
    form->addRow(shortcutLabel, shortcutArea);
    form->addRow(hint(tr("Lists the shortcuts contained in the current container and generates shortcuts on the "
                         "desktop after installation."),
        content));

    packageNameEdit->setPlaceholderText(QStringLiteral("com.example.kavlin"));
    packageNameEdit->setMaxLength(200);
    // This pattern only restrains typing. Whether the finished name is acceptable is decided by
    // packageNameProblem in validateInputs, which also sees names set by code, as setText is not
    // held back by a validator.
    packageNameEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(PackageRules::packageNameTypingPattern()), packageNameEdit));
    packageNameEdit->setAccessibleName(QStringLiteral("package_apppkgname"));
    form->addRow(rowLabel(tr("App package name:"), true, content), packageNameEdit);
    form->addRow(hint(tr("Package name rule: official website domain name + author, e.g: com.qq.weixin.kavlin"), content));

    versionEdit->setPlaceholderText(QStringLiteral("3.9.7kavlin9"));
    versionEdit->setMaxLength(200);
    versionEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(PackageRules::versionTypingPattern()), versionEdit));
    versionEdit->setAccessibleName(QStringLiteral("package_pkgversion"));
    form->addRow(rowLabel(tr("Package version:"), true, content), versionEdit);
    form->addRow(hint(tr("Version number rule: Application version number + author + number, e.g: 3.9.7kavlin9"),
        content));

    // The entry shows the translated type but keeps the untranslated one as its data. formInfo and
    // applyInfo use the data, so saved settings still match after a change of language.
    for (const QString &type : PackageRules::appTypes())
        typeBox->addItem(QCoreApplication::translate("AppConfigDialog", type.toUtf8().constData()), type);
    typeBox->setCurrentIndex(0);
    typeBox->view()->setAccessibleName(QStringLiteral("package_appcategory"));
    form->addRow(rowLabel(tr("App Type:"), true, content), typeBox);
    form->addRow(hint(QString(), content));

    descriptionEdit->setPlaceholderText(tr("WeChat is a chat tool"));
    descriptionEdit->setFixedHeight(108);
    descriptionEdit->setAccessibleName(QStringLiteral("package_appdescription"));
    form->addRow(rowLabel(tr("App Description:"), true, content), descriptionEdit);

    auto *arches = new QWidget(content);
    arches->setAccessibleName(QStringLiteral("package_arches"));
    auto *archRow = new QHBoxLayout(arches);
    archRow->setContentsMargins(0, 4, 0, 2);
    x86Box->setAccessibleName(QStringLiteral("package_x86_arch"));
    armBox->setAccessibleName(QStringLiteral("package_arm_arch"));
    // The machine's own architecture, the one the bottle's programs ran on: a package is
    // built for each one ticked.
    const QStringList ticked = PackageRules::defaultArches(machineArch());
    // Set before the boxes are connected, so slotsCheckArchsState does not react to a half-made
    // state.
    x86Box->setChecked(ticked.contains(QStringLiteral("amd64")));
    armBox->setChecked(ticked.contains(QStringLiteral("arm64")));
    archRow->addWidget(x86Box);
    archRow->addWidget(armBox);
    archRow->addStretch();
    form->addRow(rowLabel(tr("Support Architecture:"), false, content), arches);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 12, 0, 0);
    cancelButton->setAccessibleName(QStringLiteral("package_cancelbtn"));
    okButton->setAccessibleName(QStringLiteral("package_okbtn"));
    auto *line = new QFrame(content);
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(2);
    buttons->addWidget(cancelButton);
    buttons->addWidget(line);
    buttons->addWidget(okButton);
    form->addRow(buttons);
    addContent(content);

    connect(okButton, &QPushButton::clicked, this, &AppConfigDialog::onAppConfigOK);
    connect(cancelButton, &QPushButton::clicked, this, &AppConfigDialog::onAppConfigCancle);
    connect(x86Box, &QCheckBox::stateChanged, this, &AppConfigDialog::slotsCheckArchsState);
    connect(armBox, &QCheckBox::stateChanged, this, &AppConfigDialog::slotsCheckArchsState);
    for (DLineEdit *edit : {appNameEdit, packageNameEdit, versionEdit}) {
        // textEdited comes from the user's typing only, so text set by code leaves an alert as it
        // is. textChanged, connected below, comes for both and validates the form.
        connect(edit, &QLineEdit::textEdited, edit, [edit] {
            edit->setAlert(false);
            edit->hideAlertMessage();
        });
        connect(edit, &QLineEdit::textChanged, this, &AppConfigDialog::slotsValidateWidgets);
    }
    connect(appNameEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        const QString limited = PackageRules::limitAppName(text);
        if (limited != text) {
            // Without the blocker, setting the shortened text would raise textChanged and enter
            // this handler again.
            const QSignalBlocker blocker(appNameEdit);
            appNameEdit->setText(limited);
        }
    });
    connect(descriptionEdit, &QPlainTextEdit::textChanged, this, [this] {
        // Removes one character before the cursor, which raises textChanged and runs this handler
        // again. A paste that brings the text to 203 characters is cut in three nested rounds, and
        // the form is validated only in the last, at 200.
        if (descriptionEdit->toPlainText().size() > 200)
            descriptionEdit->textCursor().deletePreviousChar();
        else
            slotsValidateWidgets();
    });
    okButton->setEnabled(false);
}

// setBottle makes the checker without a parent, so the dialog has to delete it.
AppConfigDialog::~AppConfigDialog()
{
    delete m_checker;
}

// Fills the form for one bottle. portableProgramUuid and portableChoice must be set before the
// call, since they decide which tiles are made. The name, and a default version, must come after
// it, because loadConfig overwrites the fields with saved values.
void AppConfigDialog::setBottle(const QString &bottleName)
{
    m_bottleName = bottleName;
    m_bottlePath = bottlePath(bottleName);
    if (!m_bottlePath.isEmpty())
        m_configFile = m_bottlePath + QStringLiteral("/pkgcfg/pkginfo.json");
    m_checker = new PackageChecker(bottleName);
    // The new checker knows nothing of a choice made on another one, so it is handed over here.
    // The uuids are compared so that a choice left for a different program is not adopted.
    if (!portableProgramUuid.isEmpty() && portableChoice.uuid == portableProgramUuid)
        m_checker->adopt(portableChoice);
    QList<PackageProgramItem> chosen;
    // A portable program is packaged alone. Otherwise each program that lies inside the bottle
    // gets a tile, and those outside are left out.
    if (!portableProgramUuid.isEmpty() && m_checker->programs().contains(portableProgramUuid)) {
        chosen << m_checker->programs().value(portableProgramUuid);
    } else {
        for (const PackageProgramItem &item : m_checker->programs())
            if (item.source.in_bottles)
                chosen << item;
    }
    for (const PackageProgramItem &item : chosen) {
        auto *tile = new PackageEntryWidget(item.uuid, item.name, item.icon, shortcutWidget);
        // The program's own picture replaces the default one once it is decoded.
        if (!item.iconFile.isEmpty()) {
            BoundedImage::loadIcon(item.iconFile, QSize(128, 128), tile, [tile](const QIcon &icon) {
                // A picture that could not be decoded arrives as a null icon; the tile then keeps
                // the one it was made with.
                if (!icon.isNull())
                    tile->setIcon(icon);
            });
        }
        m_flow->addWidget(tile);
        connect(tile, &PackageEntryWidget::closed, this, &AppConfigDialog::removeShortcut);
    }
    // Two rows of tiles need 2 + 74 + 20 + 74 = 170 pixels with the top margin and the spacing,
    // which fits in 183; one row needs 76 and fits in 94. More rows are reached by scrolling.
    shortcutArea->setFixedHeight(chosen.size() > 4 ? 183 : 94);
    // Nothing is removed here: the call only makes a single tile unclosable from the start.
    removeShortcut(nullptr);
    loadConfig();
    slotsValidateWidgets();
}

void AppConfigDialog::setAppName(const QString &name)
{
    appNameEdit->setText(name);
}

// Opens the form, first looking up the program's own version if the field is blank. A version
// loaded from the saved settings is therefore kept. Needs setBottle and programUuid set
// beforehand; an empty lookup leaves the field for the user.
int AppConfigDialog::execWithDefaultVersion()
{
    if (versionEdit->text().trimmed().isEmpty() && !programUuid.isEmpty()) {
        const QString version = programVersionInfo(m_bottleName, programUuid);
        if (!version.isEmpty())
            versionEdit->setText(version);
    }
    return exec();
}

// Checks the package name and the version and tells whether both are fine. Both are always
// checked, so a repaired field loses its alert even while the other is still wrong.
bool AppConfigDialog::validateInputs(QWidget *sender)
{
    bool valid = true;
    const std::pair<DLineEdit *, QString> checks[] = {
        {packageNameEdit, PackageRules::packageNameProblem(packageNameEdit->text())},
        {versionEdit, PackageRules::versionProblem(versionEdit->text())}};
    for (const auto &[edit, problem] : checks) {
        if (problem.isEmpty()) {
            edit->setAlert(false);
            edit->hideAlertMessage();
            continue;
        }
        valid = false;
        // Only the field that is being changed shows its problem. A null sender, as when setBottle
        // validates directly, marks neither field, so a fresh form does not open covered in
        // alerts.
        if (sender == edit) {
            edit->setAlert(true);
            edit->showAlertMessage(problem, 3000);
        }
    }
    return valid;
}

void AppConfigDialog::slotsValidateWidgets()
{
    // Off first, so the early return below leaves OK disabled.
    okButton->setEnabled(false);
    if (!validateInputs(qobject_cast<QWidget *>(sender())))
        return;
    okButton->setEnabled(PackageRules::isComplete(formInfo(), shortcuts().size()));
}

// Keeps at least one architecture ticked: clearing the last box clicks it straight back on. That
// click raises stateChanged again, but now a box is checked and the slot returns at once.
void AppConfigDialog::slotsCheckArchsState()
{
    if (m_applyingArchs || x86Box->isChecked() || armBox->isChecked())
        return;
    if (auto *box = qobject_cast<QCheckBox *>(sender()))
        box->click();
}

// Takes a closed tile out of the form; with null it only updates which tiles may be closed. The
// tile leaves the layout at once, so shortcuts() no longer counts it, but is deleted later because
// its own signal is still running.
void AppConfigDialog::removeShortcut(PackageEntryWidget *widget)
{
    if (widget) {
        m_flow->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
    }
    const QList<PackageEntryWidget *> tiles = shortcutWidget->findChildren<PackageEntryWidget *>();
    QList<PackageEntryWidget *> remaining;
    // The closed tile is still a child until its deferred deletion, so it has to be skipped by
    // hand.
    for (PackageEntryWidget *tile : tiles)
        if (tile != widget)
            remaining << tile;
    // The last shortcut cannot be closed. With three tiles, closing one leaves two closable ones;
    // closing a second makes the third fixed.
    if (remaining.size() == 1)
        remaining.first()->setClosable(false);
    if (widget)
        slotsValidateWidgets();
}

// The uuids in layout order. Items of the layout that are not tiles are passed over.
QStringList AppConfigDialog::shortcuts() const
{
    QStringList uuids;
    for (int i = 0; i < m_flow->count(); ++i)
        if (auto *tile = qobject_cast<PackageEntryWidget *>(m_flow->itemAt(i)->widget()))
            uuids << tile->uuid();
    return uuids;
}

// A snapshot of the fields as they stand, without trimming or checking. With no type selected the
// category is empty.
PackageInfo AppConfigDialog::formInfo() const
{
    PackageInfo info;
    info.appName = appNameEdit->text();
    info.packageName = packageNameEdit->text();
    info.version = versionEdit->text();
    info.description = descriptionEdit->toPlainText();
    info.category = typeBox->currentIndex() >= 0 ? typeBox->currentData().toString() : QString();
    if (x86Box->isChecked())
        info.arch << QStringLiteral("amd64");
    if (armBox->isChecked())
        info.arch << QStringLiteral("arm64");
    return info;
}

// Puts saved settings into the form. Each changed text raises its signal, so the form is validated
// along the way, and setBottle validates once more at the end.
void AppConfigDialog::applyInfo(const PackageInfo &info)
{
    appNameEdit->setText(info.appName);
    packageNameEdit->setText(info.packageName);
    versionEdit->setText(info.version);
    descriptionEdit->setPlainText(info.description);
    // A category that is not in the list gives index -1, which leaves the box without a selection.
    typeBox->setCurrentIndex(typeBox->findData(info.category, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
    // The boxes are set one after the other, so both can be clear for a moment. Going from x86
    // only to arm only, clearing x86 would make slotsCheckArchsState tick it again and both would
    // end up ticked; the flag holds that back.
    m_applyingArchs = true;
    // Settings that name neither known architecture fall back to the machine's default, as in a
    // new form.
    const QStringList arches = info.arch.contains(QStringLiteral("amd64")) || info.arch.contains(QStringLiteral("arm64"))
                                   ? info.arch
                                   : PackageRules::defaultArches(machineArch());
    x86Box->setChecked(arches.contains(QStringLiteral("amd64")));
    armBox->setChecked(arches.contains(QStringLiteral("arm64")));
    m_applyingArchs = false;
}

// Without readable settings the form keeps what it holds and false is returned; setBottle carries
// on either way.
bool AppConfigDialog::loadConfig()
{
    PackageInfo info;
    if (!PackageRules::load(m_configFile, &info))
        return false;
    applyInfo(info);
    return true;
}

bool AppConfigDialog::saveConfig()
{
    return PackageRules::save(m_configFile, formInfo());
}

// The same two parts that OK saves, as one object: the form's fields, and the checker's selection
// for the remaining tiles. Without a checker the selection is empty.
QJsonObject AppConfigDialog::choices() const
{
    return {{QStringLiteral("pkginfo"), formInfo().toJson()},
            {QStringLiteral("pkgsrc"), m_checker ? m_checker->selection(shortcuts()) : QJsonObject()}};
}

// Runs in a fixed order: check the program paths, save the selection and then the form, close,
// package. A failure in the first two steps shows a message and returns with the form still open,
// so the user can correct it and press OK again.
void AppConfigDialog::onAppConfigOK()
{
    // A program the package could never start stops the run before anything is saved.
    for (const QString &uuid : shortcuts()) {
        const QString problem = m_checker ? PackageRules::programPathProblem(m_checker->programs().value(uuid).source.path)
                                          : QString();
        if (problem.isEmpty())
            continue;
        DDialog message(this);
        message.setTitle(tr("Packing failure"));
        message.setMessage(problem);
        message.addButton(tr("OK"), true, DDialog::ButtonRecommend);
        message.exec();
        return;
    }
    // Without both files the packager would build from stale choices: stop with a message.
    if (!m_checker || !m_checker->saveSelected(shortcuts()) || !saveConfig()) {
        DDialog message(this);
        message.setTitle(tr("Packing failure"));
        message.setMessage(tr("The package settings could not be saved in %1.")
                               .arg(QDir::toNativeSeparators(m_bottlePath + QStringLiteral("/pkgcfg"))));
        message.addButton(tr("OK"), true, DDialog::ButtonRecommend);
        message.exec();
        return;
    }
    // Hides the form before the packaging dialog appears. The fields can still be read below: the
    // dialog object lives on, and an exec() that opened it returns only after this slot has
    // finished.
    close();
    DoPackageDialog dialog(this);
    // The packager takes the choices from here, not from the bottle's files, which a
    // program of the bottle could rewrite before it reads them.
    dialog.setChoices(choices());
    dialog.start(m_bottlePath, QDir::homePath() + QStringLiteral("/.cache/kavlin-wine-builder/pkglogs/") + appNameEdit->text(),
                 packageNameEdit->text(), versionEdit->text());
    dialog.exec();
}

void AppConfigDialog::onAppConfigCancle()
{
    close();
}

// Packages one program from its tile in the library. It first turns away what cannot be packaged,
// then asks how to treat a program outside the bottle, and last opens the form. Backing out of a
// question returns before anything is saved.
void packageProgramFromTile(const QString &bottleName, const QString &programUuid, const QString &programName,
                            QWidget *tile)
{
    QWidget *window = tile->window();
    AppConfigDialog form(window);
    PackageChecker checker(bottleName, tile);
    // A copy, taken before any choice is made: later changes through the checker do not show in
    // it, so results are read from checker.programs() again. An unknown uuid gives an empty item,
    // whose empty path goes to the check below.
    const PackageProgramItem item = checker.programs().value(programUuid);
    const QString pathProblem = PackageRules::programPathProblem(item.source.path);
    if (!pathProblem.isEmpty()) {
        DDialog failure(window);
        failure.setTitle(QCoreApplication::translate("LocalAppItemWidget", "Packing failure"));
        failure.setMessage(pathProblem);
        failure.setAccessibleName(QStringLiteral("appitem_packageg_failed_dialog"));
        failure.addButton(QCoreApplication::translate("LocalAppItemWidget", "OK"), true, DDialog::ButtonRecommend);
        failure.exec();
        return;
    }
    // Outside the bottle, a shortcut file is refused, while any other program counts as portable
    // and can bring itself or its folder along.
    if (!item.source.in_bottles) {
        if (item.source.is_lnkfile) {
            DDialog failure(window);
            failure.setTitle(QCoreApplication::translate("LocalAppItemWidget", "Packing failure"));
            failure.setMessage(QCoreApplication::translate("LocalAppItemWidget",
                "The currently packaged application, whose shortcut points to an exe executable file outside the "
                "container, cannot be packaged!"));
            failure.setAccessibleName(QStringLiteral("appitem_packageg_failed_dialog"));
            failure.addButton(QCoreApplication::translate("LocalAppItemWidget", "OK"), true, DDialog::ButtonRecommend);
            failure.exec();
            return;
        }
        DDialog method(window);
        method.setTitle(QCoreApplication::translate("LocalAppItemWidget", "Select the packaging method for portable software"));
        method.setMessage(QCoreApplication::translate("LocalAppItemWidget",
                              "The current application is portable software. Do you want to package the folder")
                          + QLatin1Char('\n')
                          + QCoreApplication::translate("LocalAppItemWidget",
                              "containing the application or just package the application itself?"));
        method.setAccessibleName(QStringLiteral("appitem_packageg_reensoftwaretips_dialog"));
        // The order of these two buttons matters: the answer is compared with index 0 below, so
        // the button added first must remain the one for the program itself.
        const int itself = method.addButton(QCoreApplication::translate("LocalAppItemWidget", "Package the application itself"));
        method.getButton(itself)->setAccessibleName(QStringLiteral("package_app_itself_btn"));
        const int folder = method.addButton(QCoreApplication::translate("LocalAppItemWidget", "Package the folder"));
        method.getButton(folder)->setAccessibleName(QStringLiteral("package_folder_btn"));
        method.exec();
        const int selected = method.clickedButtonIndex();
        // Negative when the dialog was closed without pressing a button.
        if (selected < 0)
            return;
        qDebug().noquote() << "selectedOpt: " << selected;
        if (selected == 0) {
            checker.setPackageExeOnly(programUuid);
        } else {
            // Asks for a folder until the checker accepts one or the user cancels. Each round
            // starts from the same place, the folder recorded earlier or else the program's own,
            // because item does not change with a rejected choice.
            for (;;) {
                const QString start = item.source.dir_to_package.isEmpty() ? QFileInfo(item.source.path).absolutePath()
                                                                           : item.source.dir_to_package;
                qDebug().noquote() << "dir to open: " << start;
                const QString chosen = QFileDialog::getExistingDirectory(tile, QString(), start, QFileDialog::ShowDirsOnly);
                window->activateWindow();
                qDebug().noquote() << "dir to selected: " << chosen;
                if (chosen.isEmpty())
                    return;
                checker.setPackageDir(programUuid, chosen);
                // setPackageDir gives no answer here; whether the folder will do is read from the
                // program's refreshed entry.
                if (checker.programs().value(programUuid).sourceReady)
                    break;
                DDialog warning(window);
                warning.setMessage(
                    QCoreApplication::translate("LocalAppItemWidget", "Please select the directory containing the application"));
                warning.setAccessibleName(QStringLiteral("greensoftwaretips_warning_dialog"));
                warning.addButton(QCoreApplication::translate("LocalAppItemWidget", "OK"));
                warning.exec();
            }
        }
        checker.saveSelected({programUuid});
        form.portableProgramUuid = programUuid;
        // The form builds its own checker in setBottle, so the choice made on this one is carried
        // over as a copy.
        form.portableChoice = checker.programs().value(programUuid);
    }
    form.setModal(true);
    // setBottle comes first because it loads the saved settings: the program's name then replaces
    // the saved one, while a saved version stays and the program's own only fills a blank field.
    form.setBottle(bottleName);
    form.programUuid = programUuid;
    form.setAppName(programName);
    form.execWithDefaultVersion();
}
