#pragma once

#include <widget/dlabel.h>

#include <QList>
#include <QWidget>

class QFileIconProvider;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class CustomToolButton;
namespace Lyr {
namespace Widget {
class DFlowLayout;
class DIconButton;
}
} // namespace Lyr

// A drop area that takes exactly one Windows installer (".exe" or ".msi") by drag and
// drop or through a file dialog, then shows it as a card with a close badge.
class FileSelectWidget : public QWidget
{
    Q_OBJECT

public:
    explicit FileSelectWidget(QWidget *parent = nullptr);
    ~FileSelectWidget() override;

    QString selectedFile() const;
    // Selects a path the way a drop or the file dialog does: an empty path clears the
    // selection, a path that is not an accepted installer is ignored.
    void selectPath(const QString &path);
    static bool isAcceptedFile(const QString &path);

    Lyr::Widget::DIconButton *plusButton() const { return addButton; }
    QPushButton *clearButton() const { return closeButton; }
    CustomToolButton *card() const { return fileCard; }
    QString shownFileName() const;

Q_SIGNALS:
    void fileSelectionChanged(const QString &filePath);

public Q_SLOTS:
    void onAddButtonClicked();
    void onCloseButtonClicked();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showEmptyPage();
    void showSelectedPage();
    void clearSelection();

    QString selectedFilePath;
    Lyr::Widget::DIconButton *addButton;
    Lyr::Widget::DLabel *hintLabel;
    QVBoxLayout *emptyLayout;
    Lyr::Widget::DLabel *fileIconLabel;
    Lyr::Widget::DLabel *fileNameLabel;
    QPushButton *closeButton;
    CustomToolButton *fileCard;
    QVBoxLayout *selectedLayout;
    QVBoxLayout *fileLayout;
    QVBoxLayout *mainLayout;
    QFileIconProvider *iconProvider;
};

// A one-line warning bar: a warning icon, a rich text with links, an optional close
// button and an optional red alert tint.
class DependencyWarningWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DependencyWarningWidget(QWidget *parent = nullptr);

    void setText(const QString &text);
    void setIcon(const QIcon &icon);
    void setAlert(bool alert);
    void setClosable(bool closable);
    bool isAlert() const { return alert; }
    bool isClosable() const { return closable; }
    Lyr::Widget::DIconButton *closeWidget() const { return closeButton; }
    QString text() const;

    // The fill and the dashed border colour the bar paints with.
    QColor fillColor() const;
    static QColor borderColor(const QColor &fill);

Q_SIGNALS:
    void closeClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Lyr::Widget::DLabel *iconLabel;
    Lyr::Widget::DLabel *textLabel;
    Lyr::Widget::DIconButton *closeButton;
    QHBoxLayout *contentLayout;
    bool closable;
    bool alert;
};

// A clickable text in the highlight colour, underlined while hovered.
class LinkLabel : public Lyr::Widget::DLabel
{
    Q_OBJECT

public:
    explicit LinkLabel(const QString &text, QWidget *parent = nullptr);

    QString linkText() const { return text; }
    bool isHovered() const { return hovered; }

Q_SIGNALS:
    void linkClicked(const QString &text);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateColor();

    QString text;
    bool hovered;
};

// A flowing row of links without duplicates.
class LinksContainer : public QWidget
{
    Q_OBJECT

public:
    explicit LinksContainer(QWidget *parent = nullptr);

    void addLink(const QString &text);
    bool removeLink(const QString &text);
    QStringList linkTexts() const;
    QList<LinkLabel *> linkLabels() const { return links; }

Q_SIGNALS:
    void linkClicked(const QString &text);

public Q_SLOTS:
    void onLinkClicked(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Lyr::Widget::DFlowLayout *flowLayout;
    QList<LinkLabel *> links;
};
