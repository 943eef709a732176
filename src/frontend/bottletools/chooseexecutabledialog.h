#pragma once

#include <widget/dabstractdialog.h>

#include <QJsonObject>
#include <QList>
#include <QStyledItemDelegate>

class QDBusPendingCallWatcher;
class QModelIndex;
class QPushButton;
class QStandardItemModel;

namespace Lyr {
namespace Widget {
class DFrame;
class DLabel;
class DListView;
class DSpinner;
} // namespace Widget
} // namespace Lyr

namespace ChooseExecutableDialogNS {

// Paints the rows of the program list: rounded bands, a 24-pixel icon and the elided name;
// row 0 (the search row) always has the strong background. Row height 36.
class ItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace ChooseExecutableDialogNS

// Adds a program to a bottle: one the backend found in the bottle that is no program of
// it yet, or any executable picked from disk (row 0, "Click to search"). The choice goes
// to the backend as "updateExternalProgram"; the dialog closes after it.
class ChooseExecutableDialog : public Lyr::Widget::DAbstractDialog
{
    Q_OBJECT

public:
    ChooseExecutableDialog(const QString &title, QWidget *parent = nullptr);

    // Lists the programs the backend found in the bottle (asynchronously).
    void loadPrograms(const QString &bottleName);

    // Adds each file as a program of the bottle unless the bottle has it already; the
    // name comes from the file's version information, else the file name.
    static void addExternalProgram(const QString &bottleName, const QStringList &filePaths);

    QList<QJsonObject> discoveredEntries() const { return m_entries; }
    bool isListing() const { return m_listing; }

public Q_SLOTS:
    void onItemClicked(const QModelIndex &index);
    void onOkBtnClicked();

Q_SIGNALS:
    // The program listing arrived and the list is filled.
    void programsLoaded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onProgramsListed(QDBusPendingCallWatcher *watcher);

    QString m_bottleName;
    QString m_bottleFolder;
    QList<QJsonObject> m_entries;
    bool m_listing = false;
    Lyr::Widget::DFrame *m_listFrame;
    Lyr::Widget::DListView *m_list;
    QStandardItemModel *m_model;
    Lyr::Widget::DSpinner *m_spinner;
    Lyr::Widget::DLabel *m_emptyLabel;
    QPushButton *m_okButton;
};
