#pragma once

#include <widget/dsearchedit.h>

#include <QLabel>
#include <QWidget>

class QPushButton;
namespace Lyr {
namespace Widget {
class DLabel;
}
} // namespace Lyr

// The search field of the main window's title bar; every change of its text, typed or
// set, is reported through searchTextChange.
class SearchWidget : public Lyr::Widget::DSearchEdit
{
    Q_OBJECT

public:
    explicit SearchWidget(QWidget *parent = nullptr);

    void setSearchEnabled(bool enabled);

Q_SIGNALS:
    void searchTextChange(const QString &text);

public Q_SLOTS:
    void onSearchTextChange(const QString &text);

protected:
    // From the theme index and our own drawings (BuiltinIcons), without Qt's walk through
    // the theme's folders.
    QIcon searchIcon() const override;
    bool themeMayHaveClearIcon() const override;
};

// The title row of a page: a large title, a line of sub-text and an action button.
class PageHeaderWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PageHeaderWidget(QWidget *parent = nullptr);

    Lyr::Widget::DLabel *titleLabel;
    Lyr::Widget::DLabel *subTitleLabel;
    QPushButton *actionButton;
};

// A clickable text in the highlight colour that brightens under the mouse.
class HightLightText : public QLabel
{
    Q_OBJECT

public:
    HightLightText();
    explicit HightLightText(const QString &text);

    bool isHovered() const { return hovered; }

Q_SIGNALS:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool hovered;
};
