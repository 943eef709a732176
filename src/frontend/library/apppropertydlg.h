#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>

class AppEntryIconEditor;
class CustomPushbutton;
class QLineEdit;
class QWidget;
namespace Lyr {
namespace Widget {
class DLabel;
class DTitlebar;
} // namespace Widget
} // namespace Lyr

// The properties of one installed program (icon, name, version, size, install time,
// path). The user renames the program or picks another icon; each change is written at
// once into the program's entry of its bottle through the backend (there is no OK
// button). A press on the path opens the program's folder.
class AppPropertyDlg : public QDialog
{
    Q_OBJECT

public:
    explicit AppPropertyDlg(QWidget *parent = nullptr);

    void setProgramUuid(const QString &uuid) { m_programUuid = uuid; }
    void setBottleName(const QString &name) { m_bottleName = name; }
    // A non-empty version is shown in its group; an empty one hides the group.
    void setVersion(const QString &version);
    void setInfo(const QString &name, const QString &path, const QString &iconPath, const QString &size,
        const QString &installTime);

    // Takes the icon file as the program's icon and saves (what a choice in the file
    // chooser does).
    void setIconFile(const QString &path);

    QString iconPath() const { return m_iconPath; }
    Lyr::Widget::DLabel *titleLabel() const { return m_titleLabel; }
    Lyr::Widget::DLabel *nameLabel() const { return m_nameLabel; }
    QLineEdit *nameEdit() const { return m_nameEdit; }
    CustomPushbutton *editButton() const { return m_editButton; }
    QWidget *versionGroup() const { return m_versionGroup; }
    Lyr::Widget::DLabel *pathLabel() const { return m_pathLabel; }
    AppEntryIconEditor *iconEditor() const { return m_iconEditor; }

Q_SIGNALS:
    // The program's folder was handed to the desktop (after a press on the path).
    void folderOpened(const QString &folder);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Shows the stored icon: a theme icon by its name, or the picture of a file once it is
    // decoded off the GUI thread (the default icon until then, or when it is refused).
    void showIcon(const QString &iconPath);

    QWidget *createGroup(const QList<QPair<QString, QWidget *>> &items);
    void startEditing();
    void finishEditing();
    void onNameEdited(const QString &text);
    void chooseIcon();
    void openFolder();
    void save();

    QString m_programUuid;
    QString m_bottleName;
    QString m_iconPath;
    bool m_editing = false;
    bool m_dragging = false;
    QPoint m_dragOffset;

    Lyr::Widget::DTitlebar *m_titlebar;
    AppEntryIconEditor *m_iconEditor;
    Lyr::Widget::DLabel *m_titleLabel;
    Lyr::Widget::DLabel *m_nameLabel;
    QLineEdit *m_nameEdit;
    CustomPushbutton *m_editButton;
    Lyr::Widget::DLabel *m_versionLabel;
    QWidget *m_versionGroup;
    Lyr::Widget::DLabel *m_sizeLabel;
    Lyr::Widget::DLabel *m_installTimeLabel;
    Lyr::Widget::DLabel *m_pathLabel;
};
