#pragma once

#include "packagechecker.h"
#include "packageinfo.h"

#include <widgets/custombuttons.h>

#include <widget/diconbutton.h>

#include <widget/ddialog.h>

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QScrollArea;
namespace Lyr {
namespace Widget {
class DFlowLayout;
class DIconButton;
class DLineEdit;
class DSuggestButton;
}
} // namespace Lyr

// One shortcut tile of the package information form, removable with a close button that
// shows while the pointer is over it.
class QLabel;

class PackageEntryWidget : public QWidget, public CustomButtonBase
{
    Q_OBJECT

public:
    PackageEntryWidget(const QString &uuid, const QString &name, const QIcon &icon, QWidget *parent = nullptr);

    QString uuid() const { return m_uuid; }
    bool isClosable() const { return m_closable; }
    void setClosable(bool closable);
    Lyr::Widget::DIconButton *closeButton() const { return m_closeButton; }
    void setIcon(const QIcon &icon);

Q_SIGNALS:
    void closed(PackageEntryWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void placeCloseButton();

    QString m_uuid;
    bool m_closable = true;
    QPointer<Lyr::Widget::DIconButton> m_closeButton;
    QLabel *m_picture = nullptr;
};

// The form "Application Deb Package Information" of one bottle: OK saves the shortcut
// selection and "pkgcfg/pkginfo.json" and runs the packaging dialog.
class AppConfigDialog : public Lyr::Widget::DDialog
{
    Q_OBJECT

public:
    explicit AppConfigDialog(QWidget *parent = nullptr);
    ~AppConfigDialog() override;

    void setBottle(const QString &bottleName);
    void setAppName(const QString &name);
    int execWithDefaultVersion();

    bool validateInputs(QWidget *sender);
    bool loadConfig();
    bool saveConfig();
    // What OK hands to the packager: {"pkginfo": the form, "pkgsrc": the shortcuts' sources}.
    QJsonObject choices() const;
    void removeShortcut(PackageEntryWidget *widget);
    QStringList shortcuts() const;
    PackageInfo formInfo() const;
    QString configFile() const { return m_configFile; }

    QString programUuid;
    QString portableProgramUuid;
    // How the files of the portable program are packaged, as the tile settled it with the
    // user: the form packages that, whatever the bottle's selection file says meanwhile.
    PackageProgramItem portableChoice;

    Lyr::Widget::DSuggestButton *okButton;
    QPushButton *cancelButton;
    QComboBox *typeBox;
    Lyr::Widget::DLineEdit *appNameEdit;
    Lyr::Widget::DLineEdit *packageNameEdit;
    Lyr::Widget::DLineEdit *versionEdit;
    QPlainTextEdit *descriptionEdit;
    QCheckBox *x86Box;
    QCheckBox *armBox;
    QScrollArea *shortcutArea;
    QWidget *shortcutWidget;

public Q_SLOTS:
    void onAppConfigOK();
    void onAppConfigCancle();
    void slotsValidateWidgets();
    void slotsCheckArchsState();

private:
    void applyInfo(const PackageInfo &info);

    QString m_bottleName;
    QString m_bottlePath;
    QString m_configFile;
    PackageChecker *m_checker = nullptr;
    Lyr::Widget::DFlowLayout *m_flow;
    bool m_applyingArchs = false;
};

// The "Packaged apps" entry of a library tile: settles how the program's files are
// packaged (asking about a program outside its bottle), then runs the form.
void packageProgramFromTile(const QString &bottleName, const QString &programUuid, const QString &programName,
                            QWidget *tile);
