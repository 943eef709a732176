/*
 * Shows the course of a system package installation in a two-page dialog, first progress and then
 * the result. installSystemPackages creates the installer, connects its reports and starts it; the
 * dialog itself appears only with the first progress report. The handlers share one
 * ProgressDialog, so the status handler can tell whether a dialog is open and otherwise uses a
 * short message over the caller's widget. The installer deletes itself after reporting, while the
 * result page stays until it is closed.
 */
#include "packageinstalldialog.h"

#include "packageinstaller.h"

#include <widgets/detailbuttons.h>
#include <widgets/packagingprogresswidget.h>
#include <widgets/tipswidgets.h>

#include <gui/dpalette.h>
#include <widget/ddialog.h>
#include <widget/dfontsizemanager.h>
#include <widget/dlabel.h>
#include <widget/dmessagemanager.h>

#include <QDebug>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QtMath>

#include <memory>

using Lyr::Widget::DDialog;
using Lyr::Widget::DFontSizeManager;

namespace {

QString resultPicture(bool success)
{
    return QStringLiteral(":/images/%1.svg").arg(success ? QStringLiteral("ok") : QStringLiteral("warning"));
}

// The dialog of one run, shared by the handlers of its installer's reports.
struct ProgressDialog
{
    // Guarded pointers, because the dialog may be destroyed together with its parent while
    // handlers still hold this struct.
    QPointer<DDialog> dialog;
    QPointer<PackageInstalProgressPage> page;

    ~ProgressDialog()
    {
        if (dialog)
            dialog->deleteLater();
    }
};

} // namespace

PackageInstalProgressPage::PackageInstalProgressPage(QWidget *parent)
    : QStackedWidget(parent)
    , progressWidget(new ShowPackagingProgressWidget(this))
    , resultWidget(new CommonTipsWidget(this))
    , okButton(new QPushButton(tr("OK"), resultWidget))
{
    initUI();
    initConnections();
}

// The order of the two addWidget calls fixes the page numbers: 0 is progress and 1 is the result,
// which showResult relies on.
void PackageInstalProgressPage::initUI()
{
    progressWidget->tipLabel->setText(tr("Installing packages, please wait..."));
    progressWidget->setAnimationDuration(500);
    progressWidget->detailButton->hide();
    DFontSizeManager::instance()->bind(progressWidget->titleLabel, DFontSizeManager::T5);
    addWidget(progressWidget);

    resultWidget->addButton(okButton);
    resultWidget->iconLabel->setFixedSize(96, 96);
    // An error message may contain angle brackets; plain text keeps them from being read as
    // markup.
    resultWidget->textLabel->setTextFormat(Qt::PlainText);
    DFontSizeManager::instance()->bind(resultWidget->textLabel, DFontSizeManager::T5);
    resultWidget->textLabel->setForegroundRole(Lyr::Gui::DPalette::TextTitle);
    addWidget(resultWidget);
    setCurrentIndex(0);
}

void PackageInstalProgressPage::initConnections()
{
    connect(okButton, &QPushButton::clicked, this, &PackageInstalProgressPage::backButtonClicked);
}

void PackageInstalProgressPage::showResult(bool success, const QString &text)
{
    setCurrentIndex(1);
    const QString picture = resultPicture(success);
    resultWidget->setIcons(picture, picture);
    QString shown = text;
    if (shown.isEmpty())
        shown = success ? tr("Installation successful") : tr("Installation failed");
    resultWidget->setText(shown);
}

// Rounds up, so 0.421 gives 43 and a small start such as 0.001 already shows 1. The subtraction
// absorbs floating-point error: 0.07 * 100.0 comes out slightly above 7 and would otherwise round
// up to 8.
int progressPercent(double fraction)
{
    if (!(fraction > 0.0)) // also a value that is no number
        return 0;
    if (fraction >= 1.0)
        return 100;
    // The error of the double and of the product stays far below a millionth of a percent.
    return qBound(0, qCeil(fraction * 100.0 - 1e-6), 100);
}

// Returns before the installation ends; the outcome is reported through the dialog or the message.
// An empty list gives a null pointer and leaves the caller's widget untouched.
QPointer<PackageInstaller> installSystemPackages(const QStringList &packages, QPointer<QWidget> hideWhileRunning,
                                                 QPointer<QWidget> parent)
{
    if (packages.isEmpty()) {
        qWarning() << "Package list is empty, nothing to install";
        return nullptr;
    }

    // The dialog's own connections hold copies of this pointer too, so the state outlives the
    // installer and OK still works on the result page.
    auto shared = std::make_shared<ProgressDialog>();
    auto *installer = new PackageInstaller(parent.data());

    // The OK handler: closes the dialog and shows the caller's widget again. Closing the
    // dialog by other means (Escape, the window system) counts as OK, so the caller's
    // widget never stays hidden.
    auto closeDialog = [shared, hideWhileRunning] {
        // Closing emits finished, which runs this handler again. Both shared pointers are
        // therefore cleared before close(), and the nested call finds no dialog to close.
        if (shared->dialog) {
            QPointer<DDialog> dialog = shared->dialog;
            shared->dialog.clear();
            shared->page.clear();
            dialog->close();
            dialog->deleteLater();
        }
        if (hideWhileRunning)
            hideWhileRunning->show();
    };

    // The installer is also the context object, so reports still queued when it is destroyed are
    // dropped. Queued delivery keeps the dialog code out of the installer's own call.
    QObject::connect(installer, &PackageInstaller::signalProgress, installer,
        [shared, hideWhileRunning, parent, closeDialog](int type, double progress) {
            // True for the first report, and again for a report that arrives after the dialog was
            // closed; a new dialog is then built and the caller's widget hidden once more.
            if (!shared->dialog) {
                if (hideWhileRunning)
                    hideWhileRunning->hide();
                auto *dialog = new DDialog(parent.data());
                dialog->setCloseButtonVisible(false);
                auto *page = new PackageInstalProgressPage(dialog);
                dialog->addContent(page);
                shared->dialog = dialog;
                shared->page = page;
                QObject::connect(page->okButton, &QPushButton::clicked, dialog, closeDialog);
                QObject::connect(dialog, &QDialog::finished, dialog, closeDialog);
                dialog->show();
            }
            // The translation context is spelled out because this free function has no tr() of the
            // page class.
            shared->page->progressWidget->setTextFormat(type == 2
                    ? QCoreApplication::translate("PackageInstalProgressPage", "Updating software source...%1%")
                    : QCoreApplication::translate("PackageInstalProgressPage", "Installing packages, please wait...%1%"));
            shared->page->progressWidget->setProgress(progressPercent(progress), false);
        },
        Qt::QueuedConnection);

    QObject::connect(installer, &PackageInstaller::signalStatus, installer,
        [shared, installer, hideWhileRunning](int status) {
            // Only 3, success, and 4, failure, produce a result; other values leave the display as
            // it is.
            if (status != 3 && status != 4)
                return;
            const bool success = status == 3;
            const QString text = success
                ? QCoreApplication::translate("PackageInstalProgressPage", "Installation successful")
                : installer->errorMessage();
            // Without an open dialog, for example when the run ends before any progress, the text
            // appears for 2000 ms over the caller's widget. If that widget is gone as well,
            // nothing is shown.
            if (shared->dialog && shared->page) {
                shared->page->showResult(success, text);
            } else if (hideWhileRunning) {
                Lyr::Widget::DMessageManager::instance()->sendMessage(
                    hideWhileRunning.data(), QIcon(resultPicture(success)), text, 2000);
            }
        },
        Qt::QueuedConnection);

    // Connected after the result handler, so that handler is delivered first and can still read
    // errorMessage().
    QObject::connect(installer, &PackageInstaller::signalStatus, installer, &QObject::deleteLater,
                     Qt::QueuedConnection);

    installer->setPackages(packages);
    // The caller's copy turns null when the installer deletes itself, so it has to be tested
    // before each use.
    QPointer<PackageInstaller> guarded(installer);
    installer->install(true);
    return guarded;
}
