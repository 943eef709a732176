#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <QStringList>

class CommonTipsWidget;
class PackageInstaller;
class QPushButton;
class ShowPackagingProgressWidget;

// Installs distribution packages (or runner components, named by their component names)
// through the package-manager daemon with a progress dialog, which appears with the first
// progress report, shows the source refresh and the install in percent, then a result page
// whose OK closes it. While the dialog is on screen hideWhileRunning is hidden; OK (or
// closing the dialog any other way) shows it again. A run that ends before any progress
// report shows its result as a floating message on hideWhileRunning, when there is one.
//
// Returns the installer, which deletes itself after its final status, so the pointer turns
// null once the run has ended (callers keep it to refuse a second installation); null for
// an empty list. parent is the Qt parent of the installer and of the dialog.
QPointer<PackageInstaller> installSystemPackages(const QStringList &packages, QPointer<QWidget> hideWhileRunning,
                                                 QPointer<QWidget> parent);

// The bar's value for a progress fraction from 0 to 1: the fraction times 100, rounded up
// to the next whole number (0.123 gives 13), where a fraction that is a whole percent in
// decimal (0.07, whose double is a hair above 0.07) stays that percent.
int progressPercent(double fraction);

// The page inside the progress dialog: the progress view (page 0), then the result with
// its OK button (page 1).
class PackageInstalProgressPage : public QStackedWidget
{
    Q_OBJECT

public:
    explicit PackageInstalProgressPage(QWidget *parent = nullptr);

    // Shows the result page: the ok or warning picture and the text ("Installation
    // successful" or "Installation failed" when it is empty).
    void showResult(bool success, const QString &text);

    ShowPackagingProgressWidget *progressWidget;
    CommonTipsWidget *resultWidget;
    QPushButton *okButton;

Q_SIGNALS:
    void backButtonClicked();

private:
    void initUI();
    void initConnections();
};
