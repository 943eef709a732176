/*
 * Shows the details of an application to install, has the user fetch what it still needs, and then
 * lets them choose the setup program. The set missingDependencies drives the dialog:
 * checkDependencies works it out afresh, and updateDependencyState then shows either the links to
 * missing packages or the file selector. Checks run when a link or the main button is clicked and
 * when the component manager reports a refresh. The dialog ends with 1 only after a check that
 * finds nothing missing and with an existing file selected; Cancel ends it with 0.
 */
#include "setupappinfodialog.h"
#include <widgets/builtinicons.h>

#include "packageinstalldialog.h"
#include "packageinstaller.h"

#include <commonhelpers.h>
#include <componentmanager.h>
#include <installerformwidgets.h>
#include <packagequeries.h>

#include <widget/dmessagemanager.h>
#include <widget/dsuggestbutton.h>
#include <widget/dverticalline.h>

#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

SetupAppInfoDialog::SetupAppInfoDialog(const SetupAppInfo &info, QWidget *parent)
    : CommonInfoBaseDialog(parent)
{
    // The widgets have to exist before they are connected or updated, so initUI comes first.
    initUI(info);
    initConnections();
    setMaximumWidth(585);
    // No check has run yet, so the dialog opens on the links, with the runner that initUI entered
    // as missing.
    updateDependencyState(false);
    updateWarningText();
    updateInstallButtonStatus();
}

void SetupAppInfoDialog::initUI(const SetupAppInfo &info)
{
    setTitle(tr("Please select the installation program"));
    setMinimumWidth(500);

    auto *item = new CommonInfoItemWidget(QString(), QString(), this);
    item->setFlat(true)->setFormMargins(QMargins(10, 6, 10, 4));
    item->addRow(tr("App Name: "), info.appName)
        ->addRow(tr("App Size: "), info.size)
        ->addRowWithTips(tr("App Version: "), info.packageVersion,
                         tr("(Using same installer version for better compatibility)"));
    if (!info.officialSite.isEmpty())
        item->addLinkRow(tr("App Official Site: "), info.officialSite);
    item->addRow(tr("Software Contributors: "), info.contributors);
    addItemWidget(item);

    auto *block = new QWidget(this);
    auto *blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(10, 0, 10, 0);
    blockLayout->setSpacing(10);
    dependencyWarningWidget = new DependencyWarningWidget(block);
    dependencyWarningWidget->setObjectName(QStringLiteral("dependencyWarningWidget"));
    dependencyWarningWidget->setAccessibleName(QStringLiteral("dependencyWarningWidget"));
    dependencyWarningWidget->setText(
        tr("Required packages and components are missing for install application, please click the missing "
           "packages below to install them from App Store. After install all missing packages, click the Next "
           "button to continue."));
    wineDepsCard = new LinksContainer(block);
    wineDepsCard->setObjectName(QStringLiteral("wineDepsCard"));
    wineDepsCard->setAccessibleName(QStringLiteral("wineDepsCard"));
    selectFilesWidget = new FileSelectWidget(block);
    selectFilesWidget->setObjectName(QStringLiteral("selectFilesWidget"));
    selectFilesWidget->setAccessibleName(QStringLiteral("selectFilesWidget"));
    selectFilesWidget->setMinimumHeight(125);
    // The card and the selector have the same stretch and only one is visible at a time, so
    // whichever is shown takes the spare height while the warning keeps its own.
    blockLayout->addWidget(dependencyWarningWidget, 0);
    blockLayout->addWidget(wineDepsCard, 1);
    blockLayout->addWidget(selectFilesWidget, 1);
    addContent(block);

    // Entered without looking whether it is installed; the first checkDependencies removes it if
    // it is. Until then the set is not empty, which keeps the Next button enabled.
    addMissingDependency(info.wineCmd);
    if (!info.wineDeps.isEmpty()) {
        // The expression comes from the install script: shown as text, never as markup.
        wineDepsCard->setToolTip(tr("<b>Required packages:</b><br/>%1").arg(info.wineDeps.toHtmlEscaped()));
    }
    // Kept for later: the address for updateWarningText, the expression and the runner for each
    // checkDependencies.
    downloadUrl = info.downloadUrl;
    wineDeps = info.wineDeps;
    requiredComponents = QStringList{info.wineCmd};

    auto *buttons = new QWidget(this);
    auto *buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 12, 0, 0);
    buttonLayout->setSpacing(10);
    cancelButton = new QPushButton(tr("Cancel"), buttons);
    cancelButton->setObjectName(QStringLiteral("cancel_btn"));
    cancelButton->setAccessibleName(QStringLiteral("cancel_btn"));
    cancelButton->setFixedWidth(185);
    auto *line = new Lyr::Widget::DVerticalLine(buttons);
    installButton = new Lyr::Widget::DSuggestButton(tr("Next"), buttons);
    installButton->setObjectName(QStringLiteral("install_btn"));
    installButton->setAccessibleName(QStringLiteral("install_btn"));
    installButton->setFixedWidth(185);
    buttonLayout->addWidget(cancelButton);
    buttonLayout->addWidget(line);
    buttonLayout->addWidget(installButton);
    addContent(buttons, Qt::AlignHCenter);
}

void SetupAppInfoDialog::initConnections()
{
    connect(cancelButton, &QPushButton::clicked, this, [this] { done(0); });
    connect(installButton, &QPushButton::clicked, this, &SetupAppInfoDialog::onInstallClicked);
    connect(selectFilesWidget, &FileSelectWidget::fileSelectionChanged, this,
            &SetupAppInfoDialog::updateInstallButtonStatus);
    connect(wineDepsCard, &LinksContainer::linkClicked, this, &SetupAppInfoDialog::slotsInstallMissingDeps);
    // The component manager is shared and not owned by the dialog; with this as receiver, Qt ends
    // the connection when the dialog is destroyed.
    connect(ComponentManager::instance(), &ComponentManager::refresh, this,
            &SetupAppInfoDialog::onComponentsRefreshed);
    // The icon follows only whether a path is chosen; whether the file exists is tested for the
    // button in selectedFileIsUsable.
    connect(selectFilesWidget, &FileSelectWidget::fileSelectionChanged, this, [this](const QString &path) {
        dependencyWarningWidget->setIcon(path.isEmpty() ? BuiltinIcons::themeIcon(QStringLiteral("dialog-warning"))
                                                        : QIcon(QStringLiteral(":/images/ok.svg")));
    });
}

void SetupAppInfoDialog::addMissingDependency(const QString &entry)
{
    // The set and the links change together, here and in removeMissingDependency, so each entry
    // has a single link.
    if (missingDependencies.contains(entry))
        return;
    missingDependencies.insert(entry);
    wineDepsCard->addLink(entry);
}

void SetupAppInfoDialog::removeMissingDependency(const QString &entry)
{
    missingDependencies.remove(entry);
    wineDepsCard->removeLink(entry);
}

void SetupAppInfoDialog::checkDependencies()
{
    const QStringList runners = ComponentManager::instance()->installedRunners;
    const QSet<QString> installedRunners(runners.cbegin(), runners.cend());
    // Only the keys, the names of the unmet packages, are used here.
    const QMap<QString, QString> unmet = evalDependencyExpression(wineDeps);

    // Missing: every unmet package (even when a runner of the same name is installed) and
    // every required runner component that is not installed.
    QSet<QString> missing;
    for (auto it = unmet.cbegin(); it != unmet.cend(); ++it)
        missing.insert(it.key());
    for (const QString &component : qAsConst(requiredComponents)) {
        if (!installedRunners.contains(component))
            missing.insert(component);
    }
    // A copy, because removeMissingDependency changes the set while this loop runs. With a and b
    // shown and b and c now missing, a is removed, c is added and b keeps its link.
    const QSet<QString> current = missingDependencies;
    for (const QString &entry : current) {
        if (!missing.contains(entry))
            removeMissingDependency(entry);
    }
    for (const QString &entry : qAsConst(missing))
        addMissingDependency(entry);
    updateDependencyState(missingDependencies.isEmpty());
}

void SetupAppInfoDialog::updateDependencyState(bool satisfied)
{
    dependencyWarningWidget->show();
    // The links and the file selector are never shown together: satisfied swaps one for the other
    // and changes the button from Next to Install.
    wineDepsCard->setVisible(!satisfied);
    selectFilesWidget->setVisible(satisfied);
    installButton->setText(satisfied ? tr("Install") : tr("Next"));
    updateInstallButtonStatus();
    updateWarningText();
}

void SetupAppInfoDialog::updateWarningText()
{
    if (!missingDependencies.isEmpty()) {
        dependencyWarningWidget->setAlert(true);
        dependencyWarningWidget->setText(
            tr("Required packages and components are missing for install application, please click the missing "
               "packages below to install them from App Store. After install all missing packages, click the Next "
               "button to continue."));
        return;
    }
    QString text = tr("You need to provide the setup program of the software in Windows to install it.");
    // QUrl gives the scheme in lower case, so an address written with HTTPS passes the test below,
    // while an ftp address leaves the text without a link.
    const QUrl url(downloadUrl, QUrl::TolerantMode);
    // Only a web address is offered as a link; the address comes from the catalogue.
    if (!downloadUrl.isEmpty() && url.isValid()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))) {
        // The visible text is the address as given, escaped for markup; the link's target is the
        // parsed and fully encoded form.
        text += tr("<br/>You can download the setup program from %1")
                    .arg(htmlLink(downloadUrl.toHtmlEscaped(), QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded))));
    }
    dependencyWarningWidget->setText(text);
    dependencyWarningWidget->setAlert(false);
}

bool SetupAppInfoDialog::selectedFileIsUsable() const
{
    const QString path = selectedInstaller();
    // Asks the file system on each call, so a file deleted after it was chosen no longer counts,
    // nor does a directory.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

void SetupAppInfoDialog::updateInstallButtonStatus()
{
    // With something missing the button stays enabled even without a file, because clicking it is
    // how the user asks for a new check. With nothing missing it needs a usable file.
    installButton->setEnabled(!missingDependencies.isEmpty() || selectedFileIsUsable());
}

QString SetupAppInfoDialog::selectedInstaller() const
{
    return selectFilesWidget->selectedFile();
}

void SetupAppInfoDialog::onInstallClicked()
{
    // Accepted only with every requirement met now and a setup file that exists; a file
    // chosen before a later check found something missing again does not bypass the check.
    checkDependencies();
    if (!missingDependencies.isEmpty()) {
        Lyr::Widget::DMessageManager::instance()->sendMessage(
            this, BuiltinIcons::themeIcon(QStringLiteral("dialog-warning")),
            tr("Required packages and components have not installed"));
        return;
    }
    if (selectedFileIsUsable()) {
        done(1);
        return;
    }
    // Reached when nothing is missing but no usable file is chosen, for instance when this click
    // found the last package installed and brought up the file selector. A dialog 400 high with a
    // hint of 480 grows to 510; one that is tall enough is left alone.
    const QSize hint = sizeHint();
    if (hint.height() > height())
        resize(hint.width(), hint.height() + 30);
}

void SetupAppInfoDialog::onComponentsRefreshed()
{
    qInfo() << "recheck installed components";
    const QStringList installed = ComponentManager::instance()->installedRunners;
    for (const QString &component : qAsConst(requiredComponents)) {
        if (!installed.contains(component))
            addMissingDependency(component);
    }
    // This can also turn the dialog back to the links, if a required runner has been removed since
    // the last check.
    checkDependencies();
}

// The clicked link's name is not used: one click installs everything that is missing.
void SetupAppInfoDialog::slotsInstallMissingDeps(const QString &)
{
    // Non-null means a run is still going. The installer deletes itself after its final status,
    // and the test relies on this pointer turning null then.
    if (installer) {
        qWarning() << "Another installer is installing";
        return;
    }
    // Checked again so that packages installed since the last check are not requested.
    checkDependencies();
    if (missingDependencies.isEmpty())
        return;
    // This dialog is hidden during the run, so the progress dialog gets this dialog's parent as
    // its own. Runner components go in by component name and are turned into package names by the
    // installer.
    installer = installSystemPackages(missingDependencies.values(), this, parentWidget()).data();
}
