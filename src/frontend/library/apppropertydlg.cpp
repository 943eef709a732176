/*
 * Builds a frameless dialog that shows one program's icon, name, version, size, install time and
 * path, and lets the user change the name and the icon. Callers fill it through setInfo and
 * setVersion. Clicks and keys on the labels, the line edit and the title bar arrive through
 * eventFilter, which starts or ends editing, opens the program's folder or moves the window. The
 * name label and m_iconPath hold the current values: each edit writes there first, then save sends
 * both to the backend. Changes are stored as soon as an edit ends, so there is no confirm step.
 * Saving and opening the folder also read m_bottleName and m_programUuid, which must name the
 * program by then.
 */
#include "apppropertydlg.h"

#include "libraryactions.h"

#include <widgets/builtinicons.h>
#include <widgets/boundedimage.h>
#include <widgets/custombuttons.h>
#include <widgets/imagepickers.h>

#include <gui/dpalette.h>
#include <widget/dfontsizemanager.h>
#include <widget/diconbutton.h>
#include <widget/dlabel.h>
#include <widget/dmessagemanager.h>
#include <widget/dtitlebar.h>

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

using Lyr::Gui::DPalette;
using Lyr::Widget::DFontSizeManager;
using Lyr::Widget::DLabel;

namespace {

// The parent given here is only the first one: createGroup puts the label into a layout, and that
// layout moves it under its own container.
DLabel *valueLabel(const QString &text, QWidget *parent)
{
    auto *label = new DLabel(text, parent);
    DFontSizeManager::instance()->bind(label, DFontSizeManager::T7, QFont::Medium);
    return label;
}

} // namespace

AppPropertyDlg::AppPropertyDlg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_titlebar(new Lyr::Widget::DTitlebar(this))
    , m_iconEditor(new AppEntryIconEditor(this))
    , m_titleLabel(new DLabel(tr("Terminal"), this))
    , m_nameLabel(valueLabel(QStringLiteral("kavlin-terminal"), this))
    , m_nameEdit(new QLineEdit(this))
    , m_editButton(new CustomPushbutton(this))
    , m_versionLabel(valueLabel(QStringLiteral("1.0.0"), this))
    , m_versionGroup(nullptr)
    , m_sizeLabel(valueLabel(QStringLiteral("1.2 GB"), this))
    , m_installTimeLabel(valueLabel(QStringLiteral("2023-01-01 12:00:00"), this))
    , m_pathLabel(valueLabel(QStringLiteral("/usr/bin/kavlin-terminal"), this))
{
    // The width is fixed, so a long path can only wrap and grow the dialog downwards.
    setFixedWidth(390);

    // Title bar: only a close button.
    m_titlebar->setMenuVisible(false);
    m_titlebar->setAutoFillBackground(false);
    m_titlebar->setStyleSheet(QStringLiteral("background: transparent;"));
    m_titlebar->setAccessibleName(QStringLiteral("apppropertydlg_titlebar"));
    auto *closeButton = new Lyr::Widget::DIconButton(QStyle::SP_TitleBarCloseButton, this);
    closeButton->setFlat(true);
    closeButton->setAccessibleName(QStringLiteral("apppropertydlg_close"));
    // Closing by reject undoes nothing, because finished edits of the name and the icon were
    // already sent to the backend.
    connect(closeButton, &QAbstractButton::clicked, this, &QDialog::reject);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 10, 0);
    titleRow->addWidget(m_titlebar, 1);
    titleRow->addWidget(closeButton, 0, Qt::AlignVCenter);

    m_iconEditor->setIconSize(96);
    m_iconEditor->setIcon(BuiltinIcons::themeIcon(QStringLiteral("kavlin-terminal")));

    m_titleLabel->setAlignment(Qt::AlignCenter);
    DFontSizeManager::instance()->bind(m_titleLabel, DFontSizeManager::T7, QFont::Medium);
    m_titleLabel->setForegroundRole(DPalette::TextTitle);

    m_nameLabel->setCursor(Qt::PointingHandCursor);
    // A first limit inside the line edit itself; onNameEdited applies cutName on top of it.
    m_nameEdit->setMaxLength(50);
    m_nameEdit->hide();
    m_editButton->setFlat(true);
    m_editButton->setFixedSize(16, 16);
    m_editButton->radius = 2;
    m_editButton->customRadius = true;
    m_editButton->setIcon(BuiltinIcons::themeIcon(QStringLiteral("zel_text_edit")));
    m_editButton->setIconSize(QSize(14, 14));
    m_editButton->setToolTip(tr("Edit application name"));

    auto *nameRow = new QWidget(this);
    auto *nameLayout = new QHBoxLayout(nameRow);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->addWidget(m_nameLabel);
    nameLayout->addWidget(m_nameEdit);
    nameLayout->addWidget(m_editButton, 0, Qt::AlignRight);

    m_pathLabel->setCursor(Qt::PointingHandCursor);
    m_pathLabel->setWordWrap(true);

    auto *content = new QVBoxLayout;
    content->setContentsMargins(10, 0, 10, 10);
    content->setSpacing(10);
    content->addWidget(m_iconEditor, 0, Qt::AlignHCenter);
    content->addWidget(m_titleLabel, 0, Qt::AlignHCenter);
    content->addSpacing(6);
    content->addWidget(createGroup({ { tr("App Name"), nameRow } }));
    // Kept as a member so that setVersion can hide the title and the value together.
    m_versionGroup = createGroup({ { tr("App Version"), m_versionLabel } });
    content->addWidget(m_versionGroup);
    content->addWidget(
        createGroup({ { tr("File sizes"), m_sizeLabel }, { tr("install time"), m_installTimeLabel } }));
    content->addWidget(createGroup({ { tr("File Paths"), m_pathLabel } }));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(titleRow);
    outer->setAlignment(titleRow, Qt::AlignTop);
    outer->addLayout(content);

    connect(m_editButton, &QPushButton::clicked, this, &AppPropertyDlg::startEditing);
    connect(m_nameEdit, &QLineEdit::textChanged, this, &AppPropertyDlg::onNameEdited);
    connect(m_nameEdit, &QLineEdit::editingFinished, this, &AppPropertyDlg::finishEditing);
    connect(m_iconEditor, &AppEntryIconEditor::clicked, this, &AppPropertyDlg::chooseIcon);

    // The dialog has no window frame: it is moved by its title bar.
    m_titlebar->installEventFilter(this);
    // The labels have no click handling here, so eventFilter turns their mouse presses into
    // actions; the line edit is watched for its keys.
    m_pathLabel->installEventFilter(this);
    m_nameEdit->installEventFilter(this);
    m_nameLabel->installEventFilter(this);
}

// Builds one row of titled values. Every item gets the same stretch, so a pair shares the width
// evenly: 390 less the margins of 10 on both sides leaves 370, and less the spacing of 4 that is
// 183 for each, if the contents fit. The value widgets are moved into the row and belong to it
// afterwards, so a widget can be in one group only.
QWidget *AppPropertyDlg::createGroup(const QList<QPair<QString, QWidget *>> &items)
{
    auto *group = new QFrame(this);
    group->setAccessibleName(QStringLiteral("apppropertydlg_groupitem"));
    auto *layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (const auto &item : items) {
        auto *container = new QWidget(group);
        container->setAccessibleName(QStringLiteral("property_contents"));
        auto *column = new QVBoxLayout(container);
        column->setContentsMargins(10, 4, 10, 4);
        column->setSpacing(2);
        auto *title = new DLabel(item.first, container);
        DFontSizeManager::instance()->bind(title, DFontSizeManager::T8);
        title->setForegroundRole(DPalette::TextTips);
        column->addWidget(title);
        column->addWidget(item.second);
        layout->addWidget(container, 1);
    }
    return group;
}

// An empty version hides the whole group, so no title is left without a value; a later call with a
// version brings it back.
void AppPropertyDlg::setVersion(const QString &version)
{
    if (version.isEmpty()) {
        m_versionGroup->hide();
        return;
    }
    m_versionLabel->setText(version);
    m_versionGroup->show();
}

void AppPropertyDlg::setInfo(const QString &name, const QString &path, const QString &iconPath,
    const QString &size, const QString &installTime)
{
    m_pathLabel->setText(path);
    // The line edit and the title show the name cut to its limit; the name label, and so
    // a save without renaming, keeps the full name.
    m_nameEdit->setText(name);
    m_titleLabel->setText(LibraryActions::cutName(name));
    // Has to follow the line edit's setText: its textChanged signal runs onNameEdited, which
    // writes the cut name into this label. For a name of 60 characters the edit holds at most 50,
    // while this label ends up with all 60.
    m_nameLabel->setText(name);
    // Set before showIcon, because the answer of the icon loader is compared with this member.
    m_iconPath = iconPath;
    showIcon(iconPath);
    m_sizeLabel->setText(size);
    m_installTimeLabel->setText(installTime);
}

void AppPropertyDlg::startEditing()
{
    // Arms finishEditing, which ignores calls while this is false.
    m_editing = true;
    m_nameLabel->hide();
    m_nameEdit->show();
    // Focus comes after show, since a hidden widget cannot take it; losing it later is what ends
    // the editing.
    m_nameEdit->setFocus();
}

void AppPropertyDlg::onNameEdited(const QString &text)
{
    const QString cut = LibraryActions::cutName(text);
    if (cut != text) {
        // Without the blocker, setText would emit textChanged and enter this method again. Setting
        // the text also puts the cursor at the end, even when the user typed in the middle.
        const QSignalBlocker blocker(m_nameEdit);
        m_nameEdit->setText(cut);
    }
    // The hidden label follows each keystroke, because save reads the name from it and not from
    // the line edit.
    m_nameLabel->setText(cut);
    m_titleLabel->setText(cut);
}

void AppPropertyDlg::finishEditing()
{
    // Return and the focus loss that follows both end the editing; save once.
    if (!m_editing)
        return;
    // Cleared before the edit is hidden: hiding takes its focus away, which can emit
    // editingFinished and call this method again at once.
    m_editing = false;
    m_nameEdit->hide();
    m_nameLabel->show();
    // Gives the focus to the dialog itself, so that it does not stay on the next control in the
    // tab order.
    setFocus();
    save();
}

void AppPropertyDlg::chooseIcon()
{
    // The file dialog starts in the folder of the current icon. A theme icon name has no folder
    // and resolves to the working directory. Cancelling returns an empty string and changes
    // nothing.
    const QString file = QFileDialog::getOpenFileName(this, tr("Open Application Icon"),
        QFileInfo(m_iconPath).absolutePath(),
        tr("Icons Files") + QStringLiteral(" (*.png *.PNG *.jpg *.JPG *.jpeg *.JPEG *.svg *.ico)"));
    if (!file.isEmpty())
        setIconFile(file);
}

// Saves at once, together with the name the label holds at that moment, so a name still being
// typed is stored too.
void AppPropertyDlg::setIconFile(const QString &path)
{
    m_iconPath = path;
    showIcon(path);
    save();
}

// Callers set m_iconPath to the same value first; otherwise the loaded icon would be dropped as
// outdated.
void AppPropertyDlg::showIcon(const QString &iconPath)
{
    // A stored icon is a file (by its absolute path) or a theme icon name.
    const QIcon fallback = BuiltinIcons::themeIcon(QStringLiteral("zel_app_default_icon"));
    // A value such as "/home/icons/a.png" is loaded as a file, "some-icon" is looked up in the
    // theme, and an empty or unknown name gives the default icon.
    if (!iconPath.startsWith(QLatin1Char('/'))) {
        const QIcon icon = iconPath.isEmpty() ? QIcon() : BuiltinIcons::themeIcon(iconPath);
        m_iconEditor->setIcon(icon.isNull() ? fallback : icon);
        return;
    }
    // Shown until the file is loaded, and kept when the answer is a null icon.
    m_iconEditor->setIcon(fallback);
    BoundedImage::loadIcon(iconPath, QSize(256, 256), this, [this, iconPath](const QIcon &icon) {
        // An answer for an icon that was changed meanwhile is not shown.
        if (!icon.isNull() && m_iconPath == iconPath)
            m_iconEditor->setIcon(icon);
    });
}

// The path label's text is the input here, so it must stay the plain path. An empty folder means
// there is nothing to open, and then no signal is sent; otherwise folderOpened follows whatever
// openUrl returned.
void AppPropertyDlg::openFolder()
{
    const QString folder = LibraryActions::programFolder(m_bottleName, m_pathLabel->text());
    if (folder.isEmpty())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    Q_EMIT folderOpened(folder);
}

// Sends name and icon together, whichever of them changed. After a refusal the dialog still shows
// the new values; nothing is rolled back.
void AppPropertyDlg::save()
{
    // A change the backend refused (a full disk among the reasons) is said over the dialog.
    if (!LibraryActions::saveProgramProperties(m_bottleName, m_programUuid, m_nameLabel->text(), m_iconPath))
        Lyr::Widget::DMessageManager::instance()->sendMessage(this, QIcon(QStringLiteral(":/images/warning.svg")),
                                                              tr("The name and icon could not be saved."));
}

bool AppPropertyDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_nameEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Escape ends the editing like Return and keeps the typed text. The keys are consumed here
        // because QDialog would otherwise close on Escape and press its default button on Return.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            finishEditing();
            return true;
        }
    } else if (watched == m_nameLabel) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Goes through the button, so both ways into editing share one path.
            m_editButton->click();
            return true;
        }
        // The edit takes the label's height, so swapping the two does not make the row jump.
        if (event->type() == QEvent::Resize)
            m_nameEdit->setFixedHeight(m_nameLabel->height());
    } else if (watched == m_titlebar && (event->type() == QEvent::MouseButtonPress
                   || event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            // The distance from the window's corner to the pointer stays constant during a drag.
            // Pressed at (500, 300) with the dialog at (400, 280) it is (100, 20), so a pointer at
            // (530, 310) moves the dialog to (430, 290).
            m_dragOffset = mouse->globalPos() - frameGeometry().topLeft();
            m_dragging = true;
            return true;
        }
        // A move event has no single button, so the held ones are checked through buttons().
        if (event->type() == QEvent::MouseMove && m_dragging && (mouse->buttons() & Qt::LeftButton)) {
            move(mouse->globalPos() - m_dragOffset);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease)
            m_dragging = false;
    } else if (watched == m_pathLabel && event->type() == QEvent::MouseButtonPress) {
        openFolder();
        return true;
    }
    // Events not consumed above, the button release among them, still reach their widget unless
    // the base class filters them.
    return QDialog::eventFilter(watched, event);
}

void AppPropertyDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A wrapped long path needs more room than the layout first gave it.
    const int hint = m_pathLabel->sizeHint().height();
    if (m_pathLabel->height() - 1 >= hint)
        setFixedHeight(height() + m_pathLabel->height() - hint + 20);
}
