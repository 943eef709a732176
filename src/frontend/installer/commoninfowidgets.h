#pragma once

#include <widget/ddialog.h>

#include <QMargins>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QFormLayout;
class QLayoutItem;
class QPropertyAnimation;
class QVBoxLayout;

namespace Lyr {
namespace Widget {
class DFrame;
class DLabel;
}
} // namespace Lyr

class HightLightText;

// A framed form of label and value rows with an optional heading above it. The row
// builders return the item, so rows can be chained. Every text is shown as plain text.
class CommonInfoItemWidget : public QWidget
{
    Q_OBJECT

public:
    // The field column of one row: the layout item there and the form it belongs to. It
    // does not own the row and is valid only while that row's field exists.
    class Field
    {
    public:
        Field(QFormLayout *form, QLayoutItem *item);
        // Removes every link label showing exactly text (also inside nested layouts) and
        // deletes it later; other labels are never removed.
        void removeLink(const QString &text);
        // 0 for an empty field, 1 for a widget, the number of items for a layout.
        int count() const;

    private:
        QPointer<QFormLayout> form;
        QLayoutItem *item;
    };

    CommonInfoItemWidget(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    CommonInfoItemWidget *addRow(const QString &title, const QString &text);
    // The url as a link that the desktop's URL handler opens.
    CommonInfoItemWidget *addLinkRow(const QString &title, const QString &url);
    CommonInfoItemWidget *addRowWithTips(const QString &title, const QString &text, const QString &tips);
    // One link per action; pressing one emits actionClicked with its text.
    CommonInfoItemWidget *addActionsRow(const QString &title, const QStringList &actions);
    CommonInfoItemWidget *addWidgetRow(const QString &title, QWidget *widget);
    CommonInfoItemWidget *setFlat(bool flat);
    CommonInfoItemWidget *setFormMargins(const QMargins &margins);
    Field fieldAt(int row) const;

    QFormLayout *form() const { return formLayout; }

Q_SIGNALS:
    void actionClicked(const QString &actionLabel);

private:
    Lyr::Widget::DLabel *createTitleLabel(const QString &text);
    Lyr::Widget::DLabel *createValueLabel(const QString &text);
    HightLightText *createLinkLabel(const QString &text);
    Lyr::Widget::DLabel *createTipsLabel(const QString &text);

    QFormLayout *formLayout;
    Lyr::Widget::DFrame *frame;
};

// A toolkit dialog whose content is a column of items (CommonInfoItemWidget or any other
// widget); removing or hiding an item animates the dialog's height.
class CommonInfoBaseDialog : public Lyr::Widget::DDialog
{
    Q_OBJECT

public:
    explicit CommonInfoBaseDialog(QWidget *parent = nullptr);

    void addItemWidget(QWidget *widget);
    void setItemSpacing(int spacing);
    int itemCount() const;
    // The item's widget when it is a CommonInfoItemWidget, else null.
    CommonInfoItemWidget *itemWidgetAt(int index) const;
    // Takes the item out (its widget or layout is deleted later) and shrinks the dialog.
    void takeItemAt(int index);
    // Hides the item's widget (it stays in the column) and shrinks the dialog.
    void hideItemAt(int index);
    // Moves the dialog's bottom edge by the item's height plus the spacing (up unless
    // grow), animated; nothing unless the dialog is visible and the item is not null.
    void animateHeight(QLayoutItem *item, bool grow);

    QPropertyAnimation *heightAnimation() const { return geometryAnimation; }

private:
    QVBoxLayout *contentLayout;
    QPropertyAnimation *geometryAnimation;
};
