#pragma once

#include <QList>
#include <QMetaMethod>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

class AddFileWidget;
class QDragEnterEvent;
class QDropEvent;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
namespace Lyr {
namespace Widget {
class DLabel;
class DListView;
} // namespace Widget
} // namespace Lyr

// Paints a tab of the add-application page: the icon above its title, centred in the top
// 116 pixels of a 136-pixel row, on a rounded highlight when selected or hovered.
class CustomStyleItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The local-file tab: a Windows installer, program or install script, dropped or chosen.
class AddLocalFileWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AddLocalFileWidget(QWidget *parent = nullptr);

    void execBtnRun();
    // A path the page takes from a drop: it contains ".exe", ".msi" or ".yml" (any case).
    static bool isSupportedFile(const QString &path);

    QString filePath() const { return m_FilePath; }
    QString fileName() const { return m_FileName; }
    int currentPage() const;
    AddFileWidget *tile() const { return m_tile; }
    QPushButton *addButton() const { return m_addButton; }

public Q_SLOTS:
    void onBtnAddLocalFileClicked();
    void slotDeleteFile();

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void showFile();

    Lyr::Widget::DLabel *m_pictureLabel;
    Lyr::Widget::DLabel *m_hintLabel;
    Lyr::Widget::DLabel *m_dragLabel;
    QPushButton *m_addButton;
    QString m_FilePath;
    QString m_FileName;
    AddFileWidget *m_tile;
    QStackedWidget *m_stack;
};

// The online tab: the download address of a Windows application.
class AddOnlineFileWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AddOnlineFileWidget(QWidget *parent = nullptr);

    void execBtnRun();
    QString onlinePath() const { return m_OnlinePath; }
    QLineEdit *lineEdit() const { return m_lineEdit; }

public Q_SLOTS:
    void onlinePathChanged(QString onlinepath);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Lyr::Widget::DLabel *m_pictureLabel;
    Lyr::Widget::DLabel *m_hintLabel;
    QLineEdit *m_lineEdit;
    QString m_OnlinePath;
};

// The portable-application tab: the folder of an unpacked application.
class AddGreenFileWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AddGreenFileWidget(QWidget *parent = nullptr);

    void execBtnRun();
    QString folderPath() const { return m_FolderPath; }
    int currentPage() const;
    AddFileWidget *tile() const { return m_tile; }

public Q_SLOTS:
    void onBtnAddGreenFileClicked();
    void slotDeleteFile();

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void showFile();

    Lyr::Widget::DLabel *m_pictureLabel;
    Lyr::Widget::DLabel *m_hintLabel;
    Lyr::Widget::DLabel *m_dragLabel;
    QPushButton *m_addButton;
    QString m_FolderPath;
    AddFileWidget *m_tile;
    QStackedWidget *m_stack;
};

// The icon tabs on the left, the three source pages on the right, and Run below.
class AddAppsHelperWidget : public QWidget
{
    Q_OBJECT

public:
    struct TabEntry
    {
        QString defaultIcon;
        QString title;
        QMetaMethod method;
    };

    explicit AddAppsHelperWidget(QWidget *parent = nullptr);

    int currentTab() const { return m_CurrentTab; }
    Lyr::Widget::DListView *tabList() const { return m_tabList; }
    QStandardItemModel *tabModel() const { return m_tabModel; }
    QStackedWidget *pageStack() const { return m_pageStack; }
    QPushButton *runButton() const { return m_runButton; }
    AddLocalFileWidget *localPage() const { return m_localPage; }
    AddOnlineFileWidget *onlinePage() const { return m_onlinePage; }
    AddGreenFileWidget *greenPage() const { return m_greenPage; }
    // The icon path a tab shows in either state.
    static QString tabIcon(int tab, bool selected);

public Q_SLOTS:
    void onBtnRunClicked();

private:
    Q_INVOKABLE void onSelectLocalFileClicked();
    Q_INVOKABLE void onSelectOnlineFileClicked();
    Q_INVOKABLE void onSelectGreenFileClicked();
    void selectTab(int index);

    Lyr::Widget::DListView *m_tabList;
    QStandardItemModel *m_tabModel;
    QList<TabEntry> m_tabEntries;
    QStackedWidget *m_pageStack;
    QPushButton *m_runButton;
    AddLocalFileWidget *m_localPage;
    AddOnlineFileWidget *m_onlinePage;
    AddGreenFileWidget *m_greenPage;
    int m_CurrentTab = 0;
};

// The add-application page: its title, description and tab area.
class AddAppsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AddAppsWidget(QWidget *parent = nullptr);

    AddAppsHelperWidget *helper() const { return m_helper; }

private:
    AddAppsHelperWidget *m_helper;
};
