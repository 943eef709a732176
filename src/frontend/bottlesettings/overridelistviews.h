#pragma once

#include <widgets/backgroundtreeview.h>

#include <QStyledItemDelegate>

class DllOverrideModel;
class FontReplacementModel;

// Paints a cell's text only (the row background is the view's) in the palette's text
// colour, the warning colour for an invalid DLL row; row height 32. The editors of both
// tables are combo boxes that start at the cell's text.
class OverrideItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
};

// What the two tables share: the table settings (movable stretching header, whole-row
// extended selection, editing by double click, no frame or filled background) and the
// rows the context menu acts on.
class OverrideListView : public BackgroundTreeView
{
    Q_OBJECT

public:
    using BackgroundTreeView::BackgroundTreeView;

protected:
    // Sets the delegate, the table settings and the model; the first column gets the width.
    void setUpTable(OverrideItemDelegate *delegate, QAbstractItemModel *model, const QString &accessibleName,
                    int firstColumnWidth);
    QList<int> selectedRowNumbers() const;
};

class DllOverrideItemDelegate : public OverrideItemDelegate
{
    Q_OBJECT

public:
    using OverrideItemDelegate::OverrideItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

// The DLL overrides of the bottle: double click edits a cell, the context menu deletes or
// re-modes the selected rows.
class DllOverrideListView : public OverrideListView
{
    Q_OBJECT

public:
    explicit DllOverrideListView(QWidget *parent = nullptr);

    DllOverrideModel *overrides() const { return m_model; }

public Q_SLOTS:
    void addNewOverride();
    // Both tell over the window what they found and changed (or why nothing).
    void scanAppDlls();
    void disableAppUpdaters();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // Asks the backend for names (method), sets them to the load method at index mode,
    // tells the outcome over the window and returns the names.
    QStringList applyFoundNames(const QString &method, int mode, bool lowerCaseNew);

    DllOverrideModel *m_model;
};

class FontReplacementItemDelegate : public OverrideItemDelegate
{
    Q_OBJECT

public:
    using OverrideItemDelegate::OverrideItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

protected:
    // A Windows font name is shown readably (readableFontName).
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

// The font replacements of the bottle: double click edits a cell; the context menu
// deletes, points the selected rows at an installed font or adds the defaults.
class FontReplacementListView : public OverrideListView
{
    Q_OBJECT

public:
    explicit FontReplacementListView(QWidget *parent = nullptr);

    FontReplacementModel *replacements() const { return m_model; }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

public Q_SLOTS:
    void addNewReplacements(const QString &from = QString(), const QString &to = QString(), bool sync = false);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    FontReplacementModel *m_model;
};
