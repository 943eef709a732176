/*
 * Shows a fixed list of runner packages, one row each, with a link whose text follows the
 * package's state. The constructor finds out once whether an install route exists; that flag then
 * decides the link texts, whether links are enabled and whether a press has an effect.
 * refreshPackageStates() runs at the end of construction and again on the component manager's
 * refresh signal, adding rows that are missing and updating the others. A press ends in
 * onActionPressed(), which opens the store page of an installed package or starts an installation,
 * one at a time per dialog.
 */
#include "installprotondialog.h"

#include <backend/componentmanager.h>
#include <installer/packageinstalldialog.h>
#include <installer/packageinstaller.h>
#include <widgets/searchwidgets.h>

#include <widget/dfontsizemanager.h>
#include <widget/dframe.h>
#include <widget/dlabel.h>

#include <QDebug>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using Lyr::Widget::DFontSizeManager;
using Lyr::Widget::DLabel;

namespace {

// A row's layout: the first widget with stretch 3, the second with stretch 1 and 150 px.
void fillRow(ProtonItemRow *row, QWidget *first, QWidget *second)
{
    // The header and the package rows share this layout, which keeps their columns aligned.
    // Installing it on the row also makes the row the parent of both widgets.
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(first, 3, Qt::AlignLeft | Qt::AlignVCenter);
    second->setFixedWidth(150);
    layout->addWidget(second, 1, Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace

ProtonItemRow::ProtonItemRow(QWidget *parent)
    : QWidget(parent)
{
}

void ProtonItemRow::enterEvent(QEvent *event)
{
    // The hover background is drawn in paintEvent(), so entering and leaving must each ask for a
    // repaint.
    update();
    QWidget::enterEvent(event);
}

void ProtonItemRow::leaveEvent(QEvent *event)
{
    update();
    QWidget::leaveEvent(event);
}

void ProtonItemRow::paintEvent(QPaintEvent *event)
{
    // The header row leaves the flag false and so stays without a background.
    if (hoverBackground)
        paintBackground(this);
    QWidget::paintEvent(event);
}

// The same strings are row titles, keys of the row map, names compared with the installed runners
// and package names given to the installer, so a changed spelling affects all four. Their order is
// the order of the rows.
const QStringList InstallProtonDialog::packages{ QStringLiteral("kavlin-ge-proton10"), QStringLiteral("kavlin-proton9"),
                                                 QStringLiteral("ge-proton9") };

InstallProtonDialog::InstallProtonDialog(QWidget *parent)
    : DDialog(parent)
    , rowsLayout(new QVBoxLayout)
{
    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(content);
    header->setAccessibleName(QStringLiteral("proton_dialog_titlewidget"));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(10, 0, 10, 0);
    auto *headerRow = new ProtonItemRow(header);
    auto *versionTitle = new DLabel(tr("Proton Version"), headerRow);
    auto *statusTitle = new DLabel(tr("Application Status"), headerRow);
    DFontSizeManager::instance()->bind(versionTitle, DFontSizeManager::T5);
    DFontSizeManager::instance()->bind(statusTitle, DFontSizeManager::T5);
    fillRow(headerRow, versionTitle, statusTitle);
    // The status title may need more than the column's 150 px: it wraps instead of being cut.
    statusTitle->setWordWrap(true);
    headerLayout->addWidget(headerRow);
    layout->addWidget(header);

    auto *frame = new Lyr::Widget::DFrame(content);
    frame->setAccessibleName(QStringLiteral("proton_dialog_contentframe"));
    frame->setLineWidth(0);
    frame->setFrameRounded(true);
    frame->setBackgroundRole(Lyr::Gui::DPalette::ItemBackground);
    auto *frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    rowsLayout->setContentsMargins(10, 10, 10, 10);
    rowsLayout->setSpacing(0);
    // Gives the layout created in the initialiser list its owner; widgets added to it later become
    // children of the frame.
    frameLayout->addLayout(rowsLayout);
    layout->addWidget(frame);

    // Must be set before unavailableReason() and refreshPackageStates() are called below, because
    // both depend on it.
    unavailable = packageInstallRoute() == PackageInstallRoute::None;
    unavailableNote = new DLabel(content);
    unavailableNote->setAccessibleName(QStringLiteral("proton_dialog_unavailable"));
    unavailableNote->setWordWrap(true);
    unavailableNote->setContentsMargins(10, 10, 10, 0);
    // The member is declared as a QLabel, while this palette role needs the DLabel overload; the
    // object created above is a DLabel, so the cast holds.
    static_cast<DLabel *>(unavailableNote)->setForegroundRole(Lyr::Gui::DPalette::TextWarning);
    DFontSizeManager::instance()->bind(unavailableNote, DFontSizeManager::T8);
    unavailableNote->setText(unavailableReason());
    unavailableNote->setVisible(unavailable);
    layout->addWidget(unavailableNote);
    addContent(content);
    if (unavailable)
        qWarning() << "Proton runners cannot be installed here: no package manager or app store answers";

    refreshPackageStates();
    connect(ComponentManager::instance(), &ComponentManager::refresh, this,
            &InstallProtonDialog::refreshPackageStates);
}

HightLightText *InstallProtonDialog::actionLink(const QString &package) const
{
    // An unknown package yields a default Row, whose link is null.
    return rows.value(package).actionLink;
}

QString InstallProtonDialog::unavailableReason() const
{
    if (!unavailable)
        return QString();
    return tr("Proton runners are system packages, and this computer has no package manager service or app "
              "store that this program can use to install them.");
}

void InstallProtonDialog::refreshPackageStates()
{
    const QStringList runners = ComponentManager::instance()->installedRunners;
    for (const QString &package : packages) {
        const bool installed = runners.contains(package);
        if (rows.contains(package))
            setPackageInstalled(package, installed);
        else
            addPackageRow(package, installed);
    }
}

void InstallProtonDialog::addPackageRow(const QString &package, bool installed)
{
    auto *row = new ProtonItemRow;
    row->hoverBackground = true;
    auto *name = new DLabel(package, row);
    auto *link = new HightLightText;
    link->setParent(row);
    fillRow(row, name, link);
    rowsLayout->addWidget(row, 0, Qt::AlignTop);
    // The row has to be in the map before setPackageInstalled(), which looks it up there and would
    // otherwise return without setting a text.
    rows.insert(package, { link, installed });
    setPackageInstalled(package, installed);
    // Without a way to install, the status is plain text that does nothing when pressed.
    link->setEnabled(!unavailable);
    if (!unavailable)
        link->setCursor(Qt::PointingHandCursor);
    // The package name is captured by value because the handler outlives this call.
    connect(link, &HightLightText::pressed, this, [this, package] { onActionPressed(package); });
}

void InstallProtonDialog::setPackageInstalled(const QString &package, bool installed)
{
    auto it = rows.find(package);
    if (it == rows.end())
        return;
    if (unavailable)
        it->actionLink->setText(installed ? tr("Installed") : tr("Not installed"));
    else
        it->actionLink->setText(installed ? tr("View") : tr("Install"));
    // Kept apart from the link's text, which is translated and cannot tell the press handler what
    // to do.
    it->installed = installed;
}

void InstallProtonDialog::onActionPressed(const QString &package)
{
    const auto it = rows.constFind(package);
    // The slot is public, so a disabled link alone would not stop a direct call.
    if (it == rows.constEnd() || unavailable)
        return;
    if (it->installed) {
        openAppStoreDetail(package);
        return;
    }
    // The guarded pointer becomes null when the installer object is destroyed, which opens the way
    // for the next installation.
    if (installer) {
        qWarning() << "Another package installer is running";
        return;
    }
    installer = installSystemPackages({ package }, this, nativeParentWidget());
}
