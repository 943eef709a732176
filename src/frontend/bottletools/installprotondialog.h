#pragma once

#include <widgets/custombuttons.h>

#include <widget/ddialog.h>

#include <QMap>
#include <QPointer>
#include <QWidget>

class HightLightText;
class PackageInstaller;
class QLabel;
class QVBoxLayout;

// A row of the Proton dialog that can show the rounded hover background.
class ProtonItemRow : public QWidget, public CustomButtonBase
{
    Q_OBJECT

public:
    explicit ProtonItemRow(QWidget *parent = nullptr);

    bool hoverBackground = false;

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// Lists the Proton runner packages the program knows, each with "Install" (through the
// package installation dialog) or, when it is present as a runner, "View" (its page in the
// app store). The rows follow the backend's component list. Where no install can reach
// the package manager or the app store, no row offers an action and a note says why.
class InstallProtonDialog : public Lyr::Widget::DDialog
{
    Q_OBJECT

public:
    explicit InstallProtonDialog(QWidget *parent = nullptr);

    static const QStringList packages;

    // The action link of a package's row (null when there is none).
    HightLightText *actionLink(const QString &package) const;
    // The installation started from this dialog, null when none runs.
    QPointer<PackageInstaller> runningInstallation() const { return installer; }
    // Why no row offers to install or view, shown under the rows; empty when they do.
    QString unavailableReason() const;

public Q_SLOTS:
    void refreshPackageStates();
    void onActionPressed(const QString &package);

private:
    struct Row
    {
        HightLightText *actionLink = nullptr;
        bool installed = false;
    };

    void addPackageRow(const QString &package, bool installed);
    void setPackageInstalled(const QString &package, bool installed);

    QMap<QString, Row> rows;
    QVBoxLayout *rowsLayout;
    QPointer<PackageInstaller> installer;
    // Neither the package manager nor the app store can be reached: every action would do
    // nothing, so the rows only tell the state and the note says why.
    bool unavailable = false;
    QLabel *unavailableNote = nullptr;
};
