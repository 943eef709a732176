#pragma once

#include "checklistparts.h"

#include <widgets/backgroundtreeview.h>
#include <widget/ddialog.h>

#include <QHash>
#include <QHeaderView>
#include <QMap>

class QRubberBand;
class QStandardItemModel;

// Paints an association row: a check box in column 0, the icon in column 1, centred text
// elsewhere. A left press on the check box toggles it. Row height 40.
class FileAssosiationsItemDelegate : public CheckListItemDelegate
{
    Q_OBJECT

public:
    explicit FileAssosiationsItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void toggleCheck(QAbstractItemModel *model, const QModelIndex &index, bool checked) override;
};

// A header that draws only its titles, centred and elided, on a transparent background.
class CustomHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    using QHeaderView::QHeaderView;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};

// The association list: a drag with the left button sweeps a band over the rows and flips
// the check box of every row it covers (relative to its state at the press); rows that
// leave the band get their earlier state back.
class FileAssosiationsListView : public CheckListView
{
    Q_OBJECT

public:
    explicit FileAssosiationsListView(QWidget *parent = nullptr);

    bool isDragging() const { return m_isDragging; }
    // The frame covers the rows, below the header.
    void updateOverlayGeometry() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QStandardItemModel *standardModel() const;

    QPoint m_pressPos;
    bool m_isDragging = false;
    QRubberBand *m_rubberBand;
    QMap<int, int> m_savedCheckStates;
};

// Lets the user choose which of a bottle's file associations the backend exports to the
// desktop; rows start checked for the extensions exported from this bottle before.
// "Export" sends the checked extensions ("exportFileAssociations"), "Cancel" nothing; once
// the backend has answered, the window the dialog came from says what was exported (or
// that nothing was checked, or why the export failed). One dialog per bottle at a time.
class FileAssosiationsExportDialog : public Lyr::Widget::DDialog
{
    Q_OBJECT

public:
    // The dialog existing for the bottle, or a new one with that parent.
    static FileAssosiationsExportDialog *showForBottle(const QString &bottleName, QWidget *parent);
    // Opens the dialog modally for the bottle (as the library's menu entry does) and
    // deletes it afterwards.
    static void execForBottle(const QString &bottleName, QWidget *parent);

    // Fills the list; rows are appended, so call it once per dialog.
    void loadAssociations(const QString &bottleName);
    QStandardItemModel *model() const { return m_model; }
    FileAssosiationsListView *listView() const { return m_listView; }
    QString bottleName() const { return m_bottleName; }

public Q_SLOTS:
    void exportCheckedAssociations();

private:
    explicit FileAssosiationsExportDialog(QWidget *parent);

    FileAssosiationsListView *m_listView;
    QStandardItemModel *m_model;
    QString m_bottleName;

    static QHash<QString, FileAssosiationsExportDialog *> s_dialogsByBottle;
};
