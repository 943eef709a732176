#pragma once

#include <widget/ddialog.h>

#include <QJsonObject>
#include <QMap>
#include <QStringList>

#include <functional>

class CustomToolButton;
class OfflineComponentsListView;
class OfflineComponentsModel;
class QLabel;

// The frame of the offline export and import dialogs: the component list with its tri-state
// header, button 0 closes, button 1 runs the dialog's action, enabled while at least one
// component is checked. Below the list a line tells how the export or import ended and
// which components failed, and why.
class OfflineComponentsDialog : public Lyr::Widget::DDialog
{
    Q_OBJECT

public:
    explicit OfflineComponentsDialog(QWidget *parent = nullptr);

    OfflineComponentsListView *listView() const { return m_listView; }
    OfflineComponentsModel *model() const { return m_model; }
    // The result line (hidden until an operation ended or found a problem).
    QString resultText() const;
    // Whether the backend reported the end of the operation (button 1 then closes).
    bool isFinished() const { return m_finished; }

    // The action of button 1.
    virtual void runAction();

protected:
    // A progress report of the backend: a component's status text (statusText of its
    // "status" and "progress"; empty changes nothing), or, without "name", the end of the
    // whole operation: button 1 enabled with doneText, and the result line.
    void applyProgress(const QJsonObject &info,
                       const std::function<QString(const QString &status, const QString &progress)> &statusText,
                       const QString &doneText, const QString &success, const QString &failure);
    // The end of an operation: the result line with the components that failed.
    void showOutcome(bool ok, const QString &success, const QString &failure);
    void showProblem(const QString &text);
    void clearOutcome();
    // Button 1 as the checked components allow it: disabled, with tip as its tool tip
    // telling why, while none is checked.
    void enableForCheckedCount(int count);
    QString m_nothingCheckedTip;

    OfflineComponentsListView *m_listView;
    OfflineComponentsModel *m_model;
    bool m_finished = false;

private:
    QLabel *m_resultLabel;
    QMap<QString, QString> m_failures; // component -> why
};

// Exports the components installed in a bottle as archives into a new folder
// "Exported_Components_<time>" inside a folder the user picks. Opened while an export
// runs, it shows that export's components and their last states.
class OfflineComponentsExportDialog : public OfflineComponentsDialog
{
    Q_OBJECT

public:
    OfflineComponentsExportDialog(const QString &bottleName, QWidget *parent = nullptr);

    void runAction() override;
    // The folder of the export in progress or last started (empty before).
    QString exportFolder() const { return m_exportFolder; }

private:
    void loadComponents();
    void onExportProgress(const QJsonObject &info);
    QString chooseExportFolder();

    QString m_bottleName;
    QString m_exportFolder;
};

// Imports component archives into a bottle: the user picks ".tar" files, the backend checks
// them, the valid components are listed checked, and missing dependencies are shown with an
// optional log.
class OfflineComponentsImportDialog : public OfflineComponentsDialog
{
    Q_OBJECT

public:
    OfflineComponentsImportDialog(const QString &bottleName, QWidget *parent = nullptr);

    void runAction() override;
    CustomToolButton *selectButton() const { return m_selectButton; }

    // The warning about components whose dependencies are missing; "Show Logs" writes
    // the check log and opens it. Returns the log's path (empty when none was written).
    static QString showMissingDependencies(QWidget *parent, const QJsonObject &missing);
    // Writes the check log into a private temporary file that lives until the program
    // ends; returns its path, empty when it cannot be written.
    static QString writeCheckLog(const QJsonObject &missing);

public Q_SLOTS:
    void onSelectManuallyClicked();

private:
    void resetImport();
    QStringList selectArchives();
    void checkArchives(const QStringList &files);
    void onImportProgress(const QString &type, const QJsonObject &info);

    CustomToolButton *m_selectButton;
    QString m_bottleName;
};
